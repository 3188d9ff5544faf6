"""Sends under crashes and several server processes on one port.

Run: scale_test.py --backend sqlite|postgresql --server BIN --admin BIN [--store-tests BIN]
PostgreSQL runs as a throwaway cluster that syncs every commit; exit code
77 when it is not available here.

Every "ok" a student got must be stored exactly once, whatever was killed
with SIGKILL meanwhile (the server, or PostgreSQL), and a student who tries
again afterwards gets "ok" or "deja", never a second copy."""
import argparse
import http.client
import os
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARGS = None
SRV = None
TODAY = time.strftime("%Y-%m-%d")
MEMBERS = list(range(1000, 1240))


def answers_of(member, exam):
    return "1<:>اكتب<:>1<:>جواب %d للاختبار %s" % (member, exam)


def send(srv, member, exam, port=None, key=None):
    """The payload, or None when the connection failed (what the client
    calls "فشل الاتصال")."""
    fields = [("cmd", "send"), ("id_user", member), ("isgroup", "no"), ("txt", answers_of(member, exam)),
              ("id", exam), ("titre", "الفقه")]
    c = http.client.HTTPConnection("127.0.0.1", port or srv.port, timeout=15)
    try:
        c.request("POST", "/k/%s/brimol.php" % key if key else "/brimol.php", body=srv.body_for(fields),
                  headers={"Content-Type": "application/x-www-form-urlencoded;charset=utf8"})
        r = c.getresponse()
        return srv.payload_of(r.status, r.getheader("Content-Type"), r.read())
    except (OSError, http.client.HTTPException, AssertionError, ValueError):
        return None
    finally:
        c.close()


def stored(srv, exam):
    """member -> list of stored answers for one exam, as a supervisor sees them."""
    payload = srv.post(("cmd", "vorleskuser"), ("id_user", 0), ("id", exam), ("isgroup", "no"),
                       ("user_admin", "boss"), ("pwd", "boss-passphrase"))
    out = {}
    for record in payload.split("<::>")[1:]:
        f = record.split("<|>")
        out.setdefault(int(f[2].split()[-1]), []).append(f[0])
    return out


def new_exam(subject):
    out = SRV.admin("add-exam", "--subject", subject, "--cohort", 1, "--class", 1, "--teacher", "t",
                    "--start", TODAY + " 00:00", "--minutes", 1439, "--file", EXAM_FILE).stdout
    return int(out.split()[1])


class Base(unittest.TestCase):
    def burst_with(self, exam, crash, after):
        """Every member sends once, 24 at a time; crash() runs once `after`
        replies have come. Returns member -> payload (None: failed)."""
        replies = {}
        lock = threading.Lock()
        crashed = threading.Event()

        def one(member):
            r = send(SRV, member, exam)
            with lock:
                replies[member] = r
                if len(replies) == after:
                    crashed.set()

        with ThreadPoolExecutor(24) as pool:
            futures = [pool.submit(one, m) for m in MEMBERS]
            crashed.wait(60)
            crash()
            for f in futures:
                f.result()
        return replies

    def check_after(self, exam, replies):
        """Every ok stored once with its answers; then everyone tries again
        and ends up stored exactly once."""
        rows = stored(SRV, exam)
        oks = [m for m, r in replies.items() if r == "ok"]
        self.assertTrue(oks, "no send got through before the crash")
        for m in oks:
            self.assertEqual(rows.get(m), [answers_of(m, exam)], "member %d" % m)
        for m, answers in rows.items():
            self.assertEqual(len(answers), 1, "member %d stored twice" % m)
        for m in MEMBERS:
            again = send(SRV, m, exam)
            self.assertIn(again, ("ok", "deja"), "member %d" % m)
            if again == "deja":
                self.assertIn(m, rows)
        rows = stored(SRV, exam)
        self.assertEqual(sorted(rows), MEMBERS)
        for m in MEMBERS:
            self.assertEqual(rows[m], [answers_of(m, exam)])


class Crashes(Base):
    def test_kill_9_during_a_burst(self):
        def database():
            SRV.pg.kill9()
            SRV.pg.restart()

        # What is killed; the server alone is started again.
        crashes = [("server", SRV.kill9, SRV.start)]
        if ARGS.backend == "postgresql":
            crashes.append(("postgresql", database, lambda: self.assertTrue(SRV.alive(), SRV.stderr_text())))
        for what, crash, after in crashes:
            with self.subTest(killed=what):
                exam = new_exam(what + " killed")
                replies = self.burst_with(exam, crash, after=40)
                if what == "server":
                    self.assertIn(None, replies.values(), "the kill came too late to test anything")
                after()
                self.check_after(exam, replies)


class SeveralProcesses(Base):
    def test_processes_share_one_port_and_store_each_send_once(self):
        if ARGS.backend != "postgresql":
            self.skipTest("several processes share a PostgreSQL database only")
        exam = new_exam("two processes")
        SRV.kill9()
        SRV.extra_args.append("--reuse-port")
        SRV.start()
        port = SRV.port
        second = subprocess.Popen([ARGS.server, "--db", SRV.db, "--port", str(port), "--reuse-port"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertTrue(second.stdout.readline().startswith("listening on "))
            # A process that did not ask to share finds the port taken.
            third = subprocess.run([ARGS.server, "--db", SRV.db, "--port", str(port)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, timeout=30)
            self.assertEqual(third.returncode, 1)
            self.assertIn("cannot listen", third.stderr)
            # One member many times over new connections (both processes
            # answer them): one ok, the rest deja.
            with ThreadPoolExecutor(16) as pool:
                replies = list(pool.map(lambda _: send(SRV, MEMBERS[0], exam), range(48)))
            self.assertEqual(sorted(replies), ["deja"] * 47 + ["ok"])
            # Either one alone still serves the port.
            SRV.kill9()
            self.assertEqual(send(SRV, MEMBERS[1], exam, port=port), "ok")
        finally:
            second.kill()
            second.wait()
            second.stdout.close()
            second.stderr.close()
            SRV.extra_args.remove("--reuse-port")
            if not SRV.alive():
                SRV.start()
        self.assertEqual(stored(SRV, exam)[MEMBERS[0]], [answers_of(MEMBERS[0], exam)])


class KeyCopies(Base):
    def test_keys_changed_by_another_process_count_within_a_second(self):
        # The server keeps a copy of every key (as it runs here, one second
        # old at most); vorlesk-admin changes them behind its back.
        eventually = harness.eventually
        probe, exam = new_exam("keys required"), new_exam("keys copied")
        SRV.admin("set", "keys", "required")
        try:
            self.assertTrue(eventually(lambda: send(SRV, MEMBERS[9], probe) == ""))
            _, key = SRV.issue_key("member", MEMBERS[2])
            self.assertTrue(eventually(lambda: send(SRV, MEMBERS[2], exam, key=key) == "ok"))
            self.assertEqual(send(SRV, MEMBERS[3], exam, key=key), "")        # not that member's key
            self.assertEqual(send(SRV, MEMBERS[3], exam, key="a" * 32), "")   # no such key
            revoked_id, revoked = SRV.issue_key("member", MEMBERS[3])
            SRV.admin("revoke-key", revoked_id)
            # A key issued after the revocation acting means the copy has both.
            _, fresh = SRV.issue_key("member", MEMBERS[4])
            self.assertTrue(eventually(lambda: send(SRV, MEMBERS[4], exam, key=fresh) == "ok"))
            self.assertEqual(send(SRV, MEMBERS[3], exam, key=revoked), "")
        finally:
            SRV.admin("set", "keys", "optional")
        # (Looked at once keys are optional again for the supervisor here.)
        self.assertEqual(sorted(eventually(lambda: stored(SRV, exam))), MEMBERS[2:3] + MEMBERS[4:5])


    def test_keys_just_issued_are_never_refused(self):
        # Sends the moment vorlesk-admin has written their keys, while the
        # copy is being checked by other threads: every one is taken.
        exam = new_exam("keys just issued")
        SRV.admin("set", "keys", "required")
        try:
            self.assertTrue(harness.eventually(lambda: send(SRV, MEMBERS[9], exam) == ""))
            for members in (MEMBERS[100:140], MEMBERS[140:180]):
                keys = [SRV.issue_key("member", m)[1] for m in members]
                with ThreadPoolExecutor(20) as pool:
                    replies = list(pool.map(lambda mk: send(SRV, mk[0], exam, key=mk[1]), zip(members, keys)))
                self.assertEqual(replies, ["ok"] * len(members))
        finally:
            SRV.admin("set", "keys", "optional")

    def test_a_member_and_key_added_by_another_process_act_at_once(self):
        # Copies that would serve a minute: what they lack is asked again,
        # so a student the administrator just added is not turned away.
        exam = new_exam("added just now")
        SRV.admin("set", "keys", "required")
        _, known = SRV.issue_key("member", MEMBERS[5])
        SRV.kill9()
        SRV.extra_args += ["--cache-seconds", "60"]
        SRV.start()
        newcomer = 5000
        csv = os.path.join(SRV.tmp, "newcomer.csv")
        try:
            self.assertEqual(send(SRV, MEMBERS[5], exam, key=known), "ok")   # the copies as loaded
            # A key no one holds: refused before the body, "try again".
            self.assertEqual(send(SRV, newcomer, exam, key="b" * 32), "")
            with open(csv, "w", encoding="utf-8") as f:
                f.write("%d,طالب جديد,,,1,1\n" % newcomer)
            SRV.admin("import-members", csv)
            _, key = SRV.issue_key("member", newcomer)
            self.assertTrue(harness.eventually(lambda: send(SRV, newcomer, exam, key=key) == "ok", bound=3.0))
        finally:
            SRV.admin("set", "keys", "optional")
            SRV.kill9()
            del SRV.extra_args[-2:]
            SRV.start()


class Batches(unittest.TestCase):
    def test_store_batches(self):
        if not ARGS.store_tests:
            self.skipTest("no --store-tests")
        if ARGS.backend == "postgresql":
            db = SRV.pg.conninfo().replace("dbname=postgres", "dbname=batches")
            r = SRV.pg._run([os.path.join(SRV.pg.bindir, "createdb"), "-h", SRV.pg.sock, "-U", "vorlesk", "batches"])
            self.assertEqual(r.returncode, 0, r.stdout)
        else:
            db = os.path.join(SRV.tmp, "batches.sqlite")
        r = subprocess.run([ARGS.store_tests, db], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_upgrades_from_every_older_version(self):
        if not ARGS.store_tests:
            self.skipTest("no --store-tests")
        latest = subprocess.run([ARGS.store_tests, "--latest-version"], stdout=subprocess.PIPE, text=True, check=True)
        dbs = []
        for version in range(int(latest.stdout)):
            if ARGS.backend == "postgresql":
                name = "upgrade%d" % version
                r = SRV.pg._run([os.path.join(SRV.pg.bindir, "createdb"), "-h", SRV.pg.sock, "-U", "vorlesk", name])
                self.assertEqual(r.returncode, 0, r.stdout)
                dbs.append(SRV.pg.conninfo().replace("dbname=postgres", "dbname=" + name))
            else:
                dbs.append(os.path.join(SRV.tmp, "upgrade%d.sqlite" % version))
        r = subprocess.run([ARGS.store_tests, "--upgrades"] + dbs, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout)


EXAM_FILE = None


def main():
    global ARGS, SRV, EXAM_FILE
    p = argparse.ArgumentParser()
    p.add_argument("--backend", choices=["sqlite", "postgresql"], default="sqlite")
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--store-tests")
    ARGS, rest = p.parse_known_args()
    try:
        SRV = harness.Server(ARGS.server, ARGS.admin, ARGS.backend, fsync=True)
    except harness.Skip as e:
        print("SKIPPED (%s back end): %s" % (ARGS.backend, e))
        return harness.SKIP
    try:
        EXAM_FILE = os.path.join(SRV.tmp, "exam.txt")
        with open(EXAM_FILE, "w", encoding="utf-8") as f:
            f.write("1|اكتب|1|-1\n")
        csv = os.path.join(SRV.tmp, "members.csv")
        with open(csv, "w", encoding="utf-8") as f:
            for m in MEMBERS:
                f.write("%d,طالب %d,,,1,1\n" % (m, m))
        SRV.admin("init")
        SRV.admin("set", "keys", "optional")   # the sends come without computer keys
        SRV.admin("import-members", csv)
        SRV.admin("add-teacher", "t", "الأستاذ")
        SRV.admin("add-supervisor", "boss", "Head")
        SRV.admin("set-password", "boss", stdin="boss-passphrase\n")
        SRV.start()
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() else 1
    finally:
        SRV.stop()


if __name__ == "__main__":
    sys.exit(main())
