"""HTTP tests of what keeps vorlesk-server serving under attack: connections
per address, the whole-request deadline, the body-memory budget, the client
address from a trusted proxy, allocation failures, the password checks and
the answer size cap, and the modes of the files it creates.

Run: defence_test.py --server BIN --admin BIN [--sanitized]"""
import argparse
import os
import resource
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None
DOC = "1|اكتب ما تعرف|1|-1"
MINUTES = 30
PASSWORD = "boss-pass-42"


def populate(srv):
    srv.admin("init")
    srv.admin("set", "keys", "optional")     # the HTTP side is under test here, not the keys
    srv.admin("add-member", 17, "أحمد", "--cohort", 1, "--class", 1)
    for n in range(100, 130):
        srv.admin("add-member", n, "Student %d" % n, "--cohort", 1, "--class", 1)
    srv.admin("add-supervisor", "boss", "Head")
    srv.admin("set-password", "boss", stdin=PASSWORD + "\n")
    path = os.path.join(srv.tmp, "exam.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(DOC)
    start = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 60))
    srv.admin("add-exam", "--subject", "الفقه", "--cohort", 1, "--class", 1, "--teacher", "boss",
              "--start", start, "--minutes", MINUTES, "--file", path)


def server(*options, populated=True):
    srv = harness.Server(ARGS.server, ARGS.admin, "sqlite", list(options))
    if populated:
        populate(srv)
    srv.start()
    return srv


def connect(srv, source="127.0.0.1", timeout=5):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", srv.port))
    return s


def head(length, extra=""):
    return ("POST /brimol.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: %d\r\n%s\r\n" % (length, extra)).encode()


def closed_by_server(s, within):
    """True when the server closes the connection within the bound."""
    s.settimeout(within)
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def reply_of(s, bound=10):
    """The payload of the one reply on s (read to the end)."""
    s.settimeout(bound)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            if data.endswith(b"|fin"):
                break
    except ConnectionResetError:
        pass
    text = data.decode("utf-8", "replace")
    start = text.find("debut|")
    return text[start + 6:-4] if start >= 0 and text.endswith("|fin") else None


def infousr_body(pad=0):
    return b"cmd=infousr&id_user=17&isgroup=no&pad=" + b"x" * pad


def ask(srv, source="127.0.0.1", extra="", body=None):
    """One request on a new connection from source; its payload."""
    s = connect(srv, source)
    body = infousr_body() if body is None else body
    s.sendall(head(len(body), "Connection: close\r\n" + extra) + body)
    try:
        return reply_of(s)
    finally:
        s.close()


eventually = harness.eventually


class ConnectionLimit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = server("--per-address", "8", "--trusted-proxy", "127.0.0.3")

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()

    def test_one_address_holds_only_its_share(self):
        held = [connect(self.srv, "127.0.0.2") for _ in range(8)]
        try:
            for s in held:   # answered: counted by the server
                s.sendall(head(len(infousr_body())) + infousr_body())
                self.assertEqual(reply_of(s), "أحمد<:>")
            extra = connect(self.srv, "127.0.0.2")
            self.assertTrue(closed_by_server(extra, 3), "a ninth connection from one address stays open")
            extra.close()
            self.assertEqual(ask(self.srv, "127.0.0.1"), "أحمد<:>")      # other addresses are served
            held.pop().close()

            def served_again():
                try:
                    return ask(self.srv, "127.0.0.2") == "أحمد<:>"
                except OSError:
                    return False
            self.assertTrue(eventually(served_again))                  # its place is free again
            # A trusted proxy carries many clients: no limit for it.
            proxied = [connect(self.srv, "127.0.0.3") for _ in range(12)]
            for s in proxied:
                s.sendall(head(len(infousr_body())) + infousr_body())
            self.assertEqual([reply_of(s) for s in proxied], ["أحمد<:>"] * 12)
            for s in proxied:
                s.close()
        finally:
            for s in held:
                s.close()


class ConnectionsInAll(unittest.TestCase):
    def test_past_the_slots_connections_wait_and_the_slowest_make_room(self):
        # Eight slots: a ninth connection is not accepted and closed but
        # waits in the backlog; once the slots run short, the connections
        # that have waited longest for a request's headers are dropped
        # (here the idle ones, oldest first), and it is answered.
        srv = server("--threads", "1", "--max-connections", "8", "--per-address", "0")
        held = []
        try:
            for _ in range(8):
                s = connect(srv)
                held.append(s)
                s.sendall(head(len(infousr_body())) + infousr_body())
                self.assertEqual(reply_of(s), "أحمد<:>")
            extra = connect(srv)
            extra.sendall(head(len(infousr_body()), "Connection: close\r\n") + infousr_body())
            t0 = time.monotonic()
            self.assertEqual(reply_of(extra, 10), "أحمد<:>")
            self.assertGreater(time.monotonic() - t0, 1.5)       # not before they had their grace
            extra.close()
            self.assertTrue(closed_by_server(held[0], 3), "the oldest idle connection stays")
            self.assertFalse(closed_by_server(held[-1], 0.5), "the newest idle connection went too")
        finally:
            for s in held:
                s.close()
            srv.stop()


class Deadline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = server("--request-timeout", "2")

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()

    def test_trickling_requests_end_at_the_deadline(self):
        cases = [("headers", b"POST /brimol.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 100),
                 ("body", head(200) + b"cmd=infousr&pad=" + b"b" * 150)]
        for name, data in cases:
            with self.subTest(name):
                s = connect(self.srv)
                t0 = time.monotonic()
                cut = None
                try:
                    for i in range(len(data)):    # a byte every 0.2 s: the idle timeout never fires
                        s.sendall(data[i:i + 1])
                        if closed_by_server(s, 0.2):
                            cut = time.monotonic() - t0
                            break
                except (BrokenPipeError, ConnectionResetError):
                    cut = time.monotonic() - t0
                s.close()
                self.assertIsNotNone(cut, "never cut")
                self.assertGreater(cut, 1.8)
                self.assertLess(cut, 6)

    def test_keep_alive_requests_each_have_their_time(self):
        s = connect(self.srv)
        try:
            for _ in range(3):
                s.sendall(head(len(infousr_body())) + infousr_body())
                self.assertEqual(reply_of(s), "أحمد<:>")
                time.sleep(1.2)          # 3.6 s in all: past one deadline, within each
        finally:
            s.close()


class BodyBudget(unittest.TestCase):
    """8 MiB for all bodies, 2 MiB for one client, 6 MiB for the large ones;
    a 1 MiB body costs 2 MiB once it has arrived."""

    @classmethod
    def setUpClass(cls):
        cls.srv = server("--max-body", str(1 << 20), "--body-memory", str(8 << 20),
                         "--trusted-proxy", "127.0.0.3")

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()

    SENT = (1 << 20) - 1000

    def start_body(self, source, extra=""):
        """A 1 MiB body that stops just short of its end: it holds its part of the budget."""
        s = connect(self.srv, source)
        s.sendall(head(1 << 20, extra) + infousr_body(self.SENT - len(infousr_body())))
        return s

    def finish(self, s):
        s.sendall(b"y" * ((1 << 20) - self.SENT))
        return reply_of(s)

    def hold(self, source, extra=""):
        """A held body, once the server counts it: a small one from the same
        client is then refused ("" is the client's "try again"). A small one
        may reach the server first and leave the big one no room: then again."""
        for _ in range(10):
            s = self.start_body(source, extra)
            if eventually(lambda: ask(self.srv, source, extra) == "", 2):
                return s
            s.close()
        self.fail("a body from %s %s is never counted" % (source, extra))

    def test_bodies_share_the_budget(self):
        # Each from a network of its own (a network's part is twice a client's).
        first = self.hold("127.0.2.1")                              # its client's part is spent
        others = [self.hold("127.0.%d.1" % n) for n in (4, 5)]
        # The large bodies' part is spent: a fourth is read to its end and
        # refused, small ones still find room.
        fourth = self.start_body("127.0.6.1")
        self.assertEqual(ask(self.srv, "127.0.7.1"), "أحمد<:>")
        self.assertEqual(self.finish(fourth), "")
        self.assertEqual(self.finish(first), "أحمد<:>")
        self.assertEqual(ask(self.srv, "127.0.2.1"), "أحمد<:>")     # given back
        for s in others:
            self.assertEqual(self.finish(s), "أحمد<:>")

    def test_announced_lengths_hold_nothing(self):
        # Forty connections from four addresses announce 1 MiB each and send
        # a few bytes: only what arrives is counted.
        held = []
        try:
            for n in range(40):
                s = connect(self.srv, "127.0.%d.1" % (10 + n % 4))
                s.sendall(head(1 << 20) + b"cmd=infousr&")
                held.append(s)
            for source in ("127.0.10.1", "127.0.20.1"):
                self.assertEqual(ask(self.srv, source), "أحمد<:>")
            big = self.start_body("127.0.21.1")
            self.assertEqual(self.finish(big), "أحمد<:>")
        finally:
            for s in held:
                s.close()

    def test_the_client_is_the_one_a_trusted_proxy_names(self):
        cases = [
            # (peer, X-Real-IP of the held body, of the second request, refused)
            ("127.0.0.3", "10.0.0.1", "10.0.0.1", True),    # the same student behind the proxy
            ("127.0.0.3", "10.0.0.1", "10.0.0.2", False),   # another student
            ("127.0.0.2", "10.0.0.1", "10.0.0.2", True),    # not a proxy: the header means nothing
        ]
        for peer, held_as, asking_as, refused in cases:
            with self.subTest(peer=peer, asking_as=asking_as):
                held = self.hold(peer, "X-Real-IP: %s\r\n" % held_as)
                self.assertEqual(ask(self.srv, peer, "X-Real-IP: %s\r\n" % asking_as),
                                 "" if refused else "أحمد<:>")
                self.assertEqual(self.finish(held), "أحمد<:>")


    def test_the_send_history_names_the_client_a_trusted_proxy_names(self):
        cases = [("127.0.0.3", "10.1.2.3", 120, "from 10.1.2.3"),     # the student behind the proxy
                 ("127.0.0.3", "not an address", 121, "from 127.0.0.3"),
                 ("127.0.0.2", "10.1.2.3", 122, "from 127.0.0.2")]   # not a proxy: the header means nothing
        for peer, named, member, expected in cases:
            with self.subTest(peer=peer, named=named):
                body = self.srv.body_for([("cmd", "send"), ("id_user", member), ("isgroup", "no"),
                                          ("txt", "1<:>q<:>1<:>a"), ("id", 1), ("titre", "t")])
                self.assertEqual(ask(self.srv, peer, "X-Real-IP: %s\r\n" % named, body=body), "ok")
                listed = self.srv.admin("list-submissions", "--exam", 1).stdout
                sid = [line.split("\t")[0] for line in listed.splitlines() if "\tmember %d\t" % member in line][0]
                self.assertIn(expected + "\t", self.srv.admin("history", sid).stdout)


class AllocationFailures(unittest.TestCase):
    def test_bodies_past_the_memory_left_do_not_end_the_server(self):
        if ARGS.sanitized:
            self.skipTest("AddressSanitizer reserves more address space than any limit leaves")
        srv = server("--max-body", str(64 << 20), "--body-memory", str(1 << 40))
        try:
            with open("/proc/%d/status" % srv.proc.pid) as f:
                size = [int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:")][0]
            # Room for a few of the bodies below, not for all of them.
            resource.prlimit(srv.proc.pid, resource.RLIMIT_AS, (size + (160 << 20), resource.RLIM_INFINITY))
            conns = []
            for _ in range(12):
                s = connect(srv)
                s.sendall(head(64 << 20) + infousr_body(60000))
                conns.append(s)
            chunk = b"y" * (1 << 20)
            for _ in range(24):         # 12 x 24 MiB arrive, the memory left holds a few
                for s in list(conns):
                    try:
                        s.sendall(chunk)
                    except OSError:     # refused: closed by the server
                        conns.remove(s)
                        s.close()
            for s in conns:
                s.close()
            resource.prlimit(srv.proc.pid, resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            self.assertTrue(srv.alive(), srv.stderr_text())
            self.assertEqual(srv.post(("cmd", "infousr"), ("id_user", 17), ("isgroup", "no")), "أحمد<:>")
        finally:
            srv.stop()


class PasswordChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = server("--password-queue", "2")

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()

    def infoadmin(self, user, pwd):
        return self.srv.post(("id_user", 0), ("user_admin", user), ("cmd", "infoadmin"), ("isgroup", "no"),
                             ("pwd", pwd))

    def timed(self, user, pwd):
        t0 = time.monotonic()
        answer = self.infoadmin(user, pwd)
        return answer, time.monotonic() - t0

    def test_a_full_queue_refuses_at_once_and_sends_go_on(self):
        answers = []
        lock = threading.Lock()

        def guess(n):   # from an address of its own: its failures slow only it down
            a = ask(self.srv, "127.0.0.9", body=self.srv.body_for([
                ("id_user", 0), ("user_admin", "flood%d" % n), ("cmd", "infoadmin"), ("isgroup", "no"),
                ("pwd", "wrong")]))
            with lock:
                answers.append(a)

        threads = [threading.Thread(target=guess, args=(n,)) for n in range(30)]
        for t in threads:
            t.start()
        sent = self.srv.post(("cmd", "send"), ("id_user", 100), ("isgroup", "no"), ("txt", "1<:>q<:>1<:>a"),
                             ("id", 1), ("titre", "t"))
        for t in threads:
            t.join(60)
        self.assertEqual(sent, "ok")
        self.assertEqual(len(answers), 30)
        self.assertEqual(set(answers), {"", "no admin"})        # "" is the client's "try again"

    def test_failures_slow_the_user_down_but_not_where_he_logs_in(self):
        self.assertEqual(self.infoadmin("boss", PASSWORD), "ok|0")   # remembered, and known at 127.0.0.1
        guess = lambda: ask(self.srv, "127.0.0.9", body=self.srv.body_for([
            ("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"), ("isgroup", "no"), ("pwd", "guess")]))
        for _ in range(5):                                           # the allowance for a user name
            self.assertEqual(guess(), "no admin")
        t0 = time.monotonic()
        self.assertEqual(guess(), "no admin")                        # the 6th waits 0.5 s
        self.assertGreaterEqual(time.monotonic() - t0, 0.45)
        for _ in range(2):                                           # then 1 and 2 s; the next one 4 s
            guess()
        answer, took = self.timed("boss", PASSWORD)                  # the supervisor himself: no wait
        self.assertEqual(answer, "ok|0")
        self.assertLess(took, 2)
        answer, took = self.timed("boss", "typo")                    # nor for his own typing error
        self.assertEqual(answer, "no admin")
        self.assertLess(took, 2)

    def test_a_new_password_ends_the_remembered_login(self):
        self.srv.admin("add-supervisor", "omar", "Omar")
        self.srv.admin("set-password", "omar", stdin="first-pass\n")
        self.assertEqual(self.infoadmin("omar", "first-pass"), "ok|0")
        self.srv.admin("set-password", "omar", stdin="second-pass\n")
        self.assertEqual(self.infoadmin("omar", "first-pass"), "no admin")
        self.assertEqual(self.infoadmin("omar", "second-pass"), "ok|0")


class AnswerSize(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = server()

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()

    def test_answers_up_to_the_limit_of_their_exam(self):
        # 8 x the document, 4 KiB a minute of the exam, 64 KiB.
        limit = 8 * len(DOC.encode()) + 4096 * MINUTES + 65536
        prefix = "1<:>اكتب ما تعرف<:>1<:>"
        text = lambda n: prefix + "ب" * ((n - len(prefix.encode())) // 2) + "a" * ((n - len(prefix.encode())) % 2)
        send = lambda member, n, edit=False: self.srv.post(
            ("cmd", "send"), *([("cmd2", "edit")] if edit else []), ("id_user", member), ("isgroup", "no"),
            ("txt", text(n)), ("id", 1), ("titre", "t"))
        self.assertEqual(len(text(limit).encode()), limit)
        self.assertEqual(send(110, limit), "ok")
        self.assertEqual(send(111, limit + 1), "too large")
        self.assertEqual(send(110, limit + 1, edit=True), "too large")   # the edit path too
        self.assertEqual(send(111, 2000, edit=True), "ok")
        stored = self.srv.admin("list-submissions", "--answers").stdout
        self.assertIn(text(limit), stored)                             # the first answers stand


class FileModes(unittest.TestCase):
    def test_database_files_are_not_world_readable(self):
        srv = server(populated=False)      # the server creates the database
        try:
            # Keys are required in a new database: refused before the body.
            self.assertEqual(srv.post(("cmd", "infousr"), ("id_user", 17), ("isgroup", "no")), "")
            files = [srv.db + suffix for suffix in ("", "-wal", "-shm")]
            for path in files:
                with self.subTest(path=os.path.basename(path)):
                    self.assertTrue(os.path.exists(path))
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode) & 0o007, 0)
        finally:
            srv.stop()
        made = os.path.join(tempfile.mkdtemp(prefix="vorlesk-modes-"), "admin.sqlite")
        subprocess.run([ARGS.admin, "--db", made, "init"], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(stat.S_IMODE(os.stat(made).st_mode) & 0o007, 0)   # the admin tool's too
        shutil.rmtree(os.path.dirname(made), ignore_errors=True)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--sanitized", default="OFF")
    ARGS, rest = p.parse_known_args()
    ARGS.sanitized = ARGS.sanitized.upper() in ("1", "ON", "TRUE", "YES")
    os.umask(0o022)   # what a shell usually gives: the modes must not depend on it
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
