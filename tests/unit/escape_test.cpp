// The escape analysis through whole modules: lexer, parser, checker and the
// rendered diagnostics on standard error, compared exactly.
#include "safety_harness.h"

namespace tesk::testing {
namespace {

// Feeds small programs to SafetyHarness and compares the number of escape findings and the
// rendered diagnostics with exact expectations. Most tests are tables of these rows, which RUN
// hands to run_cases; the later tests drive the harness directly because they need several
// modules, a missing file, generated source or counts that differ from what is shown. The expected
// text has {dir} in place of the module's directory. Line and column numbers in it start at 1 and
// refer to the program string beside it, so a change to a program moves the numbers in its
// diagnostics too.
struct EscapeCase {
    const char* name;
    const char* text;
    // Findings left after equal neighbours have been removed, over the whole program. In these
    // tables each one is also shown, so this equals the number of "error:" blocks in stderr_text.
    u64 findings;
    // The complete output, including the closing count. That count line appears when there are two
    // or more errors; a row with one finding ends after its help line, and a row with none expects
    // an empty string.
    const char* stderr_text;
};

// Builds a new harness for each row, so modules and diagnostics of one program cannot reach the
// next. The checks are EXPECT rather than ASSERT, so a failing row does not hide the rows after
// it, and the streamed name tells which row failed.
void run_cases(const EscapeCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const EscapeCase& k = cases[i];
        SafetyHarness h;
        SafetyResult r = h.run(k.text);
        EXPECT_EQ(r.escapes, k.findings) << k.name;
        // The programs are otherwise well typed: the findings are all the errors.
        EXPECT_EQ(r.errors, r.escapes) << k.name;
        EXPECT_EQ(r.stderr_text, k.stderr_text) << k.name;
    }
}

// The argument must be the array itself, since the row count comes from its size. With a pointer
// the division would still compile: where pointers and u64 take 8 bytes a row takes 32, so 8 / 32
// gives 0 rows and the test would pass without running anything.
#define RUN(cases) run_cases(cases, sizeof(cases) / sizeof(cases[0]))

// A finding has two positions: the caret marks the statement through which the address leaves, the
// note marks where the address was taken. In the first row that is the return at 4:3 and the '&x'
// at 3:11, because p carries the origin of its initialiser. The death position is the closing
// brace of the function. In the summary row, id returns its own parameter, which is no finding
// there but is remembered, so the call id(&x) yields the origin of '&x' at 6:14 and the return of
// q in f is reported.
TEST(Escape, Returns) {
    // The last two rows fix how findings are counted. The walk does not stop at a return, so the
    // unreachable second 'return &x' is a finding of its own. In the while row the loop body is
    // walked twice and records the return at 4:13 twice, followed by the return at 5:3. After
    // sorting by position the two equal entries are neighbours and one is removed, which leaves 2
    // findings instead of 3.
    const EscapeCase cases[] = {
        {"address returned through a local",
         "fn f() -> *i32 {\n  let x: i32 = 1\n  let p = &x\n  return p\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:4:3\n"
         "   |\n"
         " 4 |   return p\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:11 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 5:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"parameter by value",
         "fn f(p: i32) -> *i32 {\n  return &p\n}\n", 1,
         "error: the address of the local 'p' escapes through the return value\n"
         "  --> {dir}/m.te:2:3\n"
         "   |\n"
         " 2 |   return &p\n"
         "   |   ^ here\n"
         "   = note: '&p' at 2:10 points into the frame of 'f'; 'p' is declared at 1:6 and dies at 3:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"through a summary",
         "fn id(p: *i32) -> *i32 {\n  return p\n}\n"
         "fn f() -> *i32 {\n  let x: i32 = 5\n  let q = id(&x)\n  return q\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:7:3\n"
         "   |\n"
         " 7 |   return q\n"
         "   |   ^ here\n"
         "   = note: '&x' at 6:14 points into the frame of 'f'; 'x' is declared at 5:3 and dies at 8:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"a pointer parameter returned is no finding",
         "fn id(p: *i32) -> *i32 {\n  return p\n}\n", 0, ""},
        {"statements after a return",
         "fn f() -> *i32 {\n  let x: i32 = 1\n  return &x\n  return &x\n}\n", 2,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:3:3\n"
         "   |\n"
         " 3 |   return &x\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:10 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 5:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:4:3\n"
         "   |\n"
         " 4 |   return &x\n"
         "   |   ^ here\n"
         "   = note: '&x' at 4:10 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 5:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "2 errors found\n"},
        {"the same escape twice at one position",
         "fn f(c: bool) -> *i32 {\n  var x: i32 = 1\n  var q = &x\n  while c { return q }\n  return q\n}\n", 2,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:4:13\n"
         "   |\n"
         " 4 |   while c { return q }\n"
         "   |             ^ here\n"
         "   = note: '&x' at 3:11 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 6:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:5:3\n"
         "   |\n"
         " 5 |   return q\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:11 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 6:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "2 errors found\n"},
    };
    RUN(cases);
}

// The wording depends on where the address goes: through a pointer parameter the message names
// that parameter, through a static it speaks of a pointer outside the frame, and through a callee
// it names the callee and the argument, counted from 1. The store inside keep is not reported,
// since p is a parameter there and not a local; the finding appears at the call in f that supplies
// '&x'. Casts to usize do not remove the origin, which is what lets these programs store an
// address in an integer static.
TEST(Escape, Stores) {
    const EscapeCase cases[] = {
        {"into a static, then a caller",
         "static mut G: usize = 0\n"
         "fn keep(p: *i32) {\n  G = p as usize\n}\n"
         "fn f() {\n  let x: i32 = 1\n  keep(&x)\n}\n", 1,
         "error: the address of the local 'x' escapes into 'keep', which keeps its argument 1\n"
         "  --> {dir}/m.te:7:3\n"
         "   |\n"
         " 7 |   keep(&x)\n"
         "   |   ^ here\n"
         "   = note: '&x' at 7:8 points into the frame of 'f'; 'x' is declared at 6:3 and dies at 8:1, where 'f' returns\n"
         "   = help: give 'keep' storage that outlives this frame -- the GC heap, or the caller's frame; '#[allow_escape]' on 'f' switches this check off\n"},
        {"a static stored directly",
         "static mut G: usize = 0\n"
         "fn f() {\n  let x: i32 = 1\n  G = (&x) as usize\n}\n", 1,
         "error: the address of the local 'x' escapes through a pointer that does not point into this frame\n"
         "  --> {dir}/m.te:4:3\n"
         "   |\n"
         " 4 |   G = (&x) as usize\n"
         "   |   ^ here\n"
         "   = note: '&x' at 4:8 points into the frame of 'f'; 'x' is declared at 3:3 and dies at 5:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"},
        {"out-parameter: into a local, through a parameter, into a call's result",
         "fn put(v: *i32, out: *mut *i32) {\n  *out = v\n}\n"
         "fn g() -> *mut *i32 {\n  return g()\n}\n"
         "fn f(dst: *mut *i32) {\n  let x: i32 = 1\n  var y: *i32 = &x\n  put(&x, &y)\n  put(&x, dst)\n"
         "  put(&x, g())\n}\n", 2,
         "error: the address of the local 'x' escapes through the pointer 'dst'\n"
         "   --> {dir}/m.te:11:3\n"
         "    |\n"
         " 11 |   put(&x, dst)\n"
         "    |   ^ here\n"
         "    = note: '&x' at 11:7 points into the frame of 'f'; 'x' is declared at 8:3 and dies at 13:1, where 'f' returns\n"
         "    = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"
         "error: the address of the local 'x' escapes into 'put', which keeps its argument 1\n"
         "   --> {dir}/m.te:12:3\n"
         "    |\n"
         " 12 |   put(&x, g())\n"
         "    |   ^ here\n"
         "    = note: '&x' at 12:7 points into the frame of 'f'; 'x' is declared at 8:3 and dies at 13:1, where 'f' returns\n"
         "    = help: give 'put' storage that outlives this frame -- the GC heap, or the caller's frame; '#[allow_escape]' on 'f' switches this check off\n"
         "2 errors found\n"},
        {"a local through a parameter's pointer",
         "fn f(out: *mut *i32) {\n  let x: i32 = 1\n  *out = &x\n}\n", 1,
         "error: the address of the local 'x' escapes through the pointer 'out'\n"
         "  --> {dir}/m.te:3:3\n"
         "   |\n"
         " 3 |   *out = &x\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:10 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 4:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"},
        {"a store into another local's pointee stays in the frame",
         "fn f() {\n  let x: i32 = 1\n  var y: *i32 = &x\n  let q = &y\n  *q = &x\n}\n", 0, ""},
        {"a field through a parameter pointer",
         "struct S { p: *i32 }\n"
         "fn f(s: *mut S) {\n  let x: i32 = 1\n  (*s).p = &x\n}\n", 1,
         "error: the address of the local 'x' escapes through the pointer 's'\n"
         "  --> {dir}/m.te:4:3\n"
         "   |\n"
         " 4 |   (*s).p = &x\n"
         "   |   ^ here\n"
         "   = note: '&x' at 4:12 points into the frame of 'f'; 'x' is declared at 3:3 and dies at 5:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"},
        {"compound assignment through a pointer",
         "fn f(out: *mut usize) {\n  let x: i32 = 1\n  *out += (&x) as usize\n}\n", 1,
         "error: the address of the local 'x' escapes through the pointer 'out'\n"
         "  --> {dir}/m.te:3:3\n"
         "   |\n"
         " 3 |   *out += (&x) as usize\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:12 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 4:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"},
    };
    RUN(cases);
}

// Knowledge about a callee must travel through several calls and must not depend on declaration
// order. In the second row spawn hands its parameter to __thread_start, three hands z to spawn,
// and f, which stands before three in the file, passes '&c' as z. Only argument 3 is kept, so a
// and b give no finding. The thread wording is used at the direct __thread_start call; a caller
// further up is told that the callee keeps its argument.
TEST(Escape, CallsAndThreads) {
    // The attribute on lax has two effects: its own 'return &y' is not reported, and its store of
    // p into G is not held against the call in f. The last two rows separate two kinds of names.
    // The method is shown as 'Vec3.scale' in the note and the help, while the local 'a__b' must
    // appear as written; put through the conversion used for function names it would read 'a.b'.
    const EscapeCase cases[] = {
        {"a new thread",
         "fn f(stack: *mut u8) {\n  let x: i32 = 1\n  __thread_start((&x) as u64, 0, stack)\n}\n", 1,
         "error: the address of the local 'x' escapes into a new thread\n"
         "  --> {dir}/m.te:3:3\n"
         "   |\n"
         " 3 |   __thread_start((&x) as u64, 0, stack)\n"
         "   |   ^ here\n"
         "   = note: '&x' at 3:19 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 4:1, where 'f' returns\n"
         "   = help: the thread outlives this frame: hand it storage from the GC heap; '#[allow_escape]' on 'f' switches this check off\n"},
        {"a parameter handed to a thread makes callers report kind 3",
         "fn spawn(p: *i32, stack: *mut u8) {\n  __thread_start(p as u64, 0, stack)\n}\n"
         "fn f(stack: *mut u8) {\n  let a: i32 = 1\n  let b: i32 = 2\n  let c: i32 = 3\n"
         "  three(&a, &b, &c, stack)\n}\n"
         "fn three(x: *i32, y: *i32, z: *i32, s: *mut u8) {\n  spawn(z, s)\n}\n", 1,
         "error: the address of the local 'c' escapes into 'three', which keeps its argument 3\n"
         "  --> {dir}/m.te:8:3\n"
         "   |\n"
         " 8 |   three(&a, &b, &c, stack)\n"
         "   |   ^ here\n"
         "   = note: '&c' at 8:17 points into the frame of 'f'; 'c' is declared at 7:3 and dies at 9:1, where 'f' returns\n"
         "   = help: give 'three' storage that outlives this frame -- the GC heap, or the caller's frame; '#[allow_escape]' on 'f' switches this check off\n"},
        {"extern and allow_escape callees keep nothing",
         "extern fn ext(p: *i32);\n"
         "static mut G: usize = 0\n"
         "#[allow_escape]\nfn lax(p: *i32) -> *i32 {\n  let y: i32 = 1\n  G = p as usize\n  return &y\n}\n"
         "fn f() {\n  let x: i32 = 1\n  ext(&x)\n  let q = lax(&x)\n}\n", 0, ""},
        {"a method's name in display form",
         "struct Vec3 { x: i32 }\n"
         "static mut G: usize = 0\n"
         "impl Vec3 {\n  fn scale(*self, p: *i32) -> *i32 {\n    let k: i32 = 2\n    G = (&k) as usize\n    return p\n  }\n}\n",
         1,
         "error: the address of the local 'k' escapes through a pointer that does not point into this frame\n"
         "  --> {dir}/m.te:6:5\n"
         "   |\n"
         " 6 |     G = (&k) as usize\n"
         "   |     ^ here\n"
         "   = note: '&k' at 6:10 points into the frame of 'Vec3.scale'; 'k' is declared at 5:5 and dies at 8:3, where 'Vec3.scale' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'Vec3.scale' switches this check off\n"},
        {"a local named with two underscores",
         "fn f() -> *i32 {\n  let a__b: i32 = 1\n  return &a__b\n}\n", 1,
         "error: the address of the local 'a__b' escapes through the return value\n"
         "  --> {dir}/m.te:3:3\n"
         "   |\n"
         " 3 |   return &a__b\n"
         "   |   ^ here\n"
         "   = note: '&a__b' at 3:10 points into the frame of 'f'; 'a__b' is declared at 2:3 and dies at 4:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
    };
    RUN(cases);
}

// The first three rows depend on which side of a merge comes first, because an origin holds a
// single local and a union keeps the left one. Without an else, the state before the if is on the
// left: r = p has no local, so x from the then-branch fills the gap, but r = &z already has one,
// so z is reported and x is not. With an else, the state after the else-branch is on the left, so
// y is reported. Swapping the operands of the merge would change these messages.
TEST(Escape, Flow) {
    // The loop row needs the second walk of the body: the first leaves r with the origin of p and
    // q with '&x', and only the second copies '&x' into r. Struct fields are tracked separately,
    // so s.b is free of the address held in s.a. For arithmetic, the difference of two addresses
    // and a product are treated as plain numbers, while an address minus 4 is still an address.
    // The store of '&i' is walked twice too, but both records have the same position and collapse
    // into one.
    const EscapeCase cases[] = {
        {"if without else: the then-outcome is appended",
         "fn f(c: bool, p: *i32) -> *i32 {\n  let x: i32 = 1\n  var r: *i32 = p\n  if c { r = &x }\n  return r\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:5:3\n"
         "   |\n"
         " 5 |   return r\n"
         "   |   ^ here\n"
         "   = note: '&x' at 4:14 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 6:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"if without else: the state before the if wins the merge",
         "fn f(c: bool) -> *i32 {\n  let x: i32 = 1\n  var q: *i32 = &x\n  q = q\n  let z: i32 = 0\n"
         "  var r: *i32 = &z\n  r = &z\n  if c { r = &x }\n  return r\n}\n", 1,
         "error: the address of the local 'z' escapes through the return value\n"
         "  --> {dir}/m.te:9:3\n"
         "   |\n"
         " 9 |   return r\n"
         "   |   ^ here\n"
         "   = note: '&z' at 7:7 points into the frame of 'f'; 'z' is declared at 5:3 and dies at 10:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"if with else: the else branch's local wins",
         "fn f(c: bool) -> *i32 {\n  let x: i32 = 1\n  let y: i32 = 2\n  var q: *i32 = &x\n"
         "  if c { q = &x } else { q = &y }\n  return q\n}\n", 1,
         "error: the address of the local 'y' escapes through the return value\n"
         "  --> {dir}/m.te:6:3\n"
         "   |\n"
         " 6 |   return q\n"
         "   |   ^ here\n"
         "   = note: '&y' at 5:30 points into the frame of 'f'; 'y' is declared at 3:3 and dies at 7:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"a loop body runs twice",
         "fn f(c: bool, p: *i32) -> *i32 {\n  let x: i32 = 1\n  var q: *i32 = p\n  var r: *i32 = p\n"
         "  while c {\n    r = q\n    q = &x\n  }\n  return r\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:9:3\n"
         "   |\n"
         " 9 |   return r\n"
         "   |   ^ here\n"
         "   = note: '&x' at 7:9 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 10:1, where 'f' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"struct fields",
         "struct S { a: *i32, b: usize }\n"
         "fn f() -> usize {\n  let x: i32 = 1\n  let s = S { a: &x, b: 0 }\n  return s.b\n}\n"
         "fn g() -> *i32 {\n  let x: i32 = 1\n  let s = S { a: &x, b: 0 }\n  return s.a\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "   --> {dir}/m.te:10:3\n"
         "    |\n"
         " 10 |   return s.a\n"
         "    |   ^ here\n"
         "    = note: '&x' at 9:18 points into the frame of 'g'; 'x' is declared at 8:3 and dies at 11:1, where 'g' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn g(out: *mut T)'); '#[allow_escape]' on 'g' switches this check off\n"},
        {"address arithmetic",
         "fn f() -> usize {\n  let x: i32 = 1\n  let y: i32 = 2\n  return ((&x) as usize) - ((&y) as usize)\n}\n"
         "fn g() -> usize {\n  let x: i32 = 1\n  return ((&x) as usize) - 4\n}\n"
         "fn h() -> usize {\n  let x: i32 = 1\n  return ((&x) as usize) * 2\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "  --> {dir}/m.te:8:3\n"
         "   |\n"
         " 8 |   return ((&x) as usize) - 4\n"
         "   |   ^ here\n"
         "   = note: '&x' at 8:12 points into the frame of 'g'; 'x' is declared at 7:3 and dies at 9:1, where 'g' returns\n"
         "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn g(out: *mut T)'); '#[allow_escape]' on 'g' switches this check off\n"},
        {"a for variable holds nothing; defer runs in place",
         "static mut G: usize = 0\n"
         "fn f(n: i32) {\n  let x: i32 = 1\n  for i in 0 .. n {\n    G = (&i) as usize\n  }\n"
         "  defer G = (&x) as usize\n}\n", 2,
         "error: the address of the local 'i' escapes through a pointer that does not point into this frame\n"
         "  --> {dir}/m.te:5:5\n"
         "   |\n"
         " 5 |     G = (&i) as usize\n"
         "   |     ^ here\n"
         "   = note: '&i' at 5:10 points into the frame of 'f'; 'i' is declared at 4:3 and dies at 8:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"
         "error: the address of the local 'x' escapes through a pointer that does not point into this frame\n"
         "  --> {dir}/m.te:7:9\n"
         "   |\n"
         " 7 |   defer G = (&x) as usize\n"
         "   |         ^ here\n"
         "   = note: '&x' at 7:14 points into the frame of 'f'; 'x' is declared at 3:3 and dies at 8:1, where 'f' returns\n"
         "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"
         "2 errors found\n"},
        {"a let inside a match arm is no local",
         "fn f(v: i32) -> *i32 {\n  let x: i32 = 1\n  var q: *i32 = &x\n  q = q\n"
         "  match v {\n    1 => {\n      let y: i32 = 2\n      return &y\n    }\n    _ => {\n      return q\n    }\n  }\n"
         "  return q\n}\n", 2,
         "error: the address of the local 'x' escapes through the return value\n"
         "   --> {dir}/m.te:11:7\n"
         "    |\n"
         " 11 |       return q\n"
         "    |       ^ here\n"
         "    = note: '&x' at 3:17 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 15:1, where 'f' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "error: the address of the local 'x' escapes through the return value\n"
         "   --> {dir}/m.te:14:3\n"
         "    |\n"
         " 14 |   return q\n"
         "    |   ^ here\n"
         "    = note: '&x' at 3:17 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 15:1, where 'f' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"
         "2 errors found\n"},
    };
    RUN(cases);
}


// Function summaries are computed in rounds until they settle. In the first row even learns from
// its own 'return p' that it returns its first argument, odd learns it from even, and the call in
// f then reports x. In walk the recursive call only repeats what the store into G has already
// established. Neither function is reported itself, because the pointers inside are parameters;
// each program has its one finding in f.
TEST(Escape, Fixpoint) {
    // The last two rows mark limits from both sides. Parameter origins are bits of a 64-bit mask,
    // so index 63 is the last that fits: far returns p69 and has no bit, near returns p0 and uses
    // bit 0, and with identical arguments only g is reported. In the chain, c13 learns its bit in
    // round 1, c12 in round 2, and so on down to c2 in round 12. Hence g, which calls c2, has a
    // finding and f, which calls c0, has none. A different round limit changes this row.
    const EscapeCase cases[] = {
        {"mutual recursion settles",
         "fn even(p: *i32, n: i32) -> *i32 {\n  if n == 0 { return p }\n  return odd(p, n - 1)\n}\n"
         "fn odd(p: *i32, n: i32) -> *i32 {\n  return even(p, n - 1)\n}\n"
         "fn f() -> *i32 {\n  let x: i32 = 1\n  return odd(&x, 3)\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "   --> {dir}/m.te:10:3\n"
         "    |\n"
         " 10 |   return odd(&x, 3)\n"
         "    |   ^ here\n"
         "    = note: '&x' at 10:14 points into the frame of 'f'; 'x' is declared at 9:3 and dies at 11:1, where 'f' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n"},
        {"self recursion that keeps its argument",
         "static mut G: usize = 0\n"
         "fn walk(p: *i32, n: i32) {\n  if n == 0 { G = p as usize }\n  walk(p, n - 1)\n}\n"
         "fn f() {\n  let x: i32 = 1\n  walk(&x, 9)\n}\n", 1,
         "error: the address of the local 'x' escapes into 'walk', which keeps its argument 1\n"
         "  --> {dir}/m.te:8:3\n"
         "   |\n"
         " 8 |   walk(&x, 9)\n"
         "   |   ^ here\n"
         "   = note: '&x' at 8:8 points into the frame of 'f'; 'x' is declared at 7:3 and dies at 9:1, where 'f' returns\n"
         "   = help: give 'walk' storage that outlives this frame -- the GC heap, or the caller's frame; '#[allow_escape]' on 'f' switches this check off\n"},
        // c13 returns its argument; each round carries the bit one function
        // further up the chain, so after 12 rounds c1 and c0 never learn it.
        {"parameters past 63 carry no bits",
         "fn far(p0: *i32, p1: *i32, p2: *i32, p3: *i32, p4: *i32, p5: *i32, p6: *i32, p7: *i32, p8: *i32, p9: *i32, p10: *i32, p11: *i32, p12: *i32, p13: *i32, p14: *i32, p15: *i32, p16: *i32, p17: *i32, p18: *i32, p19: *i32, p20: *i32, p21: *i32, p22: *i32, p23: *i32, p24: *i32, p25: *i32, p26: *i32, p27: *i32, p28: *i32, p29: *i32, p30: *i32, p31: *i32, p32: *i32, p33: *i32, p34: *i32, p35: *i32, p36: *i32, p37: *i32, p38: *i32, p39: *i32, p40: *i32, p41: *i32, p42: *i32, p43: *i32, p44: *i32, p45: *i32, p46: *i32, p47: *i32, p48: *i32, p49: *i32, p50: *i32, p51: *i32, p52: *i32, p53: *i32, p54: *i32, p55: *i32, p56: *i32, p57: *i32, p58: *i32, p59: *i32, p60: *i32, p61: *i32, p62: *i32, p63: *i32, p64: *i32, p65: *i32, p66: *i32, p67: *i32, p68: *i32, p69: *i32) -> *i32 {\n  return p69\n}\n"
         "fn near(p0: *i32, p1: *i32, p2: *i32, p3: *i32, p4: *i32, p5: *i32, p6: *i32, p7: *i32, p8: *i32, p9: *i32, p10: *i32, p11: *i32, p12: *i32, p13: *i32, p14: *i32, p15: *i32, p16: *i32, p17: *i32, p18: *i32, p19: *i32, p20: *i32, p21: *i32, p22: *i32, p23: *i32, p24: *i32, p25: *i32, p26: *i32, p27: *i32, p28: *i32, p29: *i32, p30: *i32, p31: *i32, p32: *i32, p33: *i32, p34: *i32, p35: *i32, p36: *i32, p37: *i32, p38: *i32, p39: *i32, p40: *i32, p41: *i32, p42: *i32, p43: *i32, p44: *i32, p45: *i32, p46: *i32, p47: *i32, p48: *i32, p49: *i32, p50: *i32, p51: *i32, p52: *i32, p53: *i32, p54: *i32, p55: *i32, p56: *i32, p57: *i32, p58: *i32, p59: *i32, p60: *i32, p61: *i32, p62: *i32, p63: *i32, p64: *i32, p65: *i32, p66: *i32, p67: *i32, p68: *i32, p69: *i32) -> *i32 {\n  return p0\n}\n"
         "fn f() -> *i32 {\n  let x: i32 = 1\n  return far(&x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x)\n}\n"
         "fn g() -> *i32 {\n  let x: i32 = 1\n  return near(&x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x)\n}\n", 1,
         "error: the address of the local 'x' escapes through the return value\n"
         "   --> {dir}/m.te:13:3\n"
         "    |\n"
         " 13 |   return near(&x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x, &x)\n"
         "    |   ^ here\n"
         "    = note: '&x' at 13:15 points into the frame of 'g'; 'x' is declared at 12:3 and dies at 14:1, where 'g' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn g(out: *mut T)'); '#[allow_escape]' on 'g' switches this check off\n"},
        {"a chain longer than the rounds loses the bit",
         "fn c0(p: *i32) -> *i32 {\n  return c1(p)\n}\nfn c1(p: *i32) -> *i32 {\n  return c2(p)\n}\nfn c2(p: *i32) -> *i32 {\n  return c3(p)\n}\nfn c3(p: *i32) -> *i32 {\n  return c4(p)\n}\nfn c4(p: *i32) -> *i32 {\n  return c5(p)\n}\nfn c5(p: *i32) -> *i32 {\n  return c6(p)\n}\nfn c6(p: *i32) -> *i32 {\n  return c7(p)\n}\nfn c7(p: *i32) -> *i32 {\n  return c8(p)\n}\nfn c8(p: *i32) -> *i32 {\n  return c9(p)\n}\nfn c9(p: *i32) -> *i32 {\n  return c10(p)\n}\nfn c10(p: *i32) -> *i32 {\n  return c11(p)\n}\nfn c11(p: *i32) -> *i32 {\n  return c12(p)\n}\nfn c12(p: *i32) -> *i32 {\n  return c13(p)\n}\nfn c13(p: *i32) -> *i32 {\n  return p\n}\n"
         "fn f() -> *i32 {\n  let x: i32 = 1\n  return c0(&x)\n}\n"
         "fn g() -> *i32 {\n  let y: i32 = 1\n  return c2(&y)\n}\n", 1,
         "error: the address of the local 'y' escapes through the return value\n"
         "   --> {dir}/m.te:49:3\n"
         "    |\n"
         " 49 |   return c2(&y)\n"
         "    |   ^ here\n"
         "    = note: '&y' at 49:13 points into the frame of 'g'; 'y' is declared at 48:3 and dies at 50:1, where 'g' returns\n"
         "    = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn g(out: *mut T)'); '#[allow_escape]' on 'g' switches this check off\n"},
    };
    RUN(cases);
}

// Two findings at one call, found twice by the two runs of a loop body: the
// sort keeps all four (they are no neighbours), the store drops the repeated
// two, and all four are counted.
TEST(Escape, RepeatedFindingsAreCountedButShownOnce) {
    // Each walk of the loop body records x and then y, all at the call's position 8:13. The sort
    // is stable, so the order stays x, y, x, y and no two equal entries touch. The while row in
    // Returns differs in having one finding per walk, which puts its duplicates side by side.
    SafetyHarness h;
    SafetyResult r = h.run(
        "fn put(a: *i32, b: *i32, out: *mut *i32) {\n  *out = a\n  *out = b\n}\n"
        "fn f(c: bool, dst: *mut *i32) {\n  let x: i32 = 1\n  let y: i32 = 2\n"
        "  while c { put(&x, &y, dst) }\n}\n");
    // Counts what the analysis recorded, before the diagnostic store drops repeats: 2 arguments
    // times 2 walks.
    EXPECT_EQ(r.escapes, 4u);
    // The closing line counts the errors that are shown, so it says 2 although the analysis
    // counted 4. The general rule of run_cases, that each finding is one shown error, does not
    // hold here, which is why this test stands outside the tables.
    EXPECT_EQ(r.stderr_text,
              "error: the address of the local 'x' escapes through the pointer 'dst'\n"
              "  --> {dir}/m.te:8:13\n"
              "   |\n"
              " 8 |   while c { put(&x, &y, dst) }\n"
              "   |             ^ here\n"
              "   = note: '&x' at 8:17 points into the frame of 'f'; 'x' is declared at 6:3 and dies at 9:1, where 'f' returns\n"
              "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"
              "error: the address of the local 'y' escapes through the pointer 'dst'\n"
              "  --> {dir}/m.te:8:13\n"
              "   |\n"
              " 8 |   while c { put(&x, &y, dst) }\n"
              "   |             ^ here\n"
              "   = note: '&y' at 8:21 points into the frame of 'f'; 'y' is declared at 7:3 and dies at 9:1, where 'f' returns\n"
              "   = help: copy the value instead of its address, or put it on the GC heap with 'gc'; '#[allow_escape]' on 'f' switches this check off\n"
              "2 errors found\n");
}

// Modules are shown by their files in file order; an imported module's
// functions are shown as "module.name".
TEST(Escape, ModulesAndFiles) {
    SafetyHarness h;
    // Both functions deal with an address, but only leak is reported in this module. In keep the
    // pointer is a parameter, so its store into SINK becomes part of its summary and matters only
    // to callers.
    h.module("io.te",
             "static mut SINK: usize = 0\n"
             "fn keep(p: *i32) {\n  SINK = p as usize\n}\n"
             "fn leak() -> *i32 {\n  let z: i32 = 0\n  return &z\n}\n",
             "io");
    // The summary of keep has to cross the module boundary for this call to be reported. The
    // note's position 4:11 is the '&' after 'io.keep('.
    h.module("m.te", "import io\nfn main() -> i32 {\n  let x: i32 = 1\n  io.keep(&x)\n  return 0\n}\n");
    SafetyResult r = h.check();
    EXPECT_EQ(r.escapes, 2u);
    EXPECT_EQ(r.errors, 2u);
    // The finding in io.te comes first because that module was added first. The display name
    // 'io.leak' is used throughout, even inside the suggested signature in the help text.
    EXPECT_EQ(r.stderr_text,
              "error: the address of the local 'z' escapes through the return value\n"
              "  --> {dir}/io.te:7:3\n"
              "   |\n"
              " 7 |   return &z\n"
              "   |   ^ here\n"
              "   = note: '&z' at 7:10 points into the frame of 'io.leak'; 'z' is declared at 6:3 and dies at 8:1, where 'io.leak' returns\n"
              "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn io.leak(out: *mut T)'); '#[allow_escape]' on 'io.leak' switches this check off\n"
              "error: the address of the local 'x' escapes into 'io.keep', which keeps its argument 1\n"
              "  --> {dir}/m.te:4:3\n"
              "   |\n"
              " 4 |   io.keep(&x)\n"
              "   |   ^ here\n"
              "   = note: '&x' at 4:11 points into the frame of 'main'; 'x' is declared at 3:3 and dies at 6:1, where 'main' returns\n"
              "   = help: give 'io.keep' storage that outlives this frame -- the GC heap, or the caller's frame; '#[allow_escape]' on 'main' switches this check off\n"
              "2 errors found\n");
}

// A file that cannot be read again is shown without its source line.
TEST(Escape, FileGoneSinceParsing) {
    SafetyHarness h;
    // The last argument makes this the file that can no longer be read when the diagnostics are
    // rendered. The analysis itself works on the parsed program, so the finding is still made and
    // counted.
    h.module("gone.te", "fn f() -> *i32 {\n  let x: i32 = 1\n  return &x\n}\n", "", false);
    SafetyResult r = h.check();
    EXPECT_EQ(r.escapes, 1u);
    // The header keeps the real position 3:3, which was recorded during parsing. Only the excerpt
    // suffers: the source line is empty and the caret stands at the first column instead of the
    // third, since there is no text to place it under. The space after the bar on the empty line
    // is part of the expected output.
    EXPECT_EQ(r.stderr_text,
              "error: the address of the local 'x' escapes through the return value\n"
              "  --> {dir}/gone.te:3:3\n"
              "   |\n"
              " 3 | \n"
              "   | ^ here\n"
              "   = note: '&x' at 3:10 points into the frame of 'f'; 'x' is declared at 2:3 and dies at 4:1, where 'f' returns\n"
              "   = help: return the VALUE, or let the caller own the storage and pass a pointer in ('fn f(out: *mut T)'); '#[allow_escape]' on 'f' switches this check off\n");
}

// A program without findings writes nothing.
TEST(Escape, CleanProgramIsSilent) {
    SafetyHarness h;
    // Addresses are taken and used here without leaving the frame: q points at x, but the function
    // returns the value read through q. A check that reported every '&' of a local, or that passed
    // the origin of q on to *q, would fail here.
    SafetyResult r = h.run("fn f(p: *i32) -> i32 {\n  let x: i32 = *p\n  let q = &x\n  return *q\n}\n");
    EXPECT_EQ(r.escapes, 0u);
    EXPECT_EQ(r.errors, 0u);
    // Not even a closing "0 errors found" line may appear.
    EXPECT_EQ(r.stderr_text, "");
}

// More than 40 findings: 40 are shown, all are counted.
TEST(Escape, StoreCapsTheShownFindings) {
    std::string text = "static mut G: usize = 0\nfn f() {\n  let x: i32 = 1\n";
    for (int i = 0; i < 45; ++i) text += "  G = (&x) as usize\n";
    text += "}\n";
    SafetyHarness h;
    SafetyResult r = h.run(text);
    EXPECT_EQ(r.escapes, 45u);
    // The error counter goes on past the display limit, so a caller that looks at it sees the full
    // number even though less is printed.
    EXPECT_EQ(r.errors, 45u);
    // The leading newline ties the match to the start of a line, so a larger number that merely
    // ends in 40 would not satisfy it.
    EXPECT_NE(r.stderr_text.find("\n40 errors found\n"), std::string::npos);
    EXPECT_EQ(r.stderr_text.find(" 44 |"), std::string::npos);
}

// Loops nested deeper than any real program still end quickly: past the
// budget a loop body is transferred once. The finding in the innermost body
// is still made.
TEST(Escape, DeeplyNestedLoopsTerminate) {
    std::string text = "fn f(c: bool) -> *i32 {\n  let x: i32 = 1\n  var q: *i32 = &x\n";
    // If each level walked its body twice, the innermost statements would be walked 2 to the power
    // of 48 times, which is over 280 trillion. Without the budget this test would therefore not
    // fail an assertion but simply run without visible end.
    const int depth = 48;
    for (int i = 0; i < depth; ++i) text += "while c {\n";
    // The assignment just before the return gives q the same origin on each walk, whatever the
    // merges of the outer loops have produced.
    text += "q = &x\nreturn q\n";
    for (int i = 0; i < depth; ++i) text += "}\n";
    text += "  return q\n}\n";
    SafetyHarness h;
    SafetyResult r = h.run(text);
    // One finding is the return in the innermost body, the other the return after the loops.
    // Further walks of the inner return record the same position and local again, and these
    // repeats are neighbours after the sort, so they do not raise the count.
    EXPECT_EQ(r.escapes, 2u);
}

}  // namespace
}  // namespace tesk::testing
