#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under OUT/<target>/.

Seeds for the lexer, parser, checker and whole pipeline are the Tesk
programs under tests/e2e and the string literals of the unit tests that look
like Tesk source (the pipeline's first byte takes the profile and checks an
e2e program's args line asks for), and for the pipeline also choice bytes for
its program generator; manifest and lock seeds are the manifest and lock texts of the
unit tests and the e2e package trees. Every seed is written once, named by
its SHA-1, and seeds over 16 KiB are skipped to keep the corpora small.

usage: make_corpus.py OUT
"""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAX_SEED = 16 * 1024

# One C++ string literal (plain or raw), for concatenation runs.
LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '0': '\0', '\\': '\\', '"': '"', "'": "'"}


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == '\\' and i + 1 < len(body):
            n = body[i + 1]
            if n == 'x':
                m = re.match(r'[0-9a-fA-F]{1,2}', body[i + 2:])
                if m:
                    out.append(chr(int(m.group(0), 16)))
                    i += 2 + len(m.group(0))
                    continue
            out.append(ESCAPES.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def literal_runs(text):
    """Adjacent string literals joined, as the C++ compiler joins them."""
    runs, cur, last_end = [], None, -1
    for m in LITERAL.finditer(text):
        s = m.group(2) if m.group(2) is not None else unescape(m.group(3))
        gap = text[last_end:m.start()] if last_end >= 0 else None
        if cur is not None and gap is not None and gap.strip() == '':
            cur += s
        else:
            if cur is not None:
                runs.append(cur)
            cur = s
        last_end = m.end()
    if cur is not None:
        runs.append(cur)
    return runs


def write(out, target, data):
    if isinstance(data, str):
        data = data.encode('utf-8', 'surrogateescape')
    if not data or len(data) > MAX_SEED:
        return
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


def looks_like_tesk(s):
    return '\n' in s and re.search(r'\b(fn|struct|const|static|import|enum|let)\b', s)


def pipeline_flags(src):
    """fuzz_pipeline's first byte for an e2e program: bit 0 the kernel
    profile, bit 1 no run-time checks, as its args line asks."""
    m = re.search(rb'^// args:(.*)$', src, re.M)
    words = m.group(1).split() if m else []
    flags = 0
    for w in words:
        if w == b'--profile=kernel':
            flags |= 1
        elif w == b'--profile=app':
            flags &= ~1
        elif w == b'--opt-level=release-fast':
            flags |= 2
        elif w.startswith(b'--opt-level=') or w == b'--no-opt':
            flags &= ~2
    return bytes([flags])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    for te in sorted((ROOT / 'tests' / 'e2e').rglob('*.te')):
        src = te.read_bytes()
        for target in ('fuzz_lexer', 'fuzz_parser'):
            write(out, target, src)
        write(out, 'fuzz_checker', b'\0' + src)
        write(out, 'fuzz_pipeline', pipeline_flags(src) + src)
    for cpp in sorted((ROOT / 'tests' / 'unit').glob('*_test.cpp')):
        text = cpp.read_text('utf-8', 'surrogateescape')
        for s in literal_runs(text):
            if cpp.name in ('package_test.cpp', 'path_test.cpp') and ('package' in s or 'needs' in s):
                write(out, 'fuzz_manifest', s)
            elif 'lock' in cpp.name and s.startswith('lock '):
                write(out, 'fuzz_lock', s)
            elif looks_like_tesk(s):
                write(out, 'fuzz_lexer', s)
                write(out, 'fuzz_parser', s)
                write(out, 'fuzz_checker', '\0' + s)
                write(out, 'fuzz_pipeline', '\0' + s)
    for f in sorted((ROOT / 'tests' / 'e2e').rglob('tesk.package')):
        if f.is_file():
            write(out, 'fuzz_manifest', f.read_bytes())
    for f in sorted((ROOT / 'tests' / 'e2e').rglob('tesk.lock')):
        if f.is_file():
            write(out, 'fuzz_lock', f.read_bytes())
    # Choice bytes for fuzz_pipeline's program generator, from a fixed
    # stream, under each build: app, kernel, app with the GC runtime, and
    # each of them without run-time checks.
    stream = hashlib.sha256(b'program generator seeds').digest()
    for i in range(144):
        while len(stream) < (i + 1) * 512:
            stream += hashlib.sha256(stream[-32:]).digest()
        flags = (4, 5, 12, 6, 7, 14)[i % 6]
        write(out, 'fuzz_pipeline', bytes([flags]) + stream[i * 512:i * 512 + 64 + 3 * i])
    for f in sorted((ROOT / 'fuzz' / 'corpus').rglob('*')):
        if f.is_file():
            write(out, f.parent.name, f.read_bytes())


if __name__ == '__main__':
    main()
