#!/usr/bin/env python3
"""Round trip of a no-op command through the shell's bridge beside a bare WebKitGTK
script-message-with-reply round trip, in one run.

The same page (bench/bridge/page.html), served by the end-to-end harness's HTTPS service on
the service host inside its network namespace, calls one command --calls times in a row (each
awaited before the next) after --warm unmeasured calls:
  bare          the bare window's handler (bare_webkit --echo) in the page's own world: JSON text
                out, a fixed JSON answer back, parsed on the page
  bare + page scripts
                the bare handler in an isolated world under the shell's own page-side scripts
                (platform/page/api.js and ipc_isolated.js, as the shell injects them), so the
                page calls __SHELL__.invoke: the page-side share of the shell's cost, without
                its native side
  shell         brenk_qev's main window through __SHELL__.invoke: the page API, the isolated
                world, the access check, the command and the answer's way back; for each
                command of --commands (default: brenk_app_ready, the program's own command,
                which answers null on its own page; plugin:app|version, a core command)
Every variant runs --rounds times, alternating the order, each in a fresh program.

Two clocks give the per-call figures:
  page          performance.now() around each call (the page is cross-origin isolated, so
                the clock has 20 us steps instead of 1 ms)
  native        the times at which the UI process hands back successive answers (seen by the
                preloaded probe): with calls back to back, each interval is one whole round
                trip, in nanoseconds

    sudo python3 bench/bridge/run.py [--build build-bench] [--calls 10000] [--rounds 3]
"""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
import stage  # noqa: E402

PAGE = Path(__file__).resolve().parent / "page.html"
PAGE_PATH = "/bench/bridge.html"
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp", "Cache-Control": "no-store"}
DEFAULT_COMMANDS = ("brenk_app_ready", "plugin:app|version")
SERVICE_HOST = "app.brenk.example"  # the harness's service, the shell's own host
PAGE_SCRIPTS = stage.REPO / "platform" / "page"
# The shell's bridge: its isolated world and the handler's name there.
BRIDGE_WORLD = "brenk-ipc"
BRIDGE_HANDLER = "brenkIpc"


def one_run(session, build, variant: dict, calls: int, warm: int, folder: Path, count: int) -> dict:
    folder.mkdir(parents=True)
    probe_out = folder / "probe.txt"
    query = urllib.parse.urlencode({"cmd": variant["cmd"], "n": calls, "warm": warm, "run": folder.name})
    address = f"https://{SERVICE_HOST}{PAGE_PATH}?{query}"
    env = {**stage.ENGINE_ENV, "LD_PRELOAD": str(build.probe), "BENCH_PROBE_OUT": str(probe_out)}
    if variant["kind"] == "bare":
        prog = session.start_program(["--echo", "bareIpc", address], env=env, program=str(build.bare))
    elif variant["kind"] == "bare-scripts":
        prog = session.start_program(
            ["--echo", BRIDGE_HANDLER, "--world", BRIDGE_WORLD,
             "--world-script", str(PAGE_SCRIPTS / "ipc_isolated.js"),
             "--script", str(PAGE_SCRIPTS / "api.js"), address], env=env, program=str(build.bare))
    else:
        prog = session.start_program([address], env=env, program=str(build.program))
    try:
        data = session.wait_report("bridge", timeout=60.0 + calls * 0.01, count=count)
        if "failed" in data:
            raise RuntimeError(f"{variant['name']}: the page failed: {data['failed']}")
        os.kill(prog.pid, signal.SIGUSR2)
        stage.wait_probe(probe_out, "replies", 10.0)
        replies = stage.probe_lines(probe_out, "reply")
    finally:
        prog.stop()
    if len(replies) < calls + 1:
        raise RuntimeError(f"{variant['name']}: the probe saw {len(replies)} answers, "
                           f"fewer than {calls + 1}")
    # The last calls + 1 answers bound the measured calls (the report is a fetch, not a call).
    tail = replies[-(calls + 1):]
    native_us = [(b - a) / 1000 for a, b in zip(tail, tail[1:])]
    return {"page_us": data["samples_us"], "native_us": native_us, "total_ms": data["total_ms"],
            "first": data["first"], "isolated": data["isolated"], "transport": data["transport"]}


def access_check(build: stage.Build) -> dict:
    """The access check alone, per call (bench_platform_access), median of 5 repetitions."""
    exe = build.dir / "bench" / "platform_access" / "bench_platform_access"
    if not exe.exists():
        return {"skipped": f"{exe} not built"}
    done = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true"], capture_output=True, check=True)
    return {row["run_name"]: {"ns": row["real_time"] if row["time_unit"] == "ns" else row["real_time"] * 1000}
            for row in json.loads(done.stdout)["benchmarks"] if row.get("aggregate_name") == "median"}


def main():
    def extra(p):
        p.add_argument("--calls", type=int, default=10000, help="measured calls per run")
        p.add_argument("--warm", type=int, default=500, help="unmeasured calls before them")
        p.add_argument("--rounds", type=int, default=3, help="runs of each variant")
        p.add_argument("--commands", nargs="+", default=list(DEFAULT_COMMANDS),
                       help="the shell commands to time")

    args, build = stage.arguments(__doc__.splitlines()[0], extra)
    build.require(build.program, build.bare, build.probe)
    harness = stage.harness_module(build)

    variants = [{"name": "bare", "kind": "bare", "cmd": args.commands[0]},
                {"name": "bare + page scripts", "kind": "bare-scripts", "cmd": args.commands[0]}]
    variants += [{"name": f"shell {c}", "kind": "shell", "cmd": c} for c in args.commands]
    session = harness.Session("bench.bridge")
    session.start()
    runs = {v["name"]: [] for v in variants}
    try:
        session.route(PAGE_PATH, file=str(PAGE), content_type="text/html; charset=utf-8",
                      headers=ISOLATED)
        count = 0
        for r in range(args.rounds):
            for v in (variants if r % 2 == 0 else list(reversed(variants))):
                count += 1
                got = one_run(session, build, v, args.calls, args.warm,
                              session.run / "bridge" / f"{count:02d}", count)
                runs[v["name"]].append(got)
                print(f"round {r + 1} {v['name']:28} page median {stage.percentile(got['page_us'], 50):7.1f} us"
                      f"  native median {stage.percentile(got['native_us'], 50):7.1f} us"
                      f"  p99 {stage.percentile(got['native_us'], 99):7.1f} us"
                      f"  ({got['total_ms'] / args.calls * 1000:.1f} us per call on average;"
                      f" first answer {json.dumps(got['first'])})", flush=True)
    finally:
        session.close()

    out = {"machine": stage.machine_notes(), "calls": args.calls, "warm": args.warm,
           "rounds": args.rounds, "variants": {}}
    for v in variants:
        rs = runs[v["name"]]
        out["variants"][v["name"]] = {
            "cmd": v["cmd"],
            "first_answer": rs[0]["first"],
            "page_clock_isolated": all(x["isolated"] for x in rs),
            "page_us": stage.summary([s for x in rs for s in x["page_us"]]),
            "native_us": stage.summary([s for x in rs for s in x["native_us"]]),
            "mean_us_by_total": stage.summary([x["total_ms"] * 1000 / args.calls for x in rs]),
        }
    bare = out["variants"]["bare"]
    print()
    print(f"{'':28} {'page median':>12} {'page p99':>10} {'native median':>14} {'native p99':>11}"
          f" {'ratio (median)':>15}")
    for name, f in out["variants"].items():
        f["ratio_page_median"] = stage.ratio(f["page_us"]["median"], bare["page_us"]["median"])
        f["ratio_native_median"] = stage.ratio(f["native_us"]["median"], bare["native_us"]["median"])
        f["ratio_native_p99"] = stage.ratio(f["native_us"]["p99"], bare["native_us"]["p99"])
        print(f"{name:28} {f['page_us']['median']:10.1f}us {f['page_us']['p99']:8.1f}us"
              f" {f['native_us']['median']:12.1f}us {f['native_us']['p99']:9.1f}us"
              f" {f['ratio_native_median']:8.3f} native / {f['ratio_page_median']:.3f} page")
    out["access_check_ns"] = access_check(build)
    print("\nthe access check alone, per call (median of 5):")
    for name, f in out["access_check_ns"].items():
        print(f"  {name:34} {f['ns']:8.1f} ns" if isinstance(f, dict) else f"  {name}: {f}")
    print(f"\nsaved {stage.save(build, 'bridge', out)}")


if __name__ == "__main__":
    main()
