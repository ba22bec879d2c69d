#!/usr/bin/env python3
"""End-to-end runner: compiles Tesk test programs with teskc1 and compares the
exit status, standard output and standard error with the expectations written
at the end of each test file.

A test file is a .te file holding a `// status:` line. Its expectation lines:

    // args: -c {name}         arguments (shell words; default: {name})
    // env: NAME=VALUE         environment of teskc1 (repeatable; default: empty)
    // stdin: file.te          file fed to standard input (default: nothing)
    // status: 0               exit status of teskc1
    // stdout: text            one line of standard output (repeatable)
    // stderr: text            one line of standard error (repeatable)
    // run-status: 0           after a successful compile, {out} is run and
    // run-stdout: text        checked the same way
    // run-stderr: text
    // run-stderr-repeated:    the run's standard error may hold the
                               run-stderr lines any number of times (at
                               least once), each time whole (for threads
                               that fail at the same moment); with a number
                               (`// run-stderr-repeated: 4`), exactly that
                               many times
    // run-stderr-file:        the run's standard error is a regular file,
                               not a pipe (`// run-stderr-file: append`:
                               opened for appending)
    // run-quiet-status: 0     a run may instead end with this status and
                               print nothing (for a race that the program
                               may end before it shows)
    // run-repeat: 5           runs {out} that many times; each run must
                               match (for programs whose threads race)
    // run-timeout: 10         seconds each run of {out} may take (default
                               120); a run that takes longer is killed and
                               fails the test
    // sandbox:                the test's directory is copied into {tmp} and the
                               compiler runs in the copy ({dir} names it), so
                               a test may let it write over its own files

Placeholders: {name} the file's base name, {dir} its directory (also the
working directory), {tmp} a fresh temporary directory, {out} {tmp}/out,
{teskc1} the compiler. In the expected stdout and stderr lines {dir} and
{tmp} stand for those directories too (so messages with absolute paths do not
depend on where the tree lies); --update writes them back that way. A line
`// stdout:` with nothing after the colon is an empty line; absence of any
stdout line means no output.

A test may be a directory: its one file with a `// status:` line is the test
(often the root module, or a file holding only expectation lines whose args
name the root), and the other files are the modules it imports, packages
with their manifests, and so on.

Usage: run.py --teskc1 PATH [--update] [-j N] [FILE_OR_DIR ...]
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

KEYS = ("args", "env", "stdin", "status", "stdout", "stderr",
        "run-status", "run-stdout", "run-stderr", "run-stderr-repeated", "run-stderr-file",
        "run-quiet-status", "run-repeat", "run-timeout", "sandbox")
LINE = re.compile(r"^// (%s):(?: (.*)|)$" % "|".join(re.escape(k) for k in KEYS))
TIMEOUT = 120


def parse(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape")
    expect = {k: [] for k in KEYS}
    for line in text.split("\n"):
        m = LINE.match(line)
        if m:
            expect[m.group(1)].append(m.group(2) or "")
    return text, expect


def is_test(path):
    if not path.endswith(".te"):
        return False
    with open(path, "rb") as f:
        return any(l.startswith(b"// status:") for l in f.read().split(b"\n"))


def collect(targets):
    files = []
    for t in targets:
        if os.path.isdir(t):
            for root, dirs, names in os.walk(t):
                dirs.sort()
                for n in sorted(names):
                    p = os.path.join(root, n)
                    if is_test(p):
                        files.append(p)
        else:
            files.append(t)
    return files


def expand(s, subst):
    for k, v in subst.items():
        s = s.replace("{%s}" % k, v)
    return s


def join_lines(lines):
    return "".join(l + "\n" for l in lines)


def decode(b):
    return b.decode("utf-8", "surrogateescape")


def run_one(path, teskc1):
    # The real path: the compiler's messages name directories as getcwd sees them.
    path = os.path.realpath(path)
    text, expect = parse(path)
    tmp = tempfile.mkdtemp(prefix="tesk-e2e-")
    try:
        work = os.path.dirname(path)
        if expect["sandbox"]:
            work = os.path.join(os.path.realpath(tmp), "sandbox")
            shutil.copytree(os.path.dirname(path), work, symlinks=True)
        subst = {"name": os.path.basename(path), "dir": work,
                 "tmp": tmp, "out": os.path.join(tmp, "out"), "teskc1": teskc1}
        args = shlex.split(expand(expect["args"][0], subst)) if expect["args"] else [subst["name"]]
        env = {}
        for e in expect["env"]:
            k, _, v = expand(e, subst).partition("=")
            env[k] = v
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        if "UBSAN_OPTIONS" in os.environ:
            env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]
        stdin = subprocess.DEVNULL
        if expect["stdin"]:
            stdin = open(os.path.join(subst["dir"], expand(expect["stdin"][0], subst)), "rb")
        try:
            p = subprocess.run([teskc1] + args, cwd=subst["dir"], env=env, stdin=stdin,
                               capture_output=True, timeout=TIMEOUT)
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        actual = {"status": str(p.returncode), "stdout": decode(p.stdout), "stderr": decode(p.stderr)}
        if expect["run-status"] and p.returncode == 0:
            # A repeated run stops at the first one that differs, so that
            # the report shows a failing run.
            run_timeout = float(expect["run-timeout"][0]) if expect["run-timeout"] else TIMEOUT
            for _ in range(int(expect["run-repeat"][0]) if expect["run-repeat"] else 1):
                err_file = None
                if expect["run-stderr-file"]:
                    err_file = open(os.path.join(tmp, "stderr"),
                                    "ab" if expect["run-stderr-file"][0] == "append" else "wb")
                try:
                    r = subprocess.run([subst["out"]], cwd=subst["dir"], env={}, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE,
                                       stderr=err_file if err_file else subprocess.PIPE, timeout=run_timeout)
                except subprocess.TimeoutExpired as t:
                    actual.update({"run-status": "timeout after %gs" % run_timeout,
                                   "run-stdout": decode(t.stdout or b""), "run-stderr": decode(t.stderr or b"")})
                    break
                finally:
                    if err_file:
                        err_file.close()
                err = r.stderr
                if err_file:
                    with open(err_file.name, "rb") as f:
                        err = f.read()
                    os.unlink(err_file.name)
                actual.update({"run-status": str(r.returncode), "run-stdout": decode(r.stdout),
                               "run-stderr": decode(err)})
                if any(compare(expect, actual, subst)):
                    break
        return path, text, expect, actual, subst
    except subprocess.TimeoutExpired:
        return path, text, expect, {"status": "timeout", "stdout": "", "stderr": ""}, subst
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


OUTPUT_PLACEHOLDERS = ("tmp", "dir")


def expand_output(lines, subst):
    """Expected output lines with {dir} and {tmp} replaced by the directories."""
    out = []
    for l in lines:
        for k in OUTPUT_PLACEHOLDERS:
            l = l.replace("{%s}" % k, subst[k])
        out.append(l)
    return out


def abstract_output(body, subst):
    """Actual output with the directories written as {tmp} and {dir}."""
    for k in OUTPUT_PLACEHOLDERS:
        body = body.replace(subst[k], "{%s}" % k)
    return body


def compare(expect, actual, subst):
    """Yields (what, expected, actual) for every mismatch."""
    want_status = expect["status"][0] if expect["status"] else "0"
    if actual["status"] != want_status:
        yield "status", want_status + "\n", actual["status"] + "\n"
    for key in ("stdout", "stderr"):
        want = join_lines(expand_output(expect[key], subst))
        if actual[key] != want:
            yield key, want, actual[key]
    if expect["run-status"]:
        if "run-status" not in actual:
            yield "run", "a program to run\n", "no program (compile failed)\n"
            return
        if (expect["run-quiet-status"] and actual["run-status"] == expect["run-quiet-status"][0]
                and actual["run-stdout"] == "" and actual["run-stderr"] == ""):
            return
        if actual["run-status"] != expect["run-status"][0]:
            yield "run-status", expect["run-status"][0] + "\n", actual["run-status"] + "\n"
        for key in ("run-stdout", "run-stderr"):
            want = join_lines(expand_output(expect[key], subst))
            if key == "run-stderr" and expect["run-stderr-repeated"]:
                times = expect["run-stderr-repeated"][0]
                if repeats(actual[key], want) and (times == "" or actual[key] == want * int(times)):
                    continue
            if actual[key] != want:
                yield key, want, actual[key]


def repeats(body, unit):
    """Whether body is unit written one or more times over."""
    return unit != "" and body != "" and body == unit * (len(body) // len(unit))


def rewrite(path, text, expect, actual, subst):
    """Replaces the status/stdout/stderr expectation lines by what was seen."""
    kept = [l for l in text.split("\n") if not re.match(r"^// (status|stdout|stderr|run-status|run-stdout|run-stderr):", l)]
    while kept and kept[-1] == "":
        kept.pop()
    out = kept + ["// status: " + actual["status"]]
    for key in ("stdout", "stderr"):
        body = abstract_output(actual[key], subst)
        if body.endswith("\n"):
            body = body[:-1]
        if actual[key]:
            out += [("// %s: %s" % (key, l)).rstrip(" ") if l else "// %s:" % key for l in body.split("\n")]
    if expect["run-status"] and "run-status" in actual:
        out.append("// run-status: " + actual["run-status"])
        for key in ("run-stdout", "run-stderr"):
            body = abstract_output(actual[key], subst)
            if body.endswith("\n"):
                body = body[:-1]
            if actual[key]:
                out += ["// %s: %s" % (key, l) if l else "// %s:" % key for l in body.split("\n")]
    with open(path, "wb") as f:
        f.write(("\n".join(out) + "\n").encode("utf-8", "surrogateescape"))


def main():
    ap = argparse.ArgumentParser(description="Run teskc1 end-to-end tests.")
    ap.add_argument("--teskc1", required=True)
    ap.add_argument("--update", action="store_true", help="rewrite expectations from actual results")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 4)
    ap.add_argument("targets", nargs="*")
    a = ap.parse_args()
    teskc1 = os.path.abspath(a.teskc1)
    targets = a.targets or [os.path.dirname(os.path.abspath(__file__))]
    files = collect(targets)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as pool:
        for path, text, expect, actual, subst in pool.map(lambda f: run_one(f, teskc1), files):
            rel = os.path.relpath(path)
            problems = list(compare(expect, actual, subst))
            if not problems:
                continue
            if a.update:
                rewrite(path, text, expect, actual, subst)
                print("updated " + rel)
                continue
            failed += 1
            print("FAIL " + rel)
            for what, want, got in problems:
                diff = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                            "expected " + what, "actual " + what, lineterm="\n")
                sys.stdout.write("".join("    " + l if l.endswith("\n") else "    " + l + "\n" for l in diff))
    print("%d of %d end-to-end tests passed" % (len(files) - failed, len(files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
