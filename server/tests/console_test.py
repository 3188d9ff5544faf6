"""HTTP tests of the staff console: login, sessions, CSRF, teacher scope,
each change and its audit line, the exam-day board against a scripted
exam day, the grades and their workbook.

Run: console_test.py --backend sqlite|postgresql --server BIN --admin BIN
Exit code 77 when the back end is not available here (PostgreSQL)."""
import argparse
import io
import json
import os
import re
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import console_client  # noqa: E402

ARGS = None
SRV = None
TODAY = time.strftime("%Y-%m-%d")
DOC, ANSWERS = console_client.DOC, console_client.ANSWERS
EXAMS = {}


def login4(member):
    return SRV.post(("cmd", "login4"), ("id_user", member), ("isgroup", "no"))


def send(member, exam):
    return SRV.post(("cmd", "send"), ("id_user", member), ("isgroup", "no"), ("txt", ANSWERS), ("id", exam),
                    ("titre", "t"))


def board(c, exam):
    status, _, body = c.get("board.json?exam=%s" % exam)
    assert status == 200, status
    return {r[0]: r for r in json.loads(body)["rows"]}


def signed_in(test, user="boss", password="boss-pass1"):
    c = console_client.Client(SRV.console_port)
    test.assertEqual(c.login(user, password), 303)
    return c


class Console(unittest.TestCase):
    boss = signed_in

    def test_login_cookie_and_refusals(self):
        c = console_client.Client(SRV.console_port)
        status, headers, _ = c.get("exams")
        self.assertEqual((status, headers.get("location")), (303, "login"))
        self.assertEqual(c.get("board.json?exam=1")[0], 401)
        for user, password in [("boss", "wrong-pass"), ("nobody", "boss-pass1"), ("", "")]:
            self.assertEqual(c.login(user, password), 403)
        self.assertIn("اسم المستخدم أو كلمة المرور غير صحيحة.", c.last_body)
        self.assertEqual(c.post("login", {"user": "boss", "password": "boss-pass1"}, csrf=False)[0], 303)
        cookie = c.last_headers["set-cookie"]
        for attribute in ["HttpOnly", "Secure", "SameSite=Strict", "Max-Age="]:
            self.assertIn(attribute, cookie)
        status, _, body = c.get("exams")
        self.assertEqual(status, 200)
        self.assertIn('dir="rtl"', body)
        self.assertIn("Head", body)
        lines = SRV.audit_lines()
        self.assertTrue(any("login" in l and "user=boss" in l and "result=failed" in l for l in lines))
        self.assertTrue(any("login" in l and "user=boss" in l and "cmd=console" in l and "result=ok" in l
                            for l in lines))
        # A forged cookie is no session; logging out ends the real one.
        forged = console_client.Client(SRV.console_port)
        forged.cookie = "vorlesk_console=" + "0" * 64
        self.assertEqual(forged.get("exams")[0], 303)
        self.assertEqual(c.post("logout", {})[0], 303)
        self.assertEqual(c.get("exams")[0], 303)
        self.assertTrue(any(" logout " in l and "user=boss" in l for l in SRV.audit_lines()))

    def test_changes_need_the_csrf_token_and_are_audited(self):
        c = self.boss()
        self.assertEqual(c.post("display", {"withheld": "1"}, csrf=False)[0], 403)
        self.assertEqual(c.post("display", {"withheld": "1", "csrf": "x" * 64}, csrf=False)[0], 403)
        self.assertNotIn("موقوف", c.get("exams")[2])
        # From another site, even with the token.
        self.assertEqual(c.post("display", {"withheld": "1"}, site="cross-site")[0], 403)
        self.assertEqual(c.post("display", {"withheld": "1"})[0], 303)
        self.assertIn("موقوف", c.get("exams")[2])
        self.assertEqual(c.post("display", {"withheld": "0"})[0], 303)
        lines = SRV.audit_lines()
        self.assertTrue(any("refused-change" in l and "reason=csrf" in l for l in lines))
        self.assertTrue(any("display-switch" in l and "user=boss" in l and "withheld=1" in l for l in lines))

    def test_teacher_sees_his_own_exams_only(self):
        c = console_client.Client(SRV.console_port)
        self.assertEqual(c.login("karim", "karim-pass"), 303)
        page = c.get("exams?all=1")[2]
        self.assertIn("Karim&#39;s exam", page)
        self.assertNotIn("Board exam", page)
        for path in ["board", "board.json", "grades", "grades.xlsx", "member"]:
            self.assertEqual(c.get("%s?exam=%s&member=17" % (path, EXAMS["now"]))[0], 404, path)
        self.assertEqual(c.post("extra-time", {"exam": EXAMS["now"], "member": 30, "minutes": 5})[0], 404)
        self.assertEqual(c.post("display", {"withheld": "1"})[0], 404)
        self.assertEqual(c.get("board?exam=%s" % EXAMS["karim"])[0], 200)
        self.assertNotIn("الأعضاء والحواسيب", page)

    def test_board_follows_the_exam_day(self):
        c = self.boss()
        now, later, over = EXAMS["now"], EXAMS["later"], EXAMS["over"]
        rows = board(c, now)
        self.assertEqual(sorted(rows), [17, 18, 30, 31, 77])
        self.assertEqual({rows[n][2] for n in rows}, {"not-seen"})
        self.assertTrue(board(c, over)[31][2] == "absent")
        # 17 identifies: the exam of now comes with its document, the later
        # one is beyond the listing window (identified only).
        self.assertIn("<|||>%s<||>" % now, login4(17))
        self.assertTrue(harness.eventually(lambda: board(c, now)[17][2] == "received", bound=10))
        self.assertEqual(board(c, later)[17][2], "identified")
        row = board(c, now)[17]
        self.assertEqual(row[3][:10], TODAY)
        self.assertEqual(row[3], row[4])
        # 18 identifies twice and hands in.
        login4(18)
        login4(18)
        self.assertEqual(send(18, now), "ok")
        self.assertTrue(harness.eventually(lambda: board(c, now)[18][3] != "", bound=10))
        self.assertEqual(board(c, now)[18][2], "handed-in")
        row = board(c, now)[18]
        self.assertEqual((row[6], row[7]), (0, 1))
        page = c.get("member?exam=%s&member=18" % now)[2]
        self.assertIn("<td>2</td>", page)  # two identifications
        self.assertIn("إرسال", page)
        self.assertEqual(board(c, now)[30][2], "not-seen")
        self.assertEqual(board(c, over)[17][2], "absent")

    def test_student_text_is_escaped(self):
        c = self.boss()
        page = c.get("member?exam=%s&member=77" % EXAMS["now"])[2]
        self.assertNotIn('"http://x"', page)
        self.assertIn("=HYPERLINK(&quot;http://x&quot;)&amp;&quot;&#39;onmouseover=x", page)
        body = c.get("board.json?exam=%s" % EXAMS["now"])[2]
        self.assertIn('=HYPERLINK(\\"http://x\\")\\u0026\\"\'onmouseover=x', body)
        self.assertEqual(json.loads(body)["rows"][-1][1], '=HYPERLINK("http://x")&"\'onmouseover=x')

    def test_extra_time(self):
        c = self.boss()
        now = EXAMS["now"]
        self.assertEqual(c.post("extra-time", {"exam": now, "member": 30, "minutes": "-1"})[0], 400)
        # Only for a member the exam concerns (90 is of another class).
        self.assertEqual(c.post("extra-time", {"exam": now, "member": 90, "minutes": 5})[0], 404)
        self.assertEqual(c.get("member?exam=%s&member=90" % now)[0], 404)
        self.assertEqual(c.post("extra-time", {"exam": now, "member": 30, "minutes": 15})[0], 303)
        self.assertIn("<||>45<||>", login4(30))  # 30 minutes and 15 of his own
        self.assertIn("<||>30<||>", login4(31))
        self.assertIn('value="15"', c.get("member?exam=%s&member=30" % now)[2])
        self.assertTrue(any("extra-time" in l and "member=30" in l and "minutes=15" in l for l in SRV.audit_lines()))
        # The admin tool's own, and its removal.
        out = SRV.admin("extra-time", "--exam", now, "--member", 30, "--minutes", 0).stdout
        self.assertIn("30 minutes", out)
        self.assertIn("<||>30<||>", login4(30))
        self.assertNotEqual(SRV.admin("extra-time", "--exam", now, "--member", 999, "--minutes", 5,
                                      check=False).returncode, 0)

    def test_grades_page_and_workbook(self):
        import openpyxl
        c = self.boss()
        exam = EXAMS["graded"]
        self.assertEqual(send(17, exam), "ok")
        self.assertEqual(send(77, exam), "ok")
        sub = [s for s in SRV.post(("cmd", "vorleskuser"), ("id_user", 0), ("id", exam), ("isgroup", "no"),
                                   ("user_admin", "boss"), ("pwd", "boss-pass1")).split("<::>")[1:]]
        ids = [s.split("<|>")[4] for s in sub]
        for sid in ids:
            self.assertEqual(SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", sid), ("txt", "0::2:3.5"),
                                      ("isgroup", "no"), ("user_admin", "boss"), ("pwd", "boss-pass1")), "edit")
        status, _, page = c.get("grades?exam=%s" % exam)
        self.assertEqual(status, 200)
        self.assertIn("المجموع", page)
        self.assertIn("5.5", page)
        status, headers, data = c.get("grades.xlsx?exam=%s" % exam, binary=True)
        self.assertEqual(status, 200)
        self.assertIn("attachment", headers["content-disposition"])
        wb = openpyxl.load_workbook(io.BytesIO(data))
        ws = wb.active
        self.assertTrue(ws.sheet_view.rightToLeft)
        self.assertEqual(ws.freeze_panes, "A2")
        # Printed across one page, not left to right over two.
        self.assertEqual(ws.page_setup.orientation, "landscape")
        self.assertTrue(ws.sheet_properties.pageSetUpPr.fitToPage)
        self.assertIn(ws.page_setup.fitToWidth, (None, 1))  # 1, the default, goes unwritten
        self.assertEqual(ws.page_setup.fitToHeight, 0)
        self.assertEqual([c.value for c in ws[1]][:2], ["العضو", "الاسم"])
        self.assertEqual(ws.cell(1, ws.max_column).value, "المجموع")
        by_member = {r[0].value: r for r in ws.iter_rows(min_row=2)}
        self.assertEqual(by_member[17][1].value, "أحمد")
        self.assertEqual(by_member[17][ws.max_column - 1].value, 5.5)
        # A name that looks like a formula stays a text.
        self.assertEqual(by_member[77][1].data_type, "s")
        self.assertTrue(by_member[77][1].value.startswith("=HYPERLINK"))
        self.assertGreater(ws.column_dimensions["B"].width, 10)
        # The admin tool writes the same workbook.
        out = os.path.join(SRV.tmp, "g.xlsx")
        SRV.admin("export-grades", "--exam", exam, "--format", "xlsx", "--out", out)
        ws2 = openpyxl.load_workbook(out).active
        self.assertEqual([[c.value for c in r] for r in ws2.iter_rows()], [[c.value for c in r] for r in ws.iter_rows()])
        csv = c.get("grades.csv?exam=%s" % exam, binary=True)[2]
        self.assertTrue(csv.startswith(b"\xef\xbb\xbf"))
        self.assertIn("'=HYPERLINK".encode(), csv)
        self.assertTrue(any("export-grades" in l and "format=xlsx" in l for l in SRV.audit_lines()))


class Members(unittest.TestCase):
    boss = signed_in

    def test_import_follows_the_admin_tools_rules(self):
        c = self.boss()
        good = "number,name,email,group,cohort,class\n501,سعاد,s@example.org,Halaqa9,5,1\n502,\"Bakr, Abu\",,,5,1\n"
        status, _, page = c.post("import-members", {"csv": good})
        self.assertEqual(status, 200)
        self.assertIn("حُفظ 2 من الأعضاء.", page)
        self.assertIn("Bakr, Abu", SRV.admin("list-members").stdout)
        # A faulty line saves nothing, with the admin tool's own message.
        for csv, message in [("503,Ok,,,5,1\n504,Bad|Name,,,5,1\n", 'line 2: name may not contain'),
                             ("505,x,,,five,1\n", "line 1: cohort is not a whole number"),
                             ('506,"open,,,5,1\n', "a quoted field is not closed")]:
            status, _, page = c.post("import-members", {"csv": csv})
            self.assertEqual(status, 400)
            self.assertIn(message, page.replace("&quot;", '"'))
        self.assertNotIn("503", SRV.admin("list-members").stdout.split())
        self.assertTrue(any("import-members" in l and "count=2" in l for l in SRV.audit_lines()))
        self.assertEqual(c.post("import-members", {"csv": good}, csrf=False)[0], 403)
        teacher = console_client.Client(SRV.console_port)
        teacher.login("karim", "karim-pass")
        self.assertEqual(teacher.post("import-members", {"csv": good})[0], 404)
        self.assertEqual(teacher.get("members")[0], 404)

    def test_search_members(self):
        c = self.boss()
        page = c.get("members?q=" + urllib.parse.quote("أحمد"))[2]
        self.assertIn("أحمد", page)
        self.assertNotIn("Yusuf Ali", page)
        page = c.get("members?cohort=4&class=1")[2]
        self.assertIn("Other class", page)
        self.assertNotIn("أحمد", page)

    def test_issue_a_class_keys_and_revoke_one(self):
        import zipfile
        if not ARGS.provision:
            self.skipTest("vorlesk-provision not built")
        c = self.boss()
        c.get("members")
        before = SRV.admin("list-keys").stdout
        status, headers, data = c.request("POST", "issue-keys", body=urllib.parse.urlencode(
            {"kind": "class", "cohort": 3, "class": 2, "institute": "معهد النور", "csrf": c.csrf}),
            headers={"Content-Type": "application/x-www-form-urlencoded"}, binary=True)
        self.assertEqual(status, 200, data[:300])
        self.assertEqual(headers["content-type"], "application/zip")
        z = zipfile.ZipFile(io.BytesIO(data))
        names = sorted(z.namelist())
        self.assertEqual(names, sorted(["member-%d.conf" % n for n in (17, 18, 30, 31, 77)] + ["sheet.html"]))
        conf = z.read("member-17.conf").decode()
        key = re.search(r"/k/([a-z2-7]{32})/", conf).group(1)
        sheet = z.read("sheet.html").decode()
        self.assertIn("أحمد", sheet)
        self.assertNotIn(key, sheet)
        # The key works for its member, and no page shows it.
        SRV.admin("set", "keys", "required")
        try:
            self.assertTrue(SRV.post(("cmd", "login4"), ("id_user", 17), ("isgroup", "no"), key=key).startswith("0<>17"))
            page = c.get("members")[2]
            self.assertNotIn(key, page)
            listed = SRV.admin("list-keys").stdout
            self.assertGreater(len(listed.splitlines()), len(before.splitlines()))
            kid = re.search(r'name="key" value="(\d+)"><button title="سحب المفتاح \d+">', page).group(1)
            self.assertEqual(c.post("revoke-key", {"key": kid})[0], 200)
            self.assertTrue(any("revoke-key" in l and "key=" + kid in l for l in SRV.audit_lines()))
            self.assertTrue(any("issue-keys" in l and "kind=class" in l and "count=5" in l and "result=ok" in l
                                for l in SRV.audit_lines()))
            # The whole class's computers handed back: the other four keys go too.
            self.assertIn("سُحب 4 من المفاتيح.", c.post("revoke-class-keys", {"cohort": 3, "class": 2})[2])
            self.assertEqual(SRV.post(("cmd", "login4"), ("id_user", 17), ("isgroup", "no"), key=key), "")
            self.assertIn("سُحب 0 من المفاتيح.", c.post("revoke-class-keys", {"cohort": 3, "class": 2})[2])
            self.assertTrue(any("revoke-key" in l and "for=3/2" in l and "count=4" in l for l in SRV.audit_lines()))
        finally:
            SRV.admin("set", "keys", "optional")


def populate(srv):
    a = srv.admin
    a("init")
    a("set", "keys", "optional")
    a("set", "list-window", 30)
    for n, name in [(17, "أحمد"), (18, "Yusuf Ali"), (30, "Student 30"), (31, "Student 31"),
                    (77, '=HYPERLINK("http://x")&"\'onmouseover=x')]:
        a("add-member", n, name, "--cohort", 3, "--class", 2)
    a("add-member", 90, "Other class", "--cohort", 4, "--class", 1)
    a("add-supervisor", "boss", "Head")
    a("add-teacher", "karim", "Karim")
    a("set-password", "boss", stdin="boss-pass1\n")
    a("set-password", "karim", stdin="karim-pass\n")
    doc = os.path.join(srv.tmp, "doc.txt")
    with open(doc, "w") as f:
        f.write(DOC)
    for key, subject, start, teacher in [("over", "Past exam", "10:00", "boss"), ("now", "Board exam", "11:50", "boss"),
                                         ("graded", "Graded exam", "11:40", "boss"),
                                         ("later", "Later exam", "13:00", "boss"),
                                         ("karim", "Karim's exam", "11:55", "karim")]:
        out = a("add-exam", "--subject", subject, "--cohort", 3, "--class", 2, "--teacher", teacher, "--start",
                "%s %s" % (TODAY, start), "--minutes", 30, "--file", doc).stdout
        EXAMS[key] = re.search(r"\d+", out).group(0)


def main():
    global ARGS, SRV
    p = argparse.ArgumentParser()
    p.add_argument("--backend", choices=["sqlite", "postgresql"], default="sqlite")
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--provision")
    ARGS, rest = p.parse_known_args()
    try:
        SRV = harness.Server(ARGS.server, ARGS.admin, ARGS.backend,
                             ["--free-failures", "1000", "--cache-seconds", "0", "--console-port", "0",
                              "--console-idle", "600", "--console-client-url", "https://exams.example.org/brimol.php"]
                             + (["--console-provision", ARGS.provision] if ARGS.provision else []))
    except harness.Skip as e:
        print("SKIPPED (%s back end): %s" % (ARGS.backend, e))
        return harness.SKIP
    try:
        populate(SRV)
        SRV.start(clock_offset=harness.noon_offset())
        SRV.console_port = console_client.console_port(SRV)
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        ok = prog.result.wasSuccessful()
        if not SRV.alive():
            print("the server died during the tests:\n" + SRV.stderr_text())
            ok = False
        return 0 if ok else 1
    finally:
        SRV.stop()


if __name__ == "__main__":
    sys.exit(main())
