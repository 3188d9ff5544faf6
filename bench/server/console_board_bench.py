#!/usr/bin/python3
"""The exam-day board with 10,000 members of one exam, in Debian's
Chromium (headless, 1280x1024): its first paint and the browser's work
per update, and the time of the server's board.json.

  console_board_bench.py --server BIN --admin BIN [--members N] [--updates N]
  (make bench runs it as build/bench/bench_console_board)

Loopback only; the server runs on SQLite in a temporary folder."""
import argparse
import concurrent.futures
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "server", "tests"))
import harness  # noqa: E402
import console_client  # noqa: E402
from console_browser_test import start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ANSWERS = "1<:>اكتب تعريفا<:>1<:>جواب"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--members", type=int, default=10000)
    p.add_argument("--updates", type=int, default=5)
    a = p.parse_args()
    srv = harness.Server(a.server, a.admin, "sqlite", ["--console-port", "0"])
    driver = None
    try:
        srv.admin("init")
        srv.admin("set", "keys", "optional")
        csv = os.path.join(srv.tmp, "members.csv")
        with open(csv, "w", encoding="utf-8") as f:
            for n in range(1, a.members + 1):
                f.write("%d,طالب رقم %d,,,1,1\n" % (100000 + n, n))
        srv.admin("import-members", csv)
        srv.admin("add-supervisor", "boss", "المشرف العام")
        srv.admin("set-password", "boss", stdin="boss-pass1\n")
        doc = os.path.join(srv.tmp, "doc.txt")
        with open(doc, "w") as f:
            f.write("1|اكتب تعريفا|1|-1")
        start = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 600))
        exam = srv.admin("add-exam", "--subject", "الفقه", "--cohort", 1, "--class", 1, "--teacher", "boss",
                         "--start", start, "--minutes", 120, "--file", doc).stdout.split()[1]
        srv.start()
        srv.console_port = console_client.console_port(srv)
        members = [100000 + n for n in range(1, a.members + 1)]

        def login4(m):
            return srv.post(("cmd", "login4"), ("id_user", m), ("isgroup", "no"))

        def send(m):
            return srv.post(("cmd", "send"), ("id_user", m), ("isgroup", "no"), ("txt", ANSWERS), ("id", exam),
                            ("titre", "t"))

        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            list(pool.map(login4, members[: a.members * 3 // 10]))
            list(pool.map(send, members[: a.members // 10]))
        c = console_client.Client(srv.console_port)
        c.login("boss", "boss-pass1")
        harness.eventually(lambda: False, bound=1.5)  # the recorder's second
        json_ms = []
        for _ in range(5):
            t = time.monotonic()
            status, _, body = c.get("board.json?exam=" + exam)
            json_ms.append((time.monotonic() - t) * 1000)
        print("board.json: %d rows, %d bytes, median %.0f ms" % (a.members, len(body), statistics.median(json_ms)))

        dl = os.path.join(srv.tmp, "browser")
        os.makedirs(dl)
        driver = start_browser(dl)
        base = "http://127.0.0.1:%d/" % srv.console_port
        driver.get(base + "login")
        driver.find_element(By.NAME, "user").send_keys("boss")
        driver.find_element(By.NAME, "password").send_keys("boss-pass1")
        driver.find_element(By.TAG_NAME, "button").click()
        WebDriverWait(driver, 30).until(lambda d: d.current_url.endswith("/exams"))
        driver.get(base + "board?exam=" + exam)
        board = lambda name: driver.find_element(By.ID, "board").get_attribute(name)
        WebDriverWait(driver, 60, 0.05).until(lambda d: board("data-first-paint-ms"))
        first = float(board("data-first-paint-ms"))
        first_work = float(board("data-last-work-ms"))
        print("first paint: %.0f ms after navigation (of which building the rows %.0f ms)" % (first, first_work))
        works = []
        nxt = a.members * 3 // 10
        for u in range(a.updates):
            seen = int(board("data-updates"))
            batch = members[nxt: nxt + 200]
            nxt += 200
            with concurrent.futures.ThreadPoolExecutor(16) as pool:
                list(pool.map(login4, batch))
            # Wait for the update that shows the last of them received.
            WebDriverWait(driver, 20, 0.05).until(
                lambda d: int(board("data-updates")) > seen + 1
                and d.execute_script("return document.querySelector('#counts li[data-state=received] .n').textContent")
                == str(a.members * 2 // 10 + 200 * (u + 1)))
            works.append(float(board("data-last-work-ms")))
        # A poll with nothing new costs as much again in parsing.
        print("updates (200 members change state each): browser work median %.0f ms, most %.0f ms" %
              (statistics.median(works), max(works)))
        shots = os.environ.get("BENCH_SCREENSHOTS")
        if shots:
            driver.save_screenshot(os.path.join(shots, "console-board-10000.png"))
        ok = first <= 1000 and max(works) <= 200
        print("%-58s %s" % ("first paint <= 1 s, each update <= 200 ms", "ok" if ok else "MISSED"))
        return 0 if ok else 1
    finally:
        if driver:
            driver.quit()
        srv.stop()


if __name__ == "__main__":
    sys.exit(main())
