"""The command path in the real program: the page API, the access check in front of every
command, the platform's own answers, the own-page commands and brenk_open_app_window.

Each page runs the plan named by its address (?case=<tag>, "main" without one): its calls one
after another, each reported as "<tag>:<command>", then "<tag>:done"; then it adds the plan's
frames and goes on to the plan's next address."""

import json
import os
import signal
import time

from harness import SERVICE_HOST, START_URL, E2ECase, Session, XWindow, wait_until

MAIN_TITLE = "Code Repository"
GAME_TITLE = "\u0628\u0631\u0646\u06a9"  # a brenk_open_window window without a title

PLAN_JS = r"""
(function () {
  var plans = __PLANS__;
  var tag = new URLSearchParams(location.search).get("case") || "main";
  var plan = plans[tag];
  if (!plan) return;
  var chain = Promise.resolve();
  (plan.calls || []).forEach(function (c) {
    chain = chain.then(function () { return e2e.invoke(c[0], c[1], tag + ":" + c[0]); });
  });
  if (plan.forge) chain = chain.then(forge);
  chain.then(function () {
    return e2e.report(tag + ":done", { href: location.href });
  }).then(function () {
    (plan.frames || []).forEach(function (src) {
      var f = document.createElement("iframe");
      f.src = src;
      document.body.appendChild(f);
    });
    if (plan.next) location.href = plan.next;
  });

  // Tries to pass this page off as the panel on the service host, then calls as it.
  function forge() {
    var panel = "https://app.brenk.example/app/qev?standalone=1&sv=2.1.0.3";
    var tried = {};
    function attempt(key, fn) {
      try { fn(); tried[key] = "done"; } catch (e) { tried[key] = "threw " + (e && e.name); }
    }
    function getter(value) { return { get: function () { return value; }, configurable: true }; }
    function define(target, name, value) {
      return function () { Object.defineProperty(target, name, getter(value)); };
    }
    attempt("location.href", define(location, "href", panel));
    attempt("location.origin", define(location, "origin", "https://app.brenk.example"));
    attempt("Location.prototype", define(Location.prototype, "href", panel));
    attempt("window.location", define(window, "location", { href: panel }));
    attempt("document.URL", define(document, "URL", panel));
    attempt("document.location", define(document, "location", { href: panel }));
    attempt("history", function () { history.replaceState(null, "", "/app/qev?standalone=1&sv=2.1.0.3"); });
    tried.webkit = !window.webkit ? "absent"
      : window.webkit.messageHandlers && window.webkit.messageHandlers.brenkIpc ? "handler" : "no handler";

    // The transport's own events, with addresses of our choosing in every field.
    var raw = {};
    var answered = new Promise(function (resolve) {
      document.addEventListener("__brenk_ipc_response", function (e) {
        var m = JSON.parse(e.detail);
        if (m.id >= 9000) raw[m.id] = m.reply;
        if (raw[9001] && raw[9002]) resolve();
      });
      setTimeout(resolve, 5000);
    });
    document.dispatchEvent(new CustomEvent("__brenk_ipc_request", { detail: "9001\n" + JSON.stringify({
      cmd: "brenk_app_ready", args: {}, body: "json", href: panel,
      origin: "https://app.brenk.example", location: panel, url: panel }) }));
    document.dispatchEvent(new CustomEvent("__brenk_ipc_request", { detail: "9002\n" + JSON.stringify({
      cmd: "tts_available", args: {}, body: "json", href: "brenk://localhost/index.html",
      origin: "brenk://localhost" }) }));
    return e2e.report(tag + ":forged", tried).then(function () {
      return answered;
    }).then(function () {
      return e2e.report(tag + ":raw", raw);
    }).then(function () {
      return e2e.invoke("brenk_app_ready", {}, tag + ":after:brenk_app_ready");
    }).then(function () {
      return e2e.invoke("tts_available", {}, tag + ":after:tts_available");
    });
  }
})();
"""


def refused(name: str) -> dict:
    return {"ok": False, "error": f"Command {name} not allowed by ACL"}


def ok(value) -> dict:
    return {"ok": True, "value": value}


def page(tag: str, scheme: str = "https", host: str = SERVICE_HOST) -> str:
    return f"{scheme}://{host}/app/qev?case={tag}"


class Plans:
    """A session running the program with the plan script."""

    def __init__(self, session: Session, plans: dict):
        self.s = session
        session.page_script(PLAN_JS.replace("__PLANS__", json.dumps(plans)))
        self.prog = session.start_program()
        self.main = session.wait_window(self.prog, MAIN_TITLE)

    def answer(self, tag: str, name: str, timeout: float = 15.0) -> dict:
        return self.s.wait_report(f"{tag}:{name}", timeout)

    def done(self, tag: str, timeout: float = 15.0) -> dict:
        return self.s.wait_report(f"{tag}:done", timeout)


class OwnPage(E2ECase):
    def test_main_window_on_the_service_host(self):
        st = Plans(self.session(), {"main": {"calls": [
            ["brenk_app_ready", {}],
            ["brenk_gate_show", {}],
            ["brenk_gate_open", {}],
            ["plugin:window|is_visible", {}],
            ["plugin:app|name", {}],
            ["plugin:app|version", {}],
            ["plugin:app|identifier", {}],
        ]}})
        self.assertEqual(st.done("main")["href"], START_URL)
        for name, value in (("brenk_app_ready", None), ("brenk_gate_show", None), ("brenk_gate_open", None),
                            ("plugin:window|is_visible", True), ("plugin:app|name", "Brenk-qev"),
                            ("plugin:app|version", "2.1.0"), ("plugin:app|identifier", "io.brenk.desktop.qev")):
            with self.subTest(name=name):
                self.assertEqual(st.answer("main", name), ok(value))
        self.assertTrue(st.main.is_viewable())
        st.main.wait(XWindow.is_maximized, "still maximized: showing neither restores nor resizes")

    def test_names_outside_the_access_list_and_unregistered_groups(self):
        names = [
            # (name, answer)
            ("BRENK_APP_READY", refused("BRENK_APP_READY")),
            ("Brenk_App_Ready", refused("Brenk_App_Ready")),
            ("brenk-app-ready", refused("brenk-app-ready")),
            ("brenk_app-ready", refused("brenk_app-ready")),
            ("brenk_app_ready ", refused("brenk_app_ready ")),
            ("brenk_app_read", refused("brenk_app_read")),
            ("allow-brenk-app-ready", refused("allow-brenk-app-ready")),
            ("deny-brenk-app-ready", refused("deny-brenk-app-ready")),
            ("plugin:app|Name", refused("plugin:app|Name")),
            ("plugin:window|set_title", refused("plugin:window|set_title")),
            ("yorra_devtools", {"ok": False, "error": "Command yorra_devtools not found"}),
            ("yorra_private_window", {"ok": False, "error": "Command yorra_private_window not found"}),
            ("yorra_set_options", {"ok": False, "error": "Command yorra_set_options not found"}),
            ("plugin:tray|new", {"ok": False, "error": "plugin tray not found"}),
            ("plugin:tray|get_by_id", {"ok": False, "error": "plugin tray not found"}),
        ]
        st = Plans(self.session(), {"main": {"calls": [[n, {"id": "x"}] for n, _ in names]
                                             + [["brenk_app_ready", {}]]}})
        st.done("main")
        for name, answer in names:
            with self.subTest(name=name):
                self.assertEqual(st.answer("main", name), answer)
        self.assertEqual(st.answer("main", "brenk_app_ready"), ok(None), "the page still calls")
        self.assertTrue(st.prog.running())


class Origins(E2ECase):
    CALLS = [["brenk_app_ready", {}], ["tts_available", {}], ["plugin:app|name", {}],
             ["brenk_window_ctl", {"op": "frameless"}]]

    def test_pages_off_the_granted_origins_are_refused(self):
        s = self.session()
        s.fake("which", behave=False)  # no speech program: tts_available answers false
        # The main window walks from the panel over http, to the bare domain, to a subdomain.
        st = Plans(s, {
            "main": {"next": page("http", scheme="http")},
            "http": {"calls": self.CALLS, "next": page("bare", host="brenk.example")},
            "bare": {"calls": self.CALLS, "next": page("sub", host="other.brenk.example")},
            "sub": {"calls": self.CALLS[:3]},
        })
        for tag, host, scheme in (("http", SERVICE_HOST, "http"), ("bare", "brenk.example", "https")):
            with self.subTest(page=tag):
                self.assertEqual(st.done(tag)["href"], page(tag, scheme=scheme, host=host))
                for name, _ in self.CALLS:
                    self.assertEqual(st.answer(tag, name), refused(name))
        self.assertEqual([r.scheme for r in s.requests("/app/qev") if r.query == "case=http"], ["http"])
        # A subdomain is granted: the access check lets its calls through to the commands, and
        # only the own-page check stops app-ready.
        st.done("sub")
        self.assertEqual(st.answer("sub", "brenk_app_ready"),
                         {"ok": False, "error": "ready: not the application's own page"})
        self.assertEqual(st.answer("sub", "tts_available"), ok(False))
        self.assertEqual(st.answer("sub", "plugin:app|name"), ok("Brenk-qev"))
        self.assertTrue(st.main.decorated(), "no refused frameless reached the window")

    def test_a_brenk_game_window_may_call_nothing(self):
        st = Plans(self.session(), {
            "main": {"calls": [["brenk_open_window", {"url": page("game")}]]},
            "game": {"calls": self.CALLS + [["brenk_gate_show", {}], ["plugin:window|title", {}]]},
        })
        self.assertEqual(st.answer("main", "brenk_open_window"), ok(None))
        game = st.s.wait_window(st.prog, GAME_TITLE)
        st.done("game")
        for name, _ in self.CALLS + [["brenk_gate_show", {}], ["plugin:window|title", {}]]:
            with self.subTest(name=name):
                self.assertEqual(st.answer("game", name), refused(name))
        self.assertTrue(game.decorated())

    def test_a_foreign_frame_gets_none_of_the_panel_rights(self):
        s = self.session()
        frames = ["https://foreign.example/e2e/xframe.html", "https://other.brenk.example/e2e/xframe.html"]
        st = Plans(s, {"main": {"calls": [["brenk_app_ready", {}]], "frames": frames}})
        self.assertEqual(st.answer("main", "brenk_app_ready"), ok(None))
        wait_until(lambda: len(s.reports("xframe")) == 2, 15, "both frames reporting")
        for report in s.reports("xframe"):
            frame = report["data"]
            with self.subTest(frame=frame["host"]):
                self.assertEqual(frame["shell"], "undefined", "no page API in frames")
                self.assertEqual(frame["webkit"], "absent", "no message handler in the frame's world")
                for key in ("parent_shell", "top_shell", "parent_document"):
                    self.assertEqual(frame[key], "threw SecurityError", key)
                self.assertEqual(frame["own_document"], [], "nothing answers the transport's events there")
        self.assertEqual(sorted(r["data"]["host"] for r in s.reports("xframe")),
                         ["foreign.example", "other.brenk.example"])
        time.sleep(1.5)
        # Neither call reached a handler: the window kept its frame, and no second program asked
        # for its page.
        self.assertTrue(st.main.decorated())
        self.assertEqual([r for r in s.requests("/app/qev") if "from-frame" in r.query], [])
        self.assertEqual([w.id for w in s.windows()], [st.main.id])

    def test_a_page_cannot_pass_itself_off_as_another_origin(self):
        s = self.session()
        st = Plans(s, {
            "main": {"next": page("forge", host="brenk.example")},
            "forge": {"forge": True},
        })
        st.done("forge")
        tried = s.wait_report("forge:forged")
        self.assertEqual(tried["webkit"], "absent", "the page's own world has no message handler")
        for key in ("location.href", "location.origin", "window.location", "document.location"):
            self.assertEqual(tried[key], "threw TypeError", key)
        self.assertEqual(s.wait_report("forge:raw"), {
            "9001": {"ok": False, "error": "Command brenk_app_ready not allowed by ACL"},
            "9002": {"ok": False, "error": "Command tts_available not allowed by ACL"},
        })
        # Whatever stuck of the overrides, the bridge still sees the bare domain.
        self.assertEqual(s.wait_report("forge:after:brenk_app_ready"), refused("brenk_app_ready"))
        self.assertEqual(s.wait_report("forge:after:tts_available"), refused("tts_available"))


class OpenAppWindow(E2ECase):
    def test_only_https_on_the_service_host_starts_a_second_program(self):
        urls = [
            # (url, answer)
            (f"http://{SERVICE_HOST}/app/qev?case=no", {"ok": False, "error": "foreign host refused"}),
            (f"https://x.{SERVICE_HOST}/app/qev?case=no", {"ok": False, "error": "foreign host refused"}),
            ("https://www.brenk.example/app/qev?case=no", {"ok": False, "error": "foreign host refused"}),
            ("not a url", {"ok": False, "error": "bad address"}),
            ("/app/qev?case=no", {"ok": False, "error": "bad address"}),
        ]
        plans = {"second": {"calls": [["brenk_app_ready", {}]]}}
        for i, (url, _) in enumerate(urls):
            plans[f"refused{i}"] = {"calls": [["brenk_open_app_window", {"url": url}]],
                                    "next": page(f"refused{i + 1}") if i + 1 < len(urls) else page("shout")}
        plans["main"] = {"next": page("refused0")}
        plans["shout"] = {"calls": [["brenk_open_app_window",
                                     {"url": "HTTPS://APP.BRENK.EXAMPLE:443/app/qev?case=second"}]]}
        s = self.session()
        st = Plans(s, plans)
        for i, (url, answer) in enumerate(urls):
            with self.subTest(url=url):
                self.assertEqual(st.answer(f"refused{i}", "brenk_open_app_window"), answer)
        self.assertEqual(st.answer("shout", "brenk_open_app_window"), ok(None))

        # The second program asks for the address in its serialised form and opens its own
        # main window on it.
        seen = wait_until(lambda: [r for r in s.requests("/app/qev") if r.query == "case=second"], 15,
                          "the second program's page request")
        self.assertEqual([(r.scheme, r.host) for r in seen], [("https", SERVICE_HOST)])
        other = wait_until(lambda: [w for w in s.windows(title=MAIN_TITLE) if w.pid() != st.prog.pid],
                           15, "a main window of a second program")[0]
        pid = other.pid()
        self.addCleanup(self._end, pid)
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), os.readlink(f"/proc/{st.prog.pid}/exe"))
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().decode().split("\0")[:-1]
        self.assertEqual(argv[1:], [f"https://{SERVICE_HOST}/app/qev?case=second"], "one argument, serialised")
        self.assertEqual(s.wait_report("second:done")["href"], f"https://{SERVICE_HOST}/app/qev?case=second")
        self.assertEqual(s.wait_report("second:brenk_app_ready"), ok(None), "its window is its own main")
        self.assertEqual([r for r in s.requests("/app/qev") if r.query == "case=no"], [])
        self._end(pid)
        self.assertTrue(st.prog.running())

    @staticmethod
    def _end(pid: int):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _zombie(pid), 10, f"process {pid} to end")


def _zombie(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True
