"""The window commands in the real program: brenk_window_ctl on the calling window and
brenk_open_window for further panel windows, read back through X and the window manager.

Every window loads the test panel page; its case script reads the window's role from the
address (?w=<role>, "main" for the main window) and then carries out the steps a case hands
it one by one through the service (GET /e2e/step/<role>/<n>), reporting each as
"step:<role>:<n>"."""

import re
import time
from urllib.parse import parse_qs, urlsplit

from harness import SERVICE_HOST, START_URL, E2ECase, Session, XWindow, wait_until

UNKNOWN_OP = "brenk_window_ctl: unknown op"
DEFAULT_TITLE = "\u0628\u0631\u0646\u06a9"
MAIN_TITLE = "Code Repository"

STEPS_JS = r"""
(function () {
  var role = new URLSearchParams(location.search).get("w") || "main";
  var n = 1;
  window.addEventListener("message", function (e) {
    if (e.data && e.data.type === "brenk.tts.pong") e2e.report("pong:" + role, { origin: e.origin });
  });
  function run(step, kind) {
    if (step.ping) {
      window.postMessage({ type: "brenk.tts.ping" }, "*");
      return e2e.report(kind, { ok: true, value: "posted" });
    }
    return e2e.invoke(step.invoke, step.args || {}, kind);
  }
  function next() {
    fetch("/e2e/step/" + role + "/" + n, { cache: "no-store" }).then(function (r) {
      return r.status === 200 ? r.json() : null;
    }).then(function (step) {
      if (!step) return setTimeout(next, 100);
      var kind = "step:" + role + ":" + n;
      n += 1;
      Promise.resolve(run(step, kind)).then(function () { setTimeout(next, 0); });
    }, function () { setTimeout(next, 200); });
  }
  next();
})();
"""


def page(role: str) -> str:
    return f"https://{SERVICE_HOST}/app/qev?w={role}"


def role_of(href: str) -> str:
    query = parse_qs(urlsplit(href).query)
    return query["w"][0] if "w" in query else "main"


class Stage:
    """A session running the program with the step script, and the steps it hands out."""

    def __init__(self, session: Session):
        self.s = session
        self.steps: dict[str, int] = {}
        session.page_script(STEPS_JS)
        self.prog = session.start_program()
        self.main = session.wait_window(self.prog, MAIN_TITLE)
        self.main.wait(XWindow.is_maximized, "maximized")

    def send(self, role: str, step: dict) -> int:
        """Hands the window of role its next step; gives the step's number."""
        n = self.steps.get(role, 0) + 1
        self.steps[role] = n
        self.s.route(f"/e2e/step/{role}/{n}", json=step)
        return n

    def step(self, role: str, step: dict, timeout: float = 15.0) -> dict:
        """Hands out a step and waits for its report."""
        n = self.send(role, step)
        return self.s.wait_report(f"step:{role}:{n}", timeout)

    def invoke(self, role: str, name: str, args: dict, timeout: float = 15.0) -> dict:
        return self.step(role, {"invoke": name, "args": args}, timeout)

    def ctl(self, role: str, **args) -> dict:
        return self.invoke(role, "brenk_window_ctl", args)

    def open(self, role: str = "main", **args) -> dict:
        return self.invoke(role, "brenk_open_window", args)

    def ping(self, role: str):
        self.step(role, {"ping": True})

    def open_window(self, role: str, title: str, **args) -> XWindow:
        """Opens a panel window with role from the main window and gives it once painted."""
        self.assertNull(self.open(url=page(role), title=title, **args))
        win = self.s.wait_window(self.prog, title)
        wait_until(lambda: self.reports("painted", role), 15, f"the {role} window painted")
        return win

    def reports(self, kind: str, role: str) -> list[dict]:
        """The reports of kind from the windows of role."""
        return [r["data"] for r in self.s.reports(kind) if role_of(r["data"]["href"]) == role]

    @staticmethod
    def assertNull(answer: dict):
        if answer != {"ok": True, "value": None}:
            raise AssertionError(f"expected a null answer, got {answer}")

    # ---- X reads

    def cardinals(self, win: XWindow | None, name: str) -> list[int]:
        args = ["-root"] if win is None else ["-id", win.hex]
        out = self.s.x_tool("xprop", *args, "-notype", name).stdout.decode()
        return [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []

    def active(self) -> int | None:
        out = self.s.x_tool("xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW").stdout.decode()
        m = re.search(r"0x[0-9a-fA-F]+", out)
        return int(m.group(0), 16) if m else None

    def is_centred(self, win: XWindow) -> bool:
        """Whether the window's frame is centred on the work area, to a pixel."""
        area = self.cardinals(None, "_NET_WORKAREA")[:4]
        left, right, top, bottom = (self.cardinals(win, "_NET_FRAME_EXTENTS") + [0, 0, 0, 0])[:4]
        g = win.geometry()
        x, y = g["x"] - left, g["y"] - top
        want_x = area[0] + (area[2] - (g["width"] + left + right)) // 2
        want_y = area[1] + (area[3] - (g["height"] + top + bottom)) // 2
        return abs(x - want_x) <= 1 and abs(y - want_y) <= 1


class WindowCtl(E2ECase):
    def stage(self, **options) -> Stage:
        return Stage(self.session(**options))

    def test_size_without_arguments_gives_1280x800_centred(self):
        st = self.stage()
        st.assertNull(st.ctl("main", op="size"))
        st.main.wait(lambda w: not w.is_maximized() and w.size() == (1280, 800) and st.is_centred(w),
                     "restored to 1280x800, centred")
        st.s.screenshot("size-default")

    def test_size_clamps_to_320x240_and_7680_in_a_panel_window(self):
        st = self.stage()
        win = st.open_window("p", "P", label="private-p")
        for args, size in (({"width": 100, "height": 100}, (320, 240)),
                           ({"width": 1000.4, "height": 700}, (1000, 700)),
                           ({"width": 99999}, (7680, 800))):
            with self.subTest(args=args):
                st.assertNull(st.ctl("p", op="size", **args))
                win.wait(lambda w: w.size() == size, f"{size[0]}x{size[1]}")
                if size[0] <= 1920:
                    win.wait(st.is_centred, "centred")
        # The main window keeps the minimum it was made with.
        st.assertNull(st.ctl("main", op="size", width=100, height=100))
        st.main.wait(lambda w: w.size() == (480, 360) and st.is_centred(w), "480x360, centred")

    def test_size_on_a_fullscreen_maximized_window_leaves_both(self):
        st = self.stage()
        self.assertTrue(st.main.is_maximized())
        st.assertNull(st.ctl("main", op="fullscreen"))
        # The window manager shows only FULLSCREEN now and keeps the maximized state under it.
        st.main.wait(XWindow.is_fullscreen, "fullscreen")
        st.assertNull(st.ctl("main", op="size", width=1000, height=700))
        st.main.wait(lambda w: w.state() == set() and w.size() == (1000, 700) and st.is_centred(w),
                     "neither fullscreen nor maximized, 1000x700, centred")

    def test_frame_maximize_and_fullscreen(self):
        st = self.stage()
        win = st.open_window("p", "P", label="private-p")
        self.assertTrue(win.decorated())
        st.assertNull(st.ctl("p", op="frameless"))
        win.wait(lambda w: not w.decorated(), "no frame")
        self.assertEqual(st.cardinals(win, "_NET_FRAME_EXTENTS"), [0, 0, 0, 0])
        st.s.screenshot("frameless")
        st.assertNull(st.ctl("p", op="framed"))
        win.wait(lambda w: w.decorated() and st.cardinals(w, "_NET_FRAME_EXTENTS")[2] > 0, "framed")
        st.assertNull(st.ctl("p", op="maximize"))
        win.wait(XWindow.is_maximized, "maximized")
        self.assertEqual(win.size()[0], 1920)
        st.assertNull(st.ctl("p", op="fullscreen"))
        win.wait(lambda w: w.is_fullscreen() and w.geometry() == {
            "x": 0, "y": 0, "width": 1920, "height": 1080, "map_state": "IsViewable"}, "fullscreen")
        st.s.screenshot("fullscreen")

    def test_front_shows_and_focuses_a_minimized_window(self):
        st = self.stage()
        win = st.open_window("p", "P", label="private-p")
        st.s.x_tool("xdotool", "windowminimize", str(win.id))
        win.wait(lambda w: not w.is_viewable() and "HIDDEN" in w.state(), "minimized")
        st.main.activate()
        wait_until(lambda: st.active() == st.main.id, 10, "the main window active")
        st.assertNull(st.ctl("p", op="front"))
        win.wait(lambda w: w.is_viewable() and "HIDDEN" not in w.state(), "shown")
        wait_until(lambda: st.active() == win.id, 10, "the window active")

    def test_close_closes_only_the_calling_window(self):
        st = self.stage()
        win = st.open_window("p", "P", label="private-p")
        st.send("p", {"invoke": "brenk_window_ctl", "args": {"op": "close"}})  # no answer to wait for
        wait_until(lambda: win.id not in [w.id for w in st.s.client_windows()], 10, "the window gone")
        time.sleep(0.5)
        self.assertTrue(st.prog.running())
        self.assertEqual([w.id for w in st.s.windows(st.prog)], [st.main.id])
        # The label is free again: the same call builds a new window.
        again = st.open_window("p", "P again", label="private-p")
        self.assertNotEqual(again.id, win.id)

    def test_unknown_and_wrong_case_ops_change_nothing(self):
        st = self.stage()
        for op in ("spin", "SIZE", "Close", " size", "size ", ""):
            with self.subTest(op=op):
                self.assertEqual(st.ctl("main", op=op, width=100, height=100),
                                 {"ok": False, "error": UNKNOWN_OP})
        time.sleep(0.5)
        self.assertTrue(st.main.is_maximized())
        self.assertTrue(st.main.decorated())

    def test_close_with_a_string_width_is_an_argument_error_and_the_window_stays(self):
        st = self.stage()
        answer = st.ctl("main", op="close", width="800")
        self.assertFalse(answer["ok"])
        self.assertIn("width", answer["error"])
        self.assertNotEqual(answer["error"], UNKNOWN_OP)
        self.assertIn("width", st.ctl("main", op="no such op", width="800")["error"],
                      "the key is read before the op is looked at")
        time.sleep(1)
        self.assertTrue(st.prog.running())
        self.assertTrue(st.main.is_viewable())
        st.assertNull(st.ctl("main", op="maximize"))  # the page still calls


class OpenWindow(E2ECase):
    def stage(self, **options) -> Stage:
        return Stage(self.session(**options))

    def test_new_window_on_the_panel_host(self):
        st = self.stage()
        st.assertNull(st.open(url="HTTPS://APP.Brenk.EXAMPLE:443/app/qev?w=a#top", label="private-a",
                              title="Game A", width=300, height=200))
        win = st.s.wait_window(st.prog, "Game A")
        win.wait(lambda w: w.size() == (480, 360), "480x360")
        boot = st.s.wait_report("boot", count=2)
        self.assertEqual(boot["href"], "https://app.brenk.example/app/qev?w=a#top",
                         "the address in its normalised form")
        self.assertEqual(boot["panel_url"], START_URL)
        self.assertIsNone(boot["boot_lang"], "only the main window has a boot language")
        self.assertIs(boot["bridge_installed"], True)
        self.assertIs(boot["desktop"], True)
        self.assertIs(boot["scope_guard"], True)
        self.assertEqual(win.min_size() or (0, 0), (0, 0), "no minimum size")
        self.assertIsNone(win.max_size())
        self.assertFalse(win.is_maximized())
        wait_until(lambda: st.active() == win.id, 10, "the new window active")
        st.s.wait_report("painted", count=2)
        st.s.screenshot("new-window")

    def test_titles_and_the_default_size(self):
        st = self.stage()
        st.assertNull(st.open(url=page("untitled")))
        untitled = st.s.wait_window(st.prog, DEFAULT_TITLE)
        self.assertEqual(untitled.size(), (1280, 800))
        st.assertNull(st.open(url=page("empty"), label="empty", title=""))
        empty = wait_until(lambda: [w for w in st.s.windows(st.prog)
                                    if w.id not in (st.main.id, untitled.id)], 15, "a third window")[0]
        self.assertEqual(empty.title() or "", "")
        self.assertEqual(empty.size(), (1280, 800))

    def test_a_new_window_is_at_most_7680x4320(self):
        # A screen the largest window fits on, so that the window manager keeps its size.
        st = self.stage(screen=(8000, 4600))
        st.assertNull(st.open(url=page("big"), label="big", title="Big", width=99999, height=99999))
        big = st.s.wait_window(st.prog, "Big")
        self.assertEqual(big.size(), (7680, 4320))

    def test_same_label_comes_forward_without_navigating(self):
        st = self.stage()
        # "private-My Game 2!" and "private-MyGame2" name the same window.
        first = st.open_window("b1", "First", label="private-My Game 2!", width=900, height=600)
        self.assertEqual(first.size(), (900, 600))
        st.main.activate()
        wait_until(lambda: st.active() == st.main.id, 10, "the main window active")
        st.assertNull(st.open(url=page("b2"), label="private-MyGame2", title="Second", width=500,
                              height=500))
        wait_until(lambda: st.active() == first.id, 10, "the first window active again")
        time.sleep(1)
        self.assertEqual(first.title(), "First")
        self.assertEqual(first.size(), (900, 600))
        self.assertEqual(len(st.s.windows(st.prog)), 2)
        self.assertEqual([r.query for r in st.s.requests("/app/qev") if "b2" in r.query], [])
        self.assertEqual(len(st.reports("boot", "b1")), 1, "not reloaded")
        # The window still answers on its own page.
        st.assertNull(st.ctl("b1", op="maximize"))

    def test_label_main_finds_the_main_window(self):
        st = self.stage()
        st.open_window("p", "P", label="private-p")
        st.s.x_tool("xdotool", "windowminimize", str(st.main.id))
        st.main.wait(lambda w: not w.is_viewable(), "minimized")
        st.assertNull(st.open("p", url=page("zzz"), label="main", title="Not this", width=500))
        st.main.wait(lambda w: w.is_viewable() and w.is_maximized(), "shown, still maximized")
        wait_until(lambda: st.active() == st.main.id, 10, "the main window active")
        time.sleep(1)
        self.assertEqual(st.main.title(), MAIN_TITLE)
        self.assertEqual(len(st.s.windows(st.prog)), 2)
        self.assertEqual([r for r in st.s.requests("/app/qev") if "zzz" in r.query], [])
        self.assertEqual(len(st.reports("boot", "main")), 1, "not reloaded")

    def test_addresses_off_the_panel_host_are_refused(self):
        st = self.stage()
        refused = "brenk_open_window: foreign host refused"
        for url, error in ((f"http://{SERVICE_HOST}/app/qev?w=x", refused),
                           ("https://www.brenk.example/app/qev?w=x", refused),
                           (f"https://x.{SERVICE_HOST}/app/qev?w=x", refused),
                           ("/app/x", "brenk_open_window: bad address"),
                           ("app/qev?w=x", "brenk_open_window: bad address")):
            with self.subTest(url=url):
                self.assertEqual(st.open(url=url, label="private-x"), {"ok": False, "error": error})
        time.sleep(1)
        self.assertEqual(len(st.s.windows(st.prog)), 1)
        self.assertEqual([r for r in st.s.requests() if "w=x" in r.query], [])

    def test_only_windows_the_access_list_names_may_call_commands(self):
        s = self.session()
        s.fake("spd-say")  # speech would be available to a page allowed to ask
        st = Stage(s)
        game = st.open_window("g", DEFAULT_TITLE)  # the default label, brenk-game
        named = st.open_window("n", "Named", label="My Game 2!")
        private = st.open_window("x", "Private", label="private-x")
        for role in ("g", "n"):
            with self.subTest(role=role):
                for name, args in (("tts_available", {}), ("brenk_window_ctl", {"op": "maximize"}),
                                   ("brenk_open_window", {"url": page("y")})):
                    answer = st.invoke(role, name, args)
                    self.assertFalse(answer["ok"], name)
                    self.assertIn("not allowed", answer["error"])
                st.ping(role)
        self.assertEqual(st.invoke("x", "tts_available", {}), {"ok": True, "value": True})
        st.ping("x")
        s.wait_report("pong:x")
        st.assertNull(st.ctl("x", op="maximize"))
        private.wait(XWindow.is_maximized, "maximized")
        time.sleep(2)
        self.assertEqual(s.reports("pong:g") + s.reports("pong:n"), [], "no speech in those windows")
        self.assertFalse(game.is_maximized() or named.is_maximized())
        self.assertEqual([r for r in s.requests() if "w=y" in r.query], [])
