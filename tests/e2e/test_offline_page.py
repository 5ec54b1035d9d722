"""The main window's offline page: what a person sees when the service cannot be reached, how
it retries the start address, and where it is not shown.

The page is a document loaded from memory with no origin, so it cannot report to the service;
it is read from screenshots instead: its green retry button is found by colour, and its texts
are read with OCR (tesseract, English and Persian)."""

from __future__ import annotations

import re
import shutil
import time
from pathlib import Path
from typing import Optional

from harness import START_URL, E2ECase, Session, XWindow
from screen_support import Box, colour_box, colour_share, ocr, ocr_text
from signin_support import RECORD_ATTRS, record_json

PERSIAN_TITLE = "\u0645\u062e\u0632\u0646\u0650 \u06a9\u062f"
BUTTON_GREEN = "#2f8f5b"
PANEL_BLUE = "#1d4f91"  # the test panel page's background
# A start address given on the command line, with characters a script literal must keep.
CLI_START = 'https://app.brenk.example/app/qev?standalone=1&from=cli&q=a"b\\c</script>'
# On a host the cases leave unresolvable, for a navigation that fails after the panel loaded.
NOWHERE = "https://www.brenk.example/nowhere"


# ---------------------------------------------------------------- reading the page


class OfflineShot:
    """One screenshot of the offline page; its texts are read when asked for."""

    def __init__(self, path: Path, button: Box):
        self.path, self.button = path, button
        self._error_line: Optional[str] = None

    @staticmethod
    def of(path: Path) -> Optional["OfflineShot"]:
        button = colour_box(path, BUTTON_GREEN)
        return OfflineShot(path, button) if button else None

    def error_line(self) -> str:
        if self._error_line is None:
            b = self.button
            self._error_line = ocr_text(self.path, Box(b.x - 40, b.y + b.height, b.width + 80, 44))
        return self._error_line

    def error_status(self) -> Optional[int]:
        m = re.search(r"error\s*(-?\d+)", self.error_line())
        return int(m.group(1)) if m else None

    def button_words(self) -> list:
        return ocr(self.path, self.button)

    def texts(self) -> str:
        """Everything above the button, read in Persian and English."""
        centre = self.button.x + self.button.width // 2
        above = Box(max(0, centre - 360), max(0, self.button.y - 320), 720, 320)
        return ocr_text(self.path, above, lang="fas+eng", psm=6, scale=3)


def is_offline_page(path: Path) -> bool:
    return colour_box(path, BUTTON_GREEN) is not None


class Watch:
    """Screenshots of the main window, taken until a condition holds; `before` is the start
    time of the last screenshot that did not show it, `seen` the end of the first that did."""

    def __init__(self, s: Session, win: XWindow):
        self.s, self.win, self.n = s, win, 0

    def until(self, what: str, test, timeout: float = 15.0, name: Optional[str] = None):
        end = time.time() + timeout
        self.before = time.time()
        while True:
            started = time.time()
            self.n += 1
            path = self.s.screenshot(name or f"watch-{self.n}", self.win)
            found = test(path)
            if found:
                self.seen = time.time()
                return found
            self.before = started
            if started > end:
                raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
            time.sleep(0.2)

    def offline_page(self, name: str, timeout: float = 15.0, status: Optional[int] = None) -> OfflineShot:
        def test(path):
            shot = OfflineShot.of(path)
            return shot if shot and (status is None or shot.error_status() == status) else None

        what = "the offline page" + ("" if status is None else f" with error {status}")
        return self.until(what, test, timeout, name)


def click(s: Session, win: XWindow, box: Box):
    g = win.geometry()
    s.x_tool("xdotool", "mousemove", str(g["x"] + box.x + box.width // 2),
             str(g["y"] + box.y + box.height // 2), "click", "1")


def hand_off_to_nowhere(case: E2ECase) -> Session:
    """A session whose stored sign-in is handed off at start, to a session page that sends the
    window on to a host that does not resolve."""
    s = case.session(keyring=True, unresolvable=["www.brenk.example"])
    s.store_secret(RECORD_ATTRS, record_json("u-7", "old-refresh-0123456789.abc", 1700000000000))
    s.route("/api/auth/refresh", json={"token": "access-1", "refreshToken": "new-refresh-9876543210~xyz"})
    s.route("/api/sso/ticket", json={"ticket": "tkt_0123456789+/=abc"})
    s.route("/api/sso/session", redirect=NOWHERE)
    return s


def panel_loads(s: Session) -> list:
    return s.requests("/app/qev", "GET")


# ---------------------------------------------------------------- the cases


class ReadingCase(E2ECase):
    def setUp(self):
        super().setUp()
        if not shutil.which("tesseract"):
            self.skipTest("tesseract is not installed (scripts/packages.txt names it)")


class OfflinePage(ReadingCase):
    def open_offline(self, s: Session, args=(), name="offline", status=13):
        prog = s.start_program(list(args))
        win = s.wait_window(prog)
        watch = Watch(s, win)
        shot = watch.offline_page(name, status=status)
        return prog, win, watch, shot

    def test_unresolvable_host_shows_the_page_in_both_languages(self):
        cases = [
            # (locale, window title, title on the page as read)
            ("en_US.UTF-8", "Code Repository", "Code Repository"),
            ("fa_IR.UTF-8", PERSIAN_TITLE, "\u0645\u062e\u0632\u0646"),
        ]
        for lang, title, heading in cases:
            with self.subTest(lang=lang):
                s = self.session(lang=lang, unresolvable=["app.brenk.example"])
                prog, win, _, shot = self.open_offline(s, name=f"offline-{lang[:2]}")
                self.assertEqual(win.title(), title)
                self.assertEqual(shot.error_status(), 13, shot.error_line())
                self.assertLess(s.image_stats(shot.path)["mean"], 0.15, "a dark page")
                texts = shot.texts()
                self.assertIn(heading, texts)
                self.assertIn("cannot be reached", texts)
                self.assertIn("\u062f\u0633\u062a\u0631\u0633\u06cc", texts)  # the Persian paragraph
                if lang.startswith("en"):
                    self.assertNotIn("\u0645\u062e\u0632\u0646", texts)
                else:
                    self.assertNotIn("Code Repository", texts)
                # Right to left: the button's English word stands at its left end.
                words = shot.button_words()
                retry = [w for w in words if w.text == "Retry"]
                self.assertTrue(retry, f"no Retry on the button: {words}")
                self.assertLess(retry[0].x, shot.button.width / 3)
                self.assertEqual(s.requests(), [], "nothing reached the service")
                self.assertTrue(prog.running())
                s.close()

    def test_the_timer_retries_until_the_service_answers(self):
        s = self.session(unresolvable=["app.brenk.example"])
        _, win, watch, first = self.open_offline(s, name="offline-13")
        shown = (watch.before, watch.seen)
        # The host resolves now, but nothing listens: the next try fails another way.
        s.stop_service()
        s.set_resolvable("app.brenk.example", True)
        second = watch.offline_page("offline-12", timeout=16, status=12)
        self.assertGreater(watch.seen - shown[0], 9.0, "retried before 10 s had passed")
        self.assertLess(watch.before - shown[1], 11.5, "no retry within 10 s")
        # The fresh page has a timer of its own, and the panel replaces it.
        shown = (watch.before, watch.seen)
        s.start_service()
        boot = s.wait_report("boot", timeout=16)
        self.assertEqual(boot["href"], START_URL)
        load = panel_loads(s)[0]
        self.assertEqual((load.host, load.query), ("app.brenk.example", "standalone=1&sv=2.1.0.3"))
        self.assertGreater(load.time - shown[0], 9.0)
        self.assertLess(load.time - shown[1], 11.5)
        s.wait_report("painted")
        watch.until("the panel page", lambda p: colour_share(p, PANEL_BLUE) > 0.5, name="panel")
        self.assertEqual(len(panel_loads(s)), 1)

    def test_the_button_retries_a_command_line_start_address_at_once(self):
        s = self.session(unresolvable=["app.brenk.example"])
        _, win, watch, shot = self.open_offline(s, args=[CLI_START])
        s.set_resolvable("app.brenk.example", True)
        click(s, win, shot.button)
        clicked = time.time()
        boot = s.wait_report("boot", timeout=8)
        load = panel_loads(s)[0]
        self.assertLess(load.time - clicked, 2.5)
        self.assertLess(load.time - watch.before, 9.5, "that may have been the timer")
        # Exactly the address given, as the window would have opened it.
        self.assertEqual(load.query, 'standalone=1&from=cli&q=a%22b\\c%3C/script%3E')
        self.assertEqual(boot["panel_url"], CLI_START)
        s.wait_report("painted")
        s.screenshot("panel", win)

    def test_the_retry_goes_to_the_start_address_not_the_hand_off_address(self):
        s = hand_off_to_nowhere(self)
        prog, win, _, shot = self.open_offline(s)
        click(s, win, shot.button)
        boot = s.wait_report("boot", timeout=8)
        self.assertEqual(boot["href"], START_URL)
        self.assertEqual(len(s.requests("/api/sso/session")), 1, "the hand-off address was retried")
        self.assertIn("start: shared session \u2192 ticket hand-off", prog.stderr())


class WhereThePageIsNotShown(ReadingCase):
    def settled(self, s: Session, prog, what: str, href: str = START_URL,
                colour: Optional[str] = PANEL_BLUE):
        """Waits for the "still-here" report of the page at href and checks that the main window
        shows that page (of that colour, unless another window covers it), never the offline
        page."""
        here = s.wait_report("still-here", timeout=10)
        self.assertEqual(here["href"], href)
        self.assertEqual(len(s.reports("boot")), 1, "the panel was loaded again")
        win = s.wait_window(prog, "Code Repository")
        shot = s.screenshot(what, win)
        self.assertIsNone(colour_box(shot, BUTTON_GREEN), "the offline page is shown")
        if colour:
            self.assertGreater(colour_share(shot, colour), 0.5, f"the page at {href} is not shown")

    def assert_web_view_error_page(self, s: Session, win: XWindow, name: str):
        shot = s.screenshot(name, win)
        self.assertIsNone(colour_box(shot, BUTTON_GREEN), "the offline page is shown")
        text = ocr_text(shot, Box(0, 0, win.size()[0], 60), psm=6, scale=2)
        self.assertIn("www.brenk.example", text, "not the web view's own error page")

    def test_a_cancelled_navigation_changes_nothing(self):
        landing = ("<!doctype html><body style='background:#f2b233'><script>setTimeout(function () {"
                   " fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'still-here',"
                   " data: {href: location.href}})}); }, 1500);</script>")
        cases = [
            # (what the panel does after starting a slow navigation, where it ends, its colour)
            ("stopped", "window.stop(); setTimeout(function () {"
                        " e2e.report('still-here', { href: location.href }); }, 1500);",
             START_URL, PANEL_BLUE),
            ("replaced", "location.href = '/e2e/landing';",
             "https://app.brenk.example/e2e/landing", "#f2b233"),
        ]
        for name, then, href, colour in cases:
            with self.subTest(name):
                s = self.session()
                s.route("/e2e/slow", delay=4, body="<!doctype html><p>slow", content_type="text/html")
                s.route("/e2e/landing", body=landing, content_type="text/html")
                s.page_script("e2e.painted().then(function () { location.href = '/e2e/slow';"
                              f" setTimeout(function () {{ {then} }}, 400); }});")
                prog = s.start_program()
                self.settled(s, prog, name, href, colour)
                self.assertEqual(len(s.requests("/e2e/slow")), 1)
                time.sleep(3)  # past the slow page's answer
                self.settled(s, prog, f"{name}-later", href, colour)
                s.close()

    def test_a_failed_frame_inside_the_page_does_nothing(self):
        s = self.session(unresolvable=["www.brenk.example"])
        s.page_script("""
            var f = document.createElement("iframe");
            f.src = %r;
            document.body.appendChild(f);
            setTimeout(function () { e2e.report("still-here", { href: location.href }); }, 2500);
            """ % NOWHERE)
        prog = s.start_program()
        self.settled(s, prog, "failed-frame")

    def test_a_panel_window_keeps_the_web_views_own_error_page(self):
        s = self.session(unresolvable=["www.brenk.example"])
        s.route("/e2e/gone", redirect=NOWHERE)
        s.page_script("""
            e2e.invoke("brenk_open_window", { url: "https://app.brenk.example/e2e/gone",
                                              title: "Gone", label: "private-gone" });
            setTimeout(function () { e2e.report("still-here", { href: location.href }); }, 3000);
            """)
        prog = s.start_program()
        self.assertEqual(s.wait_report("invoke:brenk_open_window"), {"ok": True, "value": None})
        gone = s.wait_window(prog, "Gone")
        s.wait_request("/e2e/gone")
        self.settled(s, prog, "main-window", colour=None)  # the new window stands over it
        self.assert_web_view_error_page(s, gone, "panel-window")

    def test_a_start_address_not_beginning_with_http_installs_no_handler(self):
        # Upper case: the window opens the hand-off address, and no offline page is installed.
        s = hand_off_to_nowhere(self)
        prog = s.start_program(["HTTPS://APP.BRENK.EXAMPLE/app/qev?standalone=1"])
        win = s.wait_window(prog, "Code Repository")
        s.wait_request("/api/sso/session")
        time.sleep(2)
        self.assert_web_view_error_page(s, win, "web-view-error-page")
        self.assertEqual(panel_loads(s), [])
