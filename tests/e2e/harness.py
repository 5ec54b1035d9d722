"""End-to-end harness: the real brenk_qev under Xvfb and openbox, in a network namespace of its
own, talking to a local HTTPS service that plays the Brenk service.

What one Session gives a case (everything is torn down when it closes, also after a failure):
  - a network namespace (unique name per session) whose lo holds 127.0.0.1 and 127.0.0.2 and
    whose hosts file maps the service hosts (HOSTS) to 127.0.0.1; a host given in
    `unresolvable=` is left out, so looking it up fails; set_resolvable(host, bool) changes
    that while the program runs;
  - a certificate authority made for the session, trusted inside the namespace only (the
    system bundle plus the authority, bind-mounted over /etc/ssl/certs/ca-certificates.crt);
  - the HTTPS service (tests/support/https_service.py) on 127.0.0.1:443 inside the namespace,
    and the same service over plain http on port 80 (Request.scheme tells them apart),
    serving the files of tests/e2e/pages/ (GET /app/qev gives pages/app/qev.html), scripted
    per path with route(key, status=..., json=..., redirect=..., delay=..., silent=...) and
    default_route(...), recording every request: requests(path, method, host) and
    wait_request(path) give Request objects (method, host, path, query, header(), body, json());
    stop_service() / start_service() make port 443 refuse and come back;
    run_inside(argv) runs a command (curl...) in the namespace;
  - Xvfb (1920x1080) with openbox, and a private D-Bus session bus without service activation;
    with `keyring=True`, gnome-keyring's Secret Service on it (unlocked login collection, the
    daemon in session.keyring_proc) and store_secret() / lookup_secret() / search_secrets() /
    clear_secrets() to plant or read items as another program would;
  - a fresh HOME, XDG folders, TMPDIR and BRENK_SIGNIN_DIR (named, not made);
  - fake(name, stdout=, stderr=, exit=, sleep=): a fake outside program first on PATH that
    records its calls, read with fake_calls(name) ({"argv", "stdin", ...});
  - start_program(args, env): brenk_qev started inside the namespace, a Program (wait() for
    its exit code, stdout(), stderr(), wait_stderr(text), running(), stop()); its output goes
    to the case's output folder;
  - X window helpers: wait_window(program, title) gives an XWindow (title(), state(),
    is_maximized(), is_fullscreen(), size(), geometry(), min_size(), max_size(), decorated(),
    is_viewable(), and unmaximize() / maximize() / activate() / resize() / close() through the
    window manager, as a user would);
  - screenshot(name, window=None): a PNG in the case's output folder,
    ${CMAKE_BINARY_DIR}/e2e-output/<case>/, with image_stats() for a rough look at it. A
    "final.png" is taken whenever a session closes.

The panel page and the reports:
  pages/app/qev reports what its first script saw with a POST to /report, kind "boot"
  ({"panel_url", "boot_lang", "init_first", "bridge_installed", "desktop", "scope_guard",
  "shell", "ready_state", "href"}), its same-origin iframe reports kind "frame", and once
  loaded and painted it reports kind "painted". After the boot report it loads /e2e/case.js,
  which a case sets with `session.page_script(js)` (before or after starting the program; it
  is read at each load). In that script:
      e2e.report(kind, data)          POST /report {"kind": kind, "data": data}
      e2e.invoke(name, args, kind?)   calls __SHELL__.invoke and reports kind (default
                                      "invoke:" + name) with {"ok": true, "value": ...} or
                                      {"ok": false, "error": "..."}
      e2e.listen(event, kind?)        reports each payload of a shell event
      e2e.painted()                   a promise for two animation frames later
  and the case reads them with session.wait_report(kind) / session.reports(kind). Other pages a
  case needs go under pages/ (served for every host, by file name) or come from route().

Adding a case: put a test_*.py beside this file with classes deriving from E2ECase; each
`def test_*` method becomes its own ctest test (e2e.<module>.<Class>.<method>, label e2e), found
when CMake configures. A case looks like:

    class MainWindow(E2ECase):
        def test_title(self):
            s = self.session(lang="fa_IR.UTF-8")          # Session options, see Session
            s.fake("reg", stdout="    Installer Language    REG_SZ    1065\\r\\n")
            prog = s.start_program()                       # args=..., env=...
            boot = s.wait_report("boot")
            win = s.wait_window(prog)
            self.assertEqual(win.title(), "...")
            s.screenshot("main", win)

Run one case:  ctest -R e2e.test_main_window.MainWindow.test_persian_ui_language_gives_the_persian_title
or by hand:    BRENK_QEV=build/src/brenk_qev python3 tests/e2e/run.py test_main_window.MainWindow
Needs root (namespaces, mounts); without it every case is skipped with a message. Set
BRENK_E2E_KEEP=1 to keep the session's run folder (/tmp/bqe2e-*) for a look afterwards.
"""

from __future__ import annotations

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, Optional

HERE = Path(__file__).resolve().parent
SUPPORT = HERE.parent / "support"
PAGES = HERE / "pages"
IN_NETNS = HERE / "in_netns.sh"
FAKE_TOOL = HERE / "fake_tool.py"

SERVICE_HOST = "app.brenk.example"
START_URL = "https://app.brenk.example/app/qev?standalone=1&sv=2.1.0.3"
# Every host a case may reach; all of them resolve to 127.0.0.1 unless left unresolvable.
HOSTS = (
    "app.brenk.example",
    "www.brenk.example",
    "brenk.example",
    "api.brenk.example",
    "cdn.brenk.example",
    "other.brenk.example",
    "deep.sub.brenk.example",
    "foreign.example",
)
SCREEN = (1920, 1080)
NETNS_PREFIX = "bqe2e-"
CASE_TIMEOUT = 30.0  # seconds one case may take in all

PROGRAM = os.environ.get("BRENK_QEV", "")
OUTPUT_ROOT = Path(os.environ.get("BRENK_E2E_OUTPUT", Path(tempfile.gettempdir()) / "brenk-e2e-output"))
KEEP = os.environ.get("BRENK_E2E_KEEP") == "1"

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)
_counter = 0
_counter_lock = threading.Lock()


class HarnessError(RuntimeError):
    pass


def wait_until(predicate: Callable[[], object], timeout: float, what: str, interval: float = 0.05):
    """Polls predicate until it gives something truthy, which is returned."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _die_with_harness():
    # Children go when the harness goes, even when ctest kills it at its timeout.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _run(argv, timeout=10.0, env=None, check=True, input=None) -> subprocess.CompletedProcess:
    try:
        done = subprocess.run(argv, capture_output=True, timeout=timeout, env=env, input=input)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"{argv[0]} did not finish within {timeout:g} s") from e
    if check and done.returncode != 0:
        raise HarnessError(f"{' '.join(map(str, argv))} failed ({done.returncode}): "
                           f"{done.stderr.decode(errors='replace').strip()}")
    return done


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _stop_process(proc: subprocess.Popen, grace: float = 3.0):
    """SIGTERM to the child's process group, then SIGKILL after grace seconds."""
    if proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def is_root() -> bool:
    return os.geteuid() == 0


# ---------------------------------------------------------------- network namespace


class NetNamespace:
    """A named network namespace with its own hosts file."""

    def __init__(self, name: str, hosts: Iterable[str]):
        self.name = name
        self.etc = Path("/etc/netns") / name
        _run(["ip", "netns", "add", name])
        try:
            _run(["ip", "-n", name, "link", "set", "lo", "up"])
            # The resolver's address check wants a non-loopback-only view; a second address on
            # lo is enough for it to report IPv4.
            _run(["ip", "-n", name, "addr", "add", "127.0.0.2/8", "dev", "lo"])
            self.etc.mkdir(parents=True, exist_ok=True)
            self.write_hosts(hosts)
        except BaseException:
            self.delete()
            raise

    def write_hosts(self, hosts: Iterable[str]):
        # Rewritten in place, never replaced: running processes see /etc/hosts through a bind
        # mount of this very file.
        lines = ["127.0.0.1\tlocalhost", "::1\tlocalhost ip6-localhost"]
        lines += [f"127.0.0.1\t{h}" for h in hosts]
        with open(self.etc / "hosts", "r+" if (self.etc / "hosts").exists() else "w") as f:
            f.seek(0)
            f.write("\n".join(lines) + "\n")
            f.truncate()

    def pids(self) -> list[int]:
        done = _run(["ip", "netns", "pids", self.name], check=False)
        return [int(p) for p in done.stdout.split()]

    def delete(self):
        # Anything still alive in the namespace was started by this session.
        for _ in range(2):
            pids = self.pids()
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.2)
        _run(["ip", "netns", "del", self.name], check=False)
        shutil.rmtree(self.etc, ignore_errors=True)

    @staticmethod
    def remove_stale():
        """Deletes namespaces and run folders left by harness runs that were killed (their pid
        is gone)."""
        done = _run(["ip", "netns", "list"], check=False)
        for line in done.stdout.decode().splitlines():
            m = re.match(rf"^({re.escape(NETNS_PREFIX)}(\d+)-\d+)\b", line)
            if m and not _pid_alive(int(m.group(2))):
                _run(["ip", "netns", "del", m.group(1)], check=False)
                shutil.rmtree(Path("/etc/netns") / m.group(1), ignore_errors=True)
        if not KEEP:
            for run in Path("/tmp").glob(f"{NETNS_PREFIX}*-*"):
                m = re.fullmatch(rf"{re.escape(NETNS_PREFIX)}(\d+)-\w+", run.name)
                if m and run.is_dir() and not _pid_alive(int(m.group(1))):
                    shutil.rmtree(run, ignore_errors=True)


# ---------------------------------------------------------------- X


class XWindow:
    """One top-level client window, read through X and moved through the window manager."""

    def __init__(self, session: "Session", wid: int):
        self.session = session
        self.id = wid

    def __repr__(self):
        return f"XWindow(0x{self.id:x})"

    @property
    def hex(self) -> str:
        return f"0x{self.id:x}"

    def _xprop(self, *args) -> str:
        return self.session.x_tool("xprop", "-id", self.hex, *args).stdout.decode("utf-8", "replace")

    def text_property(self, name: str) -> Optional[str]:
        # Read as bytes (format 8, hex) so the text survives whatever locale xprop runs in.
        out = self._xprop("-notype", "-f", name, "8x", name)
        if "not found" in out or "no such atom" in out:
            return None
        raw = out.split("=", 1)[1] if "=" in out else ""
        data = bytes(int(b, 16) for b in re.findall(r"0x([0-9a-fA-F]+)", raw))
        return data.decode("utf-8", "replace")

    def title(self) -> Optional[str]:
        return self.text_property("_NET_WM_NAME")

    def cardinal(self, name: str) -> Optional[int]:
        m = re.search(r"=\s*(\d+)", self._xprop("-notype", name))
        return int(m.group(1)) if m else None

    def pid(self) -> Optional[int]:
        return self.cardinal("_NET_WM_PID")

    def state(self) -> set[str]:
        out = self._xprop("-notype", "_NET_WM_STATE")
        if "=" not in out:
            return set()
        return {a.strip().removeprefix("_NET_WM_STATE_") for a in out.split("=", 1)[1].split(",") if a.strip()}

    def is_maximized(self) -> bool:
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.state()

    def is_fullscreen(self) -> bool:
        return "FULLSCREEN" in self.state()

    def geometry(self) -> dict:
        """The client area: x, y (absolute), width, height, and map state."""
        out = self.session.x_tool("xwininfo", "-id", self.hex).stdout.decode("utf-8", "replace")

        def field(label):
            m = re.search(rf"{label}:\s*(-?\d+)", out)
            return int(m.group(1)) if m else None

        m = re.search(r"Map State:\s*(\w+)", out)
        return {
            "x": field("Absolute upper-left X"),
            "y": field("Absolute upper-left Y"),
            "width": field("Width"),
            "height": field("Height"),
            "map_state": m.group(1) if m else "",
        }

    def size(self) -> tuple[int, int]:
        g = self.geometry()
        return g["width"], g["height"]

    def is_viewable(self) -> bool:
        return self.geometry()["map_state"] == "IsViewable"

    def normal_hints(self) -> dict[str, tuple[int, int]]:
        """WM_NORMAL_HINTS sizes by kind: "minimum", "maximum", "size", "base"..."""
        out = self._xprop("WM_NORMAL_HINTS")
        hints = {}
        for kind, w, h in re.findall(r"program specified (\w+) size:\s*(\d+) by (\d+)", out):
            hints[kind] = (int(w), int(h))
        return hints

    def min_size(self) -> Optional[tuple[int, int]]:
        return self.normal_hints().get("minimum")

    def max_size(self) -> Optional[tuple[int, int]]:
        return self.normal_hints().get("maximum")

    def decorated(self) -> bool:
        """False when the client asks for no frame (_MOTIF_WM_HINTS decorations 0)."""
        out = self._xprop("-notype", "_MOTIF_WM_HINTS")
        nums = re.findall(r"0x[0-9a-fA-F]+|\d+", out.split("=", 1)[1]) if "=" in out else []
        vals = [int(n, 0) for n in nums]
        return not (len(vals) >= 3 and vals[0] & 2 and vals[2] == 0)

    # The window manager does these, as a user's clicks would.
    def _wm(self, *args):
        self.session.x_tool("wmctrl", "-i", "-r", self.hex, *args)

    def unmaximize(self):
        self._wm("-b", "remove,maximized_vert,maximized_horz")

    def maximize(self):
        self._wm("-b", "add,maximized_vert,maximized_horz")

    def activate(self):
        self.session.x_tool("wmctrl", "-i", "-a", self.hex)

    def resize(self, width: int, height: int):
        self.session.x_tool("xdotool", "windowsize", str(self.id), str(width), str(height))

    def close(self):
        self.session.x_tool("wmctrl", "-i", "-c", self.hex)

    def wait(self, predicate: Callable[["XWindow"], object], what: str, timeout: float = 10.0):
        return wait_until(lambda: predicate(self), timeout, f"{what} on {self!r}")


# ---------------------------------------------------------------- the program


class Program:
    """brenk_qev started in the session's namespace."""

    def __init__(self, proc: subprocess.Popen, stdout: Path, stderr: Path):
        self.proc = proc
        self.pid = proc.pid
        self.stdout_path = stdout
        self.stderr_path = stderr

    def running(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float = 10.0) -> int:
        """Waits for the program to end and gives its exit code."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"brenk_qev still running after {timeout:g} s") from None

    @property
    def returncode(self) -> Optional[int]:
        return self.proc.poll()

    def stdout(self) -> str:
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def stderr_lines(self) -> list[str]:
        return self.stderr().splitlines()

    def wait_stderr(self, text: str, timeout: float = 10.0) -> str:
        """Waits for a stderr line containing text and gives that line."""

        def find():
            for line in self.stderr_lines():
                if text in line:
                    return line
            return None

        return wait_until(find, timeout, f"a stderr line with {text!r}")

    def signal(self, sig: int):
        if self.running():
            os.kill(self.pid, sig)

    def stop(self, grace: float = 3.0):
        _stop_process(self.proc, grace)


# ---------------------------------------------------------------- service records


class Request:
    """One request the HTTPS service recorded."""

    def __init__(self, row: dict):
        self.row = row
        self.seq = row.get("seq")
        self.time = row.get("time")
        self.method = row.get("method", "")
        self.scheme = row.get("scheme", "https")
        self.host = row.get("host", "")
        self.path = row.get("path", "")
        self.bare_path = self.path.split("?", 1)[0]
        self.query = self.path.split("?", 1)[1] if "?" in self.path else ""
        self.headers_list = [tuple(h) for h in row.get("headers", [])]
        self.body = row.get("body", "")

    def header(self, name: str) -> Optional[str]:
        for k, v in self.headers_list:
            if k.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Request({self.method} {self.host}{self.path})"


# ---------------------------------------------------------------- the session


class Session:
    """Everything one case needs; use as a context manager (E2ECase.session() does)."""

    def __init__(
        self,
        case_id: str,
        *,
        keyring: bool = False,
        unresolvable: Iterable[str] = (),
        extra_hosts: Iterable[str] = (),
        lang: str = "en_US.UTF-8",
        env: Optional[dict] = None,
        path: Optional[str] = None,
        screen: tuple[int, int] = SCREEN,
    ):
        self.case_id = case_id
        self.keyring = keyring
        self.unresolvable = set(unresolvable)
        self.all_hosts = list(dict.fromkeys((*HOSTS, *extra_hosts)))
        self.hosts = [h for h in self.all_hosts if h not in self.unresolvable]
        self.lang = lang
        self.extra_env = dict(env or {})
        self.system_path = path or "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
        self.screen = screen
        self._children: list[subprocess.Popen] = []
        self._programs: list[Program] = []
        self._closers: list[Callable[[], None]] = []
        self.netns: Optional[NetNamespace] = None
        self.keyring_proc: Optional[subprocess.Popen] = None
        self.display = ""
        self.bus_address = ""
        self.started = False
        self.closed = False

        self.out = OUTPUT_ROOT / case_id
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True, exist_ok=True)
        # Short paths: unix socket names have a length limit.
        self.run = Path(tempfile.mkdtemp(prefix=f"{NETNS_PREFIX}{os.getpid()}-", dir="/tmp"))
        self.home = self.run / "home"
        self.runtime = self.run / "runtime"
        self.tmp = self.run / "tmp"
        self.signin_dir = self.run / "signin"
        self.fakes = self.run / "fakes"
        # The sign-in directory is named but not made: making it is the program's business.
        for d in (self.home, self.runtime, self.tmp, self.fakes,
                  self.home / ".config", self.home / ".local/share", self.home / ".cache",
                  self.home / ".local/state"):
            d.mkdir(parents=True, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        (self.fakes / "calls.jsonl").touch()

    # ------------------------------------------------------------ lifecycle

    def __enter__(self) -> "Session":
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        global _counter
        with _counter_lock:
            _counter += 1
            n = _counter
        NetNamespace.remove_stale()
        self.netns = NetNamespace(f"{NETNS_PREFIX}{os.getpid()}-{n}", self.hosts)
        self._closers.append(self.netns.delete)
        self._make_ca()
        self._start_service()
        self._start_x()
        self._start_bus()
        if self.keyring:
            self._start_keyring()
        self.started = True

    def close(self):
        if self.closed:
            return
        self.closed = True
        if self.display:
            try:
                self.screenshot("final")  # how the screen looked when the case ended
            except Exception:
                pass
        for prog in reversed(self._programs):
            prog.stop()
        try:
            self._save_records()
        except Exception as e:  # keep tearing down
            print(f"e2e: could not save records: {e}", file=sys.stderr)
        for child in reversed(self._children):
            _stop_process(child, grace=1.0)
        while self._closers:
            closer = self._closers.pop()
            try:
                closer()
            except Exception as e:
                print(f"e2e: clean-up step failed: {e}", file=sys.stderr)
        if KEEP:
            print(f"e2e: run folder kept at {self.run}", file=sys.stderr)
        else:
            shutil.rmtree(self.run, ignore_errors=True)

    def _spawn(self, argv, *, env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
               stdin=subprocess.DEVNULL, pass_fds=()) -> subprocess.Popen:
        try:
            proc = subprocess.Popen(argv, env=env, stdout=stdout, stderr=stderr, stdin=stdin,
                                    pass_fds=pass_fds, start_new_session=True,
                                    preexec_fn=_die_with_harness)
        finally:
            for f in (stdout, stderr):
                if hasattr(f, "close"):
                    f.close()  # the child has its own descriptor
        self._children.append(proc)
        return proc

    def base_env(self) -> dict:
        """The environment of every process started for the session, the program's included."""
        return {
            "HOME": str(self.home),
            "USER": "root",
            "LOGNAME": "root",
            "PATH": f"{self.fakes}:{self.system_path}",
            "LANG": self.lang,
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_STATE_HOME": str(self.home / ".local/state"),
            "TMPDIR": str(self.tmp),
            "BRENK_SIGNIN_DIR": str(self.signin_dir),
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "GSETTINGS_BACKEND": "memory",
        }

    # ------------------------------------------------------------ certificate authority

    def _make_ca(self):
        self.ca_dir = self.run / "ca"
        # *.brenk.example is in the certificate already; other names one label deeper are not.
        extra = [h for h in self.all_hosts if not re.fullmatch(r"[a-z0-9-]+\.brenk\.example|brenk\.example", h)]
        _run(["sh", str(SUPPORT / "make_test_ca.sh"), str(self.ca_dir), *extra], timeout=30)
        self.ca_cert = self.ca_dir / "ca.pem"
        self.server_cert = self.ca_dir / "server.pem"
        self.server_key = self.ca_dir / "server.key"
        self.bundle = self.ca_dir / "bundle.pem"
        for f in (self.ca_cert, self.server_cert, self.server_key, self.bundle):
            if not f.exists():
                raise HarnessError(f"make_test_ca.sh made no {f.name}")

    # ------------------------------------------------------------ HTTPS service

    def _start_service(self):
        self.routes_file = self.run / "routes.json"
        self.requests_log = self.run / "requests.jsonl"
        self.case_js = self.run / "case.js"
        self.case_js.write_text("")
        self._routes = {
            "/report": {"status": 204},
            "/app/qev": {"file": str(PAGES / "app" / "qev.html"),
                         "content_type": "text/html; charset=utf-8",
                         "headers": {"Cache-Control": "no-store"}},
            "/e2e/case.js": {"file": str(self.case_js),
                             "content_type": "text/javascript; charset=utf-8",
                             "headers": {"Cache-Control": "no-store"}},
        }
        self._default = {"status": 404, "body": "not found\n"}
        self._write_routes()
        self._service_proc = None
        self.start_service()

    def start_service(self):
        """Starts the HTTPS service (again, after stop_service); the request log carries on."""
        if self._service_proc is not None and self._service_proc.poll() is None:
            return
        port_file = self.run / "service.port"
        port_file.unlink(missing_ok=True)
        self._service_proc = self._spawn(
            self.netns_argv([sys.executable, SUPPORT / "https_service.py",
                             "--cert", self.server_cert, "--key", self.server_key,
                             "--bind", "127.0.0.1", "--port", "443",
                             "--port-file", port_file, "--routes", self.routes_file,
                             "--log", self.requests_log, "--static", PAGES,
                             "--plain-port", "80"]),
            env=self.base_env(), stdout=open(self.out / "service.log", "ab"),
            stderr=subprocess.STDOUT)
        wait_until(port_file.exists, 10.0, "the HTTPS service to listen")

    def stop_service(self):
        """Stops the service: connections to ports 443 and 80 are refused until start_service()."""
        if self._service_proc is not None:
            _stop_process(self._service_proc, grace=2.0)

    def set_resolvable(self, host: str, resolvable: bool):
        """Makes host resolve (to 127.0.0.1) or not, for processes already running too."""
        if resolvable and host not in self.hosts:
            self.hosts.append(host)
        elif not resolvable and host in self.hosts:
            self.hosts.remove(host)
        self.netns.write_hosts(self.hosts)

    def _write_routes(self):
        tmp = self.routes_file.with_suffix(".tmp")
        tmp.write_text(json.dumps({"routes": self._routes, "default": self._default}))
        os.replace(tmp, self.routes_file)  # the service re-reads it on the new inode

    def route(self, key: str, answer: Optional[dict] = None, **fields):
        """Sets the service's answer for key ("/path", "/path?query", "host/path", "/prefix*"),
        as https_service.py describes: status, body, json, file, headers, redirect, delay,
        silent, sequence...; route(key, None) removes it."""
        rule = dict(answer or {}, **fields)
        if rule:
            self._routes[key] = rule
        else:
            self._routes.pop(key, None)
        self._write_routes()

    def default_route(self, **answer):
        """The answer for every path no route names (a 404 unless changed)."""
        self._default = answer
        self._write_routes()

    def page_script(self, js: str):
        """The case's script that the panel page runs after its boot report."""
        self.case_js.write_text(js, encoding="utf-8")

    def requests(self, path: Optional[str] = None, method: Optional[str] = None,
                 host: Optional[str] = None) -> list["Request"]:
        """Requests the service has seen, oldest first; path compares without the query."""
        out = []
        try:
            text = self.requests_log.read_text(encoding="utf-8")
        except FileNotFoundError:
            return out
        for line in text.splitlines():
            try:
                r = Request(json.loads(line))
            except ValueError:
                continue  # a line being written
            if path is not None and r.bare_path != path:
                continue
            if method is not None and r.method != method:
                continue
            if host is not None and r.host != host:
                continue
            out.append(r)
        return out

    def wait_request(self, path: str, method: Optional[str] = None, timeout: float = 15.0,
                     count: int = 1) -> "Request":
        """Waits until the service has seen `count` requests on path; gives the count-th."""

        def find():
            rs = self.requests(path, method)
            return rs[count - 1] if len(rs) >= count else None

        return wait_until(find, timeout, f"request #{count} on {path}")

    def reports(self, kind: Optional[str] = None) -> list[dict]:
        """The JSON bodies the pages posted to /report, oldest first."""
        out = []
        for r in self.requests("/report", "POST"):
            try:
                body = json.loads(r.body)
            except ValueError:
                continue
            if kind is None or body.get("kind") == kind:
                out.append(body)
        return out

    def wait_report(self, kind: str, timeout: float = 15.0, count: int = 1):
        """Waits for the count-th report of kind and gives its data."""

        def find():
            rs = self.reports(kind)
            return rs[count - 1] if len(rs) >= count else None

        return wait_until(find, timeout, f"report {kind!r} #{count}")["data"]

    # ------------------------------------------------------------ X, window manager

    def _start_x(self):
        env = self.base_env()
        r, w = os.pipe()
        try:
            self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0",
                         f"{self.screen[0]}x{self.screen[1]}x24", "-nolisten", "tcp", "-noreset"],
                        env=env, stderr=open(self.out / "xvfb.log", "wb"), pass_fds=(w,))
            os.close(w)
            w = -1
            # The number may come in more than one write; closing early would kill Xvfb.
            told = b""
            end = time.monotonic() + 10.0
            while not told.endswith(b"\n") and time.monotonic() < end:
                ready, _, _ = select.select([r], [], [], max(0.0, end - time.monotonic()))
                if not ready:
                    break
                piece = os.read(r, 32)
                if not piece:
                    break
                told += piece
            number = told.decode().strip() if told.endswith(b"\n") else ""
        finally:
            os.close(r)
            if w >= 0:
                os.close(w)
        if not number.isdigit():
            raise HarnessError("Xvfb did not report its display within 10 s")
        self.display = f":{number}"
        env = self.x_env()
        wm = self._spawn(["openbox", "--sm-disable"], env=env, stderr=open(self.out / "openbox.log", "wb"))

        def managed():
            if wm.poll() is not None:
                raise HarnessError(f"openbox ended ({wm.returncode}); see openbox.log")
            probe = self.x_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
            return b"window id" in probe.stdout

        wait_until(managed, 20.0, f"openbox to manage display {self.display}", interval=0.1)

    def x_env(self) -> dict:
        env = self.base_env()
        env["DISPLAY"] = self.display
        return env

    def x_tool(self, *argv, check=True, timeout=10.0) -> subprocess.CompletedProcess:
        return _run(list(argv), timeout=timeout, env=self.x_env(), check=check)

    def client_windows(self) -> list[XWindow]:
        out = self.x_tool("xprop", "-root", "-notype", "_NET_CLIENT_LIST", check=False).stdout.decode()
        return [XWindow(self, int(h, 16)) for h in re.findall(r"0x[0-9a-fA-F]+", out)]

    def windows(self, program: Optional[Program] = None, title: Optional[str] = None) -> list[XWindow]:
        found = []
        for w in self.client_windows():
            try:
                if program is not None and w.pid() != program.pid:
                    continue
                if title is not None and w.title() != title:
                    continue
            except HarnessError:
                continue  # gone meanwhile
            found.append(w)
        return found

    def wait_window(self, program: Optional[Program] = None, title: Optional[str] = None,
                    timeout: float = 15.0, viewable: bool = True) -> XWindow:
        """Waits for a managed top-level window (of program, with title) and gives it."""

        def find():
            for w in self.windows(program, title):
                try:
                    if not viewable or w.is_viewable():
                        return w
                except HarnessError:
                    continue
            if program is not None and not program.running():
                raise HarnessError(f"brenk_qev ended ({program.returncode}) before its window "
                                   f"showed; stderr:\n{program.stderr()}")
            return None

        return wait_until(find, timeout, f"a window of {program.pid if program else 'any'}"
                          + (f" titled {title!r}" if title else ""))

    def screenshot(self, name: str, window: Optional[XWindow] = None) -> Path:
        """The screen (or one window's client area) as <output folder>/<name>.png."""
        path = self.out / f"{name}.png"
        argv = ["import", "-display", self.display, "-window", "root"]
        if window is not None:
            g = window.geometry()
            argv += ["-crop", f"{g['width']}x{g['height']}+{g['x']}+{g['y']}"]
        self.x_tool(*argv, str(path), timeout=15.0)
        return path

    @staticmethod
    def image_stats(path: Path) -> dict:
        """Channel values of an image over all its pixels, each 0..1: {"mean", "min", "max"}."""
        out = _run(["identify", "-format", "%[fx:mean] %[fx:minima] %[fx:maxima]",
                    str(path)]).stdout.decode().split()
        return dict(zip(("mean", "min", "max"), map(float, out)))

    # ------------------------------------------------------------ D-Bus, Secret Service

    def _start_bus(self):
        sock = self.run / "bus"
        conf = self.run / "bus.conf"
        # No service directories: nothing gets activated behind a case's back (a Secret Service
        # exists only when the case asked for one).
        conf.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={sock}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        self._spawn(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={conf}"],
                    env=self.base_env(), stderr=open(self.out / "dbus.log", "wb"))
        self.bus_address = f"unix:path={sock}"
        wait_until(lambda: sock.exists(), 10.0, "the session bus")

    def bus_env(self) -> dict:
        env = self.base_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def name_has_owner(self, name: str) -> bool:
        done = _run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                    env=self.bus_env(), check=False)
        return b"boolean true" in done.stdout

    def _start_keyring(self):
        # No DISPLAY: with one, an unlock prompt could wait for a person.
        proc = self._spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                           env=self.bus_env(), stdin=subprocess.PIPE,
                           stderr=open(self.out / "keyring.log", "wb"))
        proc.stdin.write(b"e2e-keyring-password")
        proc.stdin.close()
        self.keyring_proc = proc  # SIGSTOP it to make a vault that does not answer
        wait_until(lambda: self.name_has_owner("org.freedesktop.secrets"), 15.0,
                   "gnome-keyring on the session bus")

    def _secret_tool(self, *args, input=None, timeout=15.0) -> subprocess.CompletedProcess:
        return _run(["secret-tool", *args], env=self.bus_env(), check=False, input=input, timeout=timeout)

    @staticmethod
    def _attr_args(attributes: dict) -> list:
        return [x for k, v in attributes.items() for x in (str(k), str(v))]

    def store_secret(self, attributes: dict, secret: str, label: str = "e2e item"):
        """Stores an item in the session's Secret Service, as another program would."""
        done = self._secret_tool("store", f"--label={label}", *self._attr_args(attributes),
                                 input=secret.encode())
        if done.returncode != 0:
            raise HarnessError(f"secret-tool store failed: {done.stderr.decode(errors='replace')}")

    def lookup_secret(self, attributes: dict) -> Optional[str]:
        """The secret of the item matching attributes, or None."""
        done = self._secret_tool("lookup", *self._attr_args(attributes))
        return done.stdout.decode("utf-8") if done.returncode == 0 else None

    def search_secrets(self, attributes: dict) -> list[dict]:
        """Every item matching attributes: {"label", "secret", "attributes": {...}}."""
        done = self._secret_tool("search", "--all", "--unlock", *self._attr_args(attributes))
        items, item = [], None
        for line in (done.stdout + done.stderr).decode("utf-8", "replace").splitlines():
            if line.startswith("[/"):
                item = {"label": None, "secret": None, "attributes": {}}
                items.append(item)
            elif item is not None and " = " in line:
                key, value = line.split(" = ", 1)
                if key.startswith("attribute."):
                    item["attributes"][key[len("attribute."):]] = value
                elif key in ("label", "secret"):
                    item[key] = value
        return items

    def clear_secrets(self, attributes: dict):
        self._secret_tool("clear", *self._attr_args(attributes))

    # ------------------------------------------------------------ fake outside programs

    def fake(self, name: str, *, stdout: str = "", stderr: str = "", exit: int = 0,
             sleep: float = 0.0, behave: bool = True):
        """Puts a fake `name` first on PATH; it records its arguments and answers as told.
        behave=False leaves the default answer (nothing, exit 0; "which" answers for the fakes)."""
        script = self.fakes / name
        script.write_text(f"#!/bin/sh\nexec {sys.executable} {FAKE_TOOL} {self.fakes} {name} \"$@\"\n")
        script.chmod(0o755)
        if behave:
            (self.fakes / f"{name}.json").write_text(
                json.dumps({"stdout": stdout, "stderr": stderr, "exit": exit, "sleep": sleep}))

    def fake_calls(self, name: Optional[str] = None) -> list[dict]:
        """Calls of the fake programs, oldest first: {"name", "argv", "cwd", "time", "stdin"}."""
        calls = []
        for line in (self.fakes / "calls.jsonl").read_text(encoding="utf-8").splitlines():
            if line.strip():
                call = json.loads(line)
                if name is None or call["name"] == name:
                    calls.append(call)
        return calls

    # ------------------------------------------------------------ running things inside

    def netns_argv(self, argv: list) -> list:
        return ["ip", "netns", "exec", self.netns.name, str(IN_NETNS), str(self.bundle), *map(str, argv)]

    def program_env(self, env: Optional[dict] = None) -> dict:
        full = self.bus_env()
        full["DISPLAY"] = self.display
        full.update(self.extra_env)
        full.update(env or {})
        return {k: v for k, v in full.items() if v is not None}

    def start_program(self, args: Iterable[str] = (), env: Optional[dict] = None,
                      program: Optional[str] = None) -> Program:
        """Starts brenk_qev (or `program`) with args inside the namespace. In env, None unsets a
        session variable (e.g. {"BRENK_SIGNIN_DIR": None})."""
        exe = program or PROGRAM
        if not exe:
            raise HarnessError("BRENK_QEV names no program")
        n = len(self._programs) + 1
        out = self.out / f"program-{n}.stdout"
        err = self.out / f"program-{n}.stderr"
        proc = self._spawn(self.netns_argv(["env", "-i", *(f"{k}={v}" for k, v in
                                                           self.program_env(env).items()), exe, *args]),
                           env=self.base_env(), stdout=open(out, "wb"), stderr=open(err, "wb"))
        prog = Program(proc, out, err)
        self._programs.append(prog)
        return prog

    def run_inside(self, argv: list, timeout: float = 15.0, env: Optional[dict] = None) -> subprocess.CompletedProcess:
        """Runs a command inside the namespace (with the session's trust store) to its end."""
        return _run(self.netns_argv(["env", "-i", *(f"{k}={v}" for k, v in self.program_env(env).items()),
                                     *argv]), timeout=timeout, check=False)

    # ------------------------------------------------------------ records

    def _save_records(self):
        for name, src_path in (("requests.jsonl", getattr(self, "requests_log", None)),
                               ("fake-calls.jsonl", self.fakes / "calls.jsonl")):
            if src_path is not None and src_path.exists():
                shutil.copy(src_path, self.out / name)


# ---------------------------------------------------------------- test case base


class E2ECase(unittest.TestCase):
    """Base of every end-to-end case: skips without root or without the program, and gives
    self.session(**options) that closes itself when the case ends."""

    def setUp(self):
        if not is_root():
            self.skipTest("end-to-end cases need root (network namespaces, bind mounts)")
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            self.skipTest(f"no program to test: BRENK_QEV={PROGRAM!r}")

    def session(self, **options) -> Session:
        """A started Session; a second one in the same case gets its own output folder."""
        self._sessions = getattr(self, "_sessions", 0) + 1
        case_id = self.id() + ("" if self._sessions == 1 else f"-{self._sessions}")
        s = Session(case_id, **options)
        self.addCleanup(s.close)
        s.start()
        return s
