"""Generated Tesk programs (and a C twin of the first) for the compile-speed
benchmark and the output comparison of two compilers.

Every generator takes a size n and returns {relative path: text}; the first
path is the root module. Shapes:

  functions  n functions of ordinary integer code (locals, a loop, a branch,
             two calls each), the benchmark's program
  nesting    n functions, each with blocks nested 48 deep
  chain      n functions, each with a left-nested chain of 64 additions
  locals     one function with n locals, each read by the next
  locals_flat  one function with n `let w_i: u64 = x + i`, none read by another
  elseif     one function whose `if` has n - 1 `else if` arms and an else
  match_int  one integer `match` of n arms, their values 0 .. n - 1 out of order
  match_enum  an enum of n variants and one `match` with an arm for each, out of order
  imports    n modules of four functions each, all imported by the root
  module     one imported module of n functions (its names take the module
             prefix), called from the root
  generics   min(n, 682) generic functions and structs, each used with three
             types (a program holds at most 4096 instances), called n times
             per type
  escapes    chains of n functions that keep or return a pointer argument,
             and functions that pass their own pointer argument into them
             (escape summaries that take up to n rounds to settle)
  structlit  one struct of n fields, built by one literal that names them
             in reverse order
  structlit_dep  one struct of n fields, built by one literal whose values
             depend on a parameter, then changed in one branch
  callargs   one function of n parameters, called once with n arguments
  dynimpls   n structs, each implementing one interface, each converted to
             `dyn` and called by a function of its own
  dynimpls_mod  the same in one imported module (its structs and impls take
             the module prefix), called from the root
  branches   one function with n locals, then n `if` statements
  modules    n small modules, one function each, imported by the root
  module_chain  n small modules, each importing the one before; the root
             imports the last
  common     n small modules, each importing one module `common`, all
             imported by the root
  format_strings  n one-hole format strings f"{x + i}" in functions of 50
             (with the examples' `io` module beside the root)
  print_calls  the same output through n calls of io.print_u64, the twin
             that format_strings is measured against
  iface_methods  one interface of n methods, implemented once, every method
             called through `dyn`
  iface_many  n interfaces, each implemented by a struct of its own and
             called through `dyn`
  package_chain  packages p0 .. p(n-1) of one module each, each needing the
             next; the first file is p0's manifest, and the program compiles
             with `--package p0` (see arguments())
  deep_structs  n structs, each holding the one before by value (every third
             through a one-element array), the outermost passed to and
             returned from a function
  repeated_static  a static of n KiB of one repeated byte, a mutable one of
             zeros and a struct holding a run between other fields, read back

Every shape compiles at every size. REFUSED holds programs that the compiler
refuses by design, for the output comparison only:

  escape_findings  the chains of escapes, handed the addresses of locals
             (escape findings that take up to n rounds of the summaries to
             find)
"""


def functions(n):
    out = []
    for i in range(n):
        c1 = f"f{i - 1}(s, 2)" if i > 0 else "s"
        c2 = f"f{(i * 7) // 9}(t, 1)" if i > 0 else "t"
        out.append(f"""fn f{i}(a: i64, b: i64) -> i64 {{
    var s: i64 = a
    var k: i64 = 0
    while k < b {{
        s = s + k * 3
        if s > 1000 {{
            s = s - 999
        }}
        k = k + 1
    }}
    let t: i64 = {c1}
    let u: i64 = {c2}
    return t + u % 7
}}
""")
    out.append(f"fn main() -> i32 {{\n    let r: i64 = f{n - 1}(1, 3)\n    return (r % 100) as i32\n}}\n")
    return {"main.te": "".join(out)}


def functions_c(n):
    """The same program in C, for the peer compilers."""
    out = ["typedef long long i64;\n"]
    for i in range(n):
        out.append(f"i64 f{i}(i64 a, i64 b);\n")
    for i in range(n):
        c1 = f"f{i - 1}(s, 2)" if i > 0 else "s"
        c2 = f"f{(i * 7) // 9}(t, 1)" if i > 0 else "t"
        out.append(f"""i64 f{i}(i64 a, i64 b) {{
    i64 s = a;
    i64 k = 0;
    while (k < b) {{
        s = s + k * 3;
        if (s > 1000) {{
            s = s - 999;
        }}
        k = k + 1;
    }}
    i64 t = {c1};
    i64 u = {c2};
    return t + u % 7;
}}
""")
    out.append(f"int main(void) {{\n    i64 r = f{n - 1}(1, 3);\n    return (int)(r % 100);\n}}\n")
    return {"main.c": "".join(out)}


def nesting(n, depth=48):
    out = []
    for i in range(n):
        body = [f"fn g{i}(x: i64) -> i64 {{", "    var s: i64 = x"]
        for d in range(depth):
            body.append("    " * (d + 1) + f"if s > {d} {{")
            body.append("    " * (d + 2) + "s = s - 1")
        for d in reversed(range(depth)):
            body.append("    " * (d + 1) + "}")
        body.append("    return s")
        body.append("}")
        out.append("\n".join(body) + "\n")
    out.append(f"fn main() -> i32 {{\n    return g{n - 1}(3) as i32\n}}\n")
    return {"main.te": "".join(out)}


def chain(n, length=64):
    out = []
    for i in range(n):
        terms = " + ".join(f"(x * {k % 5})" if k % 3 == 0 else "x" for k in range(length))
        out.append(f"fn c{i}(x: i64) -> i64 {{\n    let y: i64 = {terms}\n    return y\n}}\n")
    out.append(f"fn main() -> i32 {{\n    return c{n - 1}(0) as i32\n}}\n")
    return {"main.te": "".join(out)}


def locals(n):
    # Not v0, v1, ...: "v128" is a refused name.
    body = ["fn big(x: i64) -> i64 {", "    var w0: i64 = x"]
    for i in range(1, n):
        body.append(f"    var w{i}: i64 = w{i - 1} + {i % 7}")
    body.append(f"    return w{n - 1}")
    body.append("}")
    return {"main.te": "\n".join(body) + "\nfn main() -> i32 {\n    return big(0) as i32\n}\n"}


def locals_flat(n):
    body = ["fn big(x: u64) -> u64 {"]
    for i in range(n):
        body.append(f"    let w{i}: u64 = x + {i}")
    body.append(f"    return w{n - 1}")
    body.append("}")
    return {"main.te": "\n".join(body) + "\nfn main() -> i32 {\n    return (big(0) % 100) as i32\n}\n"}


def scrambled(n):
    """0 .. n - 1 in an order far from sorted, the same for the same n."""
    return sorted(range(n), key=lambda i: (i * 2654435761) % (1 << 32))


def match_int(n):
    body = ["fn pick(x: i64) -> i64 {", "    match x {"]
    for v in scrambled(n):
        body.append(f"        {v} => {{ return {v % 7} }}")
    body.append("        _ => { return 9 }\n    }\n    return 0\n}")
    main = f"fn main() -> i32 {{\n    return pick({n // 2}) as i32\n}}\n"
    return {"main.te": "\n".join(body) + "\n" + main}


def match_enum(n):
    out = ["enum E {", ",\n".join(f"    V{i}" for i in range(n)), "}", "fn pick(e: E) -> i64 {", "    match e {"]
    for v in scrambled(n):
        out.append(f"        E::V{v} => {{ return {v % 7} }}")
    out.append("    }\n    return 0\n}")
    out.append(f"fn main() -> i32 {{\n    return pick(E::V{n // 2}) as i32\n}}")
    return {"main.te": "\n".join(out) + "\n"}


def elseif(n):
    body = ["fn pick(x: i64) -> i64 {", "    var r: i64 = 0", "    if x == 0 {", "        r = 1"]
    for i in range(1, n):
        body.append(f"    }} else if x == {i} {{")
        body.append(f"        r = x * {i % 7} + 1")
    body.append("    } else {\n        r = 0\n    }\n    return r\n}")
    main = f"fn main() -> i32 {{\n    return (pick({n // 2}) % 100) as i32\n}}\n"
    return {"main.te": "\n".join(body) + "\n" + main}


def imports(n):
    files = {}
    root = [f"import m{i}" for i in range(n)]
    root.append("fn main() -> i32 {\n    var s: i64 = 0")
    for i in range(n):
        root.append(f"    s = s + m{i}.m{i}_f3({i})")
        mod = []
        if i > 0:
            mod.append(f"import m{i - 1}")
        for k in range(4):
            inner = f"m{i}_f{k - 1}(x)" if k > 0 else "x"
            mod.append(f"fn m{i}_f{k}(x: i64) -> i64 {{\n    return {inner} + {k}\n}}")
        files[f"m{i}.te"] = "\n".join(mod) + "\n"
    root.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(root) + "\n", **files}


def module(n):
    body = functions(n)["main.te"].replace("fn main() -> i32 {", "fn entry() -> i32 {")
    root = "import big\n\nfn main() -> i32 {\n    return big.entry()\n}\n"
    return {"main.te": root, "big.te": body}


# A program holds at most 4096 generic instances: each template pair used
# with three types makes six.
GENERIC_TEMPLATES_MAX = 4096 // 6


def generics(n):
    out = []
    types = ["i32", "i64", "u64"]
    k = min(n, GENERIC_TEMPLATES_MAX)
    for i in range(k):
        out.append(f"struct Box{i}[T] {{ v: T, w: T }}")
        out.append(f"fn pick{i}[T](a: T, b: T) -> T {{\n"
                   f"    let bx: Box{i}[T] = Box{i}[T] {{ v: a, w: b }}\n"
                   f"    return bx.w\n}}")
    out.append("fn main() -> i32 {\n    var s: i64 = 0")
    for i in range(n):
        for t in types:
            out.append(f"    s = s + pick{i % k}[{t}](1, 2) as i64")
    out.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(out) + "\n"}


def escape_chains(n):
    """The chains of escapes and escape_findings: e_i keeps its pointer
    argument through the chain down to e0, r_i returns it through the chain
    down to r0."""
    out = ["static mut SINK: usize = 0",
           "fn e0(p: *i32) {\n    SINK = p as usize\n}",
           "fn r0(p: *i32) -> *i32 {\n    return p\n}"]
    # Odd links are declared before the link they call, even ones after.
    order = sorted(range(1, n), key=lambda i: (i % 2, i if i % 2 == 0 else -i))
    for i in order:
        out.append(f"fn e{i}(p: *i32) {{\n    e{i - 1}(p)\n}}")
        out.append(f"fn r{i}(p: *i32) -> *i32 {{\n    let q = r{i - 1}(p)\n    return q\n}}")
    return out


def escapes(n):
    out = escape_chains(n)
    for i in range(0, n, max(1, n // 8)):
        out.append(f"fn u{i}(p: *i32) -> i32 {{\n    let x: i32 = {i}\n    e{i}(p)\n    return x\n}}")
        out.append(f"fn w{i}(p: *i32) -> *i32 {{\n    let y: i32 = {i}\n    let q = r{i}(p)\n    return q\n}}")
    out.append("fn main() -> i32 {\n    return 0\n}")
    return {"main.te": "\n".join(out) + "\n"}


def escape_findings(n):
    out = escape_chains(n)
    for i in range(0, n, max(1, n // 8)):
        out.append(f"fn u{i}() -> i32 {{\n    let x: i32 = {i}\n    e{i}(&x)\n    return 0\n}}")
        out.append(f"fn w{i}() -> *i32 {{\n    let y: i32 = {i}\n    return r{i}(&y)\n}}")
    out.append("fn main() -> i32 {\n    return 0\n}")
    return {"main.te": "\n".join(out) + "\n"}


def structlit(n):
    fields = ", ".join(f"f{i}: i64" for i in range(n))
    values = ", ".join(f"f{i}: {i % 7}" for i in reversed(range(n)))
    return {"main.te": f"struct Wide {{ {fields} }}\n"
                       f"fn make(x: i64) -> i64 {{\n    let w = Wide {{ {values} }}\n"
                       f"    return w.f0 + w.f{n - 1} + x\n}}\n"
                       "fn main() -> i32 {\n    return make(1) as i32\n}\n"}


def structlit_dep(n):
    fields = ", ".join(f"f{i}: i64" for i in range(n))
    values = ", ".join(f"f{i}: x + {i % 7}" for i in range(n))
    return {"main.te": f"struct Wide {{ {fields} }}\n"
                       f"fn make(x: i64) -> i64 {{\n    var w = Wide {{ {values} }}\n"
                       f"    if x > 3 {{\n        w.f1 = x\n    }}\n"
                       f"    return w.f0 + w.f{n - 1} + x\n}}\n"
                       "fn main() -> i32 {\n    return make(1) as i32\n}\n"}


def callargs(n):
    params = ", ".join(f"a{i}: i64" for i in range(n))
    args = ", ".join(f"x + {i % 7}" for i in range(n))
    return {"main.te": f"fn wide({params}) -> i64 {{\n    return a0 + a{n - 1}\n}}\n"
                       f"fn call(x: i64) -> i64 {{\n    return wide({args})\n}}\n"
                       "fn main() -> i32 {\n    return call(1) as i32\n}\n"}


def dynimpls(n):
    out = ["interface Val {\n    fn get(*self) -> i64;\n}",
           "fn use(d: dyn Val) -> i64 {\n    return d.get()\n}"]
    for i in range(n):
        out.append(f"struct S{i} {{ v: i64 }}\n"
                   f"impl Val for S{i} {{\n    fn get(*self) -> i64 {{ return (*self).v + {i % 7} }}\n}}\n"
                   f"fn t{i}() -> i64 {{\n    let x = S{i} {{ v: {i % 5} }}\n    return use((&x) as dyn Val)\n}}")
    out.append("fn main() -> i32 {\n    var s: i64 = 0")
    for i in range(n):
        out.append(f"    s = s + t{i}()")
    out.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(out) + "\n"}


def dynimpls_mod(n):
    body = dynimpls(n)["main.te"].replace("fn main() -> i32 {", "fn entry() -> i32 {")
    root = "import big\n\nfn main() -> i32 {\n    return big.entry()\n}\n"
    return {"main.te": root, "big.te": body}


def branches(n):
    body = ["fn big(x: u64) -> u64 {", "    var r: u64 = 0"]
    for i in range(n):
        body.append(f"    let w{i}: u64 = x + {i}")
    for i in range(n):
        body.append(f"    if x == {i} {{\n        r = w{i}\n    }}")
    body.append("    return r")
    body.append("}")
    return {"main.te": "\n".join(body) + "\nfn main() -> i32 {\n    return (big(3) % 100) as i32\n}\n"}


def modules(n):
    files = {}
    root = [f"import q{i}" for i in range(n)]
    root.append("fn main() -> i32 {\n    var s: i64 = 0")
    for i in range(n):
        root.append(f"    s = s + q{i}.q{i}_f({i})")
        files[f"q{i}.te"] = f"fn q{i}_f(x: i64) -> i64 {{\n    return x + {i % 7}\n}}\n"
    root.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(root) + "\n", **files}


def module_chain(n):
    files = {}
    for i in range(n):
        head = f"import c{i - 1}\n" if i > 0 else ""
        files[f"c{i}.te"] = f"{head}fn c{i}_f(x: i64) -> i64 {{\n    return x + {i % 7}\n}}\n"
    last = n - 1
    root = f"import c{last}\nfn main() -> i32 {{\n    return (c{last}.c{last}_f(5) % 100) as i32\n}}\n"
    return {"main.te": root, **files}


def common(n):
    files = {"common.te": "fn base(x: i64) -> i64 {\n    return x * 3\n}\n"}
    root = [f"import u{i}" for i in range(n)]
    root.append("fn main() -> i32 {\n    var s: i64 = 0")
    for i in range(n):
        root.append(f"    s = s + u{i}.u{i}_f({i})")
        files[f"u{i}.te"] = (f"import common\nfn u{i}_f(x: i64) -> i64 {{\n"
                             f"    return common.base(x) + {i % 7}\n}}\n")
    root.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(root) + "\n", **files}


def io_module():
    """The `io` module of the examples, which format strings expand into."""
    import os
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "io.te")
    with open(path) as f:
        return f.read()


def print_blocks(n, line):
    """n statements line(i) in functions of 50, all called from main."""
    out = ["import io"]
    count = (n + 49) // 50
    for f in range(count):
        out.append(f"fn p{f}(x: u64) {{")
        for i in range(f * 50, min(n, f * 50 + 50)):
            out.append("    " + line(i))
        out.append("}")
    out.append("fn main() -> i32 {")
    for f in range(count):
        out.append(f"    p{f}({f})")
    out.append("    return 0\n}")
    return {"main.te": "\n".join(out) + "\n", "io.te": io_module()}


def format_strings(n):
    return print_blocks(n, lambda i: f'f"{{x + {i}}}"')


def print_calls(n):
    return print_blocks(n, lambda i: f"io.print_u64(x + {i})")


def iface_methods(n):
    out = ["interface Big {"]
    out += [f"    fn m{i}(*self) -> i64;" for i in range(n)]
    out.append("}\nstruct S { v: i64 }\nimpl Big for S {")
    out += [f"    fn m{i}(*self) -> i64 {{ return (*self).v + {i % 7} }}" for i in range(n)]
    out.append("}")
    count = (n + 49) // 50
    for f in range(count):
        calls = " + ".join(f"d.m{i}()" for i in range(f * 50, min(n, f * 50 + 50)))
        out.append(f"fn c{f}(d: dyn Big) -> i64 {{\n    return {calls}\n}}")
    out.append("fn main() -> i32 {\n    let x = S { v: 1 }\n    let d = (&x) as dyn Big\n    var s: i64 = 0")
    out += [f"    s = s + c{f}(d)" for f in range(count)]
    out.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(out) + "\n"}


def iface_many(n):
    out = []
    for i in range(n):
        out.append(f"interface I{i} {{\n    fn get{i}(*self) -> i64;\n}}\n"
                   f"struct S{i} {{ v: i64 }}\n"
                   f"impl I{i} for S{i} {{\n    fn get{i}(*self) -> i64 {{ return (*self).v + {i % 7} }}\n}}\n"
                   f"fn t{i}() -> i64 {{\n    let x = S{i} {{ v: {i % 5} }}\n"
                   f"    let d = (&x) as dyn I{i}\n    return d.get{i}()\n}}")
    out.append("fn main() -> i32 {\n    var s: i64 = 0")
    out += [f"    s = s + t{i}()" for i in range(n)]
    out.append("    return (s % 100) as i32\n}")
    return {"main.te": "\n".join(out) + "\n"}


def package_chain(n):
    """Packages p0 .. p(n-1), p0 the start, each needing the next and
    holding one module; the root is p0's manifest."""
    files = {}
    for i in range(n):
        man = [f"package p{i}", "version 1.0.0"]
        if i == 0:
            man.append("start src/main.te")
        man.append("source src")
        if i + 1 < n:
            man.append(f"needs p{i + 1} ../p{i + 1} 1.0.0")
        if i > 0:
            man.append(f"public m{i}")
        files[f"p{i}/tesk.package"] = "\n".join(man) + "\n"
    for i in range(n):
        name = "main" if i == 0 else f"m{i}"
        mod = []
        inner = "x" if i > 0 else "1"
        if i + 1 < n:
            mod.append(f"import p{i + 1}.m{i + 1}")
            inner = f"m{i + 1}.m{i + 1}_f({inner})"
        if i == 0:
            mod.append(f"fn main() -> i32 {{\n    return ({inner} % 100) as i32\n}}")
        else:
            mod.append(f"fn m{i}_f(x: i64) -> i64 {{\n    return {inner} + {i % 7}\n}}")
        files[f"p{i}/src/{name}.te"] = "\n".join(mod) + "\n"
    return files


def deep_structs(n):
    out = ["struct S0 { x: i64 }"]
    for i in range(1, n + 1):
        inner = f"[S{i - 1}; 1]" if i % 3 == 0 else f"S{i - 1}"
        out.append(f"struct S{i} {{ s: {inner} }}")
    out.append(f"fn pass(s: S{n}) -> S{n} {{\n    return s\n}}")
    out.append(f"fn main() -> i32 {{\n    var x: i64 = 7\n    let p: *S{n} = (&x) as u64 as *S{n}\n"
               f"    let s: S{n} = pass(*p)\n    let q: *i64 = (&s) as u64 as *i64\n    return (*q) as i32\n}}")
    return {"main.te": "\n".join(out) + "\n"}


def repeated_static(n):
    size = n * 1024
    return {"main.te": "struct Framed { head: u64, body: [u8; 8192], tail: u64 }\n"
                       f"static BYTES: [u8; {size}] = [1; {size}]\n"
                       f"static mut ZEROS: [u64; {n}] = [0; {n}]\n"
                       "static FRAMED: Framed = Framed { head: 3, body: [9; 8192], tail: 4 }\n"
                       "fn main() -> i32 {\n"
                       f"    ZEROS[{n - 1}] = BYTES[{size - 1}] as u64\n"
                       f"    return (ZEROS[{n - 1}] + FRAMED.body[8191] as u64 + FRAMED.tail) as i32\n"
                       "}\n"}


SHAPES = {
    "functions": functions,
    "nesting": nesting,
    "chain": chain,
    "locals": locals,
    "locals_flat": locals_flat,
    "elseif": elseif,
    "match_int": match_int,
    "match_enum": match_enum,
    "imports": imports,
    "module": module,
    "generics": generics,
    "escapes": escapes,
    "structlit": structlit,
    "structlit_dep": structlit_dep,
    "callargs": callargs,
    "dynimpls": dynimpls,
    "dynimpls_mod": dynimpls_mod,
    "branches": branches,
    "modules": modules,
    "module_chain": module_chain,
    "common": common,
    "format_strings": format_strings,
    "print_calls": print_calls,
    "iface_methods": iface_methods,
    "iface_many": iface_many,
    "package_chain": package_chain,
    "deep_structs": deep_structs,
    "repeated_static": repeated_static,
}

REFUSED = {
    "escape_findings": escape_findings,
}


def write(directory, files):
    """Writes the files below directory (making their directories); the
    path of the first one."""
    import os
    first = None
    for rel, text in files.items():
        path = os.path.join(directory, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        if first is None:
            first = path
    return first


def arguments(directory, root):
    """The command-line arguments that compile the program written by write
    into directory, run there: the root module's name, or --package and the
    package's directory when the first file is a package manifest."""
    import os
    rel = os.path.relpath(root, directory)
    if os.path.basename(rel) == "tesk.package":
        return ["--package", os.path.dirname(rel)]
    return [rel]
