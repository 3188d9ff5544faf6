"""HTTP tests of vorlesk-server: every command, its refusals and bad input.

Run: server_test.py --backend sqlite|postgresql --server BIN --admin BIN
Exit code 77 when the back end is not available here (PostgreSQL)."""
import argparse
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None
SRV = None
TODAY = time.strftime("%Y-%m-%d")

BOSS = [("user_admin", "boss"), ("pwd", "boss-pass")]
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
            (b"cmd=tankit&id_user=0&id=abc&txt=15::&isgroup=no&user_admin=boss&pwd=boss-pass", "no vorlesk"),
            (b"cmd=changeostad&id_user=0&id=&ostad=Tahir&isgroup=no&user_admin=boss&pwd=boss-pass", "no exam"),
            (b"cmd=vorleskuser&id_user=0&id=1e3&isgroup=no&user_admin=boss&pwd=boss-pass", "no exam"),
            (b"cmd=changetat&stat=maybe&user_admin=boss&pwd=boss-pass&cmd=x", "bad request"),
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
            ([("user_admin", "nobody"), ("pwd", "boss-pass")], "no admin"),
            ([("user_admin", ""), ("pwd", "")], "no admin"),
            ([("user_admin", "nopass"), ("pwd", "")], "no admin"),        # a teacher without a password
            ([("user_admin", "BOSS"), ("pwd", "boss-pass")], "no admin"),  # user names are exact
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
                                      ("pwd", "boss-pass")), "ok|1")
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
        assert sendim(BOSS, "العقيدة", TODAY + " 09:00", cohort=3, klass=2) == "ok"
        assert sendim(TEACHER2, "اللغة", TODAY + " 09:00", teacher="كريم", cohort=3, klass=2) == "ok"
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


def populate(srv):
    a = srv.admin
    a("add-member", 17, "أحمد", "--email", "ahmed@example.org", "--cohort", 3, "--class", 2)
    a("add-member", 18, "Yusuf Ali", "--email", "yusuf@example.org", "--group", "Halaqa1", "--cohort", 3, "--class", 2)
    a("add-member", 20, "Student 20", "--cohort", 4, "--class", 1)
    a("add-member", 21, "Student 21", "--cohort", 7, "--class", 7)
    a("add-member", 22, "Student 22", "--cohort", 1, "--class", 1)
    a("add-member", 30, "Student Thirty", "--email", "s30@example.org", "--cohort", 3, "--class", 2)
    for n in [31, 32, 33, 34, 35, 99] + list(range(100, 140)):
        a("add-member", n, "Student %d" % n, "--email", "s%d@example.org" % n, "--cohort", 3, "--class", 2)
    a("add-supervisor", "boss", "Head")
    a("add-teacher", "tahir", "Tahir")
    a("add-teacher", "karim", "كريم")
    a("add-teacher", "nopass", "Without Password")
    for user in ("boss", "tahir", "karim"):
        a("set-password", user, stdin=user + "-pass\n")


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
        # slow-down has its own tests).
        SRV = harness.Server(ARGS.server, ARGS.admin, ARGS.backend,
                             ["--max-body", str(ARGS.max_body), "--free-failures", "1000"])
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
