"""Installer updates through the real bridge: chunks, progress events, verification, start and
the program's own exit."""

import fcntl
import os
import subprocess
import sys
import time
from pathlib import Path

from harness import E2ECase

SUPPORT = Path(__file__).resolve().parent.parent / "support"
INSTALLERS = SUPPORT / "installers.py"
TRUST = os.environ.get("BRENK_E2E_UPDATE_TRUST", "")
PROGRAM = os.environ.get("BRENK_QEV_TESTTRUST", "")

# The page fetches the installer and hands it over in 1 MiB pieces of base64.
DOWNLOAD_JS = r"""
(async () => {
  const progress = [];
  await window.__SHELL__.event.listen('brenk://update-progress', e => progress.push(e.payload));
  const bytes = new Uint8Array(await (await fetch(INSTALLER_URL)).arrayBuffer());
  const b64 = (part) => {
    let s = '';
    for (let i = 0; i < part.length; i += 0x8000)
      s += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
    return btoa(s);
  };
  try {
    const path = await window.__SHELL__.invoke('brenk_update_begin',
        {filename: FILE_NAME, total: bytes.length});
    let received = 0;
    for (let at = 0; at < bytes.length; at += 1 << 20)
      received = await window.__SHELL__.invoke('brenk_update_chunk',
          {data: b64(bytes.subarray(at, at + (1 << 20)))});
    await new Promise(r => setTimeout(r, 200));  // the last events
    e2e.report('downloaded', {path, received, size: bytes.length, progress});
    const started = await window.__SHELL__.invoke('brenk_update_install', {});
    e2e.report('installed', {ok: true, value: started});
  } catch (err) {
    e2e.report('installed', {ok: false, error: String(err)});
  }
})();
"""


def make_trust():
    """The publisher identity the test build trusts, made once per build tree."""
    lock = Path(TRUST + ".lock")
    lock.parent.mkdir(parents=True, exist_ok=True)
    with open(lock, "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        if not (Path(TRUST) / "publisher.gpg").exists():
            subprocess.run([sys.executable, str(INSTALLERS), "trust", TRUST], check=True)


class Update(E2ECase):
    def setUp(self):
        super().setUp()
        if not PROGRAM or not TRUST:
            self.skipTest("the test-trust build of the program is not there")
        make_trust()

    def start(self, s, kind, file_name, make="make", pad=0):
        installer = s.out / f"installer.{kind}"
        args = [sys.executable, str(INSTALLERS), make, kind, str(installer)]
        if make == "make":
            args.append(TRUST)
        if pad:
            args += ["--pad", str(pad)]
        subprocess.run(args, check=True)
        s.route("/downloads/installer", file=str(installer))
        s.page_script(DOWNLOAD_JS.replace("INSTALLER_URL", "'/downloads/installer'")
                      .replace("FILE_NAME", repr(file_name)))
        marker = s.out / "installer-ran"
        prog = s.start_program(program=PROGRAM, env={"INSTALLER_MARKER": str(marker)})
        return prog, installer, marker

    def test_a_signed_appimage_downloads_starts_and_the_program_exits(self):
        s = self.session()
        prog, installer, marker = self.start(s, "appimage", "Brenk-2.1.1.AppImage", pad=20 << 20)
        size = installer.stat().st_size
        self.assertGreater(size, 20 << 20)

        got = s.wait_report("downloaded", timeout=30)
        self.assertEqual(got["received"], size)
        self.assertTrue(got["path"].endswith("/brenk-update/Brenk-2.1.1.AppImage"), got["path"])
        progress = got["progress"]
        self.assertEqual(len(progress), (size + (1 << 20) - 1) >> 20, "one event a chunk")
        self.assertEqual(list(progress[0]), ["received", "total", "percent"])
        received = [p["received"] for p in progress]
        self.assertEqual(received, sorted(received))
        self.assertEqual({p["total"] for p in progress}, {size})
        percents = [p["percent"] for p in progress]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(percents[-1], 100)

        installed = s.wait_report("installed", timeout=15)
        self.assertEqual(installed, {"ok": True, "value": got["path"]})
        t0 = time.monotonic()
        code = prog.wait(timeout=10)
        waited = time.monotonic() - t0
        self.assertEqual(code, 0)
        self.assertLess(waited, 3.0, "the program ends about 0.9 s after the start")
        deadline = time.monotonic() + 5
        while not marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(marker.read_text(), "installed\n", "the installer itself ran")

    def test_an_unsigned_installer_is_refused_and_the_program_stays(self):
        s = self.session()
        prog, _, marker = self.start(s, "appimage", "Brenk.AppImage", make="unsigned")
        installed = s.wait_report("installed", timeout=30)
        self.assertFalse(installed["ok"])
        self.assertTrue(installed["error"].startswith("installer failed verification: "),
                        installed["error"])
        time.sleep(1.5)
        self.assertTrue(prog.running())
        self.assertFalse(marker.exists())
