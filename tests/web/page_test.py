#!/usr/bin/python3
"""The web page in a real headless Chromium against the real keyfinch-server.

The codes in the app's order with their texts, a click that copies, marks and filters that
survive a reload, a code added through the API that appears in an open page, the kept list
offline, and a stored text full of markup shown as text. Run by ctest; needs chromium,
chromium-driver and python3-selenium (scripts/setup.sh test installs them).
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SERVER = os.environ.get("KEYFINCH_SERVER", "build/asan/server/keyfinch-server")
ADMIN_PASSWORD = "web-test-admin-password"
MARKUP = "<img src=x onerror=alert(1)>"


def date_text(moment):
    return moment.strftime("%d/%m/%Y %H:%M:%S")


NOW = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
DAY = datetime.timedelta(days=1)
# (code, reward, platform, game, discovery, expiry or None), in no particular order.
CODES = [
    ("EXPRD-AAAAA-BBBBB-CCCCC-DDDDD", "1 Golden Key", "PC", "Borderlands 2", NOW - 2 * DAY, NOW - DAY),
    ("NEVER-AAAAA-BBBBB-CCCCC-DDDDD", "Vault Hunter Head", "Universal", "Borderlands 3", NOW - 3 * DAY, None),
    ("LIVE1-AAAAA-BBBBB-CCCCC-DDDDD", "3 Golden Keys", "Universal", "Borderlands 3", NOW - 5 * DAY, NOW + 3 * DAY),
    ("LIVE2-AAAAA-BBBBB-CCCCC-DDDDD", MARKUP, "Xbox", "Borderlands: The Pre-Sequel", NOW - DAY,
     NOW + datetime.timedelta(hours=2)),
    ("EXPR2-AAAAA-BBBBB-CCCCC-DDDDD", "5 Golden Keys", "PlayStation", "Borderlands 3", NOW - 9 * DAY, NOW - 8 * DAY),
]
# The app's order: live newest first, then never expiring, then expired newest first.
ORDER = ["LIVE2-AAAAA-BBBBB-CCCCC-DDDDD", "LIVE1-AAAAA-BBBBB-CCCCC-DDDDD", "NEVER-AAAAA-BBBBB-CCCCC-DDDDD",
         "EXPRD-AAAAA-BBBBB-CCCCC-DDDDD", "EXPR2-AAAAA-BBBBB-CCCCC-DDDDD"]


def body(code, reward, platform, game, discovery, expiry):
    return {"code": code, "reward": reward, "platform": platform, "game": game,
            "discovery": date_text(discovery), "expiry": date_text(expiry) if expiry else "never"}


class Server:
    """keyfinch-server on a free port with a fresh SQLite file, an admin account and `codes`."""

    def __init__(self, codes=CODES):
        self.folder = tempfile.mkdtemp(prefix="keyfinch-web-")
        self.database = "sqlite:" + os.path.join(self.folder, "codes.db")
        self.process = None
        self.log = os.path.join(self.folder, "server.log")
        env = dict(os.environ, KEYFINCH_PASSWORD=ADMIN_PASSWORD)
        self.run(["account", "add", "--database", self.database, "--role", "admin", "--password-cost",
                  "minimum", "admin"], env)
        codes_file = os.path.join(self.folder, "codes.json")
        with open(codes_file, "w") as out:
            json.dump([body(*c) for c in codes], out)
        self.run(["codes", "import", "--database", self.database, codes_file], env)
        self.start()

    @staticmethod
    def run(args, env):
        done = subprocess.run([SERVER] + args, env=env, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"{args}: {done.stdout}{done.stderr}")

    def start(self):
        out = open(self.log, "a")
        self.process = subprocess.Popen([SERVER, "serve", "--database", self.database, "--listen", "127.0.0.1:0",
                                         "--password-cost", "minimum", "--access-log", "off"],
                                        stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", open(self.log).read())
            if found:
                self.url = f"http://127.0.0.1:{found.group(1)}"
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)  # polling the log for the line that says it listens
        raise RuntimeError("the server did not start: " + open(self.log).read())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def request(self, method, path, payload=None, token=None):
        data = json.dumps(payload).encode() if payload is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        if token:
            request.add_header("Authorization", token)
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read())

    def add_code(self, code, reward):
        session = self.request("POST", "/sessions", {"username": "admin", "password": ADMIN_PASSWORD})
        token = session["data"]["access_token"]
        self.request("POST", "/codes", body(code, reward, "Universal", "Borderlands 3", NOW, NOW + 5 * DAY), token)


def chromium_path():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise RuntimeError("no chromium on PATH (set CHROMIUM); scripts/setup.sh test installs it")


def browser(profile, width=1000, height=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}", "--lang=en-US",
                 # Nothing leaves the machine: the redeem site's tab opens, but loads nothing.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(options=options, service=service)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.profile = tempfile.mkdtemp(prefix="keyfinch-chromium-")
        self.driver = browser(self.profile)
        self.wait = WebDriverWait(self.driver, 15)

    def tearDown(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def open_page(self, server=None):
        """Loads the page and waits until it listens and no fetch is under way (rows stay put)."""
        self.driver.get((server or self.server).url + "/")
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".code-row"))
        self.settle()

    def settle(self):
        self.wait.until(lambda d: d.execute_script(
            "const s = document.documentElement.dataset; return s.live === 'true' && !s.fetching"))

    def rows(self):
        return self.driver.execute_script("""
            return [...document.querySelectorAll('#codes .code-row')].map((r) => {
              const t = (c) => r.querySelector(c).textContent;
              return {code: t('.code'), reward: t('.reward'), platform: t('.platform'), game: t('.game'),
                      discovery: t('.discovery'), expiry: t('.expiry'), status: t('.status'),
                      countdown: t('.countdown'), used: r.classList.contains('used'),
                      fresh: r.querySelector('.new') !== null};
            });""")

    def codes_shown(self):
        return [row["code"] for row in self.rows()]

    def test_codes_in_the_apps_order_with_their_texts(self):
        self.open_page()
        rows = self.rows()
        self.assertEqual([r["code"] for r in rows], ORDER)
        by_code = {c[0]: c for c in CODES}
        for row in rows:
            code, reward, platform, game, discovery, expiry = by_code[row["code"]]
            with self.subTest(code=code):
                self.assertEqual(row["reward"], reward)
                self.assertEqual(row["platform"], "Platform: " + platform)
                self.assertEqual(row["game"], game)
                self.assertEqual(row["discovery"], discovery.strftime("%d %b %Y"))
                if expiry is None:
                    self.assertEqual(row["expiry"], "Expiry: No expiry")
                    self.assertEqual((row["status"], row["countdown"]), ("Valid", "No expiry"))
                elif expiry < NOW:
                    self.assertEqual(row["expiry"], "Expiry: " + expiry.strftime("%d %b %Y %H:%M"))
                    self.assertEqual((row["status"], row["countdown"]), ("Expired", ""))
                else:
                    self.assertEqual(row["status"], "Valid")
                    days, hours = (2, 23) if code.startswith("LIVE1") else (0, 1)
                    self.assertRegex(row["countdown"], rf"^{days}d {hours}h \d+m \d+s$")
        # The countdown is live.
        first = self.rows()[0]["countdown"]
        self.wait.until(lambda d: self.rows()[0]["countdown"] != first)
        self.assertRegex(self.driver.find_element(By.ID, "freshness").text, r"^Updated (just now|1 min ago)$")

    def test_a_click_copies_the_code_and_opens_the_redeem_site(self):
        self.open_page()
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.server.url, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        page = self.driver.current_window_handle
        self.driver.find_elements(By.CSS_SELECTOR, ".code-row .code")[1].click()
        self.wait.until(lambda d: len(d.window_handles) == 2)
        self.wait.until(lambda d: d.find_element(By.ID, "copied").text == "Copied " + ORDER[1])
        # The new tab names its address once its navigation has begun.
        self.wait.until(lambda d: any("shift.gearboxsoftware.com" in t["url"] and t.get("openerId")
                                      for t in d.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]))
        self.driver.switch_to.window(page)
        copied = self.driver.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, (e) => done('failed: ' + e));")
        self.assertEqual(copied, ORDER[1])

    def test_marks_and_filters_survive_a_reload(self):
        self.open_page()
        self.driver.find_elements(By.CSS_SELECTOR, ".code-row .mark")[0].click()
        self.wait.until(lambda d: self.rows()[0]["used"])
        self.driver.refresh()
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, ".code-row"))
        self.settle()
        self.assertEqual([r["code"] for r in self.rows() if r["used"]], [ORDER[0]])
        mark = self.driver.find_elements(By.CSS_SELECTOR, ".code-row .mark")[0]
        self.assertEqual((mark.text, mark.get_attribute("aria-pressed")), ("Mark as unused", "true"))

        cases = [  # (show used, show expired, codes shown)
            (False, True, ORDER[1:]),
            (False, False, ORDER[1:3]),
            (True, False, ORDER[:3]),
            (True, True, ORDER),
        ]
        for show_used, show_expired, shown in cases:
            with self.subTest(show_used=show_used, show_expired=show_expired):
                for box, wanted in (("show-used", show_used), ("show-expired", show_expired)):
                    element = self.driver.find_element(By.ID, box)
                    if element.is_selected() != wanted:
                        element.click()
                self.assertEqual(self.codes_shown(), shown)
                self.driver.refresh()
                self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#codes li"))
                self.settle()
                self.assertEqual(self.driver.find_element(By.ID, "show-used").is_selected(), show_used)
                self.assertEqual(self.driver.find_element(By.ID, "show-expired").is_selected(), show_expired)
                self.assertEqual(self.codes_shown(), shown)

    def test_a_code_added_through_the_api_appears_in_an_open_page_within_a_second(self):
        server = Server()  # its list changes: the other tests keep theirs
        try:
            self.open_page(server)
            self.wait.until(lambda d: d.execute_script("return document.documentElement.dataset.live === 'true'"))
            navigation = "return performance.getEntriesByType('navigation').length + ':' + performance.timeOrigin"
            before = self.driver.execute_script(navigation)
            server.add_code("FRESH-AAAAA-BBBBB-CCCCC-DDDDD", "Live Reward")
            WebDriverWait(self.driver, 1.0, poll_frequency=0.02).until(
                lambda d: "FRESH-AAAAA-BBBBB-CCCCC-DDDDD" in self.codes_shown(),
                "the new code did not appear within a second")
            rows = self.rows()
            self.assertEqual(rows[0]["code"], "FRESH-AAAAA-BBBBB-CCCCC-DDDDD", "newest live code first")
            self.assertEqual([r["code"] for r in rows if r["fresh"]], ["FRESH-AAAAA-BBBBB-CCCCC-DDDDD"],
                             "only the code that is new since the last visit is marked new")
            self.assertEqual(self.driver.execute_script(navigation), before, "the page was reloaded")
        finally:
            server.close()

    def test_markup_in_a_stored_text_shows_as_text_and_runs_nothing(self):
        self.open_page()
        row = next(r for r in self.rows() if r["code"].startswith("LIVE2"))
        self.assertEqual(row["reward"], MARKUP)
        self.assertEqual(self.driver.execute_script("return document.querySelectorAll('#codes img').length"), 0)
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        # Nothing was asked of another origin (the markup's "x" would be one, relative or not).
        self.assertEqual(self.driver.execute_script(
            "return performance.getEntriesByType('resource').map((e) => e.name)"
            ".filter((name) => !name.startsWith(location.origin + '/') || name.endsWith('/x'))"), [])

    def show_as(self, width, height, scheme, mobile):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 2 if mobile else 1, "mobile": mobile})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]})

    def test_fits_a_320_px_phone_and_every_control_is_reachable_by_keyboard(self):
        self.show_as(320, 640, "light", True)
        self.open_page()
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), 320,
                             "the page scrolls sideways on a 320 px phone")
        controls = self.driver.execute_script(
            "return [...document.querySelectorAll('button, input, a[href]')].map((e) => e.id || e.getAttribute('aria-label'))")
        reached = []
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.click()
        for _ in range(len(controls) + 2):
            webdriver.ActionChains(self.driver).send_keys("\ue004").perform()  # Tab
            reached.append(self.driver.execute_script(
                "const e = document.activeElement; return e.id || e.getAttribute('aria-label')"))
        self.assertTrue(set(controls) <= set(reached), set(controls) - set(reached))
        for label in controls:
            with self.subTest(control=label):
                self.assertTrue(label, "every control has a name for screen readers")
        # Space on the focused "Mark as used" marks the code, as a click does.
        mark = self.driver.find_elements(By.CSS_SELECTOR, ".code-row .mark")[0]
        self.driver.execute_script("arguments[0].focus()", mark)
        webdriver.ActionChains(self.driver).send_keys(" ").perform()
        self.wait.until(lambda d: self.rows()[0]["used"])

    def test_every_text_keeps_4_5_to_1_against_its_background_in_both_themes(self):
        for scheme in ("light", "dark"):
            with self.subTest(scheme=scheme):
                self.show_as(1000, 1000, scheme, False)
                self.open_page()
                self.driver.find_elements(By.CSS_SELECTOR, ".code-row .mark")[1].click()  # a used code too
                self.wait.until(lambda d: self.rows()[1]["used"])
                low = self.driver.execute_script("""
                    const rgb = (text) => text.match(/[\\d.]+/g).map(Number);
                    const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255)
                        .map((v) => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
                        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
                    const background = (e) => {
                      for (; e; e = e.parentElement) {
                        const c = rgb(getComputedStyle(e).backgroundColor);
                        if (c.length < 4 || c[3] > 0) return c.slice(0, 3);
                      }
                      return [255, 255, 255];
                    };
                    const low = [];
                    for (const e of document.querySelectorAll('body *')) {
                      const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
                      if (!own || !e.getClientRects().length) continue;
                      const [a, b] = [lum(rgb(getComputedStyle(e).color).slice(0, 3)), lum(background(e))];
                      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
                      if (ratio < 4.5) low.push(`${e.className || e.tagName}: ${ratio.toFixed(2)} "${e.textContent.slice(0, 30)}"`);
                    }
                    return low;""")
                self.assertEqual(low, [])
                self.driver.execute_script("localStorage.clear()")

    def test_the_page_is_installable(self):
        self.open_page()
        errors = self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
        self.assertEqual(errors, [])
        manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest["errors"], [])

    def test_screenshots_for_the_readme(self):
        folder = os.environ.get("KEYFINCH_WEB_SCREENSHOT_DIR")
        if not folder:
            self.skipTest("KEYFINCH_WEB_SCREENSHOT_DIR names the folder for the pictures")
        server = Server([c if c[1] != MARKUP else c[:1] + ("Golden Key x5",) + c[2:] for c in CODES])
        self.addCleanup(server.close)
        for name, width, height, scheme, mobile in (("phone-light", 360, 800, "light", True),
                                                      ("phone-dark", 360, 800, "dark", True),
                                                      ("desktop-dark", 1280, 860, "dark", False)):
            self.show_as(width, height, scheme, mobile)
            self.open_page(server)
            self.driver.execute_script("document.getElementById('codes').children[1].querySelector('.mark').click()")
            self.driver.execute_script("document.activeElement.blur()")
            self.driver.save_screenshot(os.path.join(folder, f"keyfinch-web-{name}.png"))
            self.driver.execute_script("localStorage.clear()")

    def test_with_the_server_stopped_a_reload_shows_the_kept_list_offline(self):
        server = Server()
        try:
            self.open_page(server)
            # The worker controls the page and has kept the list.
            self.wait.until(lambda d: d.execute_async_script("""
                const done = arguments[0];
                if (!navigator.serviceWorker.controller) { done(false); return; }
                caches.match('/feed.json').then((kept) => done(Boolean(kept)), () => done(false));"""))
            server.stop()
            self.driver.refresh()
            self.wait.until(lambda d: d.find_element(By.ID, "freshness").text.startswith("Offline: list from "))
            self.assertEqual(self.codes_shown(), ORDER)
            self.assertRegex(self.driver.find_element(By.ID, "freshness").text,
                             r"^Offline: list from (\d\d/\d\d )?\d\d:\d\d$")
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
