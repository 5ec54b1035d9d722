"""Shared pieces of the whole-program benchmarks: where the built programs are, the stage they
run on (the end-to-end harness's Xvfb + openbox display, private D-Bus session, network
namespace and local HTTPS service), process-tree memory from /proc, and summary figures."""

from __future__ import annotations

import argparse
import json
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path
from typing import Iterable, Optional

REPO = Path(__file__).resolve().parents[2]
DEFAULT_BUILD = REPO / "build-bench"

# Both programs see the same engine switches; the shell would set these itself anyway.
ENGINE_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


class Build:
    """The built pieces a runner needs, found in one build directory."""

    def __init__(self, build_dir: Path):
        self.dir = Path(build_dir).resolve()
        self.program = self.dir / "src" / "brenk_qev"
        self.bare = self.dir / "bench" / "startup" / "bare_webkit"
        self.probe = self.dir / "bench" / "probe" / "bench_probe.so"
        self.output = self.dir / "bench-output"

    def require(self, *paths: Path):
        missing = [str(p) for p in paths if not p.exists()]
        if missing:
            sys.exit("not built: " + ", ".join(missing) +
                     f"\nbuild first: cmake --build {self.dir} --target brenk_qev bare_webkit bench_probe")


def arguments(description: str, extra=None) -> tuple[argparse.Namespace, Build]:
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", type=Path, default=DEFAULT_BUILD,
                        help=f"the build directory (default {DEFAULT_BUILD})")
    if extra:
        extra(parser)
    args = parser.parse_args()
    build = Build(args.build)
    if os.geteuid() != 0:
        sys.exit("the whole-program benchmarks need root (network namespace, bind mounts)")
    return args, build


def harness_module(build: Build):
    """The end-to-end harness, writing its records under the build's bench-output folder."""
    os.environ.setdefault("BRENK_E2E_OUTPUT", str(build.output))
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    import harness  # noqa: E402

    return harness


def fresh_home(base: Path) -> dict:
    """A new, empty HOME with its XDG folders, as environment overrides."""
    base.mkdir(parents=True)
    home = base / "home"
    for d in (".config", ".local/share", ".cache", ".local/state"):
        (home / d).mkdir(parents=True)
    (base / "tmp").mkdir()
    return {
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "XDG_STATE_HOME": str(home / ".local/state"),
        "TMPDIR": str(base / "tmp"),
        "BRENK_SIGNIN_DIR": str(base / "signin"),
    }


# ---------------------------------------------------------------- processes


def _children_map() -> dict[int, list[int]]:
    kids: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode(errors="replace")
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after the last ")" do not.
        fields = stat.rsplit(")", 1)[1].split()
        kids.setdefault(int(fields[1]), []).append(int(entry))
    return kids


def process_tree(pid: int) -> list[int]:
    """pid and all its descendants that are alive now."""
    kids = _children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p in out or not os.path.exists(f"/proc/{p}"):
            continue
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def comm(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def _rollup(pid: int) -> Optional[dict]:
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    values = {}
    for line in text.splitlines()[1:]:
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            values[parts[0][:-1]] = int(parts[1])
    return values


def tree_memory(pid: int) -> dict:
    """RSS, PSS and USS (private pages; KiB) of pid's whole process tree, in all and by command
    name, and unique_kib (tree_unique_kib). PSS and USS change with what else runs on the
    machine (other users of the same libraries); the unique figure does not. Processes
    that are neither the program nor the engine's (bwrap, the D-Bus proxy) are counted too."""
    total = {"rss_kib": 0, "pss_kib": 0, "uss_kib": 0, "processes": 0, "by_name": {}}
    pids = process_tree(pid)
    for p in pids:
        r = _rollup(p)
        if r is None or "Rss" not in r:
            continue  # a kernel thread or gone meanwhile
        name = comm(p)
        r["Uss"] = r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
        entry = total["by_name"].setdefault(name, {"rss_kib": 0, "pss_kib": 0, "uss_kib": 0, "count": 0})
        for key, field in (("rss_kib", "Rss"), ("pss_kib", "Pss"), ("uss_kib", "Uss")):
            entry[key] += r.get(field, 0)
            total[key] += r.get(field, 0)
        entry["count"] += 1
        total["processes"] += 1
    total["unique_kib"] = tree_unique_kib(pids)
    return total


_PRESENT_TOP_BYTE = re.compile(rb"[\x80-\xff]")
_PFN_MASK = (1 << 55) - 1


def _resident_frames(pid: int, frames: set):
    """Adds the physical frame number of every resident page of pid to frames (needs root)."""
    ranges = []
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            if line[0] in "0123456789abcdef" and "-" in line.split(" ", 1)[0]:
                lo, hi = line.split(" ", 1)[0].split("-")
                current = (int(lo, 16), int(hi, 16))
            elif line.startswith("Rss:") and current and int(line.split()[1]) > 0:
                ranges.append(current)
    page = os.sysconf("SC_PAGE_SIZE")
    step = 1 << 17  # pagemap entries per read
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as f:
        for lo, hi in ranges:
            first, last = lo // page, hi // page
            for at in range(first, last, step):
                f.seek(at * 8)
                data = f.read(min(step, last - at) * 8)
                # Bit 63 of an entry (the top bit of its last byte) says the page is present.
                for m in _PRESENT_TOP_BYTE.finditer(data[7::8]):
                    i = m.start() * 8
                    frames.add(int.from_bytes(data[i:i + 8], "little") & _PFN_MASK)


def tree_unique_kib(pids: Iterable[int]) -> int:
    """Resident memory of a set of processes with every physical page counted once, whoever
    else maps it: unlike PSS and USS it does not change with what else runs on the machine."""
    frames: set = set()
    for p in pids:
        try:
            _resident_frames(p, frames)
        except OSError:
            continue  # gone meanwhile
    return len(frames) * os.sysconf("SC_PAGE_SIZE") // 1024


def stop_tree(proc: subprocess.Popen, pids: Iterable[int], grace: float = 5.0):
    """Ends a program started in its own session and every process of its tree."""
    pids = set(pids) | {proc.pid}
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            pass
        for p in pids:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + grace
        while time.monotonic() < end:
            proc.poll()
            if not any(os.path.exists(f"/proc/{p}") and _alive(p) for p in pids):
                return
            time.sleep(0.05)


def _alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


# ---------------------------------------------------------------- probe output


def probe_lines(path: Path, label: str) -> list[int]:
    try:
        text = path.read_text()
    except FileNotFoundError:
        return []
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == label and parts[1].isdigit():
            out.append(int(parts[1]))
    return out


def wait_probe(path: Path, label: str, timeout: float, proc: Optional[subprocess.Popen] = None,
               count: int = 1) -> list[int]:
    end = time.monotonic() + timeout
    while True:
        values = probe_lines(path, label)
        if len(values) >= count:
            return values
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"the program ended ({proc.returncode}) before the probe saw {label!r}")
        if time.monotonic() >= end:
            raise TimeoutError(f"no {label!r} from the probe within {timeout:g} s")
        time.sleep(0.002)


# ---------------------------------------------------------------- figures


def percentile(values: list[float], q: float) -> float:
    """The q-th percentile (0..100), linear between the nearest ranks."""
    s = sorted(values)
    if not s:
        return float("nan")
    k = (len(s) - 1) * q / 100.0
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def summary(values: list[float]) -> dict:
    return {
        "n": len(values),
        "median": statistics.median(values) if values else float("nan"),
        "p99": percentile(values, 99),
        "mean": statistics.fmean(values) if values else float("nan"),
        "min": min(values) if values else float("nan"),
        "max": max(values) if values else float("nan"),
    }


def machine_notes() -> dict:
    cpu = "?"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem_kib = 0
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    except OSError:
        pass

    def version(pkg):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True)
        return done.stdout.decode().strip() or "?"

    return {
        "cpu": cpu,
        "cpus": os.cpu_count(),
        "memory_gib": round(mem_kib / 1048576, 1),
        "kernel": platform.release(),
        "webkitgtk": version("libwebkit2gtk-4.1-0"),
        "gtk": version("libgtk-3-0"),
    }


def save(build: Build, name: str, result: dict) -> Path:
    build.output.mkdir(parents=True, exist_ok=True)
    path = build.output / f"{name}.json"
    path.write_text(json.dumps(result, indent=2) + "\n")
    return path


def ratio(a: float, b: float) -> float:
    return a / b if b else float("nan")
