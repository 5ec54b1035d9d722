"""Runs end-to-end cases by unittest name and turns "every case skipped" into exit code 77,
which ctest reports as skipped.

    python3 run.py test_main_window.MainWindow.test_title [more names...]
"""

import os
import signal
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SKIPPED = 77


def main(names):
    # A case that overruns its budget fails here, and its clean-up still runs.
    budget = int(os.environ.get("BRENK_E2E_CASE_TIMEOUT", harness.CASE_TIMEOUT * 1.5))

    def overrun(*_):
        raise TimeoutError(f"the case took more than {budget} s")

    signal.signal(signal.SIGALRM, overrun)
    signal.alarm(budget)
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    signal.alarm(0)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        for _, reason in result.skipped:
            print(f"skipped: {reason}", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
