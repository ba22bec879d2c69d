// Declarations: functions, closures, generic templates, structs, constants,
// statics, imports, exports, profiles, compile-time blocks and attributes.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Checks how top-level declarations and their attributes are parsed, mostly by comparing the
// printed tables with an expected text. A Case goes through run_cases, which gives every source a
// new ParseHarness and compares the exact error count and the unsupported flag as two separate
// results. Tests on closures and generic templates go further and read expression, function and
// template rows, where the row numbers depend on the order in which definitions are finished.
// Contexts chooses which optional parts the parser may use, and the module name decides the prefix
// of declared names.
struct Case {
    const char* src;
    const char* want;  // the printed declaration tables
    u64 errors;
    bool unsupported = false;
};

// The contexts and the module name apply to every row of the table, so rows that need other
// settings take a separate call.
void run_cases(const std::vector<Case>& cases, Contexts c = {}, std::string_view module = "") {
    for (const Case& k : cases) {
        ParseHarness h;
        EXPECT_EQ(h.module(k.src, c, module), k.want) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
        // Unsupported does not imply an error: a generic function parsed without its context sets
        // this flag with an error count of 0.
        EXPECT_EQ(h.unsupported(), k.unsupported) << k.src;
    }
}

// A bad parameter is dropped but the function stays, as `fn f(a i32) {}` shows. Without a name or
// a return type after `->` there is no row at all.
TEST(ParserDecl, Functions) {
    run_cases({
        {"fn f() {}", "fn f() {}\n", 0},
        {"fn add(a: i32, b: i32,) -> i32 { return a + b }",
         "fn add(a: i32, b: i32) -> i32 {(return (+ a b))}\n", 0},
        {"extern fn write(fd: i32, p: *u8, n: u64) -> i64;",
         "extern fn write(fd: i32, p: *u8, n: u64) -> i64;\n", 0},
        {"extern fn f[T]()", "", 1},
        {"fn f(a i32) {}", "fn f() {}\n", 3},
        {"fn (a: i32) {}", "", 1},
        {"fn f() -> {}", "", 1},
    });
}

// The tables print by kind, so the struct, constant and static come before the function whatever
// the source order. The enum and the generic `id` are not in these tables and do not appear.
TEST(ParserDecl, ModulePrefix) {
    run_cases({
        {"fn f() {}\nstruct S { v: i32 }\nconst C: i32 = 1\nstatic mut V: u8 = 0\nenum E { A }\n"
         "fn id[T](x: T) -> T { x }",
         "struct m__S {v: i32}\nconst m__C: i32 = 1\nstatic mut m__V: u8 = 0\nfn m__f() {}\n", 0},
    }, {}, "m");
    run_cases({{"fn f() {}", "fn f() {}\n", 0}});
}

TEST(ParserDecl, FunctionPositions) {
    ParseHarness h;
    h.module("fn f(a: i32,\n      b: u8) {\n}");
    EXPECT_EQ(h.printer(true).func(0), "fn f(a: i32@1:6, b: u8@2:7) {}@3:1@3:1");
    h.module("extern fn g();");
    EXPECT_EQ(ast_func_pos(&h.store, 1), 0u);
}

TEST(ParserDecl, Closures) {
    ParseHarness h;
    // Each closure is lifted into a function of its own, with `__env#` added after the written
    // parameters. It gets its row before the function around it, so `f` is row 4 although it is
    // written third.
    h.module("fn a() {}\nfn b() {}\nfn f() { let c = fn(x: i32) -> i32 { x }\n let d = fn() { } }");
    // Each closure is named by the function row it receives.
    EXPECT_EQ(h.printer().decls(),
              "fn a() {}\nfn b() {}\n"
              "fn __closure#2(x: i32, __env#: *mut u8) -> i32 {x}\n"
              "fn __closure#3(__env#: *mut u8) {}\n"
              "fn f() {(let c _ (closure __closure#2)); (let d _ (closure __closure#3))}\n");
    EXPECT_EQ(h.errors(), 0u);
    // c = written parameters, value = ((ret + 1) << 1) | gc.
    u32 c_expr = ast_stmt_c(&h.store, ast_stmt_list_get(&h.store, ast_block_first(&h.store, ast_func_body(&h.store, 4))));
    // Only the written `x` is counted; the added `__env#` is not.
    EXPECT_EQ(ast_expr_c(&h.store, c_expr), 1u);
    u32 ret = ast_func_ret_type(&h.store, 2);
    // The low bit is 0 because this closure is not gc. A return type id of 5 would give (5 + 1) <<
    // 1 = 12. Widening to u64 first keeps the addition and the shift from overflowing 32 bits.
    EXPECT_EQ(ast_expr_value(&h.store, c_expr), (static_cast<u64>(ret) + 1) << 1);
    // The closure expression points at the same parameter run as the lifted function, so there is
    // one list and not two.
    EXPECT_EQ(ast_expr_b(&h.store, c_expr), ast_func_params_first(&h.store, 2));
}

TEST(ParserDecl, GcClosureValue) {
    ParseHarness h;
    h.module("fn f() { let c = gc fn() -> i32 { 0 } }");
    u32 ret = ast_func_ret_type(&h.store, 0);
    u32 st = ast_stmt_list_get(&h.store, ast_block_first(&h.store, ast_func_body(&h.store, 1)));
    // `gc` sets the low bit: the return type id 5 would give 13 here instead of 12.
    EXPECT_EQ(ast_expr_value(&h.store, ast_stmt_c(&h.store, st)), ((static_cast<u64>(ret) + 1) << 1) | 1);
    h.module("fn f() { g(fn() { }) }");
    st = ast_stmt_list_get(&h.store, ast_block_first(&h.store, ast_func_body(&h.store, 1)));
    // An expression statement keeps its expression in a, whereas the `let` above keeps its initial
    // value in c.
    u32 call = ast_stmt_a(&h.store, st);
    u32 clo = ast_list_get(&h.store, ast_expr_b(&h.store, call));
    // With no return type and no `gc` the value is 0. The 1 added to a real id keeps the two
    // apart: type id 0 would give (0 + 1) << 1 = 2.
    EXPECT_EQ(ast_expr_value(&h.store, clo), 0u);
    EXPECT_EQ(ast_expr_c(&h.store, clo), 0u);
}

// A closure inside another closure's body receives its row first; the two
// lifted functions must not share a name.
TEST(ParserDecl, NestedClosuresHaveDistinctNames) {
    ParseHarness h;
    // The inner closure is finished first and becomes #0, the outer #1, and `f` follows. A name
    // must come from the row actually received, not from the row count when parsing of the closure
    // began.
    h.module("fn f() { let outer = fn() { let inner = fn() { } } }");
    EXPECT_EQ(h.printer().decls(),
              "fn __closure#0(__env#: *mut u8) {}\n"
              "fn __closure#1(__env#: *mut u8) {(let inner _ (closure __closure#0))}\n"
              "fn f() {(let outer _ (closure __closure#1))}\n");
}

TEST(ParserDecl, ClosureInConditionTakesStructLiterals) {
    ParseHarness h;
    // In an `if` condition, `S {` could be taken for the start of the `if` body. Within the
    // closure's own braces that doubt is gone, so struct literals must be read again.
    h.module("fn f() { if g(fn() { let s = S { x: 1 } }) { } }");
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(h.printer().func(0), "fn __closure#0(__env#: *mut u8) {(let s _ (struct S (x 1)))}");
}

TEST(ParserDecl, ClosureFailures) {
    // A closure that fails leaves 0 as the initial value and no lifted function, while the
    // enclosing `f` is still recorded.
    run_cases({
        {"fn f() { let c = fn x }", "fn f() {(let c _ 0)}\n", 2},
        {"fn f() { let c = fn() 1 }", "fn f() {(let c _ 0)}\n", 2},
    });
}

TEST(ParserDecl, GenericTemplates) {
    ParseHarness h;
    // Templates go to the mono context and not to the declaration tables, so only `g` is printed.
    EXPECT_EQ(h.module("fn id[T](x: T) -> T { x }\nstruct Box[T] { v: T, w: *T }\nfn g() {}"), "fn g() {}\n");
    EXPECT_EQ(h.errors(), 0u);
    ASSERT_EQ(mono_fn_template_count(&h.mono), 1u);
    ASSERT_EQ(mono_struct_template_count(&h.mono), 1u);
    EXPECT_EQ(h.mono.fn_name.get(0), h.sym("id"));
    EXPECT_EQ(h.mono.fn_param_count.get(0), 1u);
    EXPECT_EQ(h.mono.fn_gparam_count.get(0), 1u);
    // The template's body is a block in the same store, so the ordinary printer can show it.
    EXPECT_EQ(h.printer().block(h.mono.fn_body.get(0)), "{x}");
    EXPECT_EQ(h.mono.st_name.get(0), h.sym("Box"));
    EXPECT_EQ(h.mono.st_field_count.get(0), 2u);
    EXPECT_EQ(ast_struct_count(&h.store), 0u);
    // The in-generic state must end with the definition, or the declarations after it would be
    // treated as generic too.
    EXPECT_FALSE(mono_in_generic(&h.mono));
}

TEST(ParserDecl, GenericsWithoutContextAreUnsupported) {
    Contexts c;
    c.generics = false;
    run_cases({
        {"fn id[T](x: T) -> T { x }", "", 0, true},
        {"struct Box[T] { v: T }", "", 0, true},
    }, c);
}

TEST(ParserDecl, Structs) {
    // Struct fields may be separated by a comma, a semicolon or just a space. A malformed field is
    // dropped and the struct keeps its row; a struct without a name gets none.
    run_cases({
        {"struct P { x: i32 y: i32 }", "struct P {x: i32, y: i32}\n", 0},
        {"struct P { x: i32, y: i32, }", "struct P {x: i32, y: i32}\n", 0},
        {"struct P { x: i32; y: i32 }\nstruct E {}", "struct P {x: i32, y: i32}\nstruct E {}\n", 0},
        {"struct P { x i32 }", "struct P {}\n", 2},
        {"struct P { 1 }", "struct P {}\n", 2},
        {"struct { }", "", 1},
    });
}

TEST(ParserDecl, ConstsStaticsImportsExportsProfiles) {
    // A constant needs its type, and two on one line keep just the first. An import is known by
    // the last part of its path, so `std.io` becomes `io`, and a dangling dot keeps the part
    // before it. A later profile replaces an earlier one.
    run_cases({
        {"const N: u64 = 3\nstatic COUNT: u64 = 0\nstatic mut M: u8 = 1",
         "const N: u64 = 3\nstatic COUNT: u64 = 0\nstatic mut M: u8 = 1\n", 0},
        {"const N = 3", "", 1},
        {"const N: u64 3", "", 1},
        {"const N: u64 = 3 const M: u64 = 4", "const N: u64 = 3\n", 1},
        {"import std.io\nimport a\n", "import std.io as io\nimport a as a\n", 0},
        {"import a.", "import a as a\n", 1},
        {"import 1", "", 1},
        {"export { a; b, c }", "export a\nexport b\nexport c\n", 0},
        {"export { 1 }", "", 2},
        {"export a", "", 1},
        {"profile app\nprofile kernel", "profile kernel\n", 0},
        {"profile 1", "", 1},
    });
}

TEST(ParserDecl, ImportMakesQualifiedNames) {
    ParseHarness h;
    // The import is written after its use, yet `io.print` must become `io__print`, so the result
    // may not depend on their order.
    h.module("fn f() { io.print(1) }\nimport std.io");
    EXPECT_EQ(h.printer().func(0), "fn f() {(call io__print 1)}");
}

TEST(ParserDecl, ComptimeBlocks) {
    Contexts c;
    // Compile-time blocks are off unless asked for; the second run below uses the default contexts
    // and gets the unsupported flag.
    c.comptime = true;
    run_cases({{"comptime { emit(1) }", "comptime {(call emit 1)}\n", 0}}, c);
    run_cases({{"comptime { }", "", 0, true}});
}

// An attribute waits for a declaration that takes it: `#[interrupt]` passes over the constant and
// reaches `isr`. Once used it is cleared, so `g` prints without any. An extern function drops
// `#[no_gc]` and `#[panic_handler]` without an error, and they do not reach `g` either. When two
// functions are marked as panic handler, the later one counts.
TEST(ParserDecl, Attributes) {
    run_cases({
        {"#[no_gc] #[must_consume] fn f() { }\nfn g() { }", "fn f() #no_gc #must_consume {}\nfn g() {}\n", 0},
        {"#[interrupt]\n#[export_c]\n#[allow_escape]\nfn isr() { }", "fn isr() #interrupt #export_c #allow_escape {}\n", 0},
        {"#[must_consume] struct R { h: i32 }\nstruct S { }", "struct R #must_consume {h: i32}\nstruct S {}\n", 0},
        {"#[link_name(sys_write)] extern fn write(fd: i32) -> i64;",
         "extern fn write(fd: i32) -> i64 #link_name(sys_write);\n", 0},
        {"#[no_gc] #[panic_handler] extern fn w();\nfn g() { }", "extern fn w();\nfn g() {}\n", 0},
        {"#[test] fn t() { }\n#[allow_fp] fn g() { }", "fn t() {}\nfn g() {}\n", 0},
        {"#[interrupt] const C: i32 = 1\nfn isr() { }", "const C: i32 = 1\nfn isr() #interrupt {}\n", 0},
        {"#[panic_handler] fn a() { }\n#[panic_handler] fn b() { }", "fn a() {}\nfn b() {}\npanic_handler b\n", 0},
    });
}

// The declaration is recorded in every row here; the misplaced attribute adds one error and does
// not show in the printed text.
TEST(ParserDecl, AttributeErrors) {
    run_cases({
        // Stored first, then the error: link_name is for extern functions.
        {"#[link_name(x)] fn f() { }", "fn f() {}\n", 1},
        {"#[link_name(x)] const C: i32 = 1", "const C: i32 = 1\n", 1},
        {"#[no_gc] struct S { }", "struct S {}\n", 1},
        {"#[export_c] static S: i32 = 1", "static S: i32 = 1\n", 1},
        {"#[must_consume] const C: i32 = 1", "const C: i32 = 1\n", 1},
    });
}

// Malformed attributes never pass the feature scan; parsed directly, each
// counts one error and sets nothing.
TEST(ParserDecl, MalformedAttributes) {
    for (const char* src : {"#[no_gc(x)]", "#[link_name]", "#[link_name(1)]", "#[no_gc", "#no_gc",
                            "#[inline]", "#[1]"}) {
        ParseHarness h;
        Parser* p = h.load(src);
        EXPECT_EQ(h.module(src), "") << src;
        EXPECT_TRUE(h.unsupported()) << src;
        // The source is loaded again so that parse_attribute starts at its first token.
        p = h.load(src);
        parse_attribute(p);
        EXPECT_EQ(h.errors(), 1u) << src;
        // A half-read `#[no_gc` must not stay pending, or the next function would receive it.
        EXPECT_EQ(p->pending_no_gc, 0u) << src;
    }
}

TEST(ParserDecl, PanicHandlerIsThePrefixedName) {
    // The handler is stored under the prefixed name, which is the name its function has in the
    // tables.
    run_cases({{"#[panic_handler] fn on_panic() { }", "fn m__on_panic() {}\npanic_handler m__on_panic\n", 0}}, {}, "m");
}

// Attributes written before a generic definition end there: they reach
// neither the template nor the next ordinary declaration.
TEST(ParserDecl, AttributesBeforeGenericsAreCleared) {
    // `#[no_gc]` on an ordinary struct counts an error, as AttributeErrors shows, so the zero
    // errors for `struct S` after a generic function prove that the attribute was cleared.
    run_cases({
        {"#[no_gc] fn id[T](x: T) -> T { x }\nfn g() { }", "fn g() {}\n", 0},
        {"#[interrupt] #[panic_handler] fn id[T](x: T) -> T { x }\nfn g() { }", "fn g() {}\n", 0},
        {"#[no_gc] fn id[T](x: T) -> T { x }\nstruct S { }", "struct S {}\n", 0},
        {"#[must_consume] struct Box[T] { v: T }\nstruct S { }", "struct S {}\n", 0},
        {"#[allow_escape] struct Box[T] { v: T }\nfn g() { }", "fn g() {}\n", 0},
    });
}

TEST(ParserDecl, ClosuresAndMethodsLeaveAttributesPending) {
    // The method does not take the attribute written before its impl block, and does not clear it;
    // the next ordinary function, `g`, receives it.
    run_cases({
        {"#[interrupt] impl P { fn m(*self) { } }\nfn g() { }", "fn P__m(self: *P) {}\nfn g() #interrupt {}\n", 0},
    });
}

}  // namespace
}  // namespace tesk::testing
