// The no-GC check through whole modules: lexer, parser and checker, then the
// number of violations; the checker's count includes them.
#include "safety_harness.h"

namespace tesk::testing {
namespace {

// Text put in front of each body, so the rows can use these names without declaring them. Of the
// functions, only quiet carries no_gc: a call to plain, make or Holder's m from a no_gc function
// counts as a violation, while a call to quiet does not.
const char* const kPrelude =
    "error AllocError { OutOfMemory }\n"
    "gc class Node { next: Gc[Node], count: i32 }\n"
    "struct Holder { arr: [Gc[Node]; 2] }\n"
    "fn plain() { }\n"
    "fn make() -> Gc[Node] { return make() }\n"
    "#[no_gc] fn quiet() { }\n"
    "impl Holder { fn m(*self) -> Gc[Node] { return make() } }\n";

struct NoGcCase {
    const char* name;
    const char* body;  // the module after the prelude
    // Expected number of no_gc violations in prelude and body together. The prelude adds none
    // itself, because its one no_gc function has an empty body.
    u64 violations;
    // False leaves the checker's error count uncompared, so a row can still pin down its violation
    // count when the two numbers may differ.
    bool well_typed;   // the violations are all the checker's errors
};

// Each row is checked in a harness of its own, so neither declarations nor counts carry over to
// the next row. A failed expectation prints the row's name and the loop goes on.
void run_cases(const NoGcCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const NoGcCase& k = cases[i];
        SafetyHarness h;
        SafetyResult r = h.run(std::string(kPrelude) + k.body);
        EXPECT_EQ(r.nogc, k.violations) << k.name;
        // The error count includes the violations, so equality means that the checker found
        // nothing else wrong. This catches a typo in a row's module that would otherwise pass
        // unnoticed.
        if (k.well_typed) {
            EXPECT_EQ(r.errors, r.nogc) << k.name;
        }
        EXPECT_EQ(r.stderr_text, "") << k.name;  // the check prints nothing
    }
}

// The argument has to be a real array: with a pointer, the sizeof division would no longer give
// the number of rows.
#define RUN(cases) run_cases(cases, sizeof(cases) / sizeof(cases[0]))

// Counts add up over everything reached inside a no_gc body. The allocation row gives 2, one for
// the gc expression and one for make() among its field values; the runtime row gives 3, one for
// each of its calls, although two of those functions are declared in the module itself.
TEST(NoGc, Calls) {
    const NoGcCase cases[] = {
        {"nothing is walked without a no_gc function",
         "fn f() -> i32 {\n  let n = try gc Node { next: make(), count: 1 }\n  plain()\n  return 0\n}\n", 0, false},
        {"itself and other no_gc functions",
         "#[no_gc] fn f(n: i32) {\n  quiet()\n  if n > 0 { f(n - 1) }\n}\n", 0, true},
        {"a function without no_gc", "#[no_gc] fn f() {\n  plain()\n}\n", 1, true},
        {"an extern function", "extern fn ext();\n#[no_gc] fn f() {\n  ext()\n}\n", 1, true},
        {"an allocation, with its field values walked",
         "#[no_gc] fn f(n: Gc[Node]) {\n  let a = gc Node { next: make(), count: 1 }\n}\n", 2, true},
        {"a method call", "#[no_gc] fn f(h: Holder) {\n  let p = h.m()\n}\n", 1, true},
        {"runtime functions, also behind a module prefix",
         "fn gc_collect() { }\nfn M__gc_collect() { }\n"
         "#[no_gc] fn f() {\n  gc_collect()\n  M__gc_collect()\n  let s = __gc_state()\n}\n", 3, true},
        {"weak, strong and function values are allowed; arguments are walked",
         "#[no_gc] fn f(p: Gc[Node]) {\n  let w = weak(p)\n  let s = strong(w)\n"
         "  let c = fn() { plain() }\n  c()\n  let g = plain\n  g()\n}\n", 0, true},
        {"a closure's body is not the function's",
         "#[no_gc] fn f() {\n  let c = fn() -> i32 { let n = gc Node { next: make(), count: 0 }\n 1 }\n}\n", 0, false},
        {"a match arm",
         "#[no_gc] fn f(v: i32) {\n  match v {\n    1 => { plain() }\n    _ => { quiet() }\n  }\n}\n", 1, true},
        {"str concatenation is no call of the tree",
         "#[no_gc] fn f(a: str, b: str) {\n  let c = a + b\n}\n", 0, false},
        {"declared twice, once with no_gc", "fn h() { }\n#[no_gc] fn h() { }\n#[no_gc] fn f() {\n  h()\n}\n",
         0, false},
    };
    RUN(cases);
}

TEST(NoGc, Stores) {
    const NoGcCase cases[] = {
        {"a gc field", "#[no_gc] fn f(p: Gc[Node], q: Gc[Node]) {\n  p.next = q\n}\n", 1, true},
        {"a local", "#[no_gc] fn f(p: Gc[Node], q: Gc[Node]) {\n  var r = p\n  r = q\n}\n", 0, true},
        {"an element of a local array",
         "#[no_gc] fn f(q: Gc[Node], i: usize) {\n  var arr: [Gc[Node]; 2] = [q, q]\n  arr[i] = q\n}\n", 0, true},
        {"an element of a field",
         "#[no_gc] fn f(s: *mut Holder, q: Gc[Node], i: usize) {\n  (*s).arr[i] = q\n}\n", 1, true},
        {"a field and elements of a local struct, and of a struct in a local array",
         "struct Pair { n: Gc[Node], k: i32 }\n"
         "#[no_gc] fn f(q: Gc[Node], i: usize) {\n  var p = Pair { n: q, k: 1 }\n  p.n = q\n"
         "  var h = Holder { arr: [q, q] }\n  h.arr[i] = q\n"
         "  var ps: [Pair; 2] = [p, p]\n  ps[i].n = q\n}\n",
         0, true},
        {"a weak reference into a gc object, directly and through a dereference",
         "gc class Watch { w: GcWeak[Node] }\n"
         "#[no_gc] fn f(b: Gc[Watch], q: Gc[Node]) {\n  b.w = weak(q)\n  (*b).w = weak(q)\n}\n", 2, true},
        {"through a pointer", "#[no_gc] fn f(pp: *mut Gc[Node], q: Gc[Node]) {\n  *pp = q\n}\n", 1, true},
        {"an integer field", "#[no_gc] fn f(n: Gc[Node]) {\n  n.count = 1\n  n.count += 2\n  n.count++\n}\n", 0,
         true},
        {"two in one statement", "#[no_gc] fn f(p: Gc[Node], h: Holder) {\n  p.next = h.m()\n}\n", 2, true},
        {"an inline-assembly output into a gc field",
         "#[no_gc] fn f(p: Gc[Node], q: Gc[Node]) {\n  var k: u64 = 0\n"
         "  asm(\"mov rax, rdi\", in(\"rdi\") q, out(\"rax\") &p.next, out(\"rcx\") &k)\n}\n",
         1, true},
    };
    RUN(cases);
}

// The stores that lowering follows with the write barrier, with and without
// the runtime: whole arrays of references, and function values (closure
// environments live on the collected heap) once the program has the runtime.
TEST(NoGc, BarrierStores) {
    // Put between prelude and body: Box holds the three kinds of field on the gc heap, and Fns
    // holds function values in a plain struct for the row about locals.
    const char* const kTypes =
        "gc class Box { kids: [Gc[Node]; 2], f: fn(), fs: [fn(); 2] }\n"
        "struct Fns { f: fn(), fs: [fn(); 2] }\n";
    struct Row {
        const char* name;
        const char* body;
        // Expected counts for the same body. They differ where function values are stored: the gc
        // object row goes from 0 to 3, for b.f, b.fs and b.fs[i].
        u64 without_runtime, with_runtime;
    } const rows[] = {
        {"a whole array of references in a gc object",
         "#[no_gc] fn f(b: Gc[Box], a: [Gc[Node]; 2]) {\n  b.kids = a\n}\n", 1, 1},
        {"a whole array of references through a pointer",
         "#[no_gc] fn f(p: *mut [Gc[Node]; 2], a: [Gc[Node]; 2]) {\n  *p = a\n}\n", 1, 1},
        {"a function value through a pointer",
         "#[no_gc] fn f(p: *mut fn(), g: fn()) {\n  *p = g\n}\n", 0, 1},
        {"a function value into a gc object, whole array and element",
         "#[no_gc] fn f(b: Gc[Box], g: fn(), a: [fn(); 2], i: usize) {\n  b.f = g\n  b.fs = a\n  b.fs[i] = g\n}\n",
         0, 3},
        {"through dereferences: whole array, function value, element",
         "#[no_gc] fn f(b: Gc[Box], g: fn(), a: [Gc[Node]; 2], i: usize) {\n  let p = &b\n"
         "  (*b).kids = a\n  (*(*p)).f = g\n  (*b).fs[i] = g\n}\n",
         1, 3},
        {"function values and arrays of references in locals",
         "#[no_gc] fn f(g: fn(), b: Gc[Box], i: usize) {\n  var h = g\n  h = plain\n"
         "  var s = Fns { f: g, fs: [g, g] }\n  s.f = g\n  s.fs[i] = g\n"
         "  var a: [Gc[Node]; 2] = b.kids\n  a = b.kids\n}\n",
         0, 0},
    };
    for (const Row& k : rows) {
        for (bool runtime : {false, true}) {
            SafetyHarness h;
            // The flag belongs to this harness and has to be set before run, since the check takes
            // place during run.
            gcinfo_set_runtime_used(&h.c.h.gc, runtime ? 1 : 0);
            SafetyResult r = h.run(std::string(kPrelude) + kTypes + k.body);
            EXPECT_EQ(r.nogc, runtime ? k.with_runtime : k.without_runtime) << k.name << " runtime " << runtime;
            // Equality here holds every row to being well typed, in both runtime settings.
            EXPECT_EQ(r.errors, r.nogc) << k.name;
            EXPECT_EQ(r.stderr_text, "") << k.name;
        }
    }
}

// Every arm of a 10 000-arm `else if` chain is walked, the last arm and the
// final else included.
TEST(NoGc, LongElseIfChains) {
    // The opening if is the first arm and the loop adds 9999 more, which makes 10 000 before the
    // final else.
    std::string body = "#[no_gc] fn f(n: i64) {\n  if n == 0 { quiet() }";
    for (int i = 1; i < 10000; ++i)
        body += " else if n == " + std::to_string(i) + (i == 9999 ? " { plain() }" : " { quiet() }");
    body += " else { plain() }\n}\n";
    SafetyHarness h;
    SafetyResult r = h.run(std::string(kPrelude) + body);
    // One violation comes from the arm for 9999 and one from the final else. A walk that stopped
    // early would report fewer, and the quiet() arms add nothing.
    EXPECT_EQ(r.nogc, 2u);
    EXPECT_EQ(r.errors, r.nogc);
}

}  // namespace
}  // namespace tesk::testing
