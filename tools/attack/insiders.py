"""The insiders' rows of make attack: attacks made with keys the institute
gave out. A database of their own, with computer keys required: the probe
sends with each student's own key from 127.0.0.1, as the real computers do.

- own-key version flood: one student resends 500 kB answers with his own
  key on 8 connections for 20 s; the database may grow by the version bound
  only;
- supervisor-key password flood: wrong passwords for random user names
  with the "any supervisor" key (copied from a supervisors' computer) from
  300 addresses of 127.1.0.0/16; a teacher's login at his own computer
  goes through meanwhile;
- supervisor key without a login: an edit and a send for another member
  on a supervisors' computer's key that no supervisor logged in with.

Everything on loopback only, bounded in count and time.
"""
import csv
import http.client
import os
import random
import string
import threading
import time
import urllib.parse

MEMBERS = 1400
FIRST = 500000
PROBE = 200
PASSWORD = "insider-Pass-42"
ANSWER_BYTES = 500 * 1000
QUESTION_BYTES = 70 * 1000     # the exam's answer limit then exceeds 500 kB


def body(port, fields):
    url = "http://127.0.0.1:%d/brimol.php" % port
    parts = ["?" + urllib.parse.quote(url, safe=":/")]
    parts += ["%s=%s" % (urllib.parse.quote(k, safe=""), urllib.parse.quote(str(v), safe="")) for k, v in fields]
    return "&".join(parts).encode()


def post(port, key, fields, source="127.0.0.1", timeout=10, data=None):
    """The payload of one request on a new connection, or the failure."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
    try:
        c.request("POST", ("/k/%s/brimol.php" % key) if key else "/brimol.php", body=data or body(port, fields),
                  headers={"Content-Type": "application/x-www-form-urlencoded;charset=utf8"})
        text = c.getresponse().read().decode("utf-8", "replace")
        if text.startswith("debut|") and text.endswith("|fin"):
            return text[6:-4]
        return "no envelope"
    except OSError as e:
        return "failed: %s" % e.__class__.__name__
    finally:
        c.close()


def send_fields(member, exam, txt):
    return [("cmd", "send"), ("id_user", member), ("isgroup", "no"), ("txt", txt), ("id", exam), ("titre", "t")]


class Insiders:
    def __init__(self, run):
        self.run = run
        self.db = os.path.join(run.work, "insiders.sqlite")

    def admin(self, *args, stdin=None):
        import subprocess
        return subprocess.run([self.run.admin_bin, "--db", self.db] + [str(a) for a in args], input=stdin,
                              text=True, check=True, stdout=subprocess.PIPE).stdout

    def key(self, *args):
        return self.admin("issue-key", *args).strip().rpartition(": ")[2]

    def populate(self):
        members = os.path.join(self.run.work, "insiders.csv")
        with open(members, "w", encoding="utf-8") as f:
            for i in range(MEMBERS):
                f.write("%d,طالب %d,,,1,1\n" % (FIRST + i, i))
        self.admin("init")
        self.admin("set", "keys", "required")
        self.admin("import-members", members)
        self.admin("add-supervisor", "boss", "المشرف العام")
        self.admin("set-password", "boss", stdin=PASSWORD + "\n")
        doc = os.path.join(self.run.work, "insiders-exam.txt")
        with open(doc, "w", encoding="utf-8") as f:
            f.write("1|" + "س" * (QUESTION_BYTES // 2) + "|1|-1")
        start = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 60))
        self.admin("add-exam", "--subject", "الحديث", "--cohort", 1, "--class", 1, "--teacher", "boss",
                   "--start", start, "--minutes", 60, "--file", doc)
        self.exam = 1
        keys = os.path.join(self.run.work, "insiders-keys.csv")
        self.admin("issue-keys", "--cohort", 1, "--out", keys)
        with open(keys, encoding="utf-8") as f:
            self.keys = {int(r[1]): r[5] for r in list(csv.reader(f))[1:]}
        self.any_key = self.key("supervisor")            # the supervisors' room's key, copied
        self.boss_key = self.key("supervisor", "boss")   # the teacher's own computer
        self.fresh_key = self.key("supervisor")          # a supervisors' computer nobody logged in on
        self.next = FIRST

    def members(self, n):
        first = self.next
        self.next += n
        if self.next > FIRST + MEMBERS:
            raise SystemExit("insiders: out of members")
        return first

    def db_bytes(self):
        return sum(os.path.getsize(self.db + s) for s in ("", "-wal") if os.path.exists(self.db + s))

    def probe(self, port):
        """200 simultaneous keyed sends from 127.0.0.1: (ok, slowest)."""
        first = self.members(PROBE)
        results = [None] * PROBE
        gate = threading.Barrier(PROBE)

        def one(i):
            m = first + i
            gate.wait()
            t0 = time.monotonic()
            answer = post(port, self.keys[m], send_fields(m, self.exam, "1<:>q<:>1<:>probe %d" % m))
            results[i] = (answer, time.monotonic() - t0)
        threads = [threading.Thread(target=one, args=(i,)) for i in range(PROBE)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        ok = [t for a, t in results if a == "ok"]
        return len(ok), max([t for _, t in results])

    def teacher_login(self, port):
        t0 = time.monotonic()
        answer = post(port, self.boss_key, [("id_user", 0), ("user_admin", "boss"), ("cmd", "infoadmin"),
                                            ("isgroup", "no"), ("pwd", PASSWORD)], source="127.0.0.9", timeout=15)
        return answer, time.monotonic() - t0

    # -- the attacks (each in a process of its own, so that the probe's
    # threads do not wait for its) ---------------------------------------
    def attacker(self, port, *args):
        import subprocess
        import sys
        p = subprocess.Popen([sys.executable, os.path.abspath(__file__), str(port)] + [str(a) for a in args],
                             stdout=subprocess.PIPE, text=True)
        self.run.procs.append(p)
        return p

    def version_flood(self, port, seconds):
        member = self.members(1)
        return self.attacker(port, "versions", seconds, self.keys[member], member, self.exam)

    def password_flood(self, port, seconds):
        return self.attacker(port, "passwords", seconds, self.any_key)

    def no_login(self, port, seconds):
        target = self.members(1)
        return self.attacker(port, "nologin", seconds, self.fresh_key, target, self.exam)

    # -- one row -------------------------------------------------------------
    def row(self, name, size, attack, probes_at, teacher_at=(), seconds=0):
        run = self.run
        if run.args.only and name not in run.args.only:
            return
        saved = run.db
        run.db = self.db
        try:
            server, port = run.start_server()
        finally:
            run.db = saved
        grown_from = self.db_bytes()
        attacker = attack(port, seconds)
        t0 = time.monotonic()
        results, logins = [], []
        for at in sorted(set(probes_at) | set(teacher_at)):
            delay = at - (time.monotonic() - t0)
            if delay > 0:
                time.sleep(delay)
            if at in teacher_at:
                logins.append(self.teacher_login(port))
            if at in probes_at:
                results.append(self.probe(port))
        told = attacker.communicate(timeout=seconds + 60)[0].strip()
        from run_attack import peak_kib
        peak = peak_kib(server.pid)
        alive, code, errors = run.stop_server(server)
        grown = self.db_bytes() - grown_from
        ok = min(r[0] for r in results)
        slowest = max(r[1] for r in results)
        note = told
        if logins:
            note += "; the teacher's logins: " + ", ".join("%r in %.2f s" % (a, t) for a, t in logins)
        note += "; database +%.1f MB" % (grown / 1e6)
        state = "ran on, stopped cleanly" if alive and code == 0 else ("died" if not alive else "exit %s" % code)
        run.rows.append((name, size, "%d/200" % ok, "%.2f s" % slowest, "%d MiB" % round(peak / 1024), state, note))
        problems = []
        if ok < 199:
            problems.append("probe %d/200 ok" % ok)
        if slowest > 2.0:
            problems.append("slowest %.2f s" % slowest)
        if not alive or code != 0:
            problems.append("server " + state)
        if name.startswith("insider: own-key") and grown > self.bound_bytes() + 2e6:
            problems.append("the database grew by %.1f MB" % (grown / 1e6))
        if name.startswith("insider: supervisor-key password") and any(
                a != "ok|0" or t > 2.0 for a, t in logins):
            problems.append("the teacher's login was kept out")
        if name.startswith("insider: supervisor key without") and "'ok'" in note:
            problems.append("a supervisor key without a login acted for a student")
        if problems:
            run.failures.append("%s: %s" % (name, ", ".join(problems)))
            print("--- %s\n%s" % (name, note))
            if errors.strip():
                print("server stderr (last lines):\n" + "\n".join(errors.strip().splitlines()[-8:]))

    def bound_bytes(self):
        # 16 versions, or 4 times the exam's answer limit (see commands.cpp).
        limit = 8 * (2 + QUESTION_BYTES + 5) + 4096 * 60 + 65536
        return min(16 * ANSWER_BYTES, 4 * limit)


def run_rows(run):
    """The insiders' rows, appended to run's table."""
    names = ("insider: own-key version flood", "insider: supervisor-key password flood",
             "insider: supervisor key without a login")
    if run.args.only and not any(n in run.args.only for n in names):
        return
    ins = Insiders(run)
    ins.populate()
    ins.row(names[0], "1 student, 8 x 500 kB, 20 s", ins.version_flood, [3, 12], (), seconds=20)
    ins.row(names[1], "64 at once, 300 addresses, 25 s", ins.password_flood, [4, 14], (3, 13), seconds=25)
    ins.row(names[2], "an edit and a send", ins.no_login, [1], (), seconds=0)


def counted(counts):
    return ", ".join("%d x %r" % (v, k) for k, v in sorted(counts.items(), key=lambda x: -x[1]))


def attack_main(argv):
    """An attack on its own, for its seconds: prints what it got."""
    port, mode, seconds = int(argv[0]), argv[1], float(argv[2])
    end = time.monotonic() + seconds
    counts = {}
    lock = threading.Lock()

    def note(answer):
        with lock:
            counts[answer or "empty"] = counts.get(answer or "empty", 0) + 1

    if mode == "versions":
        key, member, exam = argv[3], int(argv[4]), int(argv[5])
        filler = urllib.parse.quote("ج" * (ANSWER_BYTES // 2), safe="").encode()
        head, _, tail = body(port, send_fields(member, exam, "@TXT@")).partition(b"%40TXT%40")

        def flood(n):
            i = 0
            while time.monotonic() < end:
                i += 1
                data = head + urllib.parse.quote("%d-%d<:>" % (n, i), safe="").encode() + filler + tail
                note(post(port, key, None, data=data))
        workers = [threading.Thread(target=flood, args=(n,)) for n in range(8)]
    elif mode == "passwords":
        key = argv[3]
        sources = ["127.1.%d.%d" % (i // 200, 1 + i % 200) for i in range(300)]

        def flood(n):
            rnd = random.Random(n)
            while time.monotonic() < end:
                user = "".join(rnd.choice(string.ascii_lowercase) for _ in range(8))
                note(post(port, key, [("id_user", 0), ("user_admin", user), ("cmd", "infoadmin"), ("isgroup", "no"),
                                      ("pwd", "guess-%d" % rnd.randrange(10**9))],
                          source=rnd.choice(sources), timeout=15))
        workers = [threading.Thread(target=flood, args=(n,)) for n in range(64)]
    else:
        key, target, exam = argv[3], int(argv[4]), int(argv[5])
        txt = "1<:>q<:>1<:>written by whoever copied the key"
        send = post(port, key, send_fields(target, exam, txt))
        edit = post(port, key, send_fields(target, exam, txt) + [("cmd2", "edit")])
        print("send for member %d: %r, edit: %r" % (target, send, edit))
        return 0
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print("%d requests: %s" % (sum(counts.values()), counted(counts)))
    return 0


if __name__ == "__main__":
    import sys
    sys.exit(attack_main(sys.argv[1:]))
