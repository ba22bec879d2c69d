#!/usr/bin/env python3
"""Every assembly text that fuzz_pipeline's code generation gives for the
inputs of the named corpus directories must be accepted by /usr/bin/as.

pipeline_replay (built with the fuzz targets) compiles each input as the
target does and writes the program and, on success, its assembly text to a
scratch directory; each text is then assembled. Two refusals come from the
program rather than from code generation and are only counted: a program
with inline assembly (its text is the program's own), and a symbol defined
twice because the program declares a function twice or declares one that the
GC runtime also defines (the language has no rule against either). Any other
refusal is a finding: the script names the input, shows the assembler's
first messages and exits with status 1.

usage: check_asm.py BUILD_DIR CORPUS_DIR...   (BUILD_DIR: the fuzz build)
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DUPLICATE = re.compile(r"Error: symbol `(?:\.L)?_T1\.(\S+?)(?:__bb\d+)?' is already defined")


def runtime_functions():
    names = []
    for te in sorted((ROOT / 'lib' / 'gc').glob('*.te')):
        names += re.findall(r'\bfn\s+(\w+)', te.read_text('utf-8', 'surrogateescape'))
    return names


def explained(source, errors, runtime):
    """Whether every refusal comes from the program itself."""
    if 'asm(' in source:
        return 'inline assembly'
    for e in errors:
        m = DUPLICATE.search(e)
        if not m:
            return None
        name = m.group(1)
        defs = len(re.findall(r'\bfn\s+' + re.escape(name) + r'\s*[\[(]', source)) + runtime.count(name)
        if defs < 2:
            return None
    return 'a function defined twice'


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    replay = os.path.realpath(os.path.join(sys.argv[1], 'fuzz', 'pipeline_replay'))
    inputs = sorted(str(p.resolve()) for d in sys.argv[2:] for p in pathlib.Path(d).iterdir() if p.is_file())
    runtime = runtime_functions()
    with tempfile.TemporaryDirectory() as work:
        statuses = {}
        for i in range(0, len(inputs), 500):
            r = subprocess.run([replay, '-o', work] + inputs[i:i + 500], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, check=True, text=True)
            for line in r.stdout.splitlines():
                if line.startswith('statuses:'):
                    for kv in line.split()[1:]:
                        k, v = kv.split('=')
                        statuses[k] = statuses.get(k, 0) + int(v)
        texts, tolerated, findings = 0, {}, 0
        for s in sorted(pathlib.Path(work).glob('*.s')):
            texts += 1
            r = subprocess.run(['/usr/bin/as', '--64', '-o', os.path.join(work, 'out.o'), str(s)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode == 0:
                continue
            errors = [l for l in r.stderr.splitlines() if 'Error:' in l]
            source = s.with_suffix('.te').read_text('utf-8', 'surrogateescape')
            why = explained(source, errors, runtime)
            if why:
                tolerated[why] = tolerated.get(why, 0) + 1
                continue
            findings += 1
            print(f'check_asm: as refused the text of {s.stem}:')
            print('\n'.join(r.stderr.splitlines()[:6]))
    print(f'check_asm: {len(inputs)} inputs, statuses ' +
          ' '.join(f'{k}={statuses[k]}' for k in sorted(statuses, key=int)))
    extra = ''.join(f', {n} refused for {why}' for why, n in sorted(tolerated.items()))
    print(f'check_asm: {texts} assembly texts, {findings} refused by as{extra}')
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main())
