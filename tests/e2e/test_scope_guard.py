"""The launcher scope guard in the main window: the platform's launcher page, reached by a
redirect of the service or by the page itself, sends the window back to its panel, at most three
times within 15 s; pages that are not the launcher's keep the window."""

import json
import time
from urllib.parse import urljoin

from harness import START_URL, E2ECase, Session, wait_until
from screen_support import colour_share

ORIGIN = "https://app.brenk.example"
LAUNCHER_YELLOW = "#f2b233"

# Any page that is not the panel. If it is still there after a second, the guard has left it
# alone: it says so and moves on, to its `then` query value or back to the panel (or, for a
# page that stays, nowhere).
LANDING_HTML = """<!doctype html>
<meta charset="utf-8"><title>Launcher</title>
<body style="margin:0;background:%s;font:32px sans-serif">not the panel
<script>
setTimeout(function () {
  var then = new URLSearchParams(location.search).get("then") || %s;
  fetch("/report", { method: "POST", body: JSON.stringify({ kind: "stayed", data: {
    href: location.href, record: sessionStorage.getItem("brenk.scope.bounce") } }) })
    .then(function () { if (then) location.href = then; });
}, 1000);
</script>
"""


def landing(then: str = START_URL) -> dict:
    return {"body": LANDING_HTML % (LAUNCHER_YELLOW, json.dumps(then)), "content_type": "text/html; charset=utf-8",
            "headers": {"Cache-Control": "no-store"}}


def tour_script(stops: list, clear_record: bool) -> str:
    """The panel's case script: on its k-th load it reports "panel" and goes to stops[k]."""
    return """
(function () {
  var stops = %s;
  var k = Number(sessionStorage.getItem("e2e.stop") || "0");
  sessionStorage.setItem("e2e.stop", String(k + 1));
  if (%s) sessionStorage.removeItem("brenk.scope.bounce");
  var loaded = new Promise(function (resolve) {
    if (document.readyState === "complete") resolve();
    else window.addEventListener("load", resolve);
  });
  // Reported before leaving, and left only once loaded, so that the trip is a new history entry.
  e2e.report("panel", { k: k, href: location.href, history: history.length,
                        record: sessionStorage.getItem("brenk.scope.bounce") })
    .then(function () { return loaded; })
    .then(function () { return e2e.painted(); })
    .then(function () { if (k < stops.length) location.href = stops[k]; });
})();
""" % (json.dumps(stops), "true" if clear_record else "false")


def events(s: Session) -> list:
    """The panel loads and the pages that stayed, in the order the service heard of them."""
    out = []
    for r in s.reports():
        if r["kind"] == "panel":
            out.append(("panel", r["data"]["k"]))
        elif r["kind"] == "stayed":
            out.append(("stayed", r["data"]["href"]))
    return out


class ScopeGuard(E2ECase):
    def test_a_redirect_to_the_launcher_comes_back_three_times_not_a_fourth(self):
        s = self.session()
        s.route("/", landing(then=""))
        # Another application of the platform that does not know its prefix.
        s.route("/app/other", redirect=ORIGIN + "/")
        s.page_script(tour_script(["/app/other"] * 4, clear_record=False))
        s.start_program()

        stayed = s.wait_report("stayed", timeout=25)
        self.assertEqual(stayed["href"], ORIGIN + "/")
        record = json.loads(stayed["record"])
        self.assertEqual(list(record), ["n", "t"])
        self.assertEqual(record["n"], 3)
        self.assertLess(abs(record["t"] - time.time() * 1000), 15000)
        panels = [r["data"] for r in s.reports("panel")]
        self.assertEqual([p["k"] for p in panels], [0, 1, 2, 3])
        for p in panels:
            self.assertEqual(p["href"], START_URL)
        # Each trip to the launcher adds one entry to the history; the way back replaces it.
        self.assertEqual([p["history"] - panels[0]["history"] for p in panels], [0, 1, 2, 3])
        self.assertEqual([json.loads(p["record"])["n"] if p["record"] else 0 for p in panels],
                         [0, 1, 2, 3])
        self.assertEqual(len(s.requests("/", "GET")), 4)
        time.sleep(2)
        shot = s.screenshot("left-on-the-launcher")
        self.assertEqual(len(s.reports("panel")), 4)
        self.assertGreater(colour_share(shot, LAUNCHER_YELLOW), 0.5, "not on the launcher page")

    def test_what_is_sent_back_and_what_is_left_alone(self):
        stops = [
            # (where the panel sends the window, whether the guard sends it back)
            ("/home", True),
            ("/index.html", True),
            ("/?next=%2Fapp%2Fqev", False),
            ("/app/qev/settings", False),
            ("/app/qevx", False),
            ("/docs", False),
            # A sign-in page of the launcher is left alone; the page it goes on to is not.
            ("/?login=1&then=/docs", False),
            ("https://www.brenk.example/", False),
        ]
        s = self.session()
        for path in ("/", "/home", "/index.html", "/docs", "/app/qev/settings", "/app/qevx"):
            s.route(path, landing())
        s.page_script(tour_script([stop for stop, _ in stops], clear_record=True))
        s.start_program()
        wait_until(lambda: ("panel", len(stops)) in events(s), 30, "the end of the tour")

        expected = [("panel", 0)]
        for k, (stop, sent_back) in enumerate(stops):
            if not sent_back:
                expected.append(("stayed", urljoin(ORIGIN, stop)))
            expected.append(("panel", k + 1))
        self.assertEqual(events(s), expected)
        self.assertEqual(len(s.requests("/docs", "GET")), 2, "the sign-in page did not go on")
        self.assertEqual(len(s.requests("/", "GET", host="www.brenk.example")), 1)
        for p in s.reports("panel"):
            self.assertEqual(p["data"]["href"], START_URL)
