"""Tests of vorlesk-admin: imports, passwords, exams, listings (SQLite)."""
import argparse
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None


class Admin(unittest.TestCase):
    def setUp(self):
        self.srv = harness.Server(ARGS.server, ARGS.admin, "sqlite")
        self.addCleanup(self.srv.stop)
        self.dir = tempfile.mkdtemp(dir=self.srv.tmp)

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
