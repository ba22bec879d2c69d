// Lowered programs end to end: a module through the checker and lowering,
// code generation, the assembler and the linker, then run; the exit status,
// standard output and standard error are compared.
#include "codegen_harness.h"
#include "lower_harness.h"

namespace tesk::testing {
namespace {

// Each program text is checked, lowered, turned into generated code, built and executed, and the
// process's exit status and two output streams are compared with the table. A stage runs only once
// the stage before it has reported success, so a failing assertion tells which stage broke. The
// syntax store, the interner and the feature tables of one CheckHarness are shared by all stages,
// so a case's row numbers and symbols mean the same thing from the checker to the code generator.
struct RunCase {
    const char* name;
    bool checks;
    const char* text;
    int status;
    const char* out;
    // The whole stream is compared, so a panic case fixes the position and the operand values too.
    // In "t.te:3:7" column 7 is where `x + 1` begins, while the bounds panic at 4:12 points to the
    // index `i`, not to `a`.
    const char* err;
};

// An ASSERT that fails returns from this function only, so the remaining cases of the table still
// run. The parameter type keeps it apart from the harness's own run for LowerCase.
void run(const RunCase& k) {
    CheckHarness c;
    // The file is registered before checking because panic messages print this name; 4 is the
    // length of "t.te".
    ast_add_file(&c.h.store, "t.te", 4);
    ASSERT_EQ(c.check_module(k.text), 0u) << k.name;
    LowerCtx cx(&c.h.store, &c.h.in, c.sema.get());
    // The tables attached here belong to the harness that checked the module, and they have to be
    // in place before lower_module runs.
    lower_set_pattern(&cx, &c.h.pat);
    lower_set_err(&cx, &c.h.err);
    lower_set_gc(&cx, &c.h.gc);
    lower_set_iface(&cx, &c.h.iface);
    lower_set_checks(&cx, k.checks ? 1 : 0);
    lower_module(&cx);
    ASSERT_FALSE(lower_failed(&cx)) << k.name;
    // Unsupported constructs are counted apart from failure, so both are tested before the module
    // goes on to code generation.
    ASSERT_EQ(lower_unsupported_count(&cx), 0u) << k.name;
    CodeGen cg;
    cg_new(&cg, lower_module_ir(&cx), &c.h.in);
    cg_set_gc(&cg, &c.h.gc);
    cg_set_iface(&cg, &c.h.iface);
    cg_set_ast(&cg, &c.h.store);
    cg_set_sema(&cg, c.sema.get());
    cg_generate(&cg);
    ASSERT_FALSE(cg_failed(&cg)) << k.name;
    // The argument is a view into the generator's output buffer, so cg_free may come only after
    // the program has been built and run.
    cgtest::RunResult r = cgtest::build_and_run(cg_output(&cg)->view());
    cg_free(&cg);
    ASSERT_EQ(r.build, 0) << k.name;
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_EQ(r.out, k.out) << k.name;
    EXPECT_EQ(r.err, k.err) << k.name;
}

TEST(LowerRun, Programs) {
    // Worked results: the range 1 .. 11 leaves out 11, so the loops give 55 + 4 = 59. In u8, 255 +
    // 3 wraps to 2 and 250 + 10 to 4. The structs give 3 + 6 + 7 = 16. The match case adds 8, 1
    // from the caught error, 100, 9 and 50, which is 168. Defers run last first, so LOG becomes 2,
    // then 21, and with r = 5 the status is 26. A panic ends with status 101.
    const RunCase cases[] = {
        {"loops and calls", true,
         "fn add(a: i32, b: i32) -> i32 { return a + b }\n"
         "fn main() -> i32 {\n"
         "  var s: i32 = 0\n"
         "  for i in 1 .. 11 { s = add(s, i) }\n"
         "  var j: i32 = 0\n"
         "  while true { j = j + 1\n if j == 4 { break } }\n"
         "  return s + j\n"
         "}\n",
         59, "", ""},
        {"checked addition panics", true,
         "fn main() -> i32 {\n"
         "  var x: i32 = 2147483647\n"
         "  x = x + 1\n"
         "  return 0\n"
         "}\n",
         101, "", "panic: integer overflow in 'i32 + i32' at t.te:3:7 (a=2147483647 b=1)\n"},
        {"compound addition wraps", true,
         "fn main() -> i32 {\n"
         "  var x: u8 = 255\n"
         "  x += 3\n"
         "  return x as i32\n"
         "}\n",
         2, "", ""},
        {"without checks the addition wraps", false,
         "fn main() -> i32 {\n"
         "  var x: u8 = 250\n"
         "  x = x + 10\n"
         "  return x as i32\n"
         "}\n",
         4, "", ""},
        {"index out of bounds", true,
         "fn main() -> i32 {\n"
         "  var a: [u8; 4] = [1, 2, 3, 4]\n"
         "  var i: usize = 4\n"
         "  return a[i] as i32\n"
         "}\n",
         101, "", "panic: index out of bounds in '[u8; 4]' at t.te:4:12 (index=4 len=4)\n"},
        {"narrowing cast panics", true,
         "fn main() -> i32 {\n"
         "  var v: i32 = 300\n"
         "  return (v as u8) as i32\n"
         "}\n",
         101, "", "panic: integer overflow casting 'i32 as u8' at t.te:3:11 (a=300 b=300)\n"},
        {"structs by value and through a hidden pointer", true,
         "struct P { x: i32, y: i32 }\n"
         "struct B { a: i64, b: i64, c: i64 }\n"
         "fn mk(v: i32) -> P { return P { x: v, y: v * 2 } }\n"
         "fn big(p: P) -> B { return B { a: p.x as i64, b: p.y as i64, c: 7 } }\n"
         "fn main() -> i32 {\n"
         "  let b = big(mk(3))\n"
         "  return (b.a + b.b + b.c) as i32\n"
         "}\n",
         16, "", ""},
        {"match, enums and error unions", true,
         "enum Opt { Some(i32), None }\n"
         "error E { A, B }\n"
         "fn get(x: i32) -> E!i32 {\n"
         "  if x == 0 { return E::B }\n"
         "  return x\n"
         "}\n"
         "fn twice(x: i32) -> E!i32 {\n"
         "  let v = try get(x)\n"
         "  return v * 2\n"
         "}\n"
         "fn pick(o: Opt) -> i32 {\n"
         "  match o { Opt::Some(0) => { return 100 } Opt::Some(n) => { return n } Opt::None => { } }\n"
         "  return 50\n"
         "}\n"
         "fn main() -> i32 {\n"
         "  let a = twice(4) catch |e| 0\n"
         "  let b = twice(0) catch |e| 1\n"
         "  return a + b + pick(Opt::Some(0)) + pick(Opt::Some(9)) + pick(Opt::None)\n"
         "}\n",
         168, "", ""},
        {"defers and a dyn call", true,
         "struct S { a: i32 }\n"
         "interface Area { fn area(*self) -> i32 }\n"
         "impl Area for S { fn area(*self) -> i32 { return (*self).a } }\n"
         "static mut LOG: i32 = 0\n"
         "fn note(v: i32) { LOG = LOG * 10 + v }\n"
         "fn f(p: *S) -> i32 {\n"
         "  defer note(1)\n"
         "  defer note(2)\n"
         "  let d = p as dyn Area\n"
         "  return d.area()\n"
         "}\n"
         "fn main() -> i32 {\n"
         "  var s = S { a: 5 }\n"
         "  let r = f(&s)\n"
         "  return LOG + r\n"
         "}\n",
         26, "", ""},
        {"syscall writes", true,
         "fn main() -> i32 {\n"
         "  var b: [u8; 3] = [104, 105, 10]\n"
         "  let n = syscall(1, 1, &b, 3)\n"
         "  return n as i32\n"
         "}\n",
         3, "hi\n", ""},
    };
    for (const RunCase& k : cases) run(k);
}

}  // namespace
}  // namespace tesk::testing
