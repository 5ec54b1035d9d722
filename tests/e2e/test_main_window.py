"""The main window: its page, its globals, its state on screen, and the start address rule."""

import time

from harness import START_URL, E2ECase, XWindow

PERSIAN_TITLE = "\u0645\u062e\u0632\u0646\u0650 \u06a9\u062f"  # the kasra stays after the fourth letter
REG_ARGS = ["query", "HKCU\\Software\\brenk\\Brenk-qev", "/v", "Installer Language"]


class MainWindow(E2ECase):
    def test_opens_maximized_on_the_panel_page(self):
        s = self.session(lang="en_US.UTF-8")
        prog = s.start_program()

        boot = s.wait_report("boot")
        self.assertEqual(boot["href"], START_URL)
        self.assertEqual(boot["panel_url"], START_URL)
        self.assertEqual(boot["boot_lang"], "", "no registry tool here, so no boot language")
        # The shell's globals and bridge are there before the page's first script, which runs
        # while the document is still being parsed.
        self.assertTrue(boot["init_first"])
        self.assertEqual(boot["ready_state"], "loading")
        self.assertIs(boot["bridge_installed"], True)
        self.assertIs(boot["desktop"], True)
        self.assertTrue(boot["shell"], "__SHELL__.invoke is defined before page scripts")
        panel = s.requests("/app/qev")[0]
        self.assertEqual((panel.method, panel.host, panel.query), ("GET", "app.brenk.example", "standalone=1&sv=2.1.0.3"))

        frame = s.wait_report("frame")
        self.assertIsNone(frame["panel_url"], "the init script is for the top frame only")
        self.assertIsNone(frame["boot_lang"])

        win = s.wait_window(prog)
        win.wait(XWindow.is_maximized, "maximized")
        self.assertEqual(win.title(), "Code Repository")
        self.assertEqual(win.min_size(), (480, 360))
        self.assertGreater(win.size()[0], 1280)
        s.wait_report("painted")
        shot = s.screenshot("main-maximized", win)
        self.assertLess(s.image_stats(shot)["mean"], 0.6, "the panel page (dark blue) fills the window")

        win.unmaximize()
        win.wait(lambda w: not w.is_maximized() and w.size() == (1280, 800), "restored to 1280x800")
        s.screenshot("main-restored")

        # The window manager keeps to the minimum the window asks for.
        win.resize(200, 100)
        win.wait(lambda w: w.size() == (480, 360), "held at 480x360")
        self.assertTrue(prog.running())

    def test_persian_ui_language_gives_the_persian_title(self):
        s = self.session(lang="fa_IR.UTF-8")
        prog = s.start_program()
        win = s.wait_window(prog)
        self.assertEqual(win.title(), PERSIAN_TITLE)
        s.wait_report("painted")
        s.screenshot("main-persian")

    def test_boot_language_comes_from_the_installer_registry_value(self):
        s = self.session()
        s.fake("reg", stdout="\r\nHKEY_CURRENT_USER\\Software\\brenk\\Brenk-qev\r\n"
                             "    Installer Language    REG_SZ    1065\r\n\r\n")
        s.start_program()
        boot = s.wait_report("boot")
        self.assertEqual(boot["boot_lang"], "fa")
        calls = s.fake_calls("reg")
        self.assertEqual([c["argv"] for c in calls], [REG_ARGS], "one query, for the one candidate")
        self.assertEqual(calls[0]["stdin"], "")


class StartAddress(E2ECase):
    def test_upper_case_scheme_and_host_opens_the_stub_page_and_asks_nothing(self):
        s = self.session()
        prog = s.start_program(["HTTPS://APP.BRENK.EXAMPLE/app/qev"])
        win = s.wait_window(prog)
        self.assertEqual(win.title(), "Code Repository")
        win.wait(XWindow.is_maximized, "maximized")
        time.sleep(3)  # long enough for a page load to reach the service, if one were made
        shot = s.screenshot("stub-page", win)
        self.assertEqual(s.requests(), [], "the service saw a request")
        self.assertGreater(s.image_stats(shot)["min"], 0.97, "the stub page is an empty white page")
        self.assertTrue(prog.running())

    def test_first_argument_on_the_service_host_replaces_the_start_address(self):
        cases = [
            # (first argument, address the window opens)
            ("https://app.brenk.example/app/qev?standalone=1&from=cli#x", "https://app.brenk.example/app/qev?standalone=1&from=cli#x"),
            ("https://www.brenk.example/app/qev", START_URL),
            ("http://app.brenk.example/app/qev", START_URL),
        ]
        for arg, opened in cases:
            with self.subTest(arg=arg):
                s = self.session()
                s.start_program([arg, "second"])
                boot = s.wait_report("boot")
                self.assertEqual(boot["href"], opened)
                self.assertEqual(boot["panel_url"], opened)
                s.close()
