"""Stand-in for an outside program (reg, spd-say, which, cmd, xdg-open...).

Started through a small wrapper in the session's fake folder as
    python3 fake_tool.py FOLDER NAME ARGS...
It appends one JSON line {"name", "argv", "cwd", "time", "stdin"} to FOLDER/calls.jsonl,
then behaves as FOLDER/NAME.json says (all keys optional):
    {"stdout": "...", "stderr": "...", "exit": 0, "sleep": 0.0}
Without a behaviour file it prints nothing and exits 0, except "which", which answers like
the real one but sees only the programs of the fake folder.
"""

import json
import os
import sys
import time


def main() -> int:
    folder, name, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    stdin = ""
    if not os.isatty(0):
        try:
            os.set_blocking(0, False)
            stdin = sys.stdin.buffer.read(65536) or b""
            stdin = stdin.decode("utf-8", "replace")
        except (OSError, ValueError, TypeError):
            stdin = ""
    record = {"name": name, "argv": args, "cwd": os.getcwd(), "time": time.time(), "stdin": stdin}
    line = (json.dumps(record, ensure_ascii=False) + "\n").encode()
    # One write on an O_APPEND descriptor, so calls from parallel children never interleave.
    fd = os.open(os.path.join(folder, "calls.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)

    behaviour = {}
    try:
        with open(os.path.join(folder, name + ".json"), encoding="utf-8") as f:
            behaviour = json.load(f)
    except FileNotFoundError:
        if name == "which":
            found = [a for a in args if os.access(os.path.join(folder, a), os.X_OK)]
            for a in found:
                print(os.path.join(folder, a))
            return 0 if args and len(found) == len(args) else 1
    if behaviour.get("sleep"):
        time.sleep(float(behaviour["sleep"]))
    if behaviour.get("stdout"):
        sys.stdout.write(behaviour["stdout"])
        sys.stdout.flush()
    if behaviour.get("stderr"):
        sys.stderr.write(behaviour["stderr"])
        sys.stderr.flush()
    return int(behaviour.get("exit", 0))


if __name__ == "__main__":
    sys.exit(main())
