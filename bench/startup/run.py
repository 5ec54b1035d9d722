#!/usr/bin/env python3
"""Start-up time and memory of the shell beside a bare WebKitGTK window, in one run.

Both programs open one maximized window on the same local page (the embedded stub page: the
shell gets a start address it accepts but that does not begin with "http", so it asks nothing of
the network; the bare window serves the same file from memory) on the same Xvfb + openbox
display, with the same private D-Bus session and Secret Service, the same engine switches and a
fresh HOME for every run. Runs alternate between the two programs after one discarded warm-up
run of each.

  start-up   exec -> the first finished load of the window's web view (seen by the preloaded
             probe, after the program's own handlers)
             with marks on the way: libraries loaded (the probe's initialisation, just before
             main), gtk_init_check returned, and the first load requested
  memory     the resident memory of the program and every process of its tree
             (WebKitWebProcess, WebKitNetworkProcess, the sandbox's helpers if any), read from
             /proc once the page has been loaded for --settle seconds: "unique" counts each
             physical page once (from /proc/PID/pagemap), so it does not move with what else
             runs on the machine; the sums of RSS, PSS and USS are shown beside it

    sudo python3 bench/startup/run.py [--build build-bench] [--runs 10] [--settle 3]
"""

from __future__ import annotations

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
import stage  # noqa: E402

STUB_PAGE = stage.REPO / "dist-stub" / "index.html"
# Accepted by the start-address rule, but not "http..." in lower case: the embedded stub page.
STUB_START_ADDRESS = "HTTPS://APP.BRENK.EXAMPLE/app/qev"
# Probe marks on the way (ms after exec): libraries loaded, GTK initialised, first load asked.
PHASES = ("init", "gtk", "load")
PHASE_NAMES = {"init": "libraries loaded", "gtk": "gtk_init done", "load": "load requested"}


def one_run(session, build, kind: str, folder: Path, settle: float) -> dict:
    probe_out = folder / "probe.txt"
    env = session.program_env({**stage.fresh_home(folder / "run"), **stage.ENGINE_ENV,
                               "LD_PRELOAD": str(build.probe), "BENCH_PROBE_OUT": str(probe_out)})
    if kind == "shell":
        argv = [str(build.program), STUB_START_ADDRESS]
    else:
        argv = [str(build.bare), "--maximize", "--page", str(STUB_PAGE)]
    log = open(folder / "stderr.txt", "wb")
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=log, start_new_session=True)
    pids = [proc.pid]
    try:
        finished = stage.wait_probe(probe_out, "finished", 30.0, proc)[0]
        phases = {label: (stage.probe_lines(probe_out, label) or [finished])[0] for label in PHASES}
        time.sleep(settle)
        pids = stage.process_tree(proc.pid)
        memory = stage.tree_memory(proc.pid)
        if proc.poll() is not None:
            raise RuntimeError(f"{kind} ended ({proc.returncode}) while being measured")
    finally:
        pids = set(pids) | set(stage.process_tree(proc.pid))
        stage.stop_tree(proc, pids)
        log.close()
    return {"startup_ms": (finished - start) / 1e6,
            "phases_ms": {label: (t - start) / 1e6 for label, t in phases.items()}, "memory": memory}


def main():
    def extra(p):
        p.add_argument("--runs", type=int, default=10, help="measured runs of each program")
        p.add_argument("--settle", type=float, default=3.0,
                       help="seconds between the finished load and the memory reading")

    args, build = stage.arguments(__doc__.splitlines()[0], extra)
    build.require(build.program, build.bare, build.probe)
    harness = stage.harness_module(build)

    session = harness.Session("bench.startup", keyring=True)
    session.start()
    results = {"shell": [], "bare": []}
    try:
        base = session.run / "startup"
        order = [("bare", "shell") if r % 2 == 0 else ("shell", "bare") for r in range(args.runs + 1)]
        for r, pair in enumerate(order):
            for kind in pair:
                folder = base / f"{r:02d}-{kind}"
                folder.mkdir(parents=True)
                got = one_run(session, build, kind, folder, args.settle)
                tag = "warm-up" if r == 0 else f"run {r}"
                print(f"{tag:8} {kind:5}  start-up {got['startup_ms']:6.1f} ms "
                      f"(libraries {got['phases_ms']['init']:5.1f}, gtk {got['phases_ms']['gtk']:5.1f}, "
                      f"load {got['phases_ms']['load']:5.1f})   "
                      f"unique {got['memory']['unique_kib'] / 1024:6.1f} MiB   "
                      f"PSS {got['memory']['pss_kib'] / 1024:6.1f} MiB   "
                      f"USS {got['memory']['uss_kib'] / 1024:6.1f} MiB   "
                      f"RSS {got['memory']['rss_kib'] / 1024:6.1f} MiB   "
                      f"({got['memory']['processes']} processes)", flush=True)
                if r > 0:
                    results[kind].append(got)
    finally:
        session.close()

    def figures(kind):
        runs = results[kind]
        return {
            "startup_ms": stage.summary([x["startup_ms"] for x in runs]),
            "phases_ms": {label: stage.summary([x["phases_ms"][label] for x in runs])
                          for label in PHASES},
            "unique_mib": stage.summary([x["memory"]["unique_kib"] / 1024 for x in runs]),
            "pss_mib": stage.summary([x["memory"]["pss_kib"] / 1024 for x in runs]),
            "uss_mib": stage.summary([x["memory"]["uss_kib"] / 1024 for x in runs]),
            "rss_mib": stage.summary([x["memory"]["rss_kib"] / 1024 for x in runs]),
            "by_name_last_run": runs[-1]["memory"]["by_name"],
        }

    out = {"machine": stage.machine_notes(), "runs": args.runs, "settle_s": args.settle,
           "shell": figures("shell"), "bare": figures("bare")}
    print()
    print(f"{'median':22} {'shell':>10} {'bare':>10} {'ratio':>8}")
    for label, what in PHASE_NAMES.items():
        s, b = out["shell"]["phases_ms"][label]["median"], out["bare"]["phases_ms"][label]["median"]
        print(f"{'  ' + what + ' (ms)':22} {s:10.1f} {b:10.1f} {stage.ratio(s, b):8.3f}")
    for key, unit in (("startup_ms", "ms"), ("unique_mib", "MiB"), ("pss_mib", "MiB"), ("uss_mib", "MiB"),
                      ("rss_mib", "MiB")):
        s, b = out["shell"][key]["median"], out["bare"][key]["median"]
        out[f"ratio_{key}"] = stage.ratio(s, b)
        print(f"{key + ' (' + unit + ')':22} {s:10.1f} {b:10.1f} {out[f'ratio_{key}']:8.3f}")
    print("\nby process, last run (PSS / USS / RSS MiB):")
    for kind in ("shell", "bare"):
        parts = ", ".join(f"{n} x{v['count']} {v['pss_kib'] / 1024:.1f} / {v['uss_kib'] / 1024:.1f}"
                          f" / {v['rss_kib'] / 1024:.1f}"
                          for n, v in sorted(out[kind]["by_name_last_run"].items()))
        print(f"  {kind:5} {parts}")
    print(f"\nsaved {stage.save(build, 'startup', out)}")


if __name__ == "__main__":
    main()
