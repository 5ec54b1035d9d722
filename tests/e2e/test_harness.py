"""The harness's own parts, without the program: when a program case fails, these tell whether
the stage it stood on was sound."""

import json
import unittest

from harness import Session, is_root


class Stage(unittest.TestCase):
    def setUp(self):
        if not is_root():
            self.skipTest("end-to-end cases need root (network namespaces, bind mounts)")

    def session(self, **options) -> Session:
        s = Session(self.id(), **options)
        self.addCleanup(s.close)
        s.start()
        return s

    def test_names_trust_and_records_inside_the_namespace(self):
        s = self.session(unresolvable=["www.brenk.example"])
        s.route("/probe", status=201, json={"ok": True})
        done = s.run_inside(["curl", "-sS", "-o", "-", "-w", "\n%{http_code}",
                             "-H", "X-Probe: 1", "https://deep.sub.brenk.example/probe?q=1"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode().splitlines(), ['{"ok":true}', "201"])
        seen = s.wait_request("/probe")
        self.assertEqual((seen.scheme, seen.host, seen.query, seen.header("X-Probe")),
                         ("https", "deep.sub.brenk.example", "q=1", "1"))
        plain = s.run_inside(["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", "http://app.brenk.example/probe"])
        self.assertEqual(plain.stdout.decode().splitlines(), ['{"ok":true}', "201"], "the same service over http")
        self.assertEqual([r.scheme for r in s.requests("/probe")], ["https", "http"])

        gone = s.run_inside(["curl", "-sS", "https://www.brenk.example/"])
        self.assertEqual(gone.returncode, 6, "an unresolvable host does not resolve")
        s.set_resolvable("www.brenk.example", True)
        self.assertEqual(s.run_inside(["curl", "-sSf", "https://www.brenk.example/e2e/frame.html"]).returncode, 0)
        s.stop_service()
        self.assertEqual(s.run_inside(["curl", "-sS", "https://www.brenk.example/"]).returncode, 7, "refused")
        s.start_service()
        self.assertEqual(s.run_inside(["curl", "-sSf", "https://www.brenk.example/e2e/frame.html"]).returncode, 0)
        outside = s.run_inside(["curl", "-sS", "--max-time", "3", "https://example.com/"])
        self.assertNotEqual(outside.returncode, 0, "nothing outside the namespace is reachable")

    def test_fakes_record_and_which_sees_only_fakes(self):
        s = self.session()
        s.fake("reg", stdout="    Installer Language    REG_SZ    1065\r\n", exit=1)
        s.fake("which", behave=False)
        s.fake("spd-say", behave=False)
        reg = s.run_inside(["sh", "-c", 'reg query "A B" </dev/null'])
        self.assertEqual((reg.returncode, reg.stdout), (1, b"    Installer Language    REG_SZ    1065\r\n"))
        self.assertEqual(s.run_inside(["which", "spd-say"]).returncode, 0)
        self.assertEqual(s.run_inside(["which", "cmd"]).returncode, 1)
        self.assertEqual([(c["name"], c["argv"]) for c in s.fake_calls()],
                         [("reg", ["query", "A B"]), ("which", ["spd-say"]), ("which", ["cmd"])])

    def test_secret_service_on_the_private_bus(self):
        s = self.session(keyring=True)
        record = json.dumps({"v": 1, "user_id": "u1"})
        s.store_secret({"service": "e2e-probe", "username": "u1"}, record)
        self.assertEqual(s.lookup_secret({"service": "e2e-probe", "username": "u1"}), record)
        items = s.search_secrets({"service": "e2e-probe"})
        self.assertEqual([(i["secret"], i["attributes"]["username"]) for i in items], [(record, "u1")])
        s.clear_secrets({"service": "e2e-probe"})
        self.assertIsNone(s.lookup_secret({"service": "e2e-probe", "username": "u1"}))


if __name__ == "__main__":
    unittest.main()
