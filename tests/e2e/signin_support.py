"""Helpers for the shared sign-in cases: the stored record, a page driver that runs one step
of script at a time in a chosen page, and a record of who reads the signed-out marker."""

from __future__ import annotations

import ctypes
import json
import os
import select
import struct
import threading
import time
from pathlib import Path
from typing import Optional

from harness import PAGES, Session, wait_until

RECORD_ATTRS = {"service": "io.brenk.desktop.signin", "username": "shared"}
SIGNIN = "[brenk-signin] "
WATCH_LINE = SIGNIN + "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
FORGET_HERE_LINE = SIGNIN + "forget: this app clears its cookies now"
PANEL_COOKIE = "panel_sid=s-1"

# The panel page's own address, as a route, with a delay before the answer: while the next
# document is on its way the old one can still report what it was answered.
PANEL_ROUTE = {"file": str(PAGES / "app" / "qev.html"), "content_type": "text/html; charset=utf-8",
               "headers": {"Cache-Control": "no-store"}}


def record_json(user_id: str, refresh_token: str, updated_at: int) -> str:
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token,
                       "updated_at": updated_at}, separators=(",", ":"))


def stored_record(s: Session) -> Optional[dict]:
    text = s.lookup_secret(RECORD_ATTRS)
    return json.loads(text) if text else None


def signin_lines(program) -> list[str]:
    return [line for line in program.stderr_lines() if line.startswith(SIGNIN)]


def make_signin_dir(s: Session) -> Path:
    s.signin_dir.mkdir(mode=0o700, exist_ok=True)
    return s.signin_dir


def write_marker(s: Session, value: int):
    """Advances the signed-out marker as another desktop program's sign-out would."""
    make_signin_dir(s)
    (s.signin_dir / "signed-out-at").write_text(f"{value}\n")


def read_marker(s: Session) -> int:
    try:
        return int((s.signin_dir / "signed-out-at").read_text().strip())
    except (FileNotFoundError, ValueError):
        return 0


# The page side: the panel page loads this as its case script. It reports what the page holds
# at each load ("case-boot"), gives the page a cookie and a stored value, then polls
# /e2e/step and runs each new step meant for it (by "where": host, plus "/private" for a
# window opened with w=private), reporting "step:<id>".
DRIVER_JS = r"""
(function () {
  var where = location.host + (location.search.indexOf("w=private") >= 0 ? "/private" : "");
  window.e2eCall = function (name, args) {
    return Promise.resolve(window.__SHELL__.invoke(name, args || {})).then(
      function (v) { return { ok: true, value: v === undefined ? null : v }; },
      function (e) { return { ok: false, error: String(e && e.message !== undefined ? e.message : e) }; });
  };
  var boot = { where: where, href: location.href, cookie: document.cookie,
               stored: localStorage.getItem("panel-note"), name: window.name };
  fetch("/e2e/login", { method: "POST" }).then(function () {
    localStorage.setItem("panel-note", "kept");
    return e2e.report("case-boot", boot);
  }).then(function () {
    var seen = null;
    function poll() {
      fetch("/e2e/step", { cache: "no-store" }).then(function (r) { return r.json(); }).then(function (step) {
        if (seen === null) {
          seen = step.id;  // steps from before this load are not this page's
          return e2e.report("driver-ready", { where: where });
        }
        if (step.id === seen) return;
        seen = step.id;
        if (step.where && step.where !== where) return;
        var run;
        try {
          run = (0, eval)("(async function () {\n" + step.js + "\n})")();
        } catch (e) {
          run = Promise.reject(e);
        }
        return Promise.resolve(run).then(
          function (v) { return e2e.report("step:" + step.id, { ok: true, where: where, value: v === undefined ? null : v }); },
          function (e) { return e2e.report("step:" + step.id, { ok: false, where: where, error: String(e) }); });
      }).catch(function () {}).then(function () { setTimeout(poll, 150); });
    }
    poll();
  });
})();
"""


class PageDriver:
    """Runs steps of script in the program's pages (see DRIVER_JS)."""

    MAIN = "app.brenk.example"

    def __init__(self, s: Session):
        self.s = s
        self.n = 0
        s.route("/e2e/step", json={"id": 0}, headers={"Cache-Control": "no-store"})
        s.route("/e2e/login", status=204,
                headers={"Set-Cookie": f"{PANEL_COOKIE}; Path=/; Secure; Max-Age=86400"})
        s.page_script(DRIVER_JS)

    def ready(self, where: str = MAIN, count: int = 1, timeout: float = 15.0):
        """Waits until the count-th page load at `where` polls for steps."""
        wait_until(lambda: len([r for r in self.s.reports("driver-ready")
                                if r["data"]["where"] == where]) >= count,
                   timeout, f"page #{count} at {where} ready for steps")

    def boots(self, where: Optional[str] = None) -> list[dict]:
        return [r["data"] for r in self.s.reports("case-boot")
                if where is None or r["data"]["where"] == where]

    def post(self, js: str, where: str = MAIN) -> int:
        self.n += 1
        self.s.route("/e2e/step", json={"id": self.n, "where": where, "js": js},
                     headers={"Cache-Control": "no-store"})
        return self.n

    def result(self, n: int, timeout: float = 15.0):
        return self.s.wait_report(f"step:{n}", timeout=timeout)

    def run(self, js: str, where: str = MAIN, timeout: float = 15.0):
        """Runs js as the body of an async function in the page at `where`; gives its value."""
        answer = self.result(self.post(js, where), timeout)
        if not answer["ok"]:
            raise AssertionError(f"step failed in {where}: {answer['error']}")
        return answer["value"]

    def call_and_leave(self, name: str, args: Optional[dict] = None, where: str = MAIN):
        """A command whose page is replaced before it could report: the answer is kept in
        window.name, which the next document of the window reports with its "case-boot"."""
        return self.post(f"window.name = JSON.stringify(await e2eCall({json.dumps(name)}, "
                         f"{json.dumps(args or {})}));", where)

    def call(self, name: str, args: Optional[dict] = None, where: str = MAIN, timeout: float = 15.0):
        """One command from the page: {"ok": true, "value": ...} or {"ok": false, "error": ...}."""
        return self.run(f"return await e2eCall({json.dumps(name)}, {json.dumps(args or {})});",
                        where, timeout)


# inotify: who reads the signed-out marker, and when.
_IN_CLOSE_NOWRITE = 0x10
_IN_CREATE = 0x100
_libc = ctypes.CDLL(None, use_errno=True)


class DirEvents:
    """Records, with the time it saw them, the closes of files opened for reading only and the
    creations of files in one directory (which must exist)."""

    def __init__(self, directory: Path):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, bytes(directory), _IN_CLOSE_NOWRITE | _IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {directory}")
        self._events: list[tuple[float, int, str]] = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._stop:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            now = time.monotonic()
            i = 0
            while i + 16 <= len(data):
                _wd, mask, _cookie, length = struct.unpack_from("iIII", data, i)
                name = data[i + 16:i + 16 + length].split(b"\0", 1)[0].decode()
                with self._lock:
                    self._events.append((now, mask, name))
                i += 16 + length

    def close(self):
        self._stop = True
        self._thread.join(timeout=2)
        os.close(self.fd)

    def marker_reads(self, since: float = 0.0) -> list[float]:
        with self._lock:
            return [t for t, mask, name in self._events
                    if name == "signed-out-at" and mask & _IN_CLOSE_NOWRITE and t >= since]

    def created(self) -> list[str]:
        with self._lock:
            return [name for _, mask, name in self._events if mask & _IN_CREATE]

    def next_marker_read(self, after: float, timeout: float = 5.0) -> float:
        """Waits for a read of the marker later than `after` and gives its time."""
        return wait_until(lambda: next(iter(self.marker_reads(after + 1e-6)), None), timeout,
                          "a read of the signed-out marker")
