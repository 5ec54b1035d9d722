"""The main window's offline page: what a person sees when the service cannot be reached, how
it retries the start address, and where it is not shown.

The page is a document loaded from memory with no origin, so it cannot report to the service;
it is read from screenshots instead: its green retry button is found by colour, and its texts
are read with OCR (tesseract, English and Persian)."""

from __future__ import annotations

import re
import shutil
import subprocess
import time
from pathlib import Path
from typing import NamedTuple, Optional

from harness import START_URL, E2ECase, Session, XWindow, wait_until
from signin_support import RECORD_ATTRS, record_json

PERSIAN_TITLE = "\u0645\u062e\u0632\u0646\u0650 \u06a9\u062f"
BUTTON_GREEN = "#2f8f5b"
PANEL_BLUE = "#1d4f91"  # the test panel page's background
# A start address given on the command line, with characters a script literal must keep.
CLI_START = 'https://app.brenk.example/app/qev?standalone=1&from=cli&q=a"b\\c</script>'
# Parked by the service for the cases that need a navigation to fail after the page loaded.
NOWHERE = "https://www.brenk.example/nowhere"


# ---------------------------------------------------------------- reading the screen


class Box(NamedTuple):
    x: int
    y: int
    width: int
    height: int


class Word(NamedTuple):
    x: float  # within the box read, in screen pixels
    text: str


def _convert(image: Path, *ops: str) -> bytes:
    # +repage: a window's screenshot keeps its offset on the screen as a virtual canvas.
    return subprocess.run(["convert", str(image), "+repage", *ops], check=True,
                          capture_output=True, timeout=30).stdout


def colour_box(image: Path, colour: str) -> Optional[Box]:
    """The bounding box of the pixels of one colour, or None when there are none (or too few
    to be a widget)."""
    out = _convert(image, "-fuzz", "4%", "-fill", "black", "+opaque", colour,
                   "-fill", "white", "-opaque", colour, "-format", "%@", "info:").decode()
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    if not m:
        return None
    box = Box(*map(int, m.groups()))
    return box if box.width >= 40 and box.height >= 16 else None


def ocr(image: Path, box: Box, lang: str = "eng", psm: int = 7, scale: int = 4) -> list[Word]:
    """The words tesseract reads in one box of a light-on-dark screenshot."""
    png = _convert(image, "-crop", f"{box.width}x{box.height}+{box.x}+{box.y}", "+repage",
                   "-colorspace", "Gray", "-negate", "-resize", f"{scale * 100}%", "png:-")
    tsv = subprocess.run(["tesseract", "stdin", "stdout", "-l", lang, "--psm", str(psm), "tsv"],
                         input=png, capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
    words = []
    for line in tsv.splitlines()[1:]:
        f = line.split("\t")
        if len(f) == 12 and f[11].strip():
            words.append(Word(int(f[6]) / scale, f[11].strip()))
    return words


def ocr_text(image: Path, box: Box, **options) -> str:
    return " ".join(w.text for w in ocr(image, box, **options))


class OfflineShot(NamedTuple):
    """One screenshot of the offline page, with what was read from it."""
    path: Path
    button: Box
    button_words: list
    error_line: str
    texts: str  # everything above the button, read in Persian and English

    def error_status(self) -> Optional[int]:
        m = re.search(r"error\s*(-?\d+)", self.error_line)
        return int(m.group(1)) if m else None


def read_offline_page(path: Path) -> Optional[OfflineShot]:
    button = colour_box(path, BUTTON_GREEN)
    if button is None:
        return None
    below = Box(button.x - 40, button.y + button.height, button.width + 80, 44)
    centre = button.x + button.width // 2
    above = Box(max(0, centre - 360), max(0, button.y - 320), 720, 320)
    return OfflineShot(path, button, ocr(path, button), ocr_text(path, below),
                       ocr_text(path, above, lang="fas+eng", psm=6, scale=3))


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
            if not is_offline_page(path):
                return None
            shot = read_offline_page(path)
            return shot if status is None or shot.error_status() == status else None

        what = "the offline page" + ("" if status is None else f" with error {status}")
        return self.until(what, test, timeout, name)


def click(s: Session, win: XWindow, box: Box):
    g = win.geometry()
    s.x_tool("xdotool", "mousemove", str(g["x"] + box.x + box.width // 2),
             str(g["y"] + box.y + box.height // 2), "click", "1")


def panel_loads(s: Session) -> list:
    return s.requests("/app/qev", "GET")


# ---------------------------------------------------------------- the cases


class OfflinePage(E2ECase):
    def setUp(self):
        super().setUp()
        if not shutil.which("tesseract"):
            self.skipTest("tesseract is not installed (scripts/packages.txt names it)")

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
                self.assertEqual(shot.error_status(), 13, shot.error_line)
                self.assertLess(s.image_stats(shot.path)["mean"], 0.15, "a dark page")
                self.assertIn(heading, shot.texts)
                self.assertIn("cannot be reached", shot.texts)
                self.assertIn("\u062f\u0633\u062a\u0631\u0633\u06cc", shot.texts)  # the Persian paragraph
                if lang.startswith("en"):
                    self.assertNotIn("\u0645\u062e\u0632\u0646", shot.texts)
                else:
                    self.assertNotIn("Code Repository", shot.texts)
                # Right to left: the button's English word stands at its left end.
                retry = [w for w in shot.button_words if w.text == "Retry"]
                self.assertTrue(retry, f"no Retry on the button: {shot.button_words}")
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
        watch.until("the panel page", lambda p: not is_offline_page(p) and
                    s.image_stats(p)["mean"] > 0.2, name="panel")
        self.assertEqual(len(panel_loads(s)), 1)
