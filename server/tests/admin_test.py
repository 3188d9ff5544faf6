"""Tests of vorlesk-admin: imports, passwords, exams, listings (SQLite)."""
import argparse
import csv
import io
import os
import stat
import sys
import tempfile
import subprocess
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None


class Admin(unittest.TestCase):
    def setUp(self):
        # vorlesk-admin changes the database under the running server, which
        # must see it at once: no copies kept.
        self.srv = harness.Server(ARGS.server, ARGS.admin, "sqlite", ["--cache-seconds", "0"])
        self.addCleanup(self.srv.stop)
        self.dir = tempfile.mkdtemp(dir=self.srv.tmp)
        self.srv.admin("init")
        self.srv.admin("set", "keys", "optional")

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def test_member_imports(self):
        comma = self.write("m.csv", "\ufeffnumber,name,email,group,cohort,class\r\n"
                                    "17,أحمد,ahmed@example.org,,3,2\r\n"
                                    '18,"Ali, Yusuf",yusuf@example.org,Halaqa1,3,2\r\n'
                                    '19,"Say ""hi""",,,,\r\n')
        self.assertIn("3 members saved", self.srv.admin("import-members", comma).stdout)
        semicolon = self.write("s.csv", "20;زيد;z@example.org;;1;1\n")
        self.srv.admin("import-members", semicolon)
        rows = [l.split("\t") for l in self.srv.admin("list-members").stdout.splitlines()]
        self.assertEqual(rows, [["17", "أحمد", "ahmed@example.org", "", "3", "2"],
                                ["18", "Ali, Yusuf", "yusuf@example.org", "Halaqa1", "3", "2"],
                                ['19', 'Say "hi"', "", "", "0", "0"],
                                ["20", "زيد", "z@example.org", "", "1", "1"]])
        # A bad line stops the whole import, naming the line; nothing is half saved.
        for content, word in [("30,ok,,,1,1\n31,a<b,,,1,1\n", "line 2"), ("30,ok,,,1,1\nx1,b,,,1,1\n", "line 2"),
                              ('30,"open,,,1,1\n', "not closed")]:
            with self.subTest(content=content):
                r = self.srv.admin("import-members", self.write("bad.csv", content), check=False)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(word, r.stderr)
                self.assertNotIn("30\t", self.srv.admin("list-members").stdout)

    def test_supervisors_and_passwords(self):
        self.srv.admin("add-supervisor", "boss", "Head", "--type", "-102")
        self.srv.admin("import-supervisors", self.write("t.csv", "user,name,type\ntahir,Tahir,-101\nkarim,كريم,\n"))
        self.assertEqual(self.srv.admin("add-supervisor", "x", "X", "--type", "-99", check=False).returncode, 1)
        self.assertIn("already belongs to tahir",
                      self.srv.admin("add-teacher", "other", "TAHIR", check=False).stderr)
        # The password comes from standard input only, never from the command line.
        self.assertEqual(self.srv.admin("set-password", "boss", "secret", check=False).returncode, 2)
        self.assertNotEqual(self.srv.admin("set-password", "ghost", stdin="pw\n", check=False).returncode, 0)
        self.assertNotEqual(self.srv.admin("set-password", "boss", stdin="\n", check=False).returncode, 0)
        self.srv.admin("set-password", "boss", stdin="s3cret pass\n")
        listing = self.srv.admin("list-supervisors").stdout
        self.assertIn("boss\tHead\t-102\tpassword set", listing)
        self.assertIn("karim\tكريم\t-100\tno password", listing)
        with open(self.srv.db, "rb") as f:
            self.assertNotIn(b"s3cret", f.read())
        self.srv.start()
        login = lambda pwd: self.srv.post(("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"),
                                          ("isgroup", "no"), ("pwd", pwd))
        self.assertEqual(login("s3cret pass"), "ok|0")
        self.assertEqual(login("s3cret"), "no admin")

    def test_exams_and_submissions(self):
        self.srv.admin("add-teacher", "tahir", "Tahir")
        self.srv.admin("add-member", 17, "أحمد", "--cohort", 3, "--class", 2)
        doc = self.write("exam.txt", "2|سؤال|1|-1|اختر|3|2|نعم|لا\n")
        start = time.strftime("%Y-%m-%d %H:%M", time.localtime(time.time() - 60))
        base = ["add-exam", "--subject", "الفقه", "--cohort", 3, "--class", 2, "--teacher", "tahir",
                "--minutes", 30, "--file", doc]
        self.assertIn("exam 1 added", self.srv.admin(*base, "--start", start).stdout)
        for extra, word in [(["--start", "soon"], "start"), (["--start", start], "exists already")]:
            r = self.srv.admin(*base, *extra, check=False)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn(word, r.stderr)
        bad = self.write("bad.txt", "2|a<b|1|-1")
        self.assertIn("may not contain", self.srv.admin(*base[:-1], bad, "--start", start, check=False).stderr)
        self.assertIn("الفقه", self.srv.admin("list-exams").stdout)
        self.srv.start()
        self.assertEqual(self.srv.post(("cmd", "getvor"), ("id_user", 17), ("id", 1)), "2|سؤال|1|-1|اختر|3|2|نعم|لا")
        self.assertEqual(self.srv.post(("cmd", "send"), ("id_user", 17), ("isgroup", "no"), ("txt", "2<:>x"),
                                       ("id", 1), ("titre", "الفقه")), "ok")
        out = self.srv.admin("list-submissions", "--answers").stdout
        self.assertIn("exam 1\tmember 17\tأحمد", out)
        self.assertIn("\t2<:>x", out)
        self.assertEqual(self.srv.admin("list-submissions", "--exam", 2).stdout, "")
        self.srv.admin("withhold", "on")
        self.assertTrue(self.srv.post(("cmd", "login4"), ("id_user", 17), ("isgroup", "no")).startswith("1<>"))

    def test_only_init_makes_a_database(self):
        missing = os.path.join(self.dir, "typo.sqlite")
        for args, code, word in [(["bogus"], 2, "unknown command bogus"), (["list-exams"], 1, "create one with init"),
                                 (["list-exams", "extra"], 2, "usage: list-exams"),
                                 (["list-submissions", "--colour", "red"], 2, "takes no option --colour")]:
            with self.subTest(args=args):
                r = subprocess.run([ARGS.admin, "--db", missing] + args, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, timeout=60)
                self.assertEqual(r.returncode, code)
                self.assertIn(word, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertFalse(os.path.exists(missing))
        other = self.write("other.sqlite", b"")
        r = subprocess.run([ARGS.admin, "--db", other, "list-members"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        self.assertEqual((r.returncode, "holds no Vorlesk database" in r.stderr), (1, True))
        # A new database wants computer keys.
        fresh = os.path.join(self.dir, "fresh.sqlite")
        self.assertIn("(computer keys required)", subprocess.run(
            [ARGS.admin, "--db", fresh, "init"], stdout=subprocess.PIPE, text=True).stdout)
        self.assertIn("keys          required", subprocess.run(
            [ARGS.admin, "--db", fresh, "settings"], stdout=subprocess.PIPE, text=True).stdout)

    def test_passwords_have_at_least_ten_characters(self):
        self.srv.admin("add-supervisor", "boss", "Head")
        for password, ok in [("a", False), ("123456789", False), ("ابتثجحخدذ", False),   # 9 letters, 18 bytes
                             ("ابتثجحخدذر", True), ("0123456789", True)]:
            with self.subTest(password=password):
                r = self.srv.admin("set-password", "boss", stdin=password + "\n", check=False)
                self.assertEqual(r.returncode == 0, ok, r.stderr)
                if not ok:
                    self.assertIn("at least 10 characters", r.stderr)

    def test_texts_from_the_database_are_printed_visibly(self):
        self.assertIn("control character", self.srv.admin("add-member", 18, "x\x1b[2Jy", check=False).stderr)
        self.srv.admin("add-member", 17, "أحمد", "--cohort", 3, "--class", 2)
        self.srv.admin("add-teacher", "tahir", "Tahir")
        doc = self.write("exam.txt", "1|سؤال|1|-1")
        start = time.strftime("%Y-%m-%d %H:%M", time.localtime(time.time() - 60))
        self.srv.admin("add-exam", "--subject", "الفقه", "--cohort", 3, "--class", 2, "--teacher", "tahir",
                       "--minutes", 30, "--file", doc, "--start", start)
        self.srv.start()
        # A student's title and answers made to clear the screen and forge lines.
        self.assertEqual(self.srv.post(("cmd", "send"), ("id_user", 17), ("isgroup", "no"),
                                       ("txt", "1<:>q<:>1<:>a\n2\texam 1\tmember 99\x1b]0;x\x07\u202e\\"), ("id", 1),
                                       ("titre", "t\x1b[2J\r")), "ok")
        for command in (["list-submissions", "--answers"], ["history", 1]):
            with self.subTest(command=command[0]):
                out = self.srv.admin(*command).stdout
                self.assertNotIn("\x1b", out)
                self.assertNotIn("\r", out)
                self.assertNotIn("\u202e", out)
                self.assertIn("t\\x1b[2J\\r", out)
                self.assertIn("1<:>q<:>1<:>a\\n2\\texam 1\\tmember 99\\x1b]0;x\\x07\\u{202e}\\\\", out)
        self.assertEqual(len(self.srv.admin("list-submissions", "--answers").stdout.splitlines()), 2)

    def test_export_grades(self):
        for n, name in [(17, "أحمد"), (18, "Ali, Yusuf"), (19, "Said"), (20, "=HYPERLINK(1)")]:
            self.srv.admin("add-member", n, name, "--email", "s%d@example.org" % n, "--cohort", 3, "--class", 2)
        self.srv.admin("add-supervisor", "boss", "Head")
        self.srv.admin("set-password", "boss", stdin="boss-pass1\n")
        doc = self.write("exam.txt", "3|a|1|-1|b|1|-1|c|1|-1")
        start = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 600))
        self.srv.admin("add-exam", "--subject", "الفقه", "--cohort", 3, "--class", 2, "--teacher", "boss",
                       "--minutes", 60, "--file", doc, "--start", start)
        self.srv.start()
        send = lambda n: self.srv.post(("cmd", "send"), ("id_user", n), ("isgroup", "no"), ("txt", "3<:>a"),
                                       ("id", 1), ("titre", "الفقه"))
        for n in (17, 18, 19):
            self.assertEqual(send(n), "ok")
        self.srv.stop_server()
        self.srv.start(clock_offset=3 * 3600)     # two hours after the end
        self.assertEqual(send(20), "ok")
        for sid, grade in [(1, "0::2:3.5:1"), (2, "15::"), (4, "0::٣:x:٢")]:
            self.assertEqual(self.srv.post(("cmd", "tankit"), ("id_user", 0), ("id", sid), ("txt", grade),
                                           ("isgroup", "no"), ("user_admin", "boss"), ("pwd", "boss-pass1")), "edit")
        out = os.path.join(self.dir, "grades.csv")
        self.srv.admin("export-grades", "--exam", 1, "--out", out)
        with open(out, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        rows = list(csv.reader(io.StringIO(data[3:].decode("utf-8"), newline="")))
        self.assertEqual(rows[0], ["العضو", "الاسم", "البريد الإلكتروني", "وقت الإرسال", "التأخير (دقائق)",
                                   "س1", "س2", "س3", "المجموع"])
        by_member = {r[0]: r for r in rows[1:]}
        self.assertEqual(by_member["17"][5:], ["2", "3.5", "1", "6.5"])
        self.assertEqual((by_member["18"][1], by_member["18"][5:]), ("Ali, Yusuf", ["", "", "", "15"]))
        self.assertEqual((by_member["19"][4], by_member["19"][5:]), ("", ["", "", "", ""]))   # in time, not graded
        late = by_member["20"]
        self.assertEqual(late[1], "'=HYPERLINK(1)")         # never a formula in the sheet
        self.assertTrue(110 <= int(late[4]) <= 131, late[4])
        self.assertEqual(late[5:], ["3", "x", "2", "5"])     # stored in ASCII digits; what is not a number counts 0
        self.assertRegex(late[3], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertNotEqual(self.srv.admin("export-grades", "--exam", 9, check=False).returncode, 0)
        # The lists show the total the export writes; history keeps the grade as given.
        listed = {l.split("\t")[2]: l.split("\t")[5] for l in self.srv.admin("list-submissions").stdout.splitlines()}
        self.assertEqual(listed, {"member 17": "grade 6.5", "member 18": "grade 15", "member 19": "not graded",
                                  "member 20": "grade 5"})
        self.assertIn('\tgrade "0::2:3.5:1"', self.srv.admin("history", 1).stdout.splitlines()[0])
        self.assertIn('\tgrade "0::3:x:2"', self.srv.admin("history", 4).stdout.splitlines()[0])
        # "--out -" is standard output; a file is 0640 whatever the umask, and replaced.
        raw = subprocess.run([ARGS.admin, "--db", self.srv.db, "export-grades", "--exam", "1", "--out", "-"],
                             stdout=subprocess.PIPE, check=True, timeout=60).stdout
        self.assertEqual(raw, data)
        for umask in (0o000, 0o077, 0o777):
            with self.subTest(umask=oct(umask)):
                old = os.umask(umask)
                try:
                    self.srv.admin("export-grades", "--exam", 1, "--out", out)
                finally:
                    os.umask(old)
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_computer_keys(self):
        for n in (17, 18):
            self.srv.admin("add-member", n, "Student %d" % n, "--cohort", 3, "--class", 2, "--group", "Halaqa1")
        self.srv.admin("add-member", 19, "Other", "--cohort", 4, "--class", 2)
        path = os.path.join(self.dir, "class.csv")
        self.assertIn("2 member keys written", self.srv.admin("issue-keys", "--cohort", 3, "--out", path).stdout)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, encoding="utf-8") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["kind", "for", "name", "email", "user_type", "key"])
        self.assertEqual([(r[0], r[1], r[2]) for r in rows[1:]], [("member", "17", "Student 17"),
                                                                  ("member", "18", "Student 18")])
        self.assertTrue(all(len(r[5]) == 32 for r in rows[1:]))
        # A formula-like name or address never runs in a spreadsheet.
        self.srv.admin("add-member", 50, "=HYPERLINK(\"http://x\")", "--email", "@x.org", "--cohort", 5, "--class", 1)
        formula = os.path.join(self.dir, "formula.csv")
        self.srv.admin("issue-keys", "--cohort", 5, "--out", formula)
        with open(formula, encoding="utf-8") as f:
            self.assertEqual(list(csv.reader(f))[1][:4], ["member", "50", "'=HYPERLINK(\"http://x\")", "'@x.org"])
        def read():
            with open(path, "rb") as f:
                return f.read()
        before = read()
        self.assertNotEqual(self.srv.admin("issue-keys", "--cohort", 3, "--out", path, check=False).returncode, 0)
        self.assertEqual(read(), before)       # an earlier keys file is never replaced, and no key is issued for it
        for args in (["member", 404], ["group", "nobody"], ["supervisor", "ghost"], ["teacher", "x"]):
            with self.subTest(args=args):
                self.assertNotEqual(self.srv.admin("issue-key", *args, check=False).returncode, 0)
        group = self.srv.admin("issue-key", "group", "halaqa1", "--label", "حلقة النور").stdout
        self.assertRegex(group, r"^key 4 for group halaqa1: [a-z2-7]{32}\n$")
        listing = self.srv.admin("list-keys").stdout
        for r in rows[1:]:
            self.assertNotIn(r[5], listing)
        self.assertIn("4\tgroup\thalaqa1\tحلقة النور\tissued ", listing)
        self.assertIn("revoked", self.srv.admin("revoke-key", 1).stdout)
        self.assertNotEqual(self.srv.admin("revoke-key", 1, check=False).returncode, 0)
        self.assertIn("\trevoked 20", self.srv.admin("list-keys").stdout.splitlines()[0])
        with open(self.srv.db, "rb") as f:
            stored = f.read()
        self.assertFalse(any(r[5].encode() in stored for r in rows[1:]))    # hashes only
        # To standard output (for a run as the service user), the report on standard error.
        to_stdout = self.srv.admin("issue-keys", "--group", "halaqa1", "--out", "-")
        self.assertEqual(to_stdout.stdout.splitlines()[0], "kind,for,name,email,user_type,key")
        self.assertEqual(len(to_stdout.stdout.splitlines()), 3)
        self.assertIn("2 member keys written to standard output", to_stdout.stderr)
        self.assertRegex(self.srv.admin("issue-key", "member", 19, "--out", "-").stdout, r"^kind,.*\nmember,19,Other,")
        for umask in (0o000, 0o777):
            with self.subTest(umask=oct(umask)):
                old = os.umask(umask)
                try:
                    one = os.path.join(self.dir, "one-%o.csv" % umask)
                    self.srv.admin("issue-key", "member", 19, "--out", one)
                finally:
                    os.umask(old)
                self.assertEqual(stat.S_IMODE(os.stat(one).st_mode), 0o600)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    ARGS, rest = p.parse_known_args()
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
