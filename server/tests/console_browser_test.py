"""The staff console in a real browser: Debian's Chromium, headless, driven
by Selenium through chromium-driver, against a real server while scripted
clients identify and hand in.

Run: console_browser_test.py --server BIN --admin BIN [--screenshots DIR]
Exit code 77 when Chromium, its driver or Selenium is missing."""
import argparse
import glob
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import console_client  # noqa: E402

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

ARGS = None
SRV = None
TODAY = time.strftime("%Y-%m-%d")
DOC, ANSWERS = console_client.DOC, console_client.ANSWERS
EXAMS = {}
NAMES = {17: "أحمد بن علي", 18: "يوسف الهاشمي", 19: "مريم السعدي", 20: "خديجة عمر", 21: "عبد الله سالم"}


def start_browser(download_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1280,1024",
              "--lang=ar", "--no-first-run", "--disable-extensions", "--disable-background-networking",
              "--user-data-dir=" + os.path.join(download_dir, "profile")]:
        options.add_argument(a)
    options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(30)
    driver.set_window_size(1280, 1024)
    return driver


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp(prefix="vorlesk-console-dl-")
        cls.driver = start_browser(cls.downloads)
        cls.base = "http://127.0.0.1:%d/" % SRV.console_port

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def wait(self, condition, bound=15):
        return WebDriverWait(self.driver, bound, poll_frequency=0.1).until(lambda d: condition())

    def login(self, user="boss", password="boss-pass1"):
        d = self.driver
        d.delete_all_cookies()
        d.get(self.base + "login")
        d.find_element(By.NAME, "user").send_keys(user)
        d.find_element(By.NAME, "password").send_keys(password)
        d.find_element(By.TAG_NAME, "button").click()
        self.wait(lambda: d.current_url.endswith("/exams"))

    def shot(self, name):
        if ARGS.screenshots:
            os.makedirs(ARGS.screenshots, exist_ok=True)
            self.driver.save_screenshot(os.path.join(ARGS.screenshots, name))

    def state_of(self, member):
        rows = self.driver.find_elements(By.XPATH, "//div[@id='rows']/div[div[1]='%d']" % member)
        return rows[0].find_elements(By.XPATH, "./div")[2].text if rows else None

    def test_board_goes_live(self):
        d = self.driver
        self.login()
        self.shot("console-exams.png")
        d.find_element(By.XPATH, "//a[@href='board?exam=%s']" % EXAMS["now"]).click()
        self.wait(lambda: self.state_of(17) == "لم يظهر بعد")
        # Marks this page: a reload would lose it.
        d.execute_script("window.sameDocument = true")
        SRV.post(("cmd", "login4"), ("id_user", 17), ("isgroup", "no"))
        self.wait(lambda: self.state_of(17) == "استلم الامتحان")
        SRV.post(("cmd", "login4"), ("id_user", 18), ("isgroup", "no"))
        self.assertEqual(SRV.post(("cmd", "send"), ("id_user", 18), ("isgroup", "no"), ("txt", ANSWERS),
                                  ("id", EXAMS["now"]), ("titre", "t")), "ok")
        self.wait(lambda: self.state_of(18) == "سلّم")
        self.assertTrue(d.execute_script("return window.sameDocument === true"))
        counts = {li.get_attribute("data-state"): li.find_element(By.CLASS_NAME, "n").text
                  for li in d.find_elements(By.CSS_SELECTOR, "#counts li")}
        self.assertEqual((counts["handed-in"], counts["received"], counts["not-seen"]), ("1", "1", "3"))
        # Filter by state, then by name.
        Select(d.find_element(By.ID, "state")).select_by_value("handed-in")
        visible = [tr for tr in d.find_elements(By.CSS_SELECTOR, "#rows > div") if tr.is_displayed()]
        self.assertEqual([tr.find_element(By.XPATH, "./div").text for tr in visible], ["18"])
        Select(d.find_element(By.ID, "state")).select_by_value("")
        d.find_element(By.ID, "search").send_keys("مريم")
        visible = [tr for tr in d.find_elements(By.CSS_SELECTOR, "#rows > div") if tr.is_displayed()]
        self.assertEqual([tr.find_element(By.XPATH, "./div").text for tr in visible], ["19"])
        d.find_element(By.ID, "search").clear()
        d.find_element(By.ID, "search").send_keys("\b")
        self.wait(lambda: len([tr for tr in d.find_elements(By.CSS_SELECTOR, "#rows > div") if tr.is_displayed()]) == 5)
        self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("dir"), "rtl")
        # A time reads left to right inside the Arabic: the date's year stands left of the seconds.
        self.assertTrue(d.execute_script("""
            var t = document.querySelector('#rows .t').firstChild, r = document.createRange();
            r.setStart(t, 0); r.setEnd(t, 4); var year = r.getBoundingClientRect().left;
            r.setStart(t, t.length - 2); r.setEnd(t, t.length); return year < r.getBoundingClientRect().left;"""))
        self.shot("console-board.png")
        # A click on a member shows his history.
        d.find_element(By.LINK_TEXT, NAMES[18]).click()
        self.wait(lambda: "إرسال" in d.page_source)
        self.shot("console-member.png")
        # The later exam lies beyond the listing window: its board shows 17
        # identified, without its document yet.
        d.get(self.base + "board?exam=%s" % EXAMS["later"])
        self.wait(lambda: self.state_of(17) == "تعرّف")
        self.assertEqual(self.state_of(19), "لم يظهر بعد")

    def test_grades_download_reads_back_right_to_left(self):
        import openpyxl
        d = self.driver
        exam = EXAMS["graded"]
        for member in (19, 20):
            SRV.post(("cmd", "send"), ("id_user", member), ("isgroup", "no"), ("txt", ANSWERS), ("id", exam),
                     ("titre", "t"))
        payload = SRV.post(("cmd", "vorleskuser"), ("id_user", 0), ("id", exam), ("isgroup", "no"),
                           ("user_admin", "boss"), ("pwd", "boss-pass1"))
        for i, rec in enumerate(payload.split("<::>")[1:]):
            SRV.post(("cmd", "tankit"), ("id_user", 0), ("id", rec.split("<|>")[4]), ("txt", "0::%d:4" % (i + 3)),
                     ("isgroup", "no"), ("user_admin", "boss"), ("pwd", "boss-pass1"))
        self.login()
        d.get(self.base + "grades?exam=%s" % exam)
        self.wait(lambda: "المجموع" in d.page_source)
        self.shot("console-grades.png")
        for f in glob.glob(os.path.join(self.downloads, "*.xlsx")):
            os.remove(f)
        d.find_element(By.PARTIAL_LINK_TEXT, "xlsx").click()
        path = os.path.join(self.downloads, "grades-%s.xlsx" % exam)
        self.wait(lambda: os.path.exists(path) and os.path.getsize(path) > 0, bound=20)
        ws = openpyxl.load_workbook(path).active
        self.assertTrue(ws.sheet_view.rightToLeft)
        self.assertEqual(ws.freeze_panes, "A2")
        rows = {r[0].value: [c.value for c in r] for r in ws.iter_rows(min_row=2)}
        self.assertEqual(rows[19][1], NAMES[19])
        self.assertEqual(rows[19][-1], 7)
        self.assertEqual(rows[20][-1], 8)


    def test_import_members_and_download_a_class_zip(self):
        import zipfile
        d = self.driver
        self.login()
        d.find_element(By.LINK_TEXT, "الأعضاء والحواسيب").click()
        self.wait(lambda: d.find_elements(By.NAME, "csv"))
        csv = os.path.join(self.downloads, "new.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("number,name,email,group,cohort,class\n601,سلمى الخطيب,,,6,1\n602,حمزة نور,,,6,1\n")
        d.find_element(By.CSS_SELECTOR, "input[type=file]").send_keys(csv)
        self.wait(lambda: "601" in d.find_element(By.NAME, "csv").get_attribute("value"))
        d.find_element(By.CSS_SELECTOR, "form.import button").click()
        self.wait(lambda: "حُفظ 2 من الأعضاء." in d.page_source)
        self.shot("console-members.png")
        self.assertIn("سلمى الخطيب", d.page_source)
        if not ARGS.provision:
            return
        form = d.find_element(By.CSS_SELECTOR, "form[action=issue-keys]")
        Select(form.find_element(By.NAME, "kind")).select_by_value("class")
        form.find_element(By.NAME, "cohort").send_keys("6")
        form.find_element(By.NAME, "class").send_keys("1")
        form.find_element(By.NAME, "institute").send_keys("معهد النور")
        for f in glob.glob(os.path.join(self.downloads, "*.zip")):
            os.remove(f)
        form.find_element(By.TAG_NAME, "button").click()
        path = os.path.join(self.downloads, "computers-class-6-1.zip")
        self.wait(lambda: os.path.exists(path) and zipfile.is_zipfile(path), bound=30)
        names = sorted(zipfile.ZipFile(path).namelist())
        self.assertEqual(names, ["member-601.conf", "member-602.conf", "sheet.html"])
        d.get(self.base + "sheet?cohort=6&class=1")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "section.sheet")), 2)
        self.shot("console-sheet.png")


def populate(srv):
    a = srv.admin
    a("init")
    a("set", "keys", "optional")
    a("set", "list-window", 30)
    for n, name in NAMES.items():
        a("add-member", n, name, "--cohort", 3, "--class", 2)
    a("add-supervisor", "boss", "المشرف العام")
    a("set-password", "boss", stdin="boss-pass1\n")
    doc = os.path.join(srv.tmp, "doc.txt")
    with open(doc, "w") as f:
        f.write(DOC)
    for key, subject, start in [("now", "الفقه", "11:50"), ("graded", "النحو", "11:40"), ("later", "السيرة", "13:00")]:
        out = a("add-exam", "--subject", subject, "--cohort", 3, "--class", 2, "--teacher", "boss", "--start",
                "%s %s" % (TODAY, start), "--minutes", 30, "--file", doc).stdout
        EXAMS[key] = re.search(r"\d+", out).group(0)


def main():
    global ARGS, SRV
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--admin", required=True)
    p.add_argument("--screenshots")
    p.add_argument("--provision")
    ARGS, rest = p.parse_known_args()
    if webdriver is None or not os.path.exists("/usr/bin/chromium") or not os.path.exists("/usr/bin/chromedriver"):
        print("SKIPPED: Chromium, chromium-driver or python3-selenium is missing")
        return harness.SKIP
    SRV = harness.Server(ARGS.server, ARGS.admin, "sqlite", ["--cache-seconds", "0", "--console-port", "0", "--console-client-url", "https://exams.example.org/brimol.php"]
                          + (["--console-provision", ARGS.provision] if ARGS.provision else []))
    try:
        populate(SRV)
        SRV.start(clock_offset=harness.noon_offset())
        SRV.console_port = console_client.console_port(SRV)
        prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        return 0 if prog.result.wasSuccessful() and SRV.alive() else 1
    finally:
        SRV.stop()


if __name__ == "__main__":
    sys.exit(main())
