#!/usr/bin/env python3
"""Compiles and runs the code blocks of Markdown documents that are marked as
programs, so that the examples of the guides keep working.

A fenced block whose info string starts with the words `tesk program` is a
program. Words after them, each KEY=VALUE:

    exit=N          the program's expected exit status (default 0)
    file=PATH       where the program is written in the scratch directory
                    (default: prog<N>.te)
    package=DIR     build with --package DIR instead of naming the file
    env=NAME=VALUE  environment of teskc1 (repeatable)

Every program is compiled with `-o`; one that has no `fn main(` is compiled
as an object (`-c`) and not run. A program that has a main is run, with an
empty environment, and must end with its expected status. Fenced blocks
right after a program (text between them allowed) with the info string
`output` or `stderr` are its expected standard output or standard error,
byte for byte.

A fenced block whose info string holds a word `file=PATH` and that is no
program is a helper file: it is written to PATH before any program of its
document is compiled. All blocks of one document share one scratch
directory, the working directory of the compiler and of the programs.
teskc1 runs with TESKLIB set to the directory given by --lib.

Usage: check_blocks.py --teskc1 PATH --lib DIR FILE.md ...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120
FENCE = re.compile(r"^(`{3,})(.*)$")
MAIN = re.compile(r"^fn main\(", re.M)


def blocks(path):
    """Yields (line number, info words, text) for every fenced block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, info, start = m.group(1), m.group(2).split(), i + 1
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        i += 1
        yield start, info, "".join(l + "\n" for l in body)


def slug(title):
    """The anchor a Markdown renderer gives a heading."""
    kept = "".join(c for c in title.lower() if c.isalnum() or c in " -_")
    return kept.replace(" ", "-")


def contents_problems(path):
    """A document with a '## Contents' list must list, in order and numbered
    from 1, every '## ' heading that follows the list, with its anchor."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if "## Contents" not in lines:
        return []
    at = lines.index("## Contents")
    listed, headings, fence = [], [], False
    for line in lines[at + 1:]:
        if line.startswith("```"):
            fence = not fence
        elif not fence and line.startswith("## "):
            headings.append(line[3:])
        elif not headings and re.match(r"^\d+\. ", line):
            listed.append(line)
    want = ["%d. [%s](#%s)" % (i + 1, h, slug(h)) for i, h in enumerate(headings)]
    if listed == want:
        return []
    return ["%s: the contents do not match the headings; expected\n%s"
            % (os.path.relpath(path), "\n".join(want))]


def options(words, where):
    opts = {"env": []}
    for w in words:
        key, eq, value = w.partition("=")
        if not eq or key not in ("exit", "file", "package", "env"):
            raise SystemExit("%s: unknown word '%s' in the info string" % (where, w))
        if key == "env":
            opts["env"].append(value)
        else:
            opts[key] = value
    return opts


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def sanitizer_env():
    return {k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ}


def check_program(prog, scratch, teskc1, lib):
    """Returns a list of problems; empty when the program behaves."""
    where, opts, text, output = prog["where"], prog["opts"], prog["text"], prog["output"]
    has_main = MAIN.search(text) is not None
    out = os.path.join(scratch, "out-%d" % prog["index"])
    args = [teskc1]
    if "package" in opts:
        args += ["--package", opts["package"]]
    else:
        args.append(prog["file"])
    args += ["-o", out]
    if not has_main:
        args.append("-c")
    env = {"TESKLIB": lib}
    env.update(sanitizer_env())
    for e in opts["env"]:
        k, _, v = e.partition("=")
        env[k] = v
    c = subprocess.run(args, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    if c.returncode != 0:
        return ["%s: teskc1 ended with status %d\n%s" % (where, c.returncode,
                                                          c.stderr.decode(errors="replace"))]
    if not has_main:
        return []
    r = subprocess.run([out], cwd=scratch, env={}, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    problems = []
    want = int(opts.get("exit", "0"))
    if r.returncode != want:
        problems.append("%s: the program ended with status %d, expected %d\n%s"
                        % (where, r.returncode, want, r.stderr.decode(errors="replace")))
    for key, want_text, got in (("output", output, r.stdout), ("stderr", prog["stderr"], r.stderr)):
        got = got.decode(errors="replace")
        if want_text is not None and got != want_text:
            problems.append("%s: %s differs\n--- expected\n%s--- actual\n%s"
                            % (where, key, want_text, got))
    return problems


def check_document(path, teskc1, lib):
    """Returns (programs checked, programs failed, problems)."""
    scratch = tempfile.mkdtemp(prefix="tesk-doc-")
    try:
        programs = []
        pending = None
        for line, info, text in blocks(path):
            where = "%s:%d" % (os.path.relpath(path), line)
            if pending is not None:
                if info in (["output"], ["stderr"]):
                    pending[info[0]] = text
                    continue
                pending = None
            if info[:2] == ["tesk", "program"]:
                opts = options(info[2:], where)
                prog = {"where": where, "opts": opts, "text": text, "output": None,
                        "stderr": None, "index": len(programs)}
                prog["file"] = opts.get("file", "prog%d.te" % len(programs))
                write(scratch, prog["file"], text)
                programs.append(prog)
                pending = prog
            else:
                for w in info:
                    if w.startswith("file="):
                        write(scratch, w[len("file="):], text)
        problems = []
        failed = 0
        for prog in programs:
            found = check_program(prog, scratch, teskc1, lib)
            failed += 1 if found else 0
            problems += found
        return len(programs), failed, problems
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description="Check the program blocks of Markdown files.")
    ap.add_argument("--teskc1", required=True)
    ap.add_argument("--lib", required=True, help="TESKLIB for the compiler")
    ap.add_argument("docs", nargs="+")
    a = ap.parse_args()
    teskc1 = os.path.abspath(a.teskc1)
    lib = os.path.abspath(a.lib)
    total = failed = 0
    for doc in a.docs:
        count, bad, problems = check_document(doc, teskc1, lib)
        if count == 0:
            # A misspelt marker must not leave a document silently unchecked.
            problems.append("%s: no block marked 'tesk program'" % doc)
            count, bad = 1, 1
        toc = contents_problems(doc)
        problems += toc
        total += count
        failed += bad + len(toc)
        for p in problems:
            print("FAIL " + p.rstrip("\n"))
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
