#!/usr/bin/env python3
"""make attack: each attack on vorlesk-server, bounded in time and count, on
loopback only, with the probe (200 simultaneous "send"s from distinct members
on new connections from 127.0.0.1, each with its member's computer key, the
client's 10 s limit) running beside it. Each attack comes from many source
addresses of 127.1.0.0/16, once straight at the server and once through the
nginx example. Prints a table: attack, its size, probe answered "ok", probe
slowest, server peak memory; fails when fewer than 199 probes of 200 get
"ok", the slowest takes more than 2 s, the server's peak memory passes the
budget, or the server dies.

  run_attack.py --build BUILD_DIR [--only NAME ...] [--direct-only] [--keep]

Server (and nginx) run on ATTACK_SERVER_CPUS (default 0,1), the attacker on
ATTACK_CLIENT_CPUS (2,3), the probe on ATTACK_PROBE_CPUS (4). The server runs
under a 2 GiB address-space limit, as a small machine would give it.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
NGINX_EXAMPLE = os.path.join(ROOT, "packaging", "nginx", "nginx-vorlesk.conf")
MIB = 1 << 20
PASSWORD = "attack-Pass-42"
MEMBERS = 16000
FIRST_MEMBER = 100000


def cpus(name, default):
    return os.environ.get(name, default)


def pinned(cpuset, argv):
    return (["taskset", "-c", cpuset] if shutil.which("taskset") else []) + argv


def parse_kv(text):
    out = {}
    for line in text.splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            out.setdefault(k.strip(), []).append(v.strip())
    return out


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Run:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="vorlesk-attack-")
        os.chmod(self.work, 0o755)
        self.server_bin = self._find("vorlesk-server")
        self.admin_bin = self._find("vorlesk-admin")
        self.db = os.path.join(self.work, "attack.sqlite")
        self.next_member = FIRST_MEMBER
        self.procs = []
        self.rows = []
        self.failures = []

    def _find(self, name):
        for cand in (os.path.join(self.args.build, "server", name), os.path.join(self.args.build, name)):
            if os.access(cand, os.X_OK):
                return cand
        sys.exit("run_attack: %s not built in %s" % (name, self.args.build))

    def cleanup(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if self.args.keep:
            print("work folder kept:", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    # -- set-up ---------------------------------------------------------
    def build_tool(self):
        self.tool = os.path.join(self.work, "attack")
        src = os.path.join(ROOT, "server", "src")
        subprocess.run(["g++", "-O2", "-std=c++17", "-Wall", "-Wextra", "-I", src, "-o", self.tool,
                        os.path.join(HERE, "attack.cpp"), os.path.join(src, "form.cpp"), os.path.join(src, "text.cpp"),
                        "-lssl", "-lcrypto"], check=True)

    def admin(self, *args, stdin=None):
        subprocess.run([self.admin_bin, "--db", self.db] + [str(a) for a in args], input=stdin, text=True,
                       check=True, stdout=subprocess.DEVNULL)

    def populate(self):
        csv = os.path.join(self.work, "members.csv")
        with open(csv, "w", encoding="utf-8") as f:
            for i in range(MEMBERS):
                f.write("%d,طالب %d,s%d@example.org,,1,1\n" % (FIRST_MEMBER + i, i, i))
        # Computer keys required, as a new database has it: every member
        # has his own, the probe sends with them; the attackers have none,
        # a made-up one, or (an insider) one student's.
        self.admin("init")
        self.admin("import-members", csv)
        self.admin("add-supervisor", "boss", "المشرف العام")
        self.admin("set-password", "boss", stdin=PASSWORD + "\n")
        keys_csv = os.path.join(self.work, "keys.csv")
        self.admin("issue-keys", "--out", keys_csv)
        self.keys = {}
        import csv as csvmodule
        with open(keys_csv, encoding="utf-8", newline="") as f:
            for row in csvmodule.DictReader(f):
                self.keys[int(row["for"])] = row["key"]
        self.keys_file = os.path.join(self.work, "keys.txt")
        with open(self.keys_file, "w") as f:
            for member, key in sorted(self.keys.items()):
                f.write("%d %s\n" % (member, key))
        boss_csv = os.path.join(self.work, "boss.csv")
        self.admin("issue-key", "supervisor", "boss", "--out", boss_csv)
        with open(boss_csv, encoding="utf-8", newline="") as f:
            self.boss_key = list(csvmodule.DictReader(f))[0]["key"]
        # The insider: the last member, whom no probe uses.
        self.student_key = self.keys[FIRST_MEMBER + MEMBERS - 1]
        doc = os.path.join(self.work, "exam.txt")
        with open(doc, "w", encoding="utf-8") as f:
            f.write("1|اكتب ما تعرف|1|-1")
        start = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 60))
        self.admin("add-exam", "--subject", "الفقه", "--cohort", 1, "--class", 1, "--teacher", "boss",
                   "--start", start, "--minutes", 60, "--file", doc)
        self.exam = "1"

    def members(self, n):
        first = self.next_member
        self.next_member += n
        if self.next_member > FIRST_MEMBER + MEMBERS:
            sys.exit("run_attack: out of members")
        return first

    # -- processes ------------------------------------------------------
    def start_server(self, extra=()):
        log = open(os.path.join(self.work, "server-%d.log" % len(self.rows)), "w+")
        argv = [self.server_bin, "--db", self.db, "--listen", "127.0.0.1", "--port", "0", "--threads", "2"]
        argv += list(extra)
        if shutil.which("prlimit"):
            argv = ["prlimit", "--as=%d" % (2 << 30), "--"] + argv
        p = subprocess.Popen(pinned(cpus("ATTACK_SERVER_CPUS", "0,1"), argv), stdout=subprocess.PIPE,
                             stderr=log, text=True)
        self.procs.append(p)
        line = p.stdout.readline()
        m = re.match(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            log.seek(0)
            sys.exit("run_attack: the server did not start: %r\n%s" % (line, log.read()))
        p.log = log
        return p, int(m.group(1))

    def stop_server(self, p):
        alive = p.poll() is None
        p.send_signal(signal.SIGTERM)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            code = "hung on stop"
        p.log.seek(0)
        errors = p.log.read()
        return alive, code, errors

    def start_nginx(self, server_port):
        example = open(self.args.nginx_example, encoding="utf-8").read()
        d = os.path.join(self.work, "nginx")
        os.makedirs(os.path.join(d, "logs"), exist_ok=True)
        if not os.path.exists(os.path.join(self.work, "server.pem")):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-keyout", os.path.join(self.work, "server.key"), "-out",
                            os.path.join(self.work, "server.pem"), "-days", "2", "-subj", "/CN=localhost"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = free_port()
        site = example
        for a, b in [("server 127.0.0.1:8080;", "server 127.0.0.1:%d;" % server_port),
                     ("listen 443 ssl;", "listen 127.0.0.1:%d ssl;" % port), ("listen [::]:443 ssl;", ""),
                     ("/etc/ssl/certs/exams.example.org.pem", os.path.join(self.work, "server.pem")),
                     ("/etc/ssl/private/exams.example.org.key", os.path.join(self.work, "server.key"))]:
            if a not in site:
                sys.exit("run_attack: the nginx example has no %r" % a)
            site = site.replace(a, b)
        with open(os.path.join(d, "vorlesk.conf"), "w") as f:
            f.write(site)
        # The main-context settings the example asks for, from its comments.
        main = re.findall(r"^#\s+((?:worker_processes|worker_rlimit_nofile|events)\b.*)$", example, re.M)
        if not any(x.startswith("events") for x in main):
            main.append("events { worker_connections 768; }")   # Debian's default
        # "auto" counts every core of the machine; the server cores are what it has here.
        server_cores = len(expand_cpus(cpus("ATTACK_SERVER_CPUS", "0,1")))
        main = [re.sub(r"^worker_processes\s+auto;", "worker_processes %d;" % server_cores, x) for x in main]
        user = "user root;\n" if os.geteuid() == 0 else ""
        conf = ("%sdaemon off;\npid %s/nginx.pid;\nerror_log %s/logs/error.log warn;\n%s\n"
                "http {\n  access_log off;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                "  include %s/vorlesk.conf;\n}\n") % (user, d, d, "\n".join(main), d, d, d, d, d, d)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(conf)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        argv = [nginx, "-p", d, "-c", os.path.join(d, "nginx.conf"), "-e", os.path.join(d, "logs", "error.log")]
        subprocess.run(argv + ["-t", "-q"], check=True)
        p = subprocess.Popen(pinned(cpus("ATTACK_SERVER_CPUS", "0,1"), argv), stdout=subprocess.DEVNULL,
                             stderr=subprocess.STDOUT)
        self.procs.append(p)
        for _ in range(100):
            if accepting(port):
                return p, port
            time.sleep(0.05)
        sys.exit("run_attack: nginx did not start:\n" + open(os.path.join(d, "logs", "error.log")).read())

    def nginx_peak_kib(self, p):
        # The workers are the master's children.
        total = peak_kib(p.pid)
        try:
            out = subprocess.run(["pgrep", "-P", str(p.pid)], stdout=subprocess.PIPE, text=True).stdout
            for pid in out.split():
                total += peak_kib(int(pid))
        except OSError:
            pass
        return total

    def tool_argv(self, mode, port, tls, **kv):
        return [self.tool, mode, str(port)] + (["tls"] if tls else []) + ["%s=%s" % x for x in kv.items()]

    def probe(self, port, tls):
        first = self.members(200)
        r = subprocess.run(pinned(cpus("ATTACK_PROBE_CPUS", "4"),
                                  self.tool_argv("probe", port, tls, exam=self.exam, first=first, count=200,
                                                 timeout=10, bind="127.0.0.1", keys=self.keys_file)),
                           stdout=subprocess.PIPE, text=True, timeout=60)
        kv = parse_kv(r.stdout)
        return {"ok": int(kv["probe_ok"][0]), "slowest": float(kv["probe_slowest"][0]),
                "other": kv.get("probe_other", [])}

    def supervisor_login(self, port, tls, source="127.0.0.1"):
        """A supervisor's login from source: its answer and seconds."""
        import http.client
        import ssl
        body = ("id_user=0&user_admin=boss&cmd=infoadmin&isgroup=no&pwd=" + PASSWORD).encode()
        t0 = time.monotonic()
        if tls:
            c = http.client.HTTPSConnection("127.0.0.1", port, timeout=15, context=ssl._create_unverified_context(),
                                            source_address=(source, 0))
        else:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=15, source_address=(source, 0))
        try:
            c.request("POST", "/k/%s/brimol.php" % self.boss_key, body=body,
                      headers={"Content-Type": "application/x-www-form-urlencoded;charset=utf8"})
            answer = c.getresponse().read().decode()
        except OSError as e:
            answer = str(e)
        finally:
            c.close()
        took = time.monotonic() - t0
        return "%s in %.2f s" % ("ok" if answer.startswith("debut|ok|") else repr(answer[:30]), took)

    # -- one row --------------------------------------------------------
    def attack(self, name, size, mode, kv, probes_at, via_nginx=False, server_extra=(), login_at=None):
        if self.args.only and name not in self.args.only:
            return
        server, sport = self.start_server(server_extra + (("--trusted-proxy", "127.0.0.1") if via_nginx else ()))
        nginx = None
        port = sport
        if via_nginx:
            nginx, port = self.start_nginx(sport)
        attacker = None
        results = []
        t0 = time.monotonic()
        if mode:
            kv = dict(kv)
            kv.setdefault("bind", "127.0.0.2")
            for k, v in list(kv.items()):
                if v == "STUDENT_KEY":
                    kv[k] = self.student_key
                elif v == "BOSS_KEY":
                    kv[k] = self.boss_key
                elif v == "KEYS_FILE":
                    kv[k] = self.keys_file
            attacker = subprocess.Popen(pinned(cpus("ATTACK_CLIENT_CPUS", "2,3"),
                                               self.tool_argv(mode, port, via_nginx, **kv)),
                                        stdout=subprocess.PIPE, text=True)
            self.procs.append(attacker)
            first = attacker.stdout.readline()    # "ready", once the attack is in place
            if not first.startswith("ready"):
                first = ""
            t0 = time.monotonic()
        login = None
        for at in probes_at:
            delay = at - (time.monotonic() - t0)
            if delay > 0:
                time.sleep(delay)
            results.append(self.probe(port, via_nginx))
            if login_at is not None and login is None and at >= login_at:
                # The attack guesses his password: his first check waits out the slow-down, the next are remembered.
                login = "his login %s, his next command %s" % (
                    self.supervisor_login(port, via_nginx), self.supervisor_login(port, via_nginx))
        attack_out = ""
        if attacker:
            attack_out = attacker.communicate(timeout=180)[0]
        peak = peak_kib(server.pid)
        nginx_peak = self.nginx_peak_kib(nginx) if nginx else 0
        if nginx:
            nginx.terminate()
            nginx.wait(timeout=30)
        alive, code, errors = self.stop_server(server)
        ok = min(r["ok"] for r in results)
        slowest = max(r["slowest"] for r in results)
        state = "ran on, stopped cleanly" if alive and code == 0 else \
            ("died" if not alive else "exit %s" % code)
        if "terminate called" in errors or "bad_alloc" in errors:
            state += "; " + errors.strip().splitlines()[-1][:60]
        memory = "%d MiB" % round(peak / 1024)
        if nginx:
            memory += " (nginx %d MiB)" % round(nginx_peak / 1024)
        self.rows.append((name, size, "%d/200" % ok, "%.2f s" % slowest if ok else "-", memory, state,
                          note(mode, parse_kv(attack_out), login)))
        problems = []
        if ok < 199:
            problems.append("probe %d/200 ok" % ok)
        if slowest > 2.0:
            problems.append("slowest %.2f s" % slowest)
        if peak / 1024 > self.args.budget:
            problems.append("server peak %d MiB over the budget of %d MiB" % (peak / 1024, self.args.budget))
        if not alive or code != 0:
            problems.append("server " + state)
        if problems:
            self.failures.append("%s: %s" % (name, ", ".join(problems)))
        if self.args.verbose or problems:
            print("--- %s" % name)
            for r in results:
                print("probe:", r)
            print(attack_out.strip())
            if errors.strip():
                print("server stderr (last lines):\n" + "\n".join(errors.strip().splitlines()[-8:]))
        sys.stdout.flush()

    def table(self):
        head = ("attack", "size", "probe ok", "probe slowest", "server peak memory", "server", "the attacker got")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def note(mode, kv, login):
    """What the attacker got, in a few words."""
    first = lambda k: kv.get(k, ["?"])[0]
    if mode == "logins":
        replies = ", ".join(kv.get("logins_reply", []))
        out = "%s requests: %s" % (first("logins_sent"), replies)
        return out + ("; the attacked supervisor meanwhile: " + login if login else "")
    if mode == "slow":
        return "at most %s sockets open on its side, %s dropped" % (first("slow_peak_live"), first("slow_dropped"))
    if mode == "flood":
        return "%s sends: %s" % (first("flood_sent"), ", ".join(kv.get("flood_reply", [])))
    if mode == "bodies":
        return "%s held to the end, %s refused or cut" % (first("bodies_held_open"), first("bodies_refused"))
    if mode == "answers":
        return "%s; the list: %s bytes in %s s" % (", ".join(kv.get("answers_reply", [])), first("list_bytes"),
                                                   first("list_seconds"))
    return ""


MADE_UP_KEY = "a" * 32   # well formed, issued to no one


def rows(run, args, via_nginx):
    """The attacks: (name, size, mode, tool options, probe times, the
    supervisor's login time[, server options]). Each comes from many addresses of
    127.1.0.0/16 (spread=N), as a botnet or a crowd of students would."""
    slow_count = args.slow_tls if via_nginx else 9000
    out = [
        ("none", "-", None, {}, [0, 1], None),
        ("password checks", "200 concurrent, 200 addresses", "logins",
         {"count": 200, "seconds": 20, "spread": 200}, [3, 12], 3),
        ("slow connections", "{:,} from as many addresses, a byte / 10 s".format(slow_count), "slow",
         {"count": slow_count, "interval": 10, "seconds": 30, "spread": slow_count}, [3, 14, 22], None),
        ("slow headers", "9,000 from as many addresses, a line / 5 s", "slow",
         {"count": 9000, "interval": 5, "seconds": 30, "unit": "line", "spread": 9000}, [3, 14, 22], None),
        # Fewer slots than slow connections: those slowest to send their
        # headers make room, and the probe's wait in the backlog meanwhile.
        ("slow headers, 4,000 slots", "9,000 from as many addresses, a line / 5 s", "slow",
         {"count": 9000, "interval": 5, "seconds": 30, "unit": "line", "spread": 9000}, [3, 14, 22], None,
         ["--max-connections", "4000"]),
        ("idle bodies, 4 addresses", "40 x 4 MiB announced, 10 bytes / 2 s, a student's key", "slow",
         {"count": 40, "interval": 2, "seconds": 25, "unit": "body", "size": 4 * MIB, "chunk": 10,
          "spread": 4, "key": "STUDENT_KEY"}, [3, 14], None),
        ("idle bodies, 64 addresses", "40 x 4 MiB announced, 10 bytes / 2 s, a student's key", "slow",
         {"count": 40, "interval": 2, "seconds": 25, "unit": "body", "size": 4 * MIB, "chunk": 10,
          "spread": 64, "key": "STUDENT_KEY"}, [3, 14], None),
        ("stalled bodies", "600 x 4 MiB (\"a&a&...\"), 600 addresses, a student's key", "bodies",
         {"count": 600, "size": 4 * MIB, "seconds": 25, "spread": 600, "key": "STUDENT_KEY"}, [2, 14], None),
        ("made-up key sends", "96 x 4 MiB at a time, 96 addresses", "flood",
         {"count": 96, "size": 4 * MIB, "seconds": 20, "spread": 96, "key": MADE_UP_KEY}, [3, 12], None),
        ("big answers", "60 x 4 MiB, each member's key, + list", "answers",
         {"count": 60, "size": 4 * MIB, "exam": run.exam, "first": run.members(60), "user": "boss",
          "password": PASSWORD, "spread": 60, "keys": "KEYS_FILE", "key": "BOSS_KEY"}, [1, 6], None),
        # The insiders' rows (own-key version flood, supervisor-key
        # password flood, supervisor key without a login) follow, from
        # insiders.py, straight at the server.
    ]
    return out


def expand_cpus(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out += list(range(int(a), int(b) + 1))
        elif part:
            out.append(int(part))
    return out


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def accepting(port):
    import socket
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--only", action="append", help="run only this attack (by its name in the table)")
    p.add_argument("--budget", type=int, default=512, help="server peak memory allowed, MiB")
    p.add_argument("--slow-tls", type=int, default=12248, help="slow TLS connections through nginx")
    p.add_argument("--nginx-example", default=NGINX_EXAMPLE, help="the nginx site file to attack through")
    p.add_argument("--keep", action="store_true")
    p.add_argument("--direct-only", action="store_true", help="leave out the rows through nginx")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    run = Run(args)
    try:
        run.build_tool()
        run.populate()
        print("server cores %s, attacker %s, probe %s; probe: 200 simultaneous sends, new connections, 10 s limit"
              % (cpus("ATTACK_SERVER_CPUS", "0,1"), cpus("ATTACK_CLIENT_CPUS", "2,3"), cpus("ATTACK_PROBE_CPUS", "4")))
        sys.stdout.flush()
        for via_nginx in ([False] if args.direct_only else [False, True]):
            if via_nginx and not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
                print("nginx is not installed: the attacks through nginx are left out")
                break
            for name, size, mode, kv, probes_at, login_at, *extra in rows(run, args, via_nginx):
                run.attack(("nginx: " if via_nginx else "") + name, size, mode, kv, probes_at, via_nginx=via_nginx,
                           login_at=login_at, server_extra=tuple(extra[0]) if extra else ())
        # The insiders' rows: keys the institute gave out, used against it.
        import insiders
        insiders.run_rows(run)
        run.table()
        if run.failures:
            print("FAILED:\n  " + "\n  ".join(run.failures))
            return 1
        print("every probe at least 199/200 \"ok\" within 2 s; server peak memory within %d MiB; no crash"
              % args.budget)
        return 0
    finally:
        run.cleanup()


if __name__ == "__main__":
    sys.exit(main())
