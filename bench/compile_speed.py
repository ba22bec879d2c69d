#!/usr/bin/env python3
"""Compile-speed benchmark: teskc1 from source to assembly on a generated
program (bench/programs.py, shape "functions" unless --shape says otherwise)
at several sizes N.

For each N it reports wall time (median of the repeats), CPU time (user and
system, the least of the repeats) and CPU time per unit of N, source lines
per second, microseconds per line, peak RSS and the assembly size, for
teskc1 and, on the "functions" program written in C, for `tcc -c` and
`gcc -O0 -S` when they are installed (not with --no-peers). With --baseline
a second teskc1 binary (an older build) runs on the same inputs, paired with
the first run by run, and the table shows both. The run ends with the ratio
of time per line at the largest N to that at the smallest one and, per
teskc1 binary, the growth exponent of CPU time between successive sizes
(log(t2 / t1) / log(N2 / N1): 1 is linear, 2 quadratic).

A teskc1 run that does not end with status 0 stops the benchmark with an
error naming the shape and the size: a refusal is not a compile to time.
--shape all runs every shape in turn.

Usage: compile_speed.py TESKC1 [--baseline OLD_TESKC1 [--baseline-max N]] [--sizes 1000,10000,50000]
                        [--peer-max N] [--no-peers] [--repeat 3] [--shape functions|all|SHAPE]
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


class CompileFailed(Exception):
    pass


def measure(argv, cwd, stdout_path):
    """(seconds, CPU seconds, peak RSS in KiB, status) of one run; stdout goes
    to stdout_path."""
    with open(stdout_path, "wb") as out:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("teskc1")
    ap.add_argument("--baseline")
    ap.add_argument("--baseline-max", type=int, default=0,
                    help="run the baseline only up to this N (0: at every N)")
    ap.add_argument("--sizes", default="1000,10000,50000")
    ap.add_argument("--peer-max", type=int, default=0,
                    help="run gcc (the slow peer) only up to this N (0: at every N)")
    ap.add_argument("--no-peers", action="store_true", help="run no C compiler")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--shape", default="functions", choices=sorted(programs.SHAPES) + ["all"])
    args = ap.parse_args()
    shapes = sorted(programs.SHAPES) if args.shape == "all" else [args.shape]
    try:
        for k, shape in enumerate(shapes):
            if k > 0:
                print()
            bench_shape(args, shape)
    except CompileFailed as e:
        print(f"compile_speed.py: {e}", file=sys.stderr)
        return 1
    return 0


def bench_shape(args, shape):
    tools = [("teskc1", os.path.abspath(args.teskc1))]
    if args.baseline:
        tools.append(("baseline", os.path.abspath(args.baseline)))
    peers = []
    if shape == "functions" and not args.no_peers:
        if shutil.which("tcc"):
            peers.append(("tcc -c", ["tcc", "-c", "main.c", "-o", "main.o"]))
        if shutil.which("gcc"):
            peers.append(("gcc -O0 -S", ["gcc", "-O0", "-S", "main.c", "-o", "main.s"]))

    work = tempfile.mkdtemp(prefix="teskc1-speed-")
    rows = []
    per_line = {}
    cpu_of = {}
    try:
        for n in [int(x) for x in args.sizes.split(",") if x]:
            d = os.path.join(work, f"n{n}")
            os.makedirs(d)
            files = programs.SHAPES[shape](n)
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
                    s, c, m, st = measure([binary] + programs.arguments(d, root), d, out_path)
                    if st != 0:
                        raise CompileFailed(f"shape {shape}, N={n}: {name} ({binary}) ended with status {st}")
                    times[name].append(s)
                    cpu[name].append(c)
                    rss[name] = max(rss[name], m)
                    status[name] = st
                    size[name] = os.path.getsize(out_path)
                for name, argv in peers:
                    if name.startswith("gcc") and 0 < args.peer_max < n:
                        continue
                    s, c, m, st = measure(argv, d, out_path)
                    times[name].append(s)
                    cpu[name].append(c)
                    rss[name] = max(rss[name], m)
                    status[name] = st
                    produced = os.path.join(d, argv[-1])
                    size[name] = os.path.getsize(produced) if os.path.exists(produced) else 0
            for name in times:
                if not times[name]:
                    continue
                t = statistics.median(times[name])
                c = min(cpu[name])
                rows.append((n, name, lines, t, c, rss[name], size[name], status[name], src_bytes))
                cpu_of.setdefault(name, {})[n] = c
                if name == "teskc1":
                    per_line[n] = t / lines
            shutil.rmtree(d, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"shape {shape}, wall time: median of {args.repeat} runs, CPU time: least of them")
    print(f"{'N':>8} {'compiler':<12} {'lines':>9} {'time s':>8} {'cpu s':>8} {'cpu us/N':>9} {'lines/s':>11} "
          f"{'us/line':>8} {'peak RSS MiB':>12} {'output MiB':>10} {'RSS/bound':>9} {'status':>6}")
    teskc1_time = {}
    for n, name, lines, t, c, rss_kib, out_bytes, st, src_bytes in rows:
        if name == "teskc1":
            teskc1_time[n] = t
        bound = ""
        if name in ("teskc1", "baseline") and out_bytes > 0:
            # Peak RSS against 1.5 times the assembly text plus the source.
            bound = f"{rss_kib * 1024 / (1.5 * out_bytes + src_bytes):.2f}"
        print(f"{n:>8} {name:<12} {lines:>9} {t:>8.3f} {c:>8.3f} {c / n * 1e6:>9.1f} {lines / t:>11.0f} "
              f"{t / lines * 1e6:>8.2f} "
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
    for name in ("teskc1", "baseline"):
        sizes = sorted(cpu_of.get(name, {}))
        for a, b in zip(sizes, sizes[1:]):
            ta, tb = cpu_of[name][a], cpu_of[name][b]
            if ta > 0 and tb > 0:
                print(f"{name}: growth exponent of CPU time from N={a} to N={b}: "
                      f"{math.log(tb / ta) / math.log(b / a):.2f}")


if __name__ == "__main__":
    sys.exit(main())
