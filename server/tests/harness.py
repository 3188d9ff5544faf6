"""Starts a vorlesk-server on loopback with a fresh database for the tests.

Only the Python standard library is used. PostgreSQL runs as a throwaway
cluster in a temporary folder (as user "nobody" when we are root)."""
import glob
import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse

SKIP = 77


class Skip(Exception):
    pass


def pg_bindir():
    for cand in sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True):
        if os.path.exists(os.path.join(cand, "initdb")):
            return cand
    path = shutil.which("initdb")
    return os.path.dirname(path) if path else None


class PgCluster:
    """initdb + pg_ctl in a temporary folder, unix socket only. Tests run
    with fsync off; benchmarks and crash tests ask for it on."""

    def __init__(self, root=None, fsync=False):
        self.fsync = fsync
        self.bindir = pg_bindir()
        if not self.bindir:
            raise Skip("PostgreSQL server binaries (initdb) not found; install the postgresql package")
        self.root = root or tempfile.mkdtemp(prefix="vorlesk-pg-")
        os.makedirs(self.root, exist_ok=True)
        self.data = os.path.join(self.root, "data")
        self.sock = os.path.join(self.root, "sock")
        os.makedirs(self.sock, exist_ok=True)
        self.prefix = []
        if os.geteuid() == 0:
            runuser = shutil.which("runuser")
            if not runuser:
                raise Skip("running as root without runuser: cannot start PostgreSQL as an unprivileged user")
            self.prefix = [runuser, "-u", "nobody", "--"]
            os.chmod(self.root, 0o755)
            shutil.chown(self.root, "nobody")
            shutil.chown(self.sock, "nobody")
        self.started = False

    def _run(self, args, **kw):
        return subprocess.run(self.prefix + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=120, **kw)

    def start(self):
        r = self._run([os.path.join(self.bindir, "initdb"), "-D", self.data, "-U", "vorlesk",
                       "--auth=trust", "--encoding=UTF8", "--locale=C.UTF-8", "--no-sync"])
        if r.returncode != 0:
            raise Skip("initdb failed:\n" + r.stdout)
        r = self._run([os.path.join(self.bindir, "pg_ctl"), "-D", self.data, "-o", self._options(), "-l",
                       os.path.join(self.root, "log.txt"), "-w", "-t", "60", "start"])
        if r.returncode != 0:
            log = ""
            try:
                log = open(os.path.join(self.root, "log.txt")).read()
            except OSError:
                pass
            raise Skip("pg_ctl start failed:\n" + r.stdout + log)
        self.started = True
        return self.conninfo()

    def _options(self):
        return "-c listen_addresses='' -c unix_socket_directories=%s -c fsync=%s -c max_connections=200" % (
            self.sock, "on" if self.fsync else "off")

    def kill9(self):
        """Every process of the cluster killed at once, as a crash would."""
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            postmaster = int(f.readline())
        pids = [postmaster]
        for task in glob.glob("/proc/%d/task/*/children" % postmaster):
            with open(task) as f:
                pids += [int(p) for p in f.read().split()]
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in pids:
            while os.path.exists("/proc/%d" % pid):
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
                time.sleep(0.01)

    def restart(self):
        """Starts it again on the same data (crash recovery runs first)."""
        r = self._run([os.path.join(self.bindir, "pg_ctl"), "-D", self.data, "-o", self._options(), "-l",
                       os.path.join(self.root, "log.txt"), "-w", "-t", "60", "start"])
        if r.returncode != 0:
            raise AssertionError("pg_ctl start failed:\n" + r.stdout)

    def conninfo(self):
        return "pg:host=%s port=5432 dbname=postgres user=vorlesk" % self.sock

    def stop(self):
        if self.started or os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self._run([os.path.join(self.bindir, "pg_ctl"), "-D", self.data, "-m", "fast", "-w", "stop"])
            self.started = False
        shutil.rmtree(self.root, ignore_errors=True)


def eventually(condition, bound=5.0):
    """Polls condition until it holds or the bound has passed; its last value."""
    end = time.monotonic() + bound
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.05)


def noon_offset():
    """Seconds that move the server clock to 12:00:00 today (local time)."""
    now = time.time()
    lt = time.localtime(now)
    noon = time.mktime((lt.tm_year, lt.tm_mon, lt.tm_mday, 12, 0, 0, 0, 0, -1))
    return int(noon - now)


class Server:
    def __init__(self, server_bin, admin_bin, backend, extra_args=(), fsync=False):
        self.server_bin = server_bin
        self.admin_bin = admin_bin
        self.tmp = tempfile.mkdtemp(prefix="vorlesk-srv-")
        self.pg = None
        if backend == "postgresql":
            self.pg = PgCluster(fsync=fsync)
            try:
                self.db = self.pg.start()
            except Skip:
                self.pg.stop()
                raise
        else:
            self.db = os.path.join(self.tmp, "vorlesk.sqlite")
        self.extra_args = list(extra_args)
        self.proc = None
        self.port = None

    def admin(self, *args, stdin=None, check=True):
        r = subprocess.run([self.admin_bin, "--db", self.db] + [str(a) for a in args], input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError("vorlesk-admin %s failed: %s" % (args, r.stderr))
        return r

    def start(self, clock_offset=0):
        self.clock_offset = clock_offset
        self.errlog = open(os.path.join(self.tmp, "stderr.txt"), "w+")
        self.proc = subprocess.Popen([self.server_bin, "--db", self.db, "--listen", "127.0.0.1", "--port", "0",
                                      "--clock-offset", str(clock_offset)] + self.extra_args,
                                     stdout=subprocess.PIPE, stderr=self.errlog, text=True)
        self._stdout = self.proc.stdout
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.proc.kill()
            self.errlog.seek(0)
            raise AssertionError("server did not start: %r %s" % (line, self.errlog.read()))
        self.port = int(line.strip().rstrip("/").rsplit(":", 1)[1])
        self.url = "http://127.0.0.1:%d/brimol.php" % self.port

    def kill9(self):
        """The server process killed at once; the database stays for the next start()."""
        self.proc.kill()
        self.proc.wait()
        self.proc = None
        self.proc_out_close()

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop_server(self):
        """Stops the server process only; the database stays."""
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
            self.proc_out_close()

    def stop(self):
        self.stop_server()
        if self.pg:
            self.pg.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def proc_out_close(self):
        for f in (getattr(self, "_stdout", None), getattr(self, "errlog", None)):
            if f:
                f.close()

    def stderr_text(self):
        self.errlog.flush()
        self.errlog.seek(0)
        return self.errlog.read()

    # -- requests -------------------------------------------------------
    def key_path(self, key=None):
        """The path of a computer provisioned with this key (none: the plain one)."""
        return "/k/%s/brimol.php" % key if key else "/brimol.php"

    def issue_key(self, kind, *subject):
        """A new computer key from vorlesk-admin: (id, key)."""
        out = self.admin("issue-key", kind, *subject).stdout.strip()
        # "key ID for WHO: KEY"
        head, _, key = out.rpartition(": ")
        return int(head.split()[1]), key

    def body_for(self, fields, path="/brimol.php"):
        """The body as the client builds it: "?" + its URL, then the fields."""
        url = "http://127.0.0.1:%d%s" % (self.port, path)
        parts = ["?" + urllib.parse.quote(url, safe=":/")]
        for k, v in fields:
            parts.append("%s=%s" % (urllib.parse.quote(k, safe=""), urllib.parse.quote(str(v), safe="")))
        return "&".join(parts).encode("utf-8")

    def raw(self, body, method="POST", headers=None, path="/brimol.php"):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
        h = {"Content-Type": "application/x-www-form-urlencoded;charset=utf8"}
        h.update(headers or {})
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        data = r.read()
        ctype = r.getheader("Content-Type")
        c.close()
        return r.status, ctype, data

    def payload_of(self, status, ctype, data):
        assert status == 200, "status %s" % status
        assert ctype == "text/html; charset=utf-8", ctype
        text = data.decode("utf-8")
        assert text.startswith("debut|") and text.endswith("|fin"), text[:200]
        return text[len("debut|"):-len("|fin")]

    def post(self, *fields, key=None):
        path = self.key_path(key)
        return self.payload_of(*self.raw(self.body_for(fields, path), path=path))

    def post_body(self, body, key=None):
        return self.payload_of(*self.raw(body, path=self.key_path(key)))

    def audit_lines(self):
        return [l for l in self.stderr_text().splitlines() if l.startswith("audit: ")]


def raw_exchange(port, data, timeout=10):
    """Sends raw bytes, returns whatever comes back before the peer closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        out = b""
        try:
            s.sendall(data)
            # The server may already have answered and closed (a refused
            # request): the half-close then finds no connection.
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            out += chunk
        return out
    finally:
        s.close()
