"""The shared sign-in inside the program: the start-up hand-off and its fallbacks, the page's
sign-in commands, and the signed-out-elsewhere watch, with a real Secret Service and the local
service in the test namespace."""

import json
import os
import signal
import time

from harness import PROGRAM, START_URL, E2ECase, XWindow, wait_until
from signin_support import (FORGET_HERE_LINE, PANEL_COOKIE, PANEL_ROUTE, RECORD_ATTRS, SIGNIN,
                            WATCH_LINE, DirEvents, PageDriver, make_signin_dir, read_marker,
                            record_json, signin_lines, stored_record, write_marker)

NEXT = "%2Fapp%2Fqev%3Fstandalone%3D1%26sv%3D2.1.0.3"
ALT_START = "https://app.brenk.example/app/qev?standalone=1&from=cli"
ALT_NEXT = "%2Fapp%2Fqev%3Fstandalone%3D1%26from%3Dcli"

USER = "u-42"
OLD_TOKEN = "old-refresh-0123456789.abc"
NEW_TOKEN = "new-refresh-9876543210~xyz"
ACCESS = "access-token-from-refresh"
TICKET = "tkt_0123456789+/=abc"
TICKET_IN_URL = "tkt_0123456789%2B%2F%3Dabc"
OLD_UPDATED_AT = 1700000000000
OLD_RECORD = record_json(USER, OLD_TOKEN, OLD_UPDATED_AT)


def now_ms() -> int:
    return int(time.time() * 1000)


def start_line(program) -> list:
    return [line for line in signin_lines(program) if line.startswith(SIGNIN + "start: ")]


def api_requests(s) -> list:
    return [r for r in s.requests() if r.bare_path.startswith("/api/")]


def cookie_of(request) -> str:
    return request.header("Cookie") or ""


class StartupHandOff(E2ECase):
    def test_a_shared_record_opens_the_window_through_the_ticket_hand_off(self):
        s = self.session(keyring=True)
        # Another desktop program of the platform signed in earlier and left the record.
        s.store_secret(RECORD_ATTRS, OLD_RECORD)
        s.route("/api/auth/refresh", json={"token": ACCESS, "refreshToken": NEW_TOKEN})
        s.route("/api/sso/ticket", json={"ticket": TICKET})
        s.route("/api/sso/session", redirect=START_URL,
                headers={"Set-Cookie": "web_session=w1; Path=/; Secure; HttpOnly"})

        before = now_ms()
        prog = s.start_program()
        boot = s.wait_report("boot")
        # The window went through the session page and the panel still knows its start address.
        self.assertEqual(boot["href"], START_URL)
        self.assertEqual(boot["panel_url"], START_URL)
        session_page = s.requests("/api/sso/session")[0]
        self.assertEqual((session_page.method, session_page.host, session_page.query),
                         ("GET", "app.brenk.example", f"ticket={TICKET_IN_URL}&next={NEXT}"))
        refresh, ticket = s.requests("/api/auth/refresh")[0], s.requests("/api/sso/ticket")[0]
        self.assertLess(refresh.seq, ticket.seq)
        self.assertLess(ticket.seq, session_page.seq)
        self.assertEqual(refresh.json(), {"refreshToken": OLD_TOKEN})
        self.assertEqual(ticket.header("Authorization"), f"Bearer {ACCESS}")
        self.assertEqual(s.requests("/app/qev")[0].header("Cookie"), "web_session=w1")

        record = stored_record(s)
        self.assertEqual((record["v"], record["user_id"], record["refresh_token"]), (1, USER, NEW_TOKEN))
        self.assertGreaterEqual(record["updated_at"], before)
        self.assertEqual(start_line(prog), [SIGNIN + "start: shared session \u2192 ticket hand-off"])
        for line in prog.stderr_lines():
            self.assertNotIn(TICKET, line)
            self.assertNotIn(ACCESS, line)
        prog.stop()

        # The next start refreshes with the token stored last time, and continues to the path of
        # the start address given on the command line.
        s.route("/api/auth/refresh", json={"token": ACCESS, "refreshToken": OLD_TOKEN})
        prog = s.start_program([ALT_START])
        s.wait_report("boot", count=2)
        self.assertEqual(s.requests("/api/auth/refresh")[1].json(), {"refreshToken": NEW_TOKEN})
        self.assertEqual(s.requests("/api/sso/session")[1].query, f"ticket={TICKET_IN_URL}&next={ALT_NEXT}")
        self.assertEqual(s.wait_report("boot", count=2)["panel_url"], ALT_START)
        self.assertEqual(stored_record(s)["refresh_token"], OLD_TOKEN)


class StartupFallback(E2ECase):
    """Every way the hand-off can fail: one start each, the window on the start address."""

    def start_expecting(self, s, reason: str, timeout: float = 20.0):
        prog = s.start_program()
        boot = s.wait_report("boot", timeout=timeout)
        self.assertEqual((boot["href"], boot["panel_url"]), (START_URL, START_URL))
        self.assertEqual(s.requests("/api/sso/session"), [])
        self.assertEqual(start_line(prog), [f"{SIGNIN}start: own sign-in ({reason})"])
        return prog

    def test_switched_off_reads_nothing_and_installs_no_watch(self):
        s = self.session(keyring=True, env={"BRENK_SHARED_SIGNIN": "0"})
        s.store_secret(RECORD_ATTRS, OLD_RECORD)
        write_marker(s, now_ms() - 60_000)
        events = DirEvents(s.signin_dir)
        self.addCleanup(events.close)

        prog = s.start_program()
        boot = s.wait_report("boot")
        self.assertEqual(boot["href"], START_URL)
        self.assertEqual(signin_lines(prog), [SIGNIN + "start: off"])
        # Neither a watcher nor a focus check: losing and regaining focus reads nothing either.
        win = s.wait_window(prog)
        other = open_other_window(s)
        other.activate()
        wait_until(lambda: active_window(s) == other.id, 10.0, "the other window to take focus")
        win.activate()
        wait_until(lambda: active_window(s) == win.id, 10.0, "the main window to take focus back")
        time.sleep(3.5)
        self.assertEqual(events.marker_reads(), [], "the signed-out marker was read")
        self.assertEqual(events.created(), [], "something was made in the sign-in directory")
        self.assertEqual(api_requests(s), [])
        self.assertEqual(s.lookup_secret(RECORD_ATTRS), OLD_RECORD)
        self.assertEqual(signin_lines(prog), [SIGNIN + "start: off"])

    def test_local_reasons_make_no_service_call(self):
        # No record, and a sign-out from before this start: the marker is taken note of, so the
        # watch never acts on it.
        s = self.session(keyring=True)
        write_marker(s, now_ms() - 60_000)
        events = DirEvents(s.signin_dir)
        self.addCleanup(events.close)
        prog = self.start_expecting(s, "no-record")
        ready = time.monotonic()
        time.sleep(3.5)
        self.assertGreaterEqual(len(events.marker_reads(ready)), 2, "the watcher's checks")
        self.assertNotIn(WATCH_LINE, prog.stderr_lines())
        self.assertEqual(api_requests(s), [])
        s.close()

        # Another program holds the device lock past the 3 s wait.
        s = self.session(keyring=True)
        s.store_secret(RECORD_ATTRS, OLD_RECORD)
        make_signin_dir(s)
        (s.signin_dir / "device.lock").write_text("4242\n")
        self.start_expecting(s, "busy")
        self.assertEqual(api_requests(s), [])
        self.assertEqual(s.lookup_secret(RECORD_ATTRS), OLD_RECORD)
        self.assertEqual((s.signin_dir / "device.lock").read_text(), "4242\n", "the other holder's lock")
        s.close()

        # No Secret Service on the bus at all.
        s = self.session(keyring=False)
        self.start_expecting(s, "no-vault")
        self.assertEqual(api_requests(s), [])
        s.close()

    def test_refused_calls_delete_the_record(self):
        cases = [
            # (routes, requests expected on the two calls)
            ({"/api/auth/refresh": {"status": 401, "json": {"error": "expired"}}},
             ["/api/auth/refresh"]),
            ({"/api/auth/refresh": {"json": {"token": ACCESS, "refreshToken": NEW_TOKEN}},
              "/api/sso/ticket": {"status": 403, "json": {"error": "forbidden"}}},
             ["/api/auth/refresh", "/api/sso/ticket"]),
        ]
        for routes, calls in cases:
            with self.subTest(calls=calls):
                s = self.session(keyring=True)
                s.store_secret(RECORD_ATTRS, OLD_RECORD)
                for key, answer in routes.items():
                    s.route(key, answer)
                self.start_expecting(s, "refused")
                self.assertEqual([r.bare_path for r in api_requests(s)], calls)
                self.assertIsNone(s.lookup_secret(RECORD_ATTRS))
                s.close()

    def test_service_failures_keep_the_record(self):
        # A refresh that fails keeps the old record; a ticket that fails keeps the refreshed one.
        refreshed = {"json": {"token": ACCESS, "refreshToken": NEW_TOKEN}}
        cases = [
            ("refresh 500", {"/api/auth/refresh": {"status": 500, "json": {"error": "down"}}},
             "offline", OLD_TOKEN),
            ("no refreshToken", {"/api/auth/refresh": {"json": {"token": ACCESS}}}, "offline", OLD_TOKEN),
            ("15-character refresh token",
             {"/api/auth/refresh": {"json": {"token": ACCESS, "refreshToken": "a" * 15}}},
             "no-vault", OLD_TOKEN),
            ("ticket time-out", {"/api/auth/refresh": refreshed, "/api/sso/ticket": {"silent": True}},
             "offline", NEW_TOKEN),
        ]
        for name, routes, reason, token in cases:
            with self.subTest(name):
                s = self.session(keyring=True)
                s.store_secret(RECORD_ATTRS, OLD_RECORD)
                for key, answer in routes.items():
                    s.route(key, answer)
                before = now_ms()
                self.start_expecting(s, reason)
                if token == OLD_TOKEN:
                    self.assertEqual(s.lookup_secret(RECORD_ATTRS), OLD_RECORD)
                else:
                    record = stored_record(s)
                    self.assertEqual((record["user_id"], record["refresh_token"]), (USER, NEW_TOKEN))
                    self.assertGreaterEqual(record["updated_at"], before)
                if reason == "no-vault":
                    self.assertEqual(s.requests("/api/sso/ticket"), [])
                s.close()


def open_other_window(s) -> XWindow:
    """A small window of another program, to move the focus to and fro."""
    s._spawn(["xmessage", "-geometry", "300x80+20+20", "elsewhere"], env=s.x_env())

    def find():
        for w in s.client_windows():
            try:
                if "xmessage" in (w.text_property("WM_CLASS") or "") and w.is_viewable():
                    return w
            except Exception:
                continue
        return None

    return wait_until(find, 10.0, "the other program's window")


def active_window(s) -> int:
    out = s.x_tool("xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW").stdout.decode()
    try:
        return int(out.rsplit(" ", 1)[1].split(",")[0], 16)
    except (IndexError, ValueError):
        return 0


class PageCommands(E2ECase):
    def test_commands_from_the_main_page(self):
        s = self.session(keyring=True)
        page = PageDriver(s)
        s.route("/api/sso/ticket", json={"ticket": TICKET})
        s.route("/api/sso/client-session",
                json={"user": {"id": USER}, "token": "acc-1", "refreshToken": OLD_TOKEN})
        s.route("/api/auth/logout", status=204)
        prog = s.start_program()
        page.ready()

        self.assertEqual(page.call("brenk_signin_state"), {"ok": True, "value": {"signed_in": False}})
        # A missing or mistyped argument is the platform's to refuse, before any check here.
        for args in ({}, {"access": 5}, {"access": None}):
            answer = page.call("brenk_signin_mint", args)
            self.assertFalse(answer["ok"])
            self.assertNotEqual(answer["error"], "no")

        self.assertEqual(page.call("brenk_signin_mint", {"access": "page-access"}), {"ok": True, "value": True})
        self.assertEqual(s.requests("/api/sso/ticket")[0].header("Authorization"), "Bearer page-access")
        self.assertEqual(s.requests("/api/sso/client-session")[0].json(), {"ticket": TICKET})
        self.assertEqual((stored_record(s)["user_id"], stored_record(s)["refresh_token"]), (USER, OLD_TOKEN))
        self.assertIn(SIGNIN + "mint: shared record written", prog.stderr_lines())
        self.assertEqual(page.call("brenk_signin_state"), {"ok": True, "value": {"signed_in": True}})

        s.route("/api/sso/client-session",
                json={"user": {"id": USER}, "token": "acc-2", "refreshToken": NEW_TOKEN})
        self.assertEqual(page.call("brenk_signin_share", {"ticket": "hand-off-ticket-0001"}),
                         {"ok": True, "value": True})
        self.assertEqual(s.requests("/api/sso/client-session")[1].json(), {"ticket": "hand-off-ticket-0001"})
        self.assertEqual(stored_record(s)["refresh_token"], NEW_TOKEN)
        self.assertIn(SIGNIN + "adopt: shared record written", prog.stderr_lines())

        # The operations' own words reach the page unchanged.
        s.route("/api/sso/ticket", status=403, json={})
        self.assertEqual(page.call("brenk_signin_mint", {"access": "page-access"}),
                         {"ok": False, "error": "refused"})
        self.assertEqual(stored_record(s)["refresh_token"], NEW_TOKEN)

        # Forget signs out everywhere; the watch then signs this window out as well.
        marker_before = read_marker(s)
        self.assertEqual(page.call("brenk_signin_forget"), {"ok": True, "value": True})
        self.assertEqual(json.loads(s.requests("/api/auth/logout")[0].body)["refreshToken"], NEW_TOKEN)
        self.assertIsNone(s.lookup_secret(RECORD_ATTRS))
        self.assertGreater(read_marker(s), marker_before)
        self.assertIn(SIGNIN + "forget: record removed", prog.stderr_lines())
        prog.wait_stderr(WATCH_LINE, timeout=5.0)
        page.ready(count=2)
        self.assertEqual(cookie_of(s.requests("/app/qev")[1]), "")

        # Forget-here while another program holds the lock: nothing follows.
        (s.signin_dir / "device.lock").write_text("4242\n")
        self.assertEqual(page.call("brenk_signin_forget_here", timeout=20.0), {"ok": False, "error": "busy"})
        (s.signin_dir / "device.lock").unlink()
        self.assertNotIn(FORGET_HERE_LINE, prog.stderr_lines())
        self.assertEqual(len(page.boots()), 2)

        # Forget-here: the window's cookies and storage go, then it is back on the start address.
        # The panel answers slowly, so the answer still reaches the old page.
        self.assertIn(PANEL_COOKIE, cookie_of(s.requests("/e2e/step")[-1]))
        s.route("/app/qev", dict(PANEL_ROUTE, delay=1.5))
        page.call_and_leave("brenk_signin_forget_here")
        page.ready(count=3)
        boot = page.boots()[2]
        self.assertEqual((boot["href"], boot["cookie"], boot["stored"]), (START_URL, "", None))
        self.assertEqual(json.loads(boot["name"]), {"ok": True, "value": False})
        self.assertIn(SIGNIN + "forget: no record", prog.stderr_lines())
        self.assertEqual(prog.stderr_lines().count(FORGET_HERE_LINE), 1)
        self.assertEqual(cookie_of(s.requests("/app/qev")[2]), "")
        # The follow-up took note of the marker: the watch does not act on this sign-out again.
        time.sleep(3.5)
        self.assertEqual(prog.stderr_lines().count(WATCH_LINE), 1)

    def test_other_pages_get_no_but_may_forget(self):
        s = self.session(keyring=True)
        make_signin_dir(s)
        events = DirEvents(s.signin_dir)
        self.addCleanup(events.close)
        page = PageDriver(s)
        s.route("/api/auth/logout", status=204)
        prog = s.start_program()
        page.ready()
        private = "app.brenk.example/private"
        opened = page.call("brenk_open_window", {"url": START_URL + "&w=private", "label": "private-x",
                                                 "title": "Private"})
        self.assertEqual(opened, {"ok": True, "value": None})
        page.ready(private)

        def refused_everything(where):
            for name, args in (("brenk_signin_state", {}), ("brenk_signin_mint", {"access": "a-1"}),
                               ("brenk_signin_share", {"ticket": "t-1"}), ("brenk_signin_forget_here", {})):
                self.assertEqual(page.call(name, args, where=where), {"ok": False, "error": "no"},
                                 f"{name} from {where}")
            # Forget has no caller check: any page the access list admits may sign out.
            s.store_secret(RECORD_ATTRS, OLD_RECORD)
            self.assertEqual(page.call("brenk_signin_forget", where=where), {"ok": True, "value": True})
            self.assertIsNone(s.lookup_secret(RECORD_ATTRS))

        refused_everything(private)
        # That sign-out sends the main window back to its start address.
        prog.wait_stderr(WATCH_LINE, timeout=5.0)
        page.ready(count=2)

        # The main window on a page of another host of the maker.
        page.post('location.href = "https://www.brenk.example/app/qev?standalone=1";')
        page.ready("www.brenk.example")
        refused_everything("www.brenk.example")
        wait_until(lambda: prog.stderr_lines().count(WATCH_LINE) == 2, 5.0, "the second sign-out noticed")
        page.ready(count=3)
        self.assertEqual(page.boots(PageDriver.MAIN)[-1]["href"], START_URL)

        self.assertEqual(s.requests("/api/sso/ticket") + s.requests("/api/sso/client-session"), [])
        for line in signin_lines(prog):
            self.assertFalse(line.startswith((SIGNIN + "mint:", SIGNIN + "adopt:")), line)
        self.assertNotIn(FORGET_HERE_LINE, prog.stderr_lines())

        # Once the main window is closed the watcher ends, while the program goes on.
        main = s.wait_window(prog, title="Code Repository")
        main.close()
        wait_until(lambda: not s.windows(prog, title="Code Repository"), 10.0, "the main window to close")
        closed = time.monotonic()
        time.sleep(4.5)
        self.assertTrue(prog.running())
        self.assertEqual(events.marker_reads(since=closed + 1.6), [], "the watcher still reads the marker")

    def test_switch_off_answers_false_and_touches_nothing(self):
        s = self.session(keyring=True, env={"BRENK_SHARED_SIGNIN": " 0 "})
        s.store_secret(RECORD_ATTRS, OLD_RECORD)
        write_marker(s, now_ms() - 60_000)
        events = DirEvents(s.signin_dir)
        self.addCleanup(events.close)
        page = PageDriver(s)
        prog = s.start_program()
        page.ready()

        self.assertEqual(page.call("brenk_signin_state"), {"ok": True, "value": {"signed_in": False}})
        for name, args in (("brenk_signin_mint", {"access": "a-1"}), ("brenk_signin_share", {"ticket": "t-1"}),
                           ("brenk_signin_forget", {})):
            self.assertEqual(page.call(name, args), {"ok": True, "value": False}, name)
        self.assertEqual(api_requests(s), [])
        self.assertEqual(s.lookup_secret(RECORD_ATTRS), OLD_RECORD)
        self.assertEqual(events.marker_reads(), [])
        self.assertEqual(events.created(), [])
        self.assertEqual(signin_lines(prog), [SIGNIN + "start: off"])

        # Forget-here still signs this window out, though nothing was signed out everywhere.
        s.route("/app/qev", dict(PANEL_ROUTE, delay=1.5))
        page.call_and_leave("brenk_signin_forget_here")
        page.ready(count=2)
        boot = page.boots()[1]
        self.assertEqual((boot["href"], boot["cookie"], boot["stored"]), (START_URL, "", None))
        self.assertEqual(json.loads(boot["name"]), {"ok": True, "value": False})
        self.assertEqual(signin_lines(prog), [SIGNIN + "start: off", FORGET_HERE_LINE])
        self.assertEqual(cookie_of(s.requests("/app/qev")[1]), "")
        self.assertEqual(api_requests(s), [])
        self.assertEqual(s.lookup_secret(RECORD_ATTRS), OLD_RECORD)


class SignedOutElsewhere(E2ECase):
    def test_sign_out_by_another_process_clears_the_window_and_returns_it(self):
        s = self.session(keyring=True)
        page = PageDriver(s)
        s.route("/api/auth/logout", status=204)
        prog = s.start_program([ALT_START])
        page.ready()
        s.store_secret(RECORD_ATTRS, OLD_RECORD)
        self.assertIn(PANEL_COOKIE, cookie_of(s.requests("/e2e/step")[-1]))
        first_load = len(s.requests("/app/qev"))

        done = s.run_inside([PROGRAM, "--brenk-signout"])
        self.assertEqual((done.returncode, done.stdout.decode()), (0, "shared sign-in: signed out (record removed)\n"))
        prog.wait_stderr(WATCH_LINE, timeout=5.0)
        page.ready(count=2)
        # Back on the address the program was started with; cookies and storage gone before the
        # page was asked for.
        boot = page.boots()[1]
        self.assertEqual((boot["href"], boot["cookie"], boot["stored"]), (ALT_START, "", None))
        reload = s.requests("/app/qev")[first_load]
        self.assertEqual(cookie_of(reload), "")
        time.sleep(3.5)
        self.assertEqual(prog.stderr_lines().count(WATCH_LINE), 1, "the same marker acted on twice")
        self.assertEqual(len(page.boots()), 2)

    def test_focus_gain_checks_at_once_and_focus_loss_does_not(self):
        s = self.session()
        start_marker = now_ms() - 60_000
        write_marker(s, start_marker)
        events = DirEvents(s.signin_dir)
        self.addCleanup(events.close)
        page = PageDriver(s)
        prog = s.start_program()
        page.ready()
        main = s.wait_window(prog)
        other = open_other_window(s)
        other.activate()
        wait_until(lambda: active_window(s) == other.id, 10.0, "the other window to take focus")

        # Right after a check of the watcher, a sign-out elsewhere and then a focus gain: the
        # focus check acts long before the watcher's next check 1.5 s later.
        tick = events.next_marker_read(time.monotonic())
        write_marker(s, start_marker + 10_000)
        main.activate()
        prog.wait_stderr(WATCH_LINE, timeout=5.0)
        self.assertLess(time.monotonic() - tick, 1.3, "only the watcher's next check acted")
        page.ready(count=2)
        self.assertEqual(page.boots()[1]["cookie"], "")

        # Losing focus checks nothing: the watcher's next check acts.
        tick = events.next_marker_read(time.monotonic())
        write_marker(s, start_marker + 20_000)
        other.activate()
        wait_until(lambda: active_window(s) == other.id, 10.0, "the other window to take focus")
        time.sleep(max(0.0, tick + 1.2 - time.monotonic()))
        self.assertEqual(prog.stderr_lines().count(WATCH_LINE), 1)
        wait_until(lambda: prog.stderr_lines().count(WATCH_LINE) == 2, 5.0, "the watcher's check")
        page.ready(count=3)

    def test_window_goes_back_only_once_its_data_is_cleared(self):
        s = self.session()
        page = PageDriver(s)
        prog = s.start_program()
        page.ready()
        before = web_processes(prog)
        self.assertEqual(page.call("brenk_open_window", {"url": START_URL + "&w=private",
                                                         "label": "private-x"}),
                         {"ok": True, "value": None})
        page.ready("app.brenk.example/private")
        # Clearing the profile's data waits for every web process of the profile: with the
        # other window's process held still, the clearing cannot finish.
        held = web_processes(prog) - before
        self.assertTrue(held, "the second window got no web process of its own")
        for pid in held:
            os.kill(pid, signal.SIGSTOP)
        self.addCleanup(resume, held)
        loads = len(s.requests("/app/qev"))

        write_marker(s, now_ms())
        prog.wait_stderr(WATCH_LINE, timeout=5.0)
        time.sleep(2.5)
        self.assertEqual(len(s.requests("/app/qev")), loads, "the window went back before its data was cleared")
        resume(held)
        page.ready(count=2)
        boot = page.boots(PageDriver.MAIN)[1]
        self.assertEqual((boot["href"], boot["cookie"], boot["stored"]), (START_URL, "", None))


def resume(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass


def web_processes(program) -> set:
    """The web content processes the program has started."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == program.pid and name.startswith("WebKitWebProces"):
            found.add(int(entry))
    return found
