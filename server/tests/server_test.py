"""HTTP tests of vorlesk-server: every command, its refusals and bad input.

Run: server_test.py --backend sqlite|postgresql --server BIN --admin BIN
Exit code 77 when the back end is not available here (PostgreSQL)."""
import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None
SRV = None
TODAY = time.strftime("%Y-%m-%d")

BOSS = [("user_admin", "boss"), ("pwd", "boss-pass1")]
TEACHER = [("user_admin", "tahir"), ("pwd", "tahir-pass")]       # type -101, "Tahir"
TEACHER2 = [("user_admin", "karim"), ("pwd", "karim-pass")]      # type -101, "كريم"

# Three question kinds: free text, several choices, one choice.
DOC = "3|اكتب تعريفا|1|-1|اختر الصحيح|2|3|أ|ب|ج|هل هذا صحيح|3|2|نعم|لا"
ANSWERS = ("3<:>اكتب تعريفا<:>1<:>جواب: نص <:>اختر الصحيح<:>2<:>3<:>[on]أ<:>[no]ب<:>[on]ج"
           "<:>هل هذا صحيح<:>3<:>2<:>[no]نعم<:>[on]لا")


def send_fields(member, exam, txt=ANSWERS, title="الفقه", edit=False):
    f = [("cmd", "send")]
    if edit:
        f.append(("cmd2", "edit"))
    return f + [("id_user", member), ("isgroup", "no"), ("txt", txt), ("id", exam), ("titre", title)]


def sendim(login, subject, start, teacher="Tahir", cohort=3, klass=2, minutes=30, doc=DOC):
    return SRV.post(("cmd", "sendim"), ("isgroup", "no"), ("id_user", 0), ("ostad", teacher), ("fawj", cohort),
                    ("fasl", klass), *login, ("titre", subject), ("txt", doc), ("moda", minutes), ("dateim", start))


def supervisor_cmd(cmd, login, *fields):
    return SRV.post(("cmd", cmd), ("id_user", 0), *fields, ("isgroup", "no"), *login)


def list_exams(login):
    payload = supervisor_cmd("listvorlesk", login)
    records = payload.split("<::>")
    exams = {}
    for rec in records[1:]:
        f = rec.split("<:>")
        header = f[2].split("<>")
        exams[f[0]] = {"date": f[1], "subject": header[0], "cohort": header[1], "class": header[2],
                       "teacher": header[3], "document": header[4]}
    return records[0], exams


def exam_id(subject, login=BOSS):
    for eid, e in list_exams(login)[1].items():
        if e["subject"] == subject:
            return eid
    raise AssertionError("no exam " + subject)


def submissions(eid, login=BOSS):
    payload = SRV.post(("cmd", "vorleskuser"), ("id_user", 0), ("id", eid), ("isgroup", "no"), *login)
    records = payload.split("<::>")
    rows = []
    for rec in records[1:]:
        f = rec.split("<|>")
        rows.append({"answers": f[0], "date": f[1], "name": f[2], "email": f[3], "id": f[4], "grade": f[5]})
    return records[0], rows


def parse_exam_list(payload):
    """The client's reading of a "login4" payload."""
    marker = payload.find("<|||>")
    if marker < 0:
        head, entries = payload, None
    else:
        head = payload[:max(marker - 1, 0)] if marker > 0 else payload
        entries = [e.split("<||>") for e in payload[marker + 5:].split("<|||>")]
    return head.split("<>"), entries


class Base(unittest.TestCase):
    pass


class EnvelopeAndBadInput(Base):
    def test_bodies_that_are_not_commands(self):
        cases = [
            (b"", "no cmd"),
            (b"garbage", "no cmd"),
            (b"?http://x/brimol.php", "no cmd"),
            (b"cmd=", "no cmd"),
            (b"cmd=drop+table", "no cmd"),
            (b"cmd=INFOUSR&id_user=17", "no cmd"),
            (b"cmd=infousr&id_user=%FF%FE", "bad request"),
            (b"cmd=infousr&id_user=1%00", "bad request"),
            (b"%C3%28=1&cmd=infousr", "bad request"),
            (b"&&&==&cmd=infousr&id_user=17&isgroup=no", "أحمد<:>ahmed@example.org"),
            (b"cmd=infousr", "no user"),
            (b"cmd=infousr&id_user=", "no user"),
            (b"cmd=infousr&id_user=17abc&isgroup=no", "no user"),
            (b"cmd=infousr&id_user=99999999999999999999999&isgroup=no", "no user"),
            (b"cmd=infousr&id_user=17;DELETE FROM members&isgroup=no", "no user"),
            (b"cmd=send&id_user=abc&id=1&txt=x", "no user"),
            (b"cmd=send&id_user=17&id=xyz&txt=x", "no exam"),
            (b"cmd=getvor&id_user=17&id=-1", ""),
            (b"cmd=getvor&id_user=17&id=1' OR '1'='1", ""),
            (b"cmd=getvorlesk&id_user=x&isgroup=no", ""),
            (b"cmd=tankit&id_user=0&id=abc&txt=15::&isgroup=no&user_admin=boss&pwd=boss-pass1", "no vorlesk"),
            (b"cmd=changeostad&id_user=0&id=&ostad=Tahir&isgroup=no&user_admin=boss&pwd=boss-pass1", "no exam"),
            (b"cmd=vorleskuser&id_user=0&id=1e3&isgroup=no&user_admin=boss&pwd=boss-pass1", "no exam"),
            (b"cmd=changetat&stat=maybe&user_admin=boss&pwd=boss-pass1&cmd=x", "bad request"),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(SRV.post_body(body), expected)

    def test_other_methods_get_the_envelope(self):
        for method in ("GET", "PUT", "DELETE"):
            with self.subTest(method=method):
                self.assertEqual(SRV.payload_of(*SRV.raw(None if method == "GET" else b"cmd=infousr",
                                                         method=method)), "no cmd")

    def test_oversized_bodies_are_refused_and_serving_goes_on(self):
        big = b"cmd=send&id_user=17&id=1&txt=" + b"a" * (ARGS.max_body + 10)
        self.assertEqual(SRV.post_body(big), "too large")
        # Without a length announced (chunked), the limit still holds.
        chunks = b"".join(b"%x\r\n%s\r\n" % (len(part), part)
                          for part in [big[i:i + 8192] for i in range(0, len(big), 8192)]) + b"0\r\n\r\n"
        reply = harness.raw_exchange(SRV.port, b"POST /brimol.php HTTP/1.1\r\nHost: x\r\n"
                                     b"Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks)
        self.assertIn(b"debut|too large|fin", reply)
        # A body just under the limit is read and answered as a command.
        fits = b"cmd=infousr&id_user=17&isgroup=no&pad=" + b"b" * (ARGS.max_body - 100)
        self.assertEqual(SRV.post_body(fits), "أحمد<:>ahmed@example.org")

    def test_broken_connections_do_not_stop_the_server(self):
        junk = [b"", b"\x00\xff\x16\x03\x01garbage\r\n\r\n", b"POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\ncmd=",
                b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
                b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n",
                b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n\r\n"]
        for data in junk:
            with self.subTest(data=data[:40]):
                try:
                    harness.raw_exchange(SRV.port, data)
                except (OSError, socket.timeout):  # ENOTCONN after an early close too
                    pass
                self.assertTrue(SRV.alive())
        # Half a request, then the peer vanishes.
        s = socket.create_connection(("127.0.0.1", SRV.port))
        s.sendall(b"POST /brimol.php HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\ncmd=inf")
        s.close()
        self.assertEqual(SRV.post(("cmd", "infousr"), ("id_user", 17), ("namegroup", ""), ("isgroup", "no")),
                         "أحمد<:>ahmed@example.org")

    def test_keep_alive_connection_serves_many_commands(self):
        import http.client
        c = http.client.HTTPConnection("127.0.0.1", SRV.port, timeout=10)
        for _ in range(20):
            c.request("POST", "/brimol.php", body=SRV.body_for([("cmd", "infousr"), ("id_user", 17),
                                                                ("namegroup", ""), ("isgroup", "no")]))
            r = c.getresponse()
            self.assertEqual(r.read().decode(), "debut|أحمد<:>ahmed@example.org|fin")
        c.close()


class Identification(Base):
    def test_infousr(self):
        cases = [
            # (id_user, namegroup, isgroup, expected)
            (17, "", "no", "أحمد<:>ahmed@example.org"),
            (17, "أحمد", "no", "أحمد<:>ahmed@example.org"),
            (18, "حلقة النور", "halaqa1", "Yusuf Ali<:>yusuf@example.org"),    # named group
            (18, "Halaqa1", "halaqa1", "Yusuf Ali<:>yusuf@example.org"),      # group setting, Latin case ignored
            (18, "حلقة أخرى", "other", "no user"),                            # not in that group
            (17, "حلقة النور", "halaqa1", "no user"),                         # member without a group
            (404, "", "no", "no user"),
            (-3, "", "no", "no user"),
        ]
        for member, namegroup, isgroup, expected in cases:
            with self.subTest(member=member, isgroup=isgroup):
                self.assertEqual(SRV.post(("cmd", "infousr"), ("id_user", member), ("namegroup", namegroup),
                                          ("isgroup", isgroup)), expected)

    def test_infoadmin(self):
        cases = [
            (BOSS, "ok|0"),
            (TEACHER, "ok|0"),
            ([("user_admin", "boss"), ("pwd", "wrong")], "no admin"),
            ([("user_admin", "boss"), ("pwd", "")], "no admin"),
            ([("user_admin", "boss")], "no admin"),
            ([("user_admin", "nobody"), ("pwd", "boss-pass1")], "no admin"),
            ([("user_admin", ""), ("pwd", "")], "no admin"),
            ([("user_admin", "nopass"), ("pwd", "")], "no admin"),        # a teacher without a password
            ([("user_admin", "BOSS"), ("pwd", "boss-pass1")], "no admin"),  # user names are exact
        ]
        for login, expected in cases:
            with self.subTest(login=login):
                self.assertEqual(SRV.post(("id_user", 0), *login[:1], ("cmd", "infoadmin"), ("isgroup", "no"),
                                          *login[1:]), expected)


class Publishing(Base):
    def test_sendim_and_its_refusals(self):
        start = TODAY + " 15:00"
        self.assertEqual(sendim(BOSS, "التوحيد", start), "ok")
        self.assertEqual(sendim(BOSS, "التوحيد", start), "deja")
        self.assertEqual(sendim(BOSS, "التوحيد", start, klass=5), "ok")        # other class: another exam
        self.assertEqual(sendim(BOSS, "التوحيد", start, teacher="Nobody"), "no ostad")
        self.assertEqual(sendim([("user_admin", "boss"), ("pwd", "x")], "التوحيد", start), "no admin")
        self.assertEqual(sendim(BOSS, "التوحيد", "tomorrow"), "bad date")
        self.assertEqual(sendim(BOSS, "التوحيد", TODAY + " 25:00"), "bad date")
        self.assertEqual(sendim(BOSS, "فارغ", start, doc=""), "bad txt")
        self.assertEqual(sendim(BOSS, "فارغ", start, doc="0|"), "bad txt")
        self.assertEqual(sendim(BOSS, "مكسور", start, doc="1|q<|||>x|1|-1"), "bad txt")
        self.assertEqual(sendim(BOSS, "مدة", start, minutes=0), "bad request")
        self.assertEqual(sendim(BOSS, "مدة", start, minutes="abc"), "bad request")
        # A teacher publishes for himself only.
        self.assertEqual(sendim(TEACHER, "الحديث", start, teacher="كريم"), "no admin")
        self.assertEqual(sendim(TEACHER, "الحديث", start, teacher="Tahir"), "ok")

    def test_teacher_names_and_subjects_are_cleaned(self):
        # The completer hands back lower-cased Latin names; reserved characters are dropped.
        self.assertEqual(sendim(BOSS, "A<b>|c", TODAY + " 16:00", teacher="tahir"), "ok")
        e = list_exams(BOSS)[1][exam_id("Abc")]
        self.assertEqual((e["teacher"], e["date"], e["cohort"], e["class"]), ("Tahir", TODAY + " 16:00:00", "3", "2"))
        self.assertEqual(e["document"], DOC)

    def test_listostad(self):
        entries = supervisor_cmd("listostad", BOSS).split("<|>")
        self.assertIn("Tahir<:>-101", entries)
        self.assertIn("كريم<:>-101", entries)
        self.assertIn("Head<:>-100", entries)
        self.assertEqual(supervisor_cmd("listostad", [("user_admin", "boss"), ("pwd", "")]), "no admin")

    def test_display_switch_withholds_the_exam_list(self):
        sendim(BOSS, "الفرائض", TODAY + " 13:00", cohort=4, klass=1)
        stat = lambda login, v: SRV.post(("isgroup", "no"), ("stat", v), *login[:1], login[1], ("id_user", 0),
                                         ("cmd", "changetat"))
        try:
            self.assertEqual(stat(BOSS, "1"), "ok|1")
            self.assertEqual(SRV.post(("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"), ("isgroup", "no"),
                                      ("pwd", "boss-pass1")), "ok|1")
            head, entries = parse_exam_list(SRV.post(("cmd", "login4"), ("id_user", 20), ("isgroup", "no")))
            self.assertEqual((head[0], entries), ("1", None))
            self.assertEqual(stat(TEACHER, "0"), "no admin")      # a teacher cannot switch it
            self.assertEqual(stat([("user_admin", "boss"), ("pwd", "no")], "0"), "no admin")
        finally:
            self.assertEqual(stat(BOSS, "0"), "ok|0")
        head, entries = parse_exam_list(SRV.post(("cmd", "login4"), ("id_user", 20), ("isgroup", "no")))
        self.assertEqual(head[0], "0")
        self.assertEqual([e[3] for e in entries], ["الفرائض<:>4<:>1"])


class ExamList(Base):
    def test_login4_lists_todays_exams_of_the_class_in_start_order(self):
        for subject, start, cohort, klass in [("السيرة", TODAY + " 14:30", 7, 7), ("الفقه", TODAY + " 11:00", 7, 7),
                                              ("أمس", "2001-01-01 10:00", 7, 7), ("غيره", TODAY + " 10:00", 7, 8)]:
            self.assertEqual(sendim(BOSS, subject, start, cohort=cohort, klass=klass, minutes=45), "ok")
        payload = SRV.post(("cmd", "login4"), ("id_user", 21), ("isgroup", "no"))
        head, entries = parse_exam_list(payload)
        self.assertEqual(len(head), 6)
        self.assertEqual(head[0], "0")
        # Field 4 is the server clock (moved to noon by the test), local time.
        self.assertRegex(head[3], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        server_now = time.mktime(time.strptime(head[3], "%Y-%m-%d %H:%M:%S"))
        self.assertLess(abs(server_now - (time.time() + SRV.clock_offset)), 3)
        self.assertEqual([e[3] for e in entries], ["الفقه<:>7<:>7", "السيرة<:>7<:>7"])
        first = entries[0]
        self.assertEqual(len(first), 6)
        self.assertEqual((first[1], first[2], first[4], first[5]), (TODAY + " 11:00:00", "45", "Tahir", DOC))
        self.assertEqual(first[0], exam_id("الفقه"))

    def test_login4_leaves_out_exams_the_member_handed_in(self):
        for subject, start in [("المغازي", TODAY + " 09:00"), ("الشمائل", TODAY + " 11:30")]:
            self.assertEqual(sendim(BOSS, subject, start, cohort=11, klass=11, minutes=45), "ok")
        listed = lambda member: parse_exam_list(SRV.post(("cmd", "login4"), ("id_user", member), ("isgroup", "no")))
        self.assertEqual([e[3] for e in listed(23)[1]], ["المغازي<:>11<:>11", "الشمائل<:>11<:>11"])
        self.assertEqual(SRV.post(*send_fields(23, exam_id("المغازي"))), "ok")
        head, entries = listed(23)
        self.assertEqual(head[2], "1")
        self.assertEqual([e[3] for e in entries], ["الشمائل<:>11<:>11"])
        self.assertEqual(len(listed(24)[1]), 2)  # the others of the class still have both
        # All handed in: the list marker alone, so the client says the day's exams are over.
        self.assertEqual(SRV.post(*send_fields(23, exam_id("الشمائل"))), "ok")
        head, entries = listed(23)
        self.assertEqual((head[0], head[2], entries), ("0", "0", [[""]]))

    def test_login4_without_exams_or_member(self):
        for member in (22, 404, "abc"):
            with self.subTest(member=member):
                head, entries = parse_exam_list(SRV.post(("cmd", "login4"), ("id_user", member), ("isgroup", "no")))
                self.assertEqual((head[0], entries), ("0", None))

    def test_getvor_only_after_the_start(self):
        sendim(BOSS, "قبل", TODAY + " 11:59", cohort=9, klass=9)
        sendim(BOSS, "بعد", TODAY + " 12:30", cohort=9, klass=9)
        get = lambda subject: SRV.post(("cmd", "getvor"), ("id_user", 0), ("id", exam_id(subject)))
        self.assertEqual(get("قبل"), DOC)
        self.assertEqual(get("بعد"), "")
        self.assertEqual(SRV.post(("cmd", "getvor"), ("id_user", 0), ("id", 987654)), "")


class Submissions(Base):
    @classmethod
    def setUpClass(cls):
        assert sendim(BOSS, "العقيدة", TODAY + " 09:00", cohort=3, klass=2, minutes=600) == "ok"
        assert sendim(TEACHER2, "اللغة", TODAY + " 09:00", teacher="كريم", cohort=3, klass=2, minutes=600) == "ok"
        cls.exam = exam_id("العقيدة")
        cls.exam2 = exam_id("اللغة")

    def test_send_once_then_deja_then_edit(self):
        self.assertEqual(SRV.post(*send_fields(30, self.exam)), "ok")
        self.assertEqual(SRV.post(*send_fields(30, self.exam, txt="other")), "deja")
        self.assertEqual(SRV.post(*send_fields(30, self.exam, txt="1<:>edited<:>1<:>x", edit=True)), "ok")
        count, rows = submissions(self.exam)
        mine = [r for r in rows if r["name"] == "Student Thirty"]
        self.assertEqual(len(mine), 1)
        self.assertEqual(mine[0]["answers"], "1<:>edited<:>1<:>x")
        self.assertEqual(mine[0]["email"], "s30@example.org")
        self.assertRegex(mine[0]["date"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        # An edit of an exam never sent before is stored.
        self.assertEqual(SRV.post(*send_fields(31, self.exam, edit=True)), "ok")
        self.assertEqual(SRV.post(*send_fields(31, self.exam)), "deja")

    def test_answers_are_stored_exactly_as_sent(self):
        tricky = ANSWERS + "<:>'`` ``&=%25 ;-- ☃"
        self.assertEqual(SRV.post(*send_fields(32, self.exam, txt=tricky, title="عنوان & =")), "ok")
        rows = [r for r in submissions(self.exam)[1] if r["name"] == "Student 32"]
        self.assertEqual(rows[0]["answers"], tricky)
        # A raw "+" is a blank for a form decoder.
        body = b"cmd=send&id_user=33&isgroup=no&txt=1+1%2B1&id=" + self.exam.encode() + b"&titre=t"
        self.assertEqual(SRV.post_body(body), "ok")
        rows = [r for r in submissions(self.exam)[1] if r["name"] == "Student 33"]
        self.assertEqual(rows[0]["answers"], "1 1+1")

    def test_send_refusals(self):
        self.assertEqual(SRV.post(*send_fields(404, self.exam)), "no user")
        self.assertEqual(SRV.post(*send_fields(30, 987654)), "no exam")
        self.assertEqual(SRV.post(("cmd", "send"), ("id_user", 34), ("isgroup", "no"), ("id", self.exam)),
                         "bad request")

    def test_grading_and_results(self):
        self.assertEqual(SRV.post(*send_fields(35, self.exam)), "ok")
        sub = [r for r in submissions(self.exam)[1] if r["name"] == "Student 35"][0]
        self.assertEqual(sub["grade"], "")
        tankit = lambda login, sid, txt: SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", sid), ("txt", txt),
                                                   ("isgroup", "no"), *login)
        # Stored as the client writes grades: ASCII digits, "." decimals.
        for sent, stored in [("0::٣:٢", "0::3:2"), ("0::۱۲,۵:٠٫٥", "0::12.5:0.5"), ("١٥,٥::", "15.5::")]:
            with self.subTest(sent=sent):
                self.assertEqual(tankit(BOSS, sub["id"], sent), "edit")
                self.assertEqual([r for r in submissions(self.exam)[1] if r["id"] == sub["id"]][0]["grade"], stored)
        self.assertEqual(tankit(BOSS, sub["id"], "0::2:3.5:1"), "edit")
        self.assertEqual([r for r in submissions(self.exam)[1] if r["id"] == sub["id"]][0]["grade"], "0::2:3.5:1")
        self.assertEqual(tankit(BOSS, sub["id"], "1<|>2"), "bad txt")
        self.assertEqual(tankit(BOSS, 987654, "15::"), "no vorlesk")
        self.assertEqual(tankit([("user_admin", "boss"), ("pwd", "bad")], sub["id"], "15::"), "no admin")
        # The exam belongs to Tahir: Karim may not grade it, Tahir may.
        self.assertEqual(tankit(TEACHER2, sub["id"], "1::"), "no admin")
        self.assertEqual(tankit(TEACHER, sub["id"], "12.5::"), "edit")

        results = SRV.post(("id_user", 35), ("cmd", "getvorlesk"), ("isgroup", "no")).split("<|>")
        self.assertEqual(results[0], "Student 35|s35@example.org")
        rec = [r.split("|") for r in results[1:] if r.split("|")[1] == sub["id"]][0]
        self.assertEqual(rec[0], "العقيدة<:>3<:>2")
        self.assertEqual((rec[3], rec[4]), (ANSWERS, "12.5::"))
        self.assertEqual(tankit(BOSS, sub["id"], ""), "edit")      # grading deleted
        results = SRV.post(("id_user", 35), ("cmd", "getvorlesk"), ("isgroup", "no")).split("<|>")
        self.assertTrue(any(r.endswith("|") and r.split("|")[1] == sub["id"] for r in results[1:]))
        # Nobody sent anything / unknown member.
        self.assertEqual(SRV.post(("id_user", 22), ("cmd", "getvorlesk"), ("isgroup", "no")), "Student 22|")
        self.assertEqual(SRV.post(("id_user", 404), ("cmd", "getvorlesk"), ("isgroup", "no")), "")

    def test_lists_follow_the_supervisor(self):
        count, exams = list_exams(BOSS)
        self.assertEqual(int(count), len(exams))
        self.assertIn(self.exam, exams)
        self.assertIn(self.exam2, exams)
        _, teacher_exams = list_exams(TEACHER2)
        self.assertEqual({e["teacher"] for e in teacher_exams.values()}, {"كريم"})
        self.assertIn(self.exam2, teacher_exams)
        self.assertEqual(supervisor_cmd("listvorlesk", [("user_admin", "karim"), ("pwd", "")]), "no admin")
        # Submissions of someone else's exam stay closed to a teacher.
        self.assertEqual(submissions(self.exam, TEACHER2)[0], "no admin")
        self.assertEqual(submissions(self.exam2, TEACHER2)[0], "0")
        self.assertEqual(SRV.post(("cmd", "vorleskuser"), ("id_user", 0), ("id", self.exam), ("isgroup", "no")),
                         "no admin")

    def test_changeostad(self):
        self.assertEqual(sendim(BOSS, "التفسير", TODAY + " 17:00"), "ok")
        eid = exam_id("التفسير")
        change = lambda login, teacher: SRV.post(("cmd", "changeostad"), ("id_user", 0), ("id", eid),
                                                 ("ostad", teacher), ("isgroup", "no"), *login)
        self.assertEqual(change(BOSS, "Nobody"), "no ostad")
        self.assertEqual(change([("user_admin", "boss"), ("pwd", "")], "كريم"), "no admin")
        self.assertEqual(change(TEACHER2, "كريم"), "no admin")    # not his exam
        self.assertEqual(change(BOSS, "كريم"), "edit")
        self.assertEqual(list_exams(BOSS)[1][eid]["teacher"], "كريم")
        self.assertIn(eid, list_exams(TEACHER2)[1])
        self.assertNotIn(eid, list_exams(TEACHER)[1])

    def test_simultaneous_sends_are_stored_once(self):
        results = {}
        lock = threading.Lock()

        def worker(member, n):
            r = SRV.post(*send_fields(member, self.exam2, txt="answer %d" % n))
            with lock:
                results.setdefault(member, []).append(r)

        threads = [threading.Thread(target=worker, args=(100 + i, 0)) for i in range(40)]
        threads += [threading.Thread(target=worker, args=(99, n)) for n in range(20)]   # one member, 20 times
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        self.assertEqual(sorted(results[99]), ["deja"] * 19 + ["ok"])
        self.assertTrue(all(results[100 + i] == ["ok"] for i in range(40)))
        count, rows = submissions(self.exam2)
        self.assertEqual(int(count), 41)
        self.assertEqual(len({r["id"] for r in rows}), 41)


def history(sid):
    """vorlesk-admin history: the versions of a submission, oldest first."""
    lines = SRV.admin("history", sid).stdout.splitlines()
    versions = []
    for head, answers in zip(lines[1::2], lines[2::2]):
        f = head.split("\t")
        versions.append({"id": f[0].split()[1], "kind": f[1], "received": f[2], "from": f[3], "key": f[4],
                         "shown": "shown" in f, "answers": answers[1:]})
    return lines[0], versions


def row_of(eid, member_name):
    return [r for r in submissions(eid)[1] if r["name"] == member_name][0]


class SendRules(Base):
    """Without keys as with them: no send before the start or for another
    class; a late send is taken and marked; every send is kept."""

    def test_a_members_versions_are_bounded(self):
        assert sendim(BOSS, "المحدود", TODAY + " 11:00", cohort=3, klass=2, minutes=120) == "ok"
        eid = exam_id("المحدود")
        answers = lambda i: "1<:>q<:>1<:>version %d" % i
        self.assertEqual(SRV.post(*send_fields(31, eid, txt=answers(0))), "ok")
        for _ in range(3):                                      # the client's retries
            self.assertEqual(SRV.post(*send_fields(31, eid, txt=answers(0))), "deja")
        sid = row_of(eid, "Student 31")["id"]
        self.assertEqual(len(history(sid)[1]), 1)
        before = len(SRV.audit_lines())
        for i in range(1, 20):
            self.assertEqual(SRV.post(*send_fields(31, eid, txt=answers(i))), "deja")
        kept = history(sid)[1]
        self.assertEqual([v["answers"] for v in kept], [answers(i) for i in range(16)])
        full = [l for l in SRV.audit_lines()[before:] if l.endswith("result=versions-full")]
        self.assertEqual(len(full), 4)
        # The supervisor's edits have a bound of their own; what is kept restores.
        self.assertEqual(SRV.post(*send_fields(31, eid, txt="1<:>q<:>1<:>fixed", edit=True)), "ok")
        self.assertEqual(row_of(eid, "Student 31")["answers"], "1<:>q<:>1<:>fixed")
        SRV.admin("restore", kept[3]["id"])
        self.assertEqual(row_of(eid, "Student 31")["answers"], answers(3))

    @classmethod
    def setUpClass(cls):
        months_ago = time.strftime("%Y-%m-%d", time.localtime(time.time() - 90 * 86400))
        for subject, start, minutes, cohort, klass in [("لاحقا", TODAY + " 15:00", 60, 3, 2),
                                                      ("فوج آخر", TODAY + " 09:00", 600, 9, 9),
                                                      ("قديم", months_ago + " 10:00", 60, 3, 2),
                                                      ("انتهى قليلا", TODAY + " 11:00", 59, 3, 2),
                                                      ("الأجوبة", TODAY + " 11:00", 600, 3, 2)]:
            assert sendim(BOSS, subject, start, cohort=cohort, klass=klass, minutes=minutes) == "ok"
        cls.ids = {subject: exam_id(subject) for subject in ("لاحقا", "فوج آخر", "قديم", "انتهى قليلا", "الأجوبة")}

    def test_refusals_and_late_sends(self):
        cases = [
            # (exam, expected reply, late mark in the teacher's list)
            ("لاحقا", "", None),          # three hours before its start: "try again" later
            ("فوج آخر", "no exam", None),  # another cohort's exam
            ("قديم", "ok", True),          # ended months ago: taken, and marked late
            ("انتهى قليلا", "ok", False),  # a minute after the end: within the grace
        ]
        for subject, expected, late in cases:
            with self.subTest(subject=subject):
                self.assertEqual(SRV.post(*send_fields(40, self.ids[subject])), expected)
                rows = [r for r in submissions(self.ids[subject])[1] if r["name"] == "Student 40"]
                self.assertEqual(len(rows), 0 if late is None else 1)
                if rows:
                    self.assertEqual(bool(re.search(r" \(متأخر \d+ د\)$", rows[0]["date"])), late, rows[0]["date"])
        results = SRV.post(("id_user", 40), ("cmd", "getvorlesk"), ("isgroup", "no")).split("<|>")
        self.assertTrue(any(r.split("|")[2].endswith(" د)") for r in results[1:]))
        listing = SRV.admin("list-submissions", "--exam", self.ids["قديم"]).stdout
        self.assertRegex(listing, r"\(late \d+ min\)")

    def test_a_forged_first_send_is_kept_with_the_real_one_and_can_be_undone(self):
        eid = self.ids["الأجوبة"]
        forged = "1<:>q<:>1<:>forged by a classmate"
        real = "1<:>q<:>1<:>my own answer"
        self.assertEqual(SRV.post(*send_fields(41, eid, txt=forged)), "ok")
        self.assertEqual(SRV.post(*send_fields(41, eid, txt=real)), "deja")
        row = row_of(eid, "Student 41")
        self.assertEqual(row["answers"], forged)   # the first send is the one shown
        head, versions = history(row["id"])
        self.assertIn("member 41", head)
        self.assertEqual([(v["kind"], v["answers"], v["shown"]) for v in versions],
                         [("send", forged, True), ("send", real, False)])
        self.assertEqual(versions[1]["from"], "from 127.0.0.1")
        out = SRV.admin("restore", versions[1]["id"]).stdout
        self.assertIn("is now shown for submission " + row["id"], out)
        self.assertEqual(row_of(eid, "Student 41")["answers"], real)
        self.assertNotEqual(SRV.admin("restore", 987654, check=False).returncode, 0)

    def test_edits(self):
        eid = self.ids["الأجوبة"]
        # Where nothing was sent, an edit is the first send.
        self.assertEqual(SRV.post(*send_fields(42, eid, txt="1<:>q<:>1<:>e1", edit=True)), "ok")
        self.assertEqual(SRV.post(*send_fields(42, eid, txt="1<:>q<:>1<:>e2", edit=True)), "ok")
        row = row_of(eid, "Student 42")
        self.assertEqual(row["answers"], "1<:>q<:>1<:>e2")  # the last edit is shown
        # Once graded, the answers stay those the grading was given for.
        tankit = SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", row["id"]), ("txt", "14::"), ("isgroup", "no"),
                          *BOSS)
        self.assertEqual(tankit, "edit")
        self.assertEqual(SRV.post(*send_fields(42, eid, txt="1<:>q<:>1<:>e3", edit=True)), "deja")
        row = row_of(eid, "Student 42")
        self.assertEqual((row["answers"], row["grade"]), ("1<:>q<:>1<:>e2", "14::"))
        self.assertEqual([(v["kind"], v["answers"][-2:], v["shown"]) for v in history(row["id"])[1]],
                         [("edit", "e1", False), ("edit", "e2", True), ("edit", "e3", False)])


class ListIntegrity(Base):
    """Whatever a student types or forges stays inside its own field."""

    def test_forged_rows_do_not_reach_the_teachers_list(self):
        assert sendim(BOSS, "سلامة", TODAY + " 11:00", cohort=3, klass=2, minutes=600) == "ok"
        eid = exam_id("سلامة")
        self.assertEqual(SRV.post(*send_fields(43, eid)), "ok")
        victim = row_of(eid, "Student 43")["id"]
        # Two extra rows after the attacker's own: one with a ready grade, one
        # pointing at the classmate's submission so that grading it hits his.
        forged = (ANSWERS + "<|>2020-01-01 00:00:00<|>Ready Grade<|>r@x<|>987654<|>20::"
                  + "<::>1<:>q<:>1<:>x<|>2020-01-01 00:00:00<|>Student 43<|>s43@example.org<|>" + victim + "<|>")
        self.assertEqual(SRV.post(*send_fields(44, eid, txt=forged)), "ok")
        count, rows = submissions(eid)
        self.assertEqual((count, len(rows)), ("2", 2))
        self.assertEqual(sorted(r["name"] for r in rows), ["Student 43", "Student 44"])
        mine = row_of(eid, "Student 44")
        self.assertTrue(mine["answers"].startswith(ANSWERS))
        self.assertNotIn("<|>", mine["answers"])
        self.assertNotIn("<::>", mine["answers"])
        self.assertEqual((mine["grade"], row_of(eid, "Student 43")["id"]), ("", victim))
        # Stored as sent all the same: the history shows what came in.
        self.assertIn("<|>", history(mine["id"])[1][0]["answers"])

    def test_a_bar_does_not_shift_a_students_results(self):
        assert sendim(BOSS, "حقول", TODAY + " 11:00", cohort=3, klass=2, minutes=600) == "ok"
        eid = exam_id("حقول")
        self.assertEqual(SRV.post(*send_fields(45, eid, txt="1<:>q<:>1<:>a|99|2020-01-01|x|20::")), "ok")
        results = SRV.post(("id_user", 45), ("cmd", "getvorlesk"), ("isgroup", "no")).split("<|>")
        records = [r.split("|") for r in results[1:]]
        self.assertEqual([len(r) for r in records], [5])
        self.assertEqual((records[0][1], records[0][4]), (row_of(eid, "Student 45")["id"], ""))


class Ownership(Base):
    def test_exams_follow_the_teachers_user_name(self):
        login = [("user_admin", "sami"), ("pwd", PASSWORDS["sami"])]
        self.assertEqual(sendim(login, "المواريث", TODAY + " 16:00", teacher="Sami"), "ok")
        eid = exam_id("المواريث")
        # Renamed: he keeps his exam, shown under his new name.
        SRV.admin("add-teacher", "sami", "سامي")
        self.assertEqual(list_exams(login)[1][eid]["teacher"], "سامي")
        self.assertEqual(list_exams(BOSS)[1][eid]["teacher"], "سامي")
        # A new teacher given the old name gets nothing of his.
        SRV.admin("add-teacher", "newcomer", "Sami")
        SRV.admin("set-password", "newcomer", stdin="newcomer-pw\n")
        self.assertNotIn(eid, list_exams([("user_admin", "newcomer"), ("pwd", "newcomer-pw")])[1])
        tankit = lambda who: SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", 987654), ("txt", "1::"),
                                      ("isgroup", "no"), *who)
        self.assertEqual(tankit(login), "no vorlesk")


class ListingWindow(Base):
    def test_exams_are_listed_only_shortly_before_their_start(self):
        for subject, start in [("قريب", TODAY + " 12:20"), ("بعيد", TODAY + " 15:00")]:
            assert sendim(BOSS, subject, start, cohort=8, klass=8) == "ok"
        listed = lambda: parse_exam_list(SRV.post(("cmd", "login4"), ("id_user", 60), ("isgroup", "no")))
        try:
            for window, status, subjects in [("30", "0", ["قريب"]), ("0", "1", None), ("off", "0", ["قريب", "بعيد"])]:
                with self.subTest(window=window):
                    SRV.admin("set", "list-window", window)
                    head, entries = listed()
                    self.assertEqual(head[0], status)
                    self.assertEqual(subjects, entries and [e[3].split("<:>")[0] for e in entries])
        finally:
            SRV.admin("set", "list-window", "off")


class KeysRequired(Base):
    """The forged requests of a hostile student, with computer keys required."""

    @classmethod
    def setUpClass(cls):
        assert sendim(BOSS, "بالمفاتيح", TODAY + " 11:00", cohort=3, klass=2, minutes=600) == "ok"
        cls.exam = exam_id("بالمفاتيح")
        cls.keys = {
            "k17": SRV.issue_key("member", 17), "k46": SRV.issue_key("member", 46),
            "kgroup": SRV.issue_key("group", "halaqa1"), "kboss": SRV.issue_key("supervisor", "boss"),
            "kany": SRV.issue_key("supervisor"), "krevoked": SRV.issue_key("member", 17),
        }
        SRV.admin("revoke-key", cls.keys["krevoked"][0])
        cls.keys["malformed"] = (0, "not-a-key")
        cls.keys["unknown"] = (0, "a" * 32)
        cls.keys[None] = (0, None)
        SRV.admin("set", "keys", "required")

    @classmethod
    def tearDownClass(cls):
        SRV.admin("set", "keys", "optional")

    def post(self, key, *fields):
        return SRV.post(*fields, key=self.keys[key][1])

    def test_every_forged_request_is_refused(self):
        infousr = lambda m, g="no": (("cmd", "infousr"), ("id_user", m), ("namegroup", ""), ("isgroup", g))
        login4 = lambda m: (("cmd", "login4"), ("id_user", m), ("isgroup", "no"))
        results = lambda m: (("id_user", m), ("cmd", "getvorlesk"), ("isgroup", "no"))
        admin = lambda who, cmd="infoadmin": (("id_user", 0), ("user_admin", who[0][1]), ("cmd", cmd),
                                              ("isgroup", "no"), who[1])
        cases = [
            # (computer key, request, reply); without a valid key the
            # request is refused before its body is read: "try again".
            (None, infousr(17), ""),
            ("k46", infousr(17), "no user"),
            ("krevoked", infousr(17), ""),
            ("malformed", infousr(17), ""),
            ("unknown", infousr(17), ""),
            ("kboss", infousr(17), "no user"),
            ("kgroup", infousr(17, "halaqa1"), "no user"),     # 17 is in no group
            ("k46", login4(17), ""),
            (None, login4(17), ""),
            ("k46", results(17), ""),                         # another member's names, answers and grades
            ("k46", send_fields(17, self.exam), ""),           # sending first for a classmate
            ("k17", send_fields(17, self.exam, edit=True), ""),  # an edit needs a supervisor's computer
            ("k17", (("cmd", "getvor"), ("id_user", 17), ("id", self.exam)), ""),
            (None, admin(BOSS), ""),                           # the password alone is not enough
            ("k17", admin(BOSS), "no admin"),
            ("kboss", admin(TEACHER), "no admin"),             # another supervisor's computer
            (None, admin(BOSS, "listvorlesk"), ""),
            (None, (("cmd", "tankit"), ("id_user", 0), ("id", 1), ("txt", "20::"), ("isgroup", "no"), *BOSS), ""),
        ]
        for key, fields, expected in cases:
            with self.subTest(key=key, cmd=dict(fields).get("cmd")):
                self.assertEqual(self.post(key, *fields), expected)
        refused = [l for l in SRV.audit_lines() if " refused-key " in l]
        self.assertGreaterEqual(len(refused), 14)
        # The keys themselves are never written out.
        log = SRV.stderr_text()
        for _, key in self.keys.values():
            if key and len(key) == 32:
                self.assertNotIn(key, log)

    def test_the_right_computer_acts(self):
        cases = [
            ("k17", (("cmd", "infousr"), ("id_user", 17), ("namegroup", ""), ("isgroup", "no")),
             "أحمد<:>ahmed@example.org"),
            ("kgroup", (("cmd", "infousr"), ("id_user", 18), ("namegroup", "حلقة النور"), ("isgroup", "halaqa1")),
             "Yusuf Ali<:>yusuf@example.org"),
            ("k17", (("id_user", 17), ("cmd", "getvorlesk"), ("isgroup", "no")), "أحمد|ahmed@example.org"),
            ("kboss", (("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"), ("isgroup", "no"), BOSS[1]),
             "ok|0"),
            ("kany", (("id_user", 0), ("user_admin", "tahir"), ("cmd", "infoadmin"), ("isgroup", "no"), TEACHER[1]),
             "ok|0"),
            ("kany", (("cmd", "getvor"), ("id_user", 0), ("id", self.exam)), DOC),
        ]
        for key, fields, expected in cases:
            with self.subTest(key=key, cmd=dict(fields).get("cmd")):
                self.assertEqual(self.post(key, *fields), expected)
        head, entries = parse_exam_list(self.post("k17", ("cmd", "login4"), ("id_user", 17), ("isgroup", "no")))
        self.assertIn(self.exam, [e[0] for e in entries])
        self.assertEqual(self.post("k17", *send_fields(17, self.exam)), "ok")
        # A student's report brought to the supervisors' computer, and an edit there.
        self.assertEqual(self.post("kboss", *send_fields(46, self.exam)), "ok")
        self.assertEqual(self.post("kboss", *send_fields(17, self.exam, txt="1<:>q<:>1<:>fixed", edit=True)), "ok")
        self.assertEqual([(v["kind"], v["key"]) for v in history(self.submission_of(17))[1]],
                         [("send", "key %d" % self.keys["k17"][0]), ("edit", "key %d" % self.keys["kboss"][0])])

    def submission_of(self, member):
        for line in SRV.admin("list-submissions", "--exam", self.exam).stdout.splitlines():
            f = line.split("\t")
            if f[2] == "member %d" % member:
                return f[0]
        raise AssertionError("no submission of %d" % member)


    def test_unknown_and_existing_members_are_refused_alike_without_a_valid_key(self):
        login4 = lambda m: (("cmd", "login4"), ("id_user", m), ("isgroup", "no"))
        for key in (None, "malformed", "unknown", "krevoked", "k46"):
            for fields in (login4, lambda m: send_fields(m, self.exam)):
                with self.subTest(key=key, cmd=dict(fields(17))["cmd"]):
                    self.assertEqual(self.post(key, *fields(17)), self.post(key, *fields(987654)))
        # A revoked key is logged by its number (refused before its body,
        # once a minute for each revoked key).
        self.post("krevoked", *login4(17))
        self.assertTrue(any(" key=%d reason=revoked" % self.keys["krevoked"][0] in line
                            for line in SRV.audit_lines()))

    def test_a_supervisor_key_acts_for_students_only_after_a_login(self):
        key = SRV.issue_key("supervisor")[1]
        fields = lambda edit: send_fields(30, self.exam, txt="1<:>q<:>1<:>from the office", edit=edit)
        login = (("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"), ("isgroup", "no"), BOSS[1])
        before = len(SRV.audit_lines())
        for edit in (False, True):
            self.assertEqual(SRV.post(*fields(edit), key=key), "no admin")
        self.assertEqual(len([l for l in SRV.audit_lines()[before:]
                              if " refused-key " in l and 'reason="no supervisor logged in"' in l]), 2)
        self.assertEqual(SRV.post(*login, key=key), "ok|0")
        self.assertEqual(SRV.post(*fields(False), key=key), "ok")
        self.assertEqual(SRV.post(*fields(True), key=key), "ok")
        # Thirteen hours on, that login no longer counts.
        offset = SRV.clock_offset
        SRV.stop_server()
        SRV.start(clock_offset=offset + 13 * 3600)
        try:
            self.assertEqual(SRV.post(*fields(True), key=key), "no admin")
            self.assertEqual(SRV.post(*login, key=key), "ok|0")
            self.assertEqual(SRV.post(*fields(True), key=key), "ok")
        finally:
            SRV.stop_server()
            SRV.start(clock_offset=offset)


class Audit(Base):
    def test_one_line_per_event(self):
        assert sendim(BOSS, "السجل", TODAY + " 09:00", cohort=3, klass=2, minutes=60) == "ok"
        eid = exam_id("السجل")
        before = len(SRV.audit_lines())
        SRV.post(("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"), ("isgroup", "no"), BOSS[1])
        # A user name made to look like a second line and more fields.
        SRV.post(("id_user", 0), ("user_admin", "x\naudit: forged result=ok"), ("cmd", "infoadmin"),
                 ("isgroup", "no"), ("pwd", "x"))
        SRV.post(*send_fields(47, eid))                     # ended at 10:00: late
        SRV.post(*send_fields(47, eid, edit=True))
        sid = row_of(eid, "Student 47")["id"]
        SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", sid), ("txt", "12::"), ("isgroup", "no"), *BOSS)
        SRV.post(("cmd", "changeostad"), ("id_user", 0), ("id", eid), ("ostad", "كريم"), ("isgroup", "no"), *BOSS)
        lines = SRV.audit_lines()[before:]
        events = [l.split(" ")[3] for l in lines]
        self.assertEqual(events, ["login", "login", "late-send", "edit", "grading", "reassignment"])
        self.assertRegex(lines[0], r"^audit: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d login from=127\.0\.0\.1 user=boss .*result=ok$")
        self.assertIn(r'user="x\naudit: forged result=ok" ', lines[1])
        self.assertTrue(lines[1].endswith("result=failed"))
        self.assertRegex(lines[2], r" member=47 exam=%s key=0 late=\d+s result=ok$" % eid)
        self.assertTrue(lines[3].endswith("result=ok"))
        self.assertIn(" member=47 grade=12 ", lines[4] + " ")   # the total; history keeps "12::"
        self.assertIn(" exam=%s from-teacher=tahir teacher=karim" % eid, lines[5])


# The schema of the first release (no keys, no versions, exams owned by
# display name), as PostgreSQL and SQLite both read it.
V1_SCHEMA = """
CREATE TABLE IF NOT EXISTS members(
  number BIGINT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  group_name TEXT NOT NULL DEFAULT '',
  cohort BIGINT NOT NULL DEFAULT 0,
  klass BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS supervisors(
  user_name TEXT @C@PRIMARY KEY,
  password_hash TEXT NOT NULL DEFAULT '',
  display_name TEXT @C@NOT NULL,
  name_key TEXT @C@NOT NULL UNIQUE,
  type BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS exams(
  id @SERIAL@,
  subject TEXT @C@NOT NULL,
  cohort BIGINT NOT NULL,
  klass BIGINT NOT NULL,
  teacher TEXT @C@NOT NULL,
  start TEXT @C@NOT NULL,
  minutes BIGINT NOT NULL,
  document TEXT NOT NULL,
  UNIQUE(subject, cohort, klass, start));
CREATE INDEX IF NOT EXISTS exams_by_start ON exams(start);
CREATE TABLE IF NOT EXISTS submissions(
  id @SERIAL@,
  exam_id BIGINT NOT NULL REFERENCES exams(id),
  member BIGINT NOT NULL REFERENCES members(number),
  answers TEXT NOT NULL,
  title TEXT NOT NULL,
  received TEXT @C@NOT NULL,
  grade TEXT NOT NULL DEFAULT '',
  UNIQUE(exam_id, member));
CREATE INDEX IF NOT EXISTS submissions_by_member ON submissions(member);
CREATE TABLE IF NOT EXISTS flags(
  name TEXT PRIMARY KEY,
  value BIGINT NOT NULL);
"""
V1_DATA = """
INSERT INTO members(number, name, email, group_name, cohort, klass) VALUES (17, 'أحمد', 'a@x', '', 3, 2);
INSERT INTO supervisors(user_name, password_hash, display_name, name_key, type) VALUES ('tahir', '', 'Tahir', 'tahir', -101);
INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document)
  VALUES ('الفقه', 3, 2, 'TAHIR', '2024-05-01 10:00:00', 60, '1|q|1|-1');
INSERT INTO exams(subject, cohort, klass, teacher, start, minutes, document)
  VALUES ('النحو', 3, 2, 'Gone', '2024-05-01 12:00:00', 60, '1|q|1|-1');
INSERT INTO submissions(exam_id, member, answers, title, received, grade)
  VALUES (1, 17, '1<:>q<:>1<:>old', 'الفقه', '2024-05-01 11:30:00', '12::');
"""


class Migration(Base):
    """A database of the first release keeps working, keys left off."""

    def old_database(self):
        if ARGS.backend == "sqlite":
            import sqlite3
            path = os.path.join(SRV.tmp, "v1.sqlite")
            db = sqlite3.connect(path)
            db.executescript(V1_SCHEMA.replace("@SERIAL@", "INTEGER PRIMARY KEY AUTOINCREMENT").replace("@C@", "")
                             + V1_DATA)
            db.commit()
            db.close()
            return path
        psql = os.path.join(SRV.pg.bindir, "psql")
        base = ["-h", SRV.pg.sock, "-U", "vorlesk", "-v", "ON_ERROR_STOP=1", "-q"]
        run = lambda db, sql: subprocess.run(SRV.pg.prefix + [psql] + base + ["-d", db, "-c", sql], check=True,
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        run("postgres", "CREATE DATABASE v1")
        run("v1", V1_SCHEMA.replace("@SERIAL@", "BIGSERIAL PRIMARY KEY").replace("@C@", 'COLLATE "C" ') + V1_DATA)
        return "pg:host=%s port=5432 dbname=v1 user=vorlesk" % SRV.pg.sock

    def test_first_release_database(self):
        db = self.old_database()
        admin = lambda *a: subprocess.run([ARGS.admin, "--db", db] + [str(x) for x in a], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True, timeout=60, input="")
        exams = admin("list-exams").stdout.splitlines()
        self.assertEqual(len(exams), 2)
        self.assertTrue(exams[1].endswith("\tTahir (tahir)"), exams[1])           # owned by his user name now
        self.assertTrue(exams[0].endswith("\tGone (no such supervisor)"), exams[0])
        self.assertIn("keys          optional", admin("settings").stdout)
        # The one submission became its first version, shown, with its lateness.
        lines = admin("history", 1).stdout.splitlines()
        self.assertIn("handed in 2024-05-01 11:30:00 (late 30 min)", lines[0])   # the exam ended at 11:00
        self.assertIn('grade "12::"', lines[0])
        self.assertEqual(len(lines), 3)
        self.assertRegex(lines[1], r"^version \d+\tsend\t2024-05-01 11:30:00 \(late 30 min\)\tfrom -\tkey -\tshown\t")
        # The lists show its answers from that version now.
        self.assertEqual(admin("list-submissions", "--exam", 1, "--answers").stdout.splitlines()[1:], ["\t1<:>q<:>1<:>old"])
        # A teacher named after the missing one later gets nothing; once only.
        admin("add-teacher", "gone2", "Gone")
        self.assertTrue(admin("list-exams").stdout.splitlines()[0].endswith("\tGone (no such supervisor)"))
        self.assertEqual(len(admin("history", 1).stdout.splitlines()), 3)

PASSWORDS = {"boss": "boss-pass1", "tahir": "tahir-pass", "karim": "karim-pass", "sami": "sami-pass1"}


def populate(srv):
    a = srv.admin
    a("init")
    # A new database keeps exams secret until shortly before their start.
    assert "list-window   20 minutes before the start" in a("settings").stdout
    # Most of the suite runs as an institute without computer keys and lists
    # the whole day: the send rules, the versions, the lists and the audit
    # hold there too.
    a("set", "keys", "optional")
    a("set", "list-window", "off")
    a("add-member", 17, "أحمد", "--email", "ahmed@example.org", "--cohort", 3, "--class", 2)
    a("add-member", 18, "Yusuf Ali", "--email", "yusuf@example.org", "--group", "Halaqa1", "--cohort", 3, "--class", 2)
    a("add-member", 20, "Student 20", "--cohort", 4, "--class", 1)
    a("add-member", 21, "Student 21", "--cohort", 7, "--class", 7)
    a("add-member", 22, "Student 22", "--cohort", 1, "--class", 1)
    a("add-member", 23, "Student 23", "--cohort", 11, "--class", 11)
    a("add-member", 24, "Student 24", "--cohort", 11, "--class", 11)
    a("add-member", 30, "Student Thirty", "--email", "s30@example.org", "--cohort", 3, "--class", 2)
    for n in [31, 32, 33, 34, 35, 99] + list(range(40, 50)) + list(range(100, 140)):
        a("add-member", n, "Student %d" % n, "--email", "s%d@example.org" % n, "--cohort", 3, "--class", 2)
    a("add-member", 60, "Student 60", "--cohort", 8, "--class", 8)
    a("add-supervisor", "boss", "Head")
    a("add-teacher", "tahir", "Tahir")
    a("add-teacher", "karim", "كريم")
    a("add-teacher", "nopass", "Without Password")
    a("add-teacher", "sami", "Sami")
    for user, password in PASSWORDS.items():
        a("set-password", user, stdin=password + "\n")


def main():
    global ARGS, SRV
    p = argparse.ArgumentParser()
    p.add_argument("--backend", choices=["sqlite", "postgresql"], default="sqlite")
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--max-body", type=int, default=65536)
    ARGS, rest = p.parse_known_args()
    try:
        # Many refused logins from one address: not slowed down here (the
        # slow-down has its own tests). The tests change keys and settings
        # with vorlesk-admin while the server runs, and look at once: no
        # copies kept.
        SRV = harness.Server(ARGS.server, ARGS.admin, ARGS.backend,
                             ["--max-body", str(ARGS.max_body), "--free-failures", "1000", "--cache-seconds", "0"])
    except harness.Skip as e:
        print("SKIPPED (%s back end): %s" % (ARGS.backend, e))
        return harness.SKIP
    try:
        populate(SRV)
        SRV.start(clock_offset=harness.noon_offset())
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
