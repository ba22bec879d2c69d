// The module parse loop: dispatch, refusals, the end after the first error.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Runs whole modules through the parse loop and compares the printed result, the error count and
// the unsupported flag. The table tests use a new harness per row, while the later ones load a
// module, call parser_parse_module and inspect the parser's own state afterwards. The printer
// groups declarations by kind, so its order need not be the source order.
struct Case {
    const char* src;
    const char* want;
    u64 errors;
    bool unsupported;
};

void run_cases(const std::vector<Case>& cases, Contexts c = {}) {
    for (const Case& k : cases) {
        ParseHarness h;
        EXPECT_EQ(h.module(k.src, c), k.want) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
        EXPECT_EQ(h.unsupported(), k.unsupported) << k.src;
    }
}

// A stray `let` or number is a plain error, while an unknown leading name or an unfinished impl or
// interface head also sets the unsupported flag. What was parsed before the error is kept, as `a`
// is in the body of `f`.
TEST(ParserModule, Dispatch) {
    run_cases({
        {"", "", 0, false},
        {";;;", "", 0, false},
        {"import a\nstruct S { }\nconst C: i32 = 1\nstatic V: i32 = 2\nfn f() { }\nexport { f }\nprofile app",
         "struct S {}\nconst C: i32 = 1\nstatic V: i32 = 2\nimport a as a\nexport f\nfn f() {}\nprofile app\n", 0, false},
        {"let x = 1\nfn f() { }", "", 1, false},
        {"1 + 2", "", 1, false},
        {"foo\nfn f() { }", "", 1, true},
        {"impl X\nfn f() { }", "", 1, true},
        {"interface I fn", "", 1, true},
        // One error anywhere ends the module: later declarations stay unparsed.
        {"fn f() { a b }\nfn g() { }", "fn f() {a}\n", 1, false},
        {"struct S { x: }\nfn g() { }", "struct S {}\n", 1, false},
    });
}

// Zero errors with the flag set means that the feature scan stopped the module before any parsing.
TEST(ParserModule, RefusedWithoutContexts) {
    Contexts c = no_contexts();
    run_cases({
        {"enum E { A }", "", 0, true},
        {"error E { A }", "", 0, true},
        {"comptime { }", "", 0, true},
        {"#[no_gc] fn f() { }", "", 0, true},
        {"gc class A { }", "", 0, true},
        {"fn f() { let v: v128 = 0 }", "", 0, true},
        // Interface and impl heads are parsed without their context.
        {"interface I { fn f(*self) }", "", 0, false},
        {"impl P { fn f(*self) { } }", "fn P__f(self: *P) {}\n", 0, false},
    }, c);
}

// The parser looks the name up without interning it, so the field stays -1 until something else
// has interned `size_of`.
TEST(ParserModule, SizeOfSymbol) {
    ParseHarness h;
    Parser* p = h.load("fn f() { }");
    parser_parse_module(p);
    EXPECT_EQ(p->size_of_symbol, -1);
    h.sym("size_of");
    p = h.load("fn f() { }");
    parser_parse_module(p);
    EXPECT_EQ(p->size_of_symbol, static_cast<i64>(h.sym("size_of")));
}

TEST(ParserModule, ScopesAndAttributesEndClean) {
    ParseHarness h;
    Parser* p = h.load("#[no_gc] fn f(a: i32) { let b = 1 }\n#[interrupt]");
    parser_parse_module(p);
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(p->local_names.len(), 0u);
    EXPECT_EQ(p->scope_marks.len(), 0u);
    // The attribute must be used up by its function, or it would carry over to the next one.
    EXPECT_EQ(p->pending_no_gc, 0u);
}

TEST(ParserModule, FileIndexInPositions) {
    ParseHarness h;
    Parser* p = h.load("fn f() {\n}");
    parser_set_file(p, 3);
    parser_parse_module(p);
    EXPECT_EQ(ast_pos_file(ast_func_pos(&h.store, 0)), 3u);
}

}  // namespace
}  // namespace tesk::testing
