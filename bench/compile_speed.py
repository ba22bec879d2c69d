#!/usr/bin/env python3
"""Compile-speed benchmark: teskc1 from source to assembly on a program of N
generated functions (bench/programs.py, shape "functions"), at several N.

For each N it reports wall time (median of the repeats), CPU time (user +
system, the least of the repeats), source lines per second, microseconds per
line, peak RSS and the assembly size, for teskc1
and, on the same program written in C, for `tcc -c` and `gcc -O0 -S` when
they are installed. With --baseline a second teskc1 binary (an older build)
runs on the same inputs, paired with the first run by run, and the table
shows both. The run ends with the ratio of time per line at the largest N
to that at the smallest one, and with the growth exponent of each compiler's
CPU time from each N to the next (log(t2 / t1) / log(N2 / N1): 1 for time
linear in N, 2 for quadratic).

Usage: compile_speed.py TESKC1 [--baseline OLD_TESKC1 [--baseline-max N]] [--sizes 1000,10000,50000]
                        [--peer-max N] [--repeat 3] [--shape functions]
"""

import argparse
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import programs  # noqa: E402


def measure(argv, cwd, stdout_path):
    """(seconds, peak RSS in KiB, status, CPU seconds) of one run; stdout goes to stdout_path."""
    with open(stdout_path, "wb") as out:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, p.returncode, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("teskc1")
    ap.add_argument("--baseline")
    ap.add_argument("--baseline-max", type=int, default=0,
                    help="run the baseline only up to this N (0: at every N)")
    ap.add_argument("--sizes", default="1000,10000,50000")
    ap.add_argument("--peer-max", type=int, default=0,
                    help="run gcc (the slow peer) only up to this N (0: at every N)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--shape", default="functions", choices=sorted(programs.SHAPES))
    args = ap.parse_args()

    tools = [("teskc1", os.path.abspath(args.teskc1))]
    if args.baseline:
        tools.append(("baseline", os.path.abspath(args.baseline)))
    peers = []
    if args.shape == "functions":
        if shutil.which("tcc"):
            peers.append(("tcc -c", ["tcc", "-c", "main.c", "-o", "main.o"]))
        if shutil.which("gcc"):
            peers.append(("gcc -O0 -S", ["gcc", "-O0", "-S", "main.c", "-o", "main.s"]))

    work = tempfile.mkdtemp(prefix="teskc1-speed-")
    rows = []
    per_line = {}
    try:
        for n in [int(x) for x in args.sizes.split(",") if x]:
            d = os.path.join(work, f"n{n}")
            os.makedirs(d)
            files = programs.SHAPES[args.shape](n)
            root = programs.write(d, files)
            lines = sum(t.count("\n") for t in files.values())
            src_bytes = sum(len(t) for t in files.values())
            if peers:
                programs.write(d, programs.functions_c(n))
            times = {name: [] for name, _ in tools + peers}
            cpu = {name: [] for name in times}
            rss = {name: 0 for name in times}
            size = {name: 0 for name in times}
            status = {name: 0 for name in times}
            out_path = os.path.join(d, "stdout")
            for _ in range(args.repeat):
                # One run of every tool per round, so that load on the machine
                # falls on all of them alike.
                for name, binary in tools:
                    if name == "baseline" and 0 < args.baseline_max < n:
                        continue
                    s, m, st, u = measure([binary, os.path.basename(root)], d, out_path)
                    times[name].append(s)
                    cpu[name].append(u)
                    rss[name] = max(rss[name], m)
                    status[name] = st
                    size[name] = os.path.getsize(out_path)
                for name, argv in peers:
                    if name.startswith("gcc") and 0 < args.peer_max < n:
                        continue
                    s, m, st, u = measure(argv, d, out_path)
                    times[name].append(s)
                    cpu[name].append(u)
                    rss[name] = max(rss[name], m)
                    status[name] = st
                    produced = os.path.join(d, argv[-1])
                    size[name] = os.path.getsize(produced) if os.path.exists(produced) else 0
            for name in times:
                if not times[name]:
                    continue
                t = statistics.median(times[name])
                rows.append((n, name, lines, t, rss[name], size[name], status[name], src_bytes, min(cpu[name])))
                if name == "teskc1":
                    per_line[n] = t / lines
            shutil.rmtree(d, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"shape {args.shape}, median of {args.repeat} runs")
    print(f"{'N':>8} {'compiler':<12} {'lines':>9} {'time s':>8} {'cpu s':>8} {'lines/s':>11} {'us/line':>8} "
          f"{'peak RSS MiB':>12} {'output MiB':>10} {'RSS/bound':>9} {'status':>6}")
    teskc1_time = {}
    for n, name, lines, t, rss_kib, out_bytes, st, src_bytes, u in rows:
        if name == "teskc1":
            teskc1_time[n] = t
        bound = ""
        if name in ("teskc1", "baseline") and out_bytes > 0:
            # Peak RSS against 1.5 times the assembly text plus the source.
            bound = f"{rss_kib * 1024 / (1.5 * out_bytes + src_bytes):.2f}"
        print(f"{n:>8} {name:<12} {lines:>9} {t:>8.3f} {u:>8.3f} {lines / t:>11.0f} {t / lines * 1e6:>8.2f} "
              f"{rss_kib / 1024:>12.1f} {out_bytes / 1048576:>10.1f} {bound:>9} {st:>6}")
    print()
    for n, name, lines, t, *_ in rows:
        if name != "teskc1" and n in teskc1_time:
            ratio = teskc1_time[n] / t
            print(f"N={n}: teskc1 / {name} = {ratio:.2f}" + ("  (teskc1 slower)" if ratio > 1 else ""))
    if len(per_line) > 1:
        large = max(per_line)
        for small in sorted(per_line):
            if small != large:
                print(f"time per line at N={large} / at N={small}: {per_line[large] / per_line[small]:.2f}")
    print_growth(rows)
    return 0


def print_growth(rows):
    """The growth exponent of each compiler's CPU time between consecutive sizes."""
    cpu = {}
    for n, name, *_, u in rows:
        cpu.setdefault(name, {})[n] = u
    for name, by_n in cpu.items():
        sizes = sorted(by_n)
        for small, large in zip(sizes, sizes[1:]):
            t1, t2 = by_n[small], by_n[large]
            if t1 <= 0 or t2 <= 0:
                continue
            g = math.log(t2 / t1) / math.log(large / small)
            print(f"growth exponent of CPU time, {name}, N={small} -> N={large}: "
                  f"{t1:.3f} s -> {t2:.3f} s, {g:.2f}")


if __name__ == "__main__":
    sys.exit(main())
