#!/usr/bin/env python3
"""Times the GC benchmarks: binary trees, a loop of str concatenations and a
loop of 8 KiB allocations, each built with teskc1 (and with a second, baseline
teskc1 when given), next to C peers on the Boehm collector when gcc and
libgc-dev are there. Runs are interleaved (base, new, peer, base, ...) so that
load on the machine hits all alike; medians of the wall time and the peak
resident memory are printed, and for the large-object loop the cost of one
allocation.

Usage: run.py [--runs N] TESKC1 [BASE_TESKC1]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCHES = [("binary_trees", None), ("str_loop", None), ("large_objects", 20000)]


def peak_kib(exe):
    """Peak resident KiB of one run as /usr/bin/time reports it (the rusage
    of a child forked from this interpreter would count the interpreter's
    own pages), or None without it."""
    if not os.path.exists("/usr/bin/time"):
        return None
    r = subprocess.run(["/usr/bin/time", "-f", "%M", exe], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, check=True)
    return int(r.stderr.decode().strip().splitlines()[-1])


def build(teskc1, name, out):
    subprocess.run([teskc1, "-o", out, name + ".te"], cwd=HERE, check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("teskc1")
    ap.add_argument("base", nargs="?")
    a = ap.parse_args()
    have_peer = shutil.which("gcc") and os.path.exists("/usr/include/gc.h")
    with tempfile.TemporaryDirectory() as tmp:
        for name, allocs in BENCHES:
            exes = {"new": os.path.join(tmp, name + ".new")}
            build(os.path.abspath(a.teskc1), name, exes["new"])
            if a.base:
                exes["base"] = os.path.join(tmp, name + ".base")
                build(os.path.abspath(a.base), name, exes["base"])
            if have_peer:
                exes["boehm"] = os.path.join(tmp, name + ".boehm")
                subprocess.run(["gcc", "-O2", "-o", exes["boehm"], name + ".c", "-lgc"], cwd=HERE, check=True)
            order = [k for k in ("base", "new", "boehm") if k in exes]
            walls = {k: [] for k in order}
            for _ in range(a.runs):
                for k in order:
                    t0 = time.monotonic()
                    subprocess.run([exes[k]], stdout=subprocess.DEVNULL, check=True)
                    walls[k].append(time.monotonic() - t0)
            print("%s (median of %d)" % (name, a.runs))
            for k in order:
                med = statistics.median(walls[k])
                kib = peak_kib(exes[k])
                mib = "%7.1f MiB" % (kib / 1024) if kib is not None else "      - MiB"
                line = "  %-6s %8.3f s  %s" % (k, med, mib)
                if allocs:
                    line += "  %8.2f us per allocation" % (med / allocs * 1e6)
                if k == "new" and "base" in walls:
                    line += "  (%.2fx faster than base)" % (statistics.median(walls["base"]) / med)
                print(line)
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
