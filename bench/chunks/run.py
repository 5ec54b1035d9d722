#!/usr/bin/env python3
"""Throughput of an installer download through the shell's bridge beside `base64 -d` of the
same data, in one run; and the chunk decoder alone beside GLib's (bench_base64).

A random --mib MiB installer is cut into 1 MiB pieces, each base64-encoded, one per line. The
page (bench/chunks/page.html), served by the end-to-end harness's HTTPS service on the service
host, fetches them all first, then calls brenk_update_begin with an ".exe" name and the total
and brenk_update_chunk once per piece, each call awaited, while listening to the progress
event; the clock runs from begin to the last chunk's answer. The file the shell wrote is
checked against the source. In the same run, `base64 -d` decodes the same text into a file on
the same file system. Also shown, as the floor of the transport: the bare window's echo
handler receiving the same messages (no decoding, no writing).

    sudo python3 bench/chunks/run.py [--build build-bench] [--mib 200] [--rounds 3]
"""

from __future__ import annotations

import base64
import hashlib
import json
import os
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "common"))
import stage  # noqa: E402

PAGE = Path(__file__).resolve().parent / "page.html"
PAGE_PATH = "/bench/chunks.html"
DATA_PATH = "/bench/chunks.b64"
SERVICE_HOST = "app.brenk.example"
CHUNK = 1 << 20
INSTALLER_NAME = "Setup.exe"


def make_data(folder: Path, mib: int) -> tuple[Path, Path, str]:
    folder.mkdir(parents=True, exist_ok=True)
    raw, text = folder / "installer.bin", folder / "chunks.b64"
    digest = hashlib.sha256()
    with open(raw, "wb") as r, open(text, "wb") as t:
        for i in range(mib):
            piece = os.urandom(CHUNK)
            digest.update(piece)
            r.write(piece)
            t.write(base64.b64encode(piece) + b"\n")
    return raw, text, digest.hexdigest()


def sha256_of(path: Path) -> str:
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            h.update(block)
    return h.hexdigest()


def through_bridge(session, build, kind: str, total: int, digest: str, count: int,
                   folder: Path) -> dict:
    query = urllib.parse.urlencode({"filename": INSTALLER_NAME, "total": total, "run": count})
    address = f"https://{SERVICE_HOST}{PAGE_PATH}?{query}"
    home = stage.fresh_home(folder)
    env = {**stage.ENGINE_ENV, **home}
    if kind == "bare":
        prog = session.start_program(["--echo", "bareIpc", address], env=env, program=str(build.bare))
    else:
        prog = session.start_program([address], env=env, program=str(build.program))
    try:
        data = session.wait_report("chunks", timeout=600.0, count=count)
    finally:
        prog.stop()
    if "failed" in data:
        raise RuntimeError(f"{kind}: the page failed: {data['failed']}")
    result = {"seconds": data["send_ms"] / 1000, "progress_seconds": data["progress_ms"] / 1000,
              "events": data["events"], "last_event": data["last_event"], "received": data["received"]}
    if kind == "shell":
        written = Path(home["TMPDIR"]) / "brenk-update" / INSTALLER_NAME
        if data["begin"] != str(written):
            raise RuntimeError(f"begin answered {data['begin']!r}, not {str(written)!r}")
        if data["received"] != total or written.stat().st_size != total or sha256_of(written) != digest:
            raise RuntimeError(f"the shell wrote {written.stat().st_size} bytes that differ from the source")
        written.unlink()
    return result


def base64_d(text: Path, folder: Path, digest: str) -> dict:
    folder.mkdir(parents=True)
    out = folder / "decoded.bin"
    start = time.monotonic()
    with open(text, "rb") as src, open(out, "wb") as dst:
        subprocess.run(["base64", "-d"], stdin=src, stdout=dst, check=True)
    seconds = time.monotonic() - start
    if sha256_of(out) != digest:
        raise RuntimeError("base64 -d wrote something else")
    out.unlink()
    return {"seconds": seconds}


def decoder_alone(build: stage.Build) -> dict:
    exe = build.dir / "bench" / "update" / "bench_base64"
    if not exe.exists():
        return {"skipped": f"{exe} not built"}
    done = subprocess.run([str(exe), "--benchmark_format=json", "--benchmark_repetitions=5",
                           "--benchmark_report_aggregates_only=true"],
                          capture_output=True, check=True)
    rows = json.loads(done.stdout)["benchmarks"]
    out = {}
    for row in rows:
        if row.get("aggregate_name") == "median":
            out[row["run_name"]] = {"mib_per_s": row["bytes_per_second"] / CHUNK,
                                    "us_per_mib": row["real_time"] / 1000 if row["time_unit"] == "ns"
                                    else row["real_time"]}
    return out



def main():
    def extra(p):
        p.add_argument("--mib", type=int, default=200, help="installer size in MiB")
        p.add_argument("--rounds", type=int, default=3, help="runs of each variant")

    args, build = stage.arguments(__doc__.splitlines()[0], extra)
    build.require(build.program, build.bare)
    harness = stage.harness_module(build)
    total = args.mib * CHUNK

    session = harness.Session("bench.chunks")
    session.start()
    runs = {"shell": [], "base64 -d": [], "bare": []}
    try:
        data_dir = session.run / "chunks-data"
        _, text, digest = make_data(data_dir, args.mib)
        session.route(PAGE_PATH, file=str(PAGE), content_type="text/html; charset=utf-8",
                      headers={"Cache-Control": "no-store"})
        session.route(DATA_PATH, file=str(text), content_type="text/plain; charset=utf-8",
                      headers={"Cache-Control": "no-store"})
        count = 0
        order = ["shell", "base64 -d", "bare"]
        for r in range(args.rounds):
            for kind in (order if r % 2 == 0 else list(reversed(order))):
                folder = session.run / "chunks" / f"{r}-{kind.replace(' ', '')}"
                if kind == "base64 -d":
                    got = base64_d(text, folder, digest)
                else:
                    count += 1
                    got = through_bridge(session, build, kind, total, digest, count, folder)
                runs[kind].append(got)
                extra_text = ""
                if kind == "shell":
                    extra_text = (f"  ({got['events']} progress events, the last at "
                                  f"{got['progress_seconds']:.2f} s: {json.dumps(got['last_event'])})")
                print(f"round {r + 1} {kind:10} {got['seconds']:7.2f} s  "
                      f"{args.mib / got['seconds']:7.1f} MiB/s{extra_text}", flush=True)
    finally:
        session.close()

    out = {"machine": stage.machine_notes(), "mib": args.mib, "rounds": args.rounds, "variants": {}}
    for kind, rs in runs.items():
        secs = stage.summary([x["seconds"] for x in rs])
        out["variants"][kind] = {"seconds": secs, "mib_per_s_median": args.mib / secs["median"]}
    out["ratio_shell_to_base64_d"] = stage.ratio(out["variants"]["shell"]["seconds"]["median"],
                                                 out["variants"]["base64 -d"]["seconds"]["median"])
    out["decoder_alone"] = decoder_alone(build)
    print()
    for kind, f in out["variants"].items():
        print(f"{kind:10} median {f['seconds']['median']:7.2f} s  {f['mib_per_s_median']:7.1f} MiB/s")
    print(f"shell time / base64 -d time: {out['ratio_shell_to_base64_d']:.2f}")
    print("\ndecoder alone, 1 MiB chunk (median of 5):")
    for name, f in out["decoder_alone"].items():
        print(f"  {name:28} {f['mib_per_s']:8.0f} MiB/s" if isinstance(f, dict) else f"  {name}: {f}")
    print(f"\nsaved {stage.save(build, 'chunks', out)}")


if __name__ == "__main__":
    main()
