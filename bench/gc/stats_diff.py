#!/usr/bin/env python3
"""Builds the GC programs with two teskc1 binaries, runs them and compares
what they print: the statistics of bench/gc/gc_stats.te and the run output of
the end-to-end programs of the runtime. Two runtimes that decide alike give
identical lines; any difference is shown as a diff and makes the exit status 1.

Usage: stats_diff.py BASE_TESKC1 NEW_TESKC1 [PROGRAM.te ...]
"""

import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RUN = os.path.join(ROOT, "tests/e2e/run")
DEFAULT = [
    os.path.join(HERE, "gc_stats.te"),
    *sorted(os.path.join(ROOT, "tests/e2e/gc", f) for f in os.listdir(os.path.join(ROOT, "tests/e2e/gc"))),
    *sorted(os.path.join(RUN, f) for f in os.listdir(RUN)
            if re.match(r"(gc_.*|text_gc|threads.*|dispatch)\.te$", f)),
]
ARGS = re.compile(r"^// args: (.*)$", re.M)


def test_file(path):
    """The file holding the expectations of a test file or directory."""
    if os.path.isfile(path):
        return path
    for name in sorted(os.listdir(path)):
        p = os.path.join(path, name)
        if name.endswith(".te") and "// status:" in open(p, encoding="utf-8", errors="replace").read():
            return p
    return None


def run(teskc1, path, tmp):
    """Compile status and, when a program came out, its status and output."""
    f = test_file(path)
    if f is None:
        return "no test file\n"
    text = open(f, encoding="utf-8", errors="replace").read()
    m = ARGS.search(text)
    args = shlex.split(m.group(1)) if m else ["-o", "{out}", "{name}"]
    if "{out}" not in " ".join(args):
        args = ["-o", "{out}"] + args
    out = os.path.join(tmp, "out")
    if os.path.exists(out):
        os.remove(out)
    sub = {"{name}": os.path.basename(f), "{dir}": os.path.dirname(f), "{tmp}": tmp, "{out}": out}
    argv = [teskc1]
    for a in args:
        for k, v in sub.items():
            a = a.replace(k, v)
        argv.append(a)
    c = subprocess.run(argv, cwd=os.path.dirname(f), capture_output=True, timeout=300)
    lines = ["compile status %d\n" % c.returncode]
    if c.returncode == 0 and os.path.exists(out):
        r = subprocess.run([out], cwd=os.path.dirname(f), capture_output=True, timeout=300)
        lines.append("run status %d\n" % r.returncode)
        lines += ["stdout: " + l + "\n" for l in r.stdout.decode("utf-8", "replace").splitlines()]
        lines += ["stderr: " + l + "\n" for l in r.stderr.decode("utf-8", "replace").splitlines()]
    return "".join(lines)


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    base, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    programs = [os.path.abspath(p) for p in sys.argv[3:]] or DEFAULT
    differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        for p in programs:
            a = run(base, p, tmp)
            b = run(new, p, tmp)
            name = os.path.relpath(p, ROOT)
            if a == b:
                print("same  %s (%d lines)" % (name, a.count("\n")))
            else:
                differ += 1
                print("DIFF  %s" % name)
                sys.stdout.writelines(difflib.unified_diff(a.splitlines(True), b.splitlines(True), "base", "new"))
    print("%d of %d programs print the same" % (len(programs) - differ, len(programs)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
