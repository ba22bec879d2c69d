#!/usr/bin/env python3
"""Compares two teskc1 binaries on the same inputs: the assembly text, the
standard error and the exit status must be byte for byte the same.

Inputs: every .te file below tests/e2e and examples, compiled to assembly on
standard output, and once more with each of its `// args:` lines (env and
stdin lines honoured, {out}.s compared as well); then the generated programs
of bench/programs.py at a few sizes.

Usage: compare_outputs.py OLD_TESKC1 NEW_TESKC1 [--sizes 2000,20000] [--skip-corpus]
                          [--shapes locals,elseif]  (default: every shape)
Exit status 0 when every run agrees, 1 otherwise (the first differences are
listed).
"""

import argparse
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import programs  # noqa: E402

LINE = re.compile(r"^// (args|env|stdin):(?: (.*)|)$")
TIMEOUT = 600


def directives(path):
    out = {"args": [], "env": [], "stdin": []}
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "surrogateescape").split("\n"):
            m = LINE.match(line)
            if m:
                out[m.group(1)].append(m.group(2) or "")
    return out


def run(binary, argv, cwd, env, stdin_path, out_path):
    """(status, stdout digest, stderr, digest of {out}.s or None)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        p = subprocess.run([binary] + argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT)
    finally:
        if stdin_path:
            stdin.close()
    asm = None
    if out_path and os.path.exists(out_path + ".s"):
        with open(out_path + ".s", "rb") as f:
            asm = hashlib.sha256(f.read()).hexdigest()
    return p.returncode, hashlib.sha256(p.stdout).hexdigest(), p.stderr, asm


def compare_case(old, new, label, argv_words, cwd, env, stdin_path, tmp):
    results = []
    for binary in (old, new):
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        out = os.path.join(tmp, "out")
        subst = {"{tmp}": tmp, "{out}": out, "{teskc1}": binary}
        argv = []
        for w in argv_words:
            for k, v in subst.items():
                w = w.replace(k, v)
            argv.append(w)
        results.append(run(binary, argv, cwd, env, stdin_path, out))
    if results[0] == results[1]:
        return None
    a, b = results
    what = []
    if a[0] != b[0]:
        what.append(f"status {a[0]} vs {b[0]}")
    if a[1] != b[1]:
        what.append("stdout differs")
    if a[2] != b[2]:
        what.append(f"stderr {a[2][:200]!r} vs {b[2][:200]!r}")
    if a[3] != b[3]:
        what.append("assembly file differs")
    return f"{label}: " + "; ".join(what)


def corpus_files():
    for top in (os.path.join(ROOT, "tests", "e2e"), os.path.join(ROOT, "examples")):
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith(".te"):
                    yield os.path.join(dirpath, name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--sizes", default="2000,20000")
    ap.add_argument("--skip-corpus", action="store_true")
    ap.add_argument("--shapes", default="", help="comma-separated shapes to compare (default: all)")
    args = ap.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    work = tempfile.mkdtemp(prefix="teskc1-compare-")
    tmp = os.path.join(work, "t")
    failures, cases = [], 0
    try:
        if not args.skip_corpus:
            for path in sorted(corpus_files()):
                d = directives(path)
                # A copy of the file's directory is the working directory, so
                # that the outputs of `-o` land outside the tree.
                cwd, name = os.path.join(work, "src"), os.path.basename(path)
                shutil.rmtree(cwd, ignore_errors=True)
                shutil.copytree(os.path.dirname(path), cwd, symlinks=True)
                env = {}
                for e in d["env"]:
                    k, _, v = e.partition("=")
                    env[k] = v.replace("{dir}", cwd)
                stdin_path = None
                if d["stdin"]:
                    stdin_path = os.path.join(cwd, d["stdin"][0].replace("{name}", name).replace("{dir}", cwd))
                rel = os.path.relpath(path, ROOT)
                runs = [[name]] + [shlex.split(a.replace("{name}", name).replace("{dir}", cwd))
                                   for a in d["args"]]
                for argv in runs:
                    cases += 1
                    f = compare_case(old, new, f"{rel} {' '.join(argv)}", argv, cwd, env, stdin_path, tmp)
                    if f:
                        failures.append(f)
        every = {**programs.SHAPES, **programs.REFUSED}
        chosen = [x for x in args.shapes.split(",") if x] or list(every)
        for shape in chosen:
            generate = every[shape]
            for n in [int(x) for x in args.sizes.split(",") if x]:
                size = n if shape in ("functions", "module") else max(1, n // 20)
                d = os.path.join(work, f"{shape}{size}")
                os.makedirs(d, exist_ok=True)
                root = programs.write(d, generate(size))
                cases += 1
                argv = programs.arguments(d, root)
                if argv[0] == "--package":
                    # The assembly of a package build is compared through -o.
                    argv += ["-o", "{out}"]
                f = compare_case(old, new, f"{shape} n={size}", argv, d, {}, None, tmp)
                if f:
                    failures.append(f)
                shutil.rmtree(d, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures[:40]:
        print("DIFF", f)
    print(f"{cases} runs, {len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
