#!/usr/bin/env python3
"""SIGINT (then SIGTERM) sent to make alone stops `make demo`: its client and
server end and make with them. make runs the demo line of the project's
Makefile, with a stand-in client that waits until it is killed."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def demo_line():
    with open(os.path.join(ROOT, "Makefile"), encoding="utf-8") as f:
        for line in f:
            if "tools/demo/run-demo.sh $(BUILD)" in line:
                return line.strip()
    raise AssertionError("no demo line in the Makefile")


def alive(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return "State:\tZ" not in f.read()
    except OSError:
        return False


def wait_for(what, deadline):
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.05)
    return what()


def run(sig):
    with tempfile.TemporaryDirectory() as tmp:
        pids = os.path.join(tmp, "client.pid")
        client = os.path.join(tmp, "client.sh")
        with open(client, "w") as f:
            f.write("#!/bin/sh\necho $$ > %s\nexec python3 -c 'import signal; signal.pause()'\n" % pids)
        os.chmod(client, 0o755)
        with open(os.path.join(tmp, "Makefile"), "w") as f:
            f.write("BUILD = .\nROLE = student\ndemo:\n\tcd %s && %s\n" % (ROOT, demo_line().lstrip("@")))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VORLESK_CLIENT=client,
                   VORLESK_SERVER=sys.argv[1], VORLESK_ADMIN=sys.argv[2])
        # As from a terminal: make catches SIGINT (a background job would ignore it).
        make = subprocess.Popen(["make", "-s", "-C", tmp, "demo"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        deadline = time.monotonic() + 60
        assert wait_for(lambda: os.path.exists(pids) and os.path.getsize(pids) > 0, deadline), "no client"
        with open(pids) as f:
            client_pid = int(f.read())
        out = make.stdout
        os.set_blocking(out.fileno(), False)
        text = ""
        while "Close the client" not in text and time.monotonic() < deadline:
            text += out.read() or ""
            time.sleep(0.05)
        server_port = re.search(r"server +http://127\.0\.0\.1:(\d+)/", text)
        assert server_port, text
        os.kill(make.pid, sig)                   # make alone, not its process group
        try:
            make.wait(timeout=20)
        except subprocess.TimeoutExpired:
            make.kill()
            raise AssertionError("make did not end after %s" % signal.Signals(sig).name)
        # The demo's own clean-up may end a moment after make.
        assert wait_for(lambda: not alive(client_pid), time.monotonic() + 10), "the client outlived make"
        import socket
        s = socket.socket()
        refused = s.connect_ex(("127.0.0.1", int(server_port.group(1)))) != 0
        s.close()
        assert refused, "the server outlived make"
        print("ok: %s to make stops the demo (make ended with %s)" % (signal.Signals(sig).name, make.returncode))


if __name__ == "__main__":
    run(signal.SIGINT)
    run(signal.SIGTERM)
