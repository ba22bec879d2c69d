// The feature, name and import scans and the head tests.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Tests the passes that read the tokens before any tree is built: the feature scan that refuses a
// module, the collection of top-level names and imports, and the tests that recognise impl,
// interface and class heads. They work on the loaded parser and leave their results in it, as the
// unsupported flag or as symbol lists, so a test loads, runs one scan and reads the state. This
// helper does that for the feature scan.
bool refused(std::string_view src, Contexts c) {
    ParseHarness h;
    h.load(src, c);
    prescan_features(h.p.get());
    return h.unsupported();
}

TEST(ParserPrescan, FeatureScan) {
    Contexts all;
    // Comptime is switched on by hand, while the other flags keep their defaults. The contexts
    // below copy this one and turn off a single feature, so a refusal points to that feature.
    all.comptime = true;
    Contexts none = no_contexts();
    Contexts no_gc = all;
    no_gc.gc = false;
    Contexts no_pattern = all;
    no_pattern.pattern = false;
    Contexts no_errors = all;
    no_errors.errors = false;
    Contexts no_generics = all;
    no_generics.generics = false;
    Contexts no_comptime = all;
    no_comptime.comptime = false;
    struct ScanCase {
        const char* src;
        Contexts ctx;
        bool refused;
    };
    // Some rows guard against matching too much: `!=` is not the error mark `!`, a single colon is
    // not `::`, and `a[T]` outside a declaration is an index and needs no generics. Others are
    // refused with all features on: the intrinsic names, an attribute that is not known, and one
    // whose pattern is broken.
    const ScanCase cases[] = {
        {"let v: v128 = x", all, true},
        {"__aes_encrypt(a)", all, true},
        {"__cpu_features()", all, true},
        {"__v128_add __sha256x __pclmulqdq __crc32_u8", all, true},
        {"aes __ae v12 __crc32", all, false},
        {"#[inline] fn f() {}", all, true},
        {"#[no_gc] fn f() {}", all, false},
        {"#[test] fn f() {}", all, false},
        {"#[link_name(write)] extern fn w();", all, false},
        // The pattern must end before the end token.
        {"#[link_name(write)]", all, false},
        {"#[no_gc]", all, false},
        {"#[link_name(write)", all, true},
        {"#[no_gc", all, true},
        {"#[link_name(\"w\")]", all, true},
        {"#[no_gc] fn f() {}", no_gc, true},
        {"comptime { }", no_comptime, true},
        {"comptime { }", all, false},
        {"x::y", no_pattern, true},
        {"a: b", none, false},
        {"enum E { A }", no_pattern, true},
        {"match x {}", no_pattern, true},
        {"try x", no_errors, true},
        {"x catch y", no_errors, true},
        {"errdefer f()", no_errors, true},
        {"E!i32", no_errors, true},
        {"a != b", none, false},
        {"x.as?[C]", no_gc, true},
        {"gc Point { }", no_gc, true},
        {"barrier()", no_gc, true},
        {"fn id[T](x: T) -> T { x }", all, false},
        {"fn id[T](x: T) -> T { x }", no_generics, true},
        {"struct Box[T] { v: T }", no_generics, true},
        {"a[T]", no_generics, false},
        {"fn f() { let x = a + b; }", none, false},
    };
    for (const ScanCase& k : cases) EXPECT_EQ(refused(k.src, k.ctx), k.refused) << k.src;
}

TEST(ParserPrescan, RefusedIntrinsicNames) {
    ParseHarness h;
    h.load("");
    // `__aes` and `__sha256` are refused as they stand, but the v128 and crc32 families need the
    // underscore that follows, which is why `__v128` and `__crc32` appear among the accepted names
    // below.
    for (const char* n : {"v128", "__v128_x", "__aes", "__aesenc", "__sha256", "__pclmulqdq", "__crc32_x",
                          "__cpu_features"})
        EXPECT_TRUE(is_refused_intrinsic_name(h.p.get(), h.sym(n))) << n;
    for (const char* n : {"v1280", "v12", "__v128", "__ae", "__sha25", "__crc32", "aes"})
        EXPECT_FALSE(is_refused_intrinsic_name(h.p.get(), h.sym(n))) << n;
}

// Joins the names in list order, so one string comparison covers content, order and duplicates.
std::string names_of(ParseHarness* h, const VecU32* v) {
    std::string s;
    for (u64 i = 0; i < v->len(); ++i) {
        if (!s.empty()) s += " ";
        s += std::string(h->in.text(v->get(i)));
    }
    return s;
}

TEST(ParserPrescan, ModuleNames) {
    const char* src =
        "fn f() {} extern fn g(); struct S { a: i32 } const C: i32 = 1; static mut V: i32 = 0;\n"
        "static W: u8 = 1; fn id[T]() {} struct Box[T] {} enum E { A } error Er { X }\n"
        "impl S { fn m() {} } impl Show for S { fn show() {} } interface I { fn n(); }\n"
        "gc class Node { } fn last() {}";
    ParseHarness h;
    h.load(src, {}, "lib");
    prescan_module_names(h.p.get());
    // Generic functions and structs, enums, errors, classes and the methods inside impl and
    // interface blocks are left out. `last` proves that the scan picks up again behind the skipped
    // blocks.
    EXPECT_EQ(names_of(&h, &h.p->module_names), "f g S C V W last");

    ParseHarness root;
    root.load(src);
    prescan_module_names(root.p.get());
    // The root module has no prefix, so the same source collects nothing.
    EXPECT_EQ(root.p->module_names.len(), 0u);
}

TEST(ParserPrescan, Imports) {
    ParseHarness h;
    h.load("import a.b.c\nimport io\nimport a.\nimport\nfn f() {}");
    prescan_imports(h.p.get());
    // The last part of the path is kept, so `a.b.c` gives `c`. `import a.` falls back to `a`,
    // since the keyword on the next line is not taken as a name, and a bare `import` adds nothing.
    EXPECT_EQ(names_of(&h, &h.p->imported_modules), "c io a");
}

TEST(ParserPrescan, HeadTestsAndSkip) {
    ParseHarness h;
    // The numbers below are token indexes. The first impl covers 0 to 5, the second 6 to 11, the
    // interface 12 to 15 and the class 16 to 20. The unfinished impl starts at 21, and the end
    // token is 24.
    h.load("impl S { { } } impl I for S { } interface J { } gc class K { } impl X for");
    Parser* p = h.p.get();
    EXPECT_TRUE(at_impl_head(p));
    EXPECT_TRUE(impl_head_at(p, 0));
    // Skipping counts nested braces and returns the index behind the matching one: the outer block
    // closes at 5, so the result is 6.
    EXPECT_EQ(skip_braced_block(p, 0), 6u);
    EXPECT_TRUE(impl_head_at(p, 6));
    EXPECT_EQ(skip_braced_block(p, 6), 12u);
    EXPECT_TRUE(interface_head_at(p, 12));
    EXPECT_FALSE(impl_head_at(p, 12));
    EXPECT_EQ(skip_braced_block(p, 12), 16u);
    // The at_ functions test at the cursor, so it is moved by hand. The _at functions take an
    // index and leave the cursor alone.
    p->pos = 16;
    EXPECT_TRUE(at_gc_class_head(p));
    EXPECT_FALSE(at_interface_head(p));
    // `impl X for` at the end: the tokens the test needs do not exist.
    EXPECT_FALSE(impl_head_at(p, 21));
    p->pos = 21;
    EXPECT_FALSE(at_impl_head(p));
    // With no brace to find, the skip returns the token count, so a caller that loops over the
    // tokens ends there.
    EXPECT_EQ(skip_braced_block(p, 21), p->token_count);
}

TEST(ParserPrescan, RefusedSnippetParsesNothing) {
    ParseHarness h;
    EXPECT_EQ(h.expr("__aes(1)"), "<refused>");
    EXPECT_TRUE(h.unsupported());
    // The scan comes before the parser, so not even a placeholder node is stored.
    EXPECT_EQ(ast_expr_count(&h.store), 0u);
}

}  // namespace
}  // namespace tesk::testing
