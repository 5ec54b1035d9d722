"""Speech in the real program: the panel page's "brenk.tts.*" messages, answered by the desktop
bridge through the speech commands, first against a fake speech program that records what it
was asked, then against the system's own speech stack.

The page posts the messages to its own window, as a top-level panel does, and runs the case's
steps one after another: {"post": message}, {"invoke": name, "args": ...}, {"pong": n} (wait up
to 5 s until n pongs have come), {"frames": [address, ...]} (add iframes), {"sleep": ms}; it
reports "step:<n>" for each and "pong" for every pong it receives."""

import json
import os
import shutil
import signal
import time
from pathlib import Path

from harness import E2ECase, Session, wait_until

STEPS_JS = r"""
(function () {
  var steps = __STEPS__;
  var pongs = [];
  var waiting = null;
  window.addEventListener("message", function (e) {
    if (!e.data || e.data.type !== "brenk.tts.pong") return;
    pongs.push(e.data);
    e2e.report("pong", { origin: e.origin, own: e.source === window, data: e.data });
    if (waiting) { waiting(true); waiting = null; }
  });
  function run(step) {
    if (step.post !== undefined) {
      window.postMessage(step.post, "*");
      return new Promise(function (resolve) { setTimeout(resolve, 50, { ok: true, value: "posted" }); });
    }
    if (step.invoke) {
      return Promise.resolve(window.__SHELL__.invoke(step.invoke, step.args || {})).then(
        function (v) { return { ok: true, value: v === undefined ? null : v }; },
        function (err) { return { ok: false, error: String(err) }; });
    }
    if (step.frames) {
      step.frames.forEach(function (src) {
        var f = document.createElement("iframe");
        f.src = src;
        document.body.appendChild(f);
      });
      return Promise.resolve({ ok: true, value: step.frames.length });
    }
    if (step.pong) {
      if (pongs.length > step.pong - 1) return Promise.resolve({ ok: true, value: pongs.length });
      return new Promise(function (resolve) {
        waiting = function () { resolve({ ok: true, value: pongs.length }); };
        setTimeout(function () { resolve({ ok: false, error: "no pong" }); }, 5000);
      });
    }
    return new Promise(function (resolve) { setTimeout(resolve, step.sleep || 0, { ok: true, value: null }); });
  }
  var chain = Promise.resolve();
  steps.forEach(function (step, i) {
    chain = chain.then(function () { return run(step); }).then(function (answer) {
      return e2e.report("step:" + (i + 1), answer);
    });
  });
  chain.then(function () { return e2e.report("steps done", { count: steps.length }); });
})();
"""

PING = {"type": "brenk.tts.ping"}


def run_steps(s: Session, steps: list):
    s.page_script(STEPS_JS.replace("__STEPS__", json.dumps(steps, ensure_ascii=False)))
    return s.start_program()


def speaking_calls(s: Session) -> list[list[str]]:
    return [c["argv"] for c in s.fake_calls("spd-say") if c["argv"] != ["-C"]]


class FakeSpeechProgram(E2ECase):
    def test_ping_gets_a_pong_and_speech_reaches_the_program(self):
        s = self.session()
        s.fake("which", behave=False)  # sees only the fakes
        s.fake("spd-say")
        long_text = "x" * 500
        speaks = [
            # (message fields, the speech program's arguments)
            ({"text": "  Salaam, donya  ", "lang": "en_US", "rate": 1.5},
             ["-r", "50", "-l", "en", "--", "Salaam, donya"]),
            ({"text": "-n reads like an option"}, ["-r", "0", "-l", "fa", "--", "-n reads like an option"]),
            ({"text": "\u0633\u0644\u0627\u0645", "lang": "fa-IR", "rate": 0.5},
             ["-r", "-50", "-l", "fa", "--", "\u0633\u0644\u0627\u0645"]),
            ({"text": long_text, "lang": "", "rate": 2.5}, ["-r", "0", "-l", "", "--", "x" * 400]),
        ]
        dropped = [
            {"type": "brenk.tts.speak", "text": "   "},
            {"type": "brenk.tts.Speak", "text": "wrong case"},
            "brenk.tts.speak",
        ]
        steps = [{"post": PING}, {"pong": 1}]
        steps += [{"post": dict(type="brenk.tts.speak", **fields)} for fields, _ in speaks]
        steps += [{"post": m} for m in dropped]
        steps += [{"post": {"type": "brenk.tts.stop"}}, {"post": PING}, {"pong": 2}]
        run_steps(s, steps)

        self.assertEqual(s.wait_report("step:2"), {"ok": True, "value": 1})
        pong = s.wait_report("pong")
        self.assertEqual(pong, {"origin": "https://app.brenk.example", "own": True,
                                "data": {"type": "brenk.tts.pong"}})
        s.wait_report("steps done")
        self.assertEqual(s.wait_report(f"step:{len(steps)}"), {"ok": True, "value": 2})
        wait_until(lambda: len(speaking_calls(s)) >= len(speaks), 10, "every speak at the speech program")
        # One stop run before each speech, and one for the stop message.
        wait_until(lambda: len(s.fake_calls("spd-say")) >= 2 * len(speaks) + 1, 10, "the stop runs")
        self.assertCountEqual(speaking_calls(s), [argv for _, argv in speaks])
        self.assertEqual(len(s.fake_calls("spd-say")), 2 * len(speaks) + 1)
        which = [c["argv"] for c in s.fake_calls("which")]
        self.assertEqual(which, [["spd-say"]] * (1 + len(speaks) + 1), "a probe once, then a look-up per call")

    def test_no_speech_program_means_no_pong(self):
        s = self.session()
        s.fake("which", behave=False)  # and no spd-say: the system's own stays out of sight
        run_steps(s, [
            {"post": PING},
            {"invoke": "tts_available"},
            {"post": {"type": "brenk.tts.speak", "text": "unheard"}},
            {"post": {"type": "brenk.tts.stop"}},
            {"sleep": 1500},
            {"post": PING},
            {"invoke": "tts_speak", "args": {"text": "unheard"}},
            {"sleep": 1500},
        ])
        self.assertEqual(s.wait_report("step:2"), {"ok": True, "value": False})
        self.assertEqual(s.wait_report("step:7"), {"ok": False, "error": "no tts backend"})
        s.wait_report("steps done")
        self.assertEqual(s.reports("pong"), [])
        # The probe ran once; after it the bridge asked the shell nothing more, and only the
        # direct tts_speak looked again.
        self.assertEqual([c["argv"] for c in s.fake_calls("which")], [["spd-say"], ["spd-say"]])


    def test_frames_of_the_service_domain_may_ask_and_others_may_not(self):
        s = self.session()
        s.fake("which", behave=False)
        s.fake("spd-say")
        hosts = ["foreign.example", "other.brenk.example"]
        # The panel probes first, so that a frame's speak does not meet a probe still pending.
        run_steps(s, [{"post": PING}, {"pong": 1},
                      {"frames": [f"https://{h}/e2e/ttsframe.html" for h in hosts]}])
        wait_until(lambda: len(s.reports("frame posted")) == 2, 15, "both frames posting")
        self.assertEqual(s.wait_report("frame pong"), {"host": "other.brenk.example",
                                                       "origin": "https://app.brenk.example"})
        wait_until(lambda: speaking_calls(s), 10, "the subdomain frame's speech")
        time.sleep(1.5)  # time enough for the foreign frame's answer, were there one
        self.assertEqual([r["data"]["host"] for r in s.reports("frame pong")], ["other.brenk.example"])
        self.assertEqual(speaking_calls(s), [["-r", "0", "-l", "en", "--", "from other.brenk.example"]])


class SystemSpeechStack(E2ECase):
    """The system's speech stack: speech-dispatcher with its espeak-ng module, autostarted by
    spd-say, playing through ALSA into a file (there is no sound card here)."""

    def setUp(self):
        super().setUp()
        missing = [p for p in ("spd-say", "speech-dispatcher") if not shutil.which(p)]
        if missing or not Path("/usr/lib/speech-dispatcher-modules/sd_espeak-ng").exists():
            self.skipTest(f"no speech stack here (missing: {missing or ['sd_espeak-ng']})")

    def configure(self, s: Session) -> tuple[Path, Path]:
        logs = s.out / "speechd"
        logs.mkdir(exist_ok=True)
        sound = s.out / "speech.raw"
        conf = s.home / ".config" / "speech-dispatcher"
        conf.mkdir(parents=True)
        (conf / "speechd.conf").write_text(
            f'LogLevel 4\nLogDir "{logs}"\nAudioOutputMethod "alsa"\nAudioALSADevice "default"\n'
            'DefaultModule espeak-ng\nDefaultLanguage "en"\nTimeout 5\n')
        (s.home / ".asoundrc").write_text(
            f'pcm.!default {{\n  type file\n  slave.pcm "null"\n  file "{sound}"\n  format "raw"\n}}\n')
        self.addCleanup(self.stop_server, s)
        return logs, sound

    @staticmethod
    def stop_server(s: Session):
        pid_file = s.runtime / "speech-dispatcher" / "pid" / "speech-dispatcher.pid"
        try:
            os.kill(int(pid_file.read_text().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass

    def test_speech_dispatcher_speaks_into_the_sound_file(self):
        # spd-say gives up at once in a locale the C library lacks; C.UTF-8 is always there.
        s = self.session(lang="C.UTF-8")
        logs, sound = self.configure(s)
        run_steps(s, [
            {"post": PING},
            {"pong": 1},
            {"invoke": "tts_available"},
            {"invoke": "tts_speak", "args": {"text": "Hello from the code repository", "lang": "en-GB"}},
        ])
        self.assertEqual(s.wait_report("step:2"), {"ok": True, "value": 1}, "a pong from the real probe")
        self.assertEqual(s.wait_report("step:3"), {"ok": True, "value": True})
        self.assertEqual(s.wait_report("step:4", timeout=20), {"ok": True, "value": None})

        def audio():
            try:
                data = sound.read_bytes()
            except FileNotFoundError:
                return None
            # Half a second of 16-bit samples at espeak-ng's 22,050 Hz, not all of them silence.
            return len(data) >= 22050 and data.count(0) < len(data) * 0.9

        wait_until(audio, 20, "speech in the sound file")
        log = (logs / "speech-dispatcher.log").read_text(errors="replace")
        self.assertIn("Using alsa audio output method", log)
        self.assertIn("Sent to audio", log)
