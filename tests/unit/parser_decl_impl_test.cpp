// Impl blocks, interfaces and gc classes.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Checks how impl blocks, interfaces and gc classes are parsed, by comparing printed declaration
// tables or by reading rows back from the harness's iface and gc contexts. A Case pairs a source
// with the tables it should print and whether an error is expected; run_cases parses each one in
// its own ParseHarness, so ids and error counts do not carry over. Tests that need more than
// printed text call h.module themselves and look rows up by index, comparing names through h.sym.
struct Case {
    const char* src;
    const char* want;  // the printed declaration tables
    bool error;
};

void run_cases(const std::vector<Case>& cases, std::string_view module = "") {
    for (const Case& k : cases) {
        ParseHarness h;
        // Parsing happens inside this call, so it has to come before the two checks that read the
        // error and unsupported state.
        EXPECT_EQ(h.module(k.src, {}, module), k.want) << k.src;
        EXPECT_EQ(h.errors() > 0, k.error) << k.src;
        // A refused source must be reported as an error and not as an unsupported feature, so this
        // holds for the failing rows too.
        EXPECT_FALSE(h.unsupported()) << k.src;
    }
}

// A method becomes a plain function named `Type__method`, with the receiver spelled out as its
// first parameter. Aliases are resolved before the name is built: `impl int` gives `i32__abs` and
// `impl string` gives `str__len`, while `usize` stays as it is.
TEST(ParserImpl, Methods) {
    run_cases({
        {"impl Point { fn len(*self) -> i32 { 0 }\n fn scale(*mut self, k: i32) { } }",
         "fn Point__len(self: *Point) -> i32 {0}\nfn Point__scale(self: *mut Point, k: i32) {}\n", false},
        {"impl int { fn abs(self) -> i32 { 0 } }", "fn i32__abs(self: i32) -> i32 {0}\n", false},
        {"impl string { fn len(self) -> u64 { 0 } }", "fn str__len(self: str) -> u64 {0}\n", false},
        {"impl usize { fn f(self) { } }", "fn usize__f(self: usize) {}\n", false},
        {"impl Shape for Point { fn area(*self) -> i32 { 0 }; }", "fn Point__area(self: *Point) -> i32 {0}\n", false},
        {"impl P { fn m[T](*self) { } }", "", true},
        {"impl P { fn m(x: i32) { } }", "", true},
        {"impl P { fn m(*x) { } }", "", true},
        {"impl P { fn m() { } }", "", true},
        {"impl P { #[no_gc] fn m(*self) { } }", "", true},
        {"impl P { const C: i32 = 1 }", "", true},
        // One error ends the block: the method after it is not parsed.
        {"impl P { fn a(*self) { x y }\n fn b(*self) { } }", "fn P__a(self: *P) {x}\n", true},
    });
}

TEST(ParserImpl, ModulePrefixAndInterfaceClaim) {
    ParseHarness h;
    // Point is declared in this source, so its methods get the `geo__` prefix; Other is not
    // declared here and keeps its written name.
    EXPECT_EQ(h.module("struct Point { x: i32 }\nimpl Point { fn len(*self) -> i32 { 0 } }\n"
                       "impl Shape for Point { fn area(*self) -> i32 { 0 } }\n"
                       "impl Other { fn f(*self) { } }",
                       {}, "geo"),
              "struct geo__Point {x: i32}\n"
              "fn geo__Point__len(self: *geo__Point) -> i32 {0}\n"
              "fn geo__Point__area(self: *geo__Point) -> i32 {0}\n"
              "fn Other__f(self: *Other) {}\n");
    // Of the three impl blocks only `impl Shape for Point` makes a claim. ASSERT is used because
    // the checks below read row 0.
    ASSERT_EQ(iface_impl_count(&h.iface), 1u);
    EXPECT_EQ(iface_impl_iface(&h.iface, 0), h.sym("Shape"));
    // The claim names the struct as the methods do.
    EXPECT_EQ(iface_impl_type_written(&h.iface, 0), h.sym("geo__Point"));
}

TEST(ParserImpl, AliasedInterfaceTarget) {
    ParseHarness h;
    // `long` must turn into `i64` in three places alike: the method name, the receiver type and
    // the recorded claim.
    h.module("impl Show for long { fn show(*self) { } }");
    EXPECT_EQ(h.printer().func(0), "fn i64__show(self: *i64) {}");
    EXPECT_EQ(iface_impl_type_written(&h.iface, 0), h.sym("i64"));
}

TEST(ParserImpl, GcClassReceivers) {
    // A pointer receiver on a gc class points to the type `gc Node`, not to a struct `Node`.
    // Taking such an object by value is an error and leaves no function row.
    run_cases({
        {"gc class Node { v: i32 }\nimpl Node { fn f(*self) { }\n fn g(*mut self) { } }",
         "fn Node__f(self: *\"gc Node\") {}\nfn Node__g(self: *mut \"gc Node\") {}\n", false},
        {"gc class Node { v: i32 }\nimpl Node { fn f(self) { } }", "", true},
    });
}

TEST(ParserImpl, Interfaces) {
    ParseHarness h;
    // The first two signatures are split by `;` and the last two by a newline alone; both must be
    // accepted.
    h.module("interface Shape { fn area(*self) -> i32; fn grow(*mut self, k: i32)\n"
             " fn same(*self, o: *Self) -> bool }");
    EXPECT_EQ(h.errors(), 0u);
    ASSERT_EQ(iface_count(&h.iface), 1u);
    ASSERT_EQ(iface_method_count(&h.iface, 0), 3u);
    EXPECT_EQ(iface_method_name(&h.iface, 0, 1), h.sym("grow"));
    // The receiver is not counted as a parameter: `area(*self)` has 0 and `grow(*mut self, k:
    // i32)` has 1.
    EXPECT_EQ(iface_method_param_count(&h.iface, 0, 0), 0u);
    ASSERT_EQ(iface_method_param_count(&h.iface, 0, 1), 1u);
    EXPECT_EQ(h.printer().type(iface_method_param_expr(&h.iface, 0, 1, 0)), "i32");
    // The receiver alone does not count as a use of Self; `same` does count, through its parameter
    // `o: *Self`.
    EXPECT_FALSE(iface_method_uses_self(&h.iface, 0, 0));
    EXPECT_TRUE(iface_method_uses_self(&h.iface, 0, 2));
    // Signatures have no body and must not add function rows.
    EXPECT_EQ(ast_func_count(&h.store), 0u);

    for (const char* src : {"interface S { fn area(self) }", "interface S { fn area(*self) -> i32 { 0 } }",
                            "interface S { fn a(*self) }\ninterface S { fn b(*self) }",
                            "interface S { fn a(*self); fn a(*self) }", "interface S { fn a[T](*self) }",
                            "interface S { const C: i32 = 1 }", "interface S { fn a(*self, i32) }"}) {
        ParseHarness k;
        k.module(src);
        EXPECT_GT(k.errors(), 0u) << src;
        EXPECT_FALSE(k.unsupported()) << src;
    }
}

TEST(ParserImpl, WithoutInterfaceContextNothingIsRecorded) {
    Contexts c;
    // With the interface context off, the interface is still read without error and the method is
    // still lowered to `P__f`; just the records are left out.
    c.iface = false;
    ParseHarness h;
    h.module("interface I { fn f(*self) }\nimpl I for P { fn f(*self) { } }", c);
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(iface_count(&h.iface), 0u);
    EXPECT_EQ(iface_impl_count(&h.iface), 0u);
    EXPECT_EQ(h.printer().func(0), "fn P__f(self: *P) {}");
}

TEST(ParserImpl, GcClasses) {
    ParseHarness h;
    // The module is `m`, yet class names are stored as written: `Leaf`, not `m__Leaf`.
    h.module("gc class Node { }\ngc class Leaf extends Node { v: i32, next: Gc[Leaf] }", {}, "m");
    EXPECT_EQ(h.errors(), 0u);
    ASSERT_EQ(gc_class_count(&h.gc), 2u);
    EXPECT_EQ(gc_class_name(&h.gc, 1), h.sym("Leaf"));
    EXPECT_EQ(gc_class_base(&h.gc, 1), h.sym("Node"));
    // A class without `extends` has base 0.
    EXPECT_EQ(gc_class_base(&h.gc, 0), 0u);
    ASSERT_EQ(gc_class_field_count(&h.gc, 1), 2u);
    // Field rows are addressed from the class's first field, so `f + 1` is Leaf's second field.
    u32 f = gc_class_field_first(&h.gc, 1);
    EXPECT_EQ(gc_field_name(&h.gc, f + 1), h.sym("next"));

    // Unlike struct fields, two gc class fields on one line need a separator, so `x: i32 y: i32`
    // is refused here.
    for (const char* src : {"gc class A extends B, C { }", "gc class A { x: i32 y: i32 }",
                            "gc class A { x: i32, x: u8 }", "gc class A { }\ngc class A { }",
                            "gc class { }", "gc class A extends { }", "gc class A { x }"}) {
        ParseHarness k;
        k.module(src);
        EXPECT_GT(k.errors(), 0u) << src;
    }
}

}  // namespace
}  // namespace tesk::testing
