// Module prefixes, qualified names, local scopes and the token cursor.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Covers how names are resolved and how the token cursor moves. The name tests load a snippet,
// register module names, imports or locals by hand, and then parse, since resolution consults
// those tables during the parse. The cursor tests call the low-level functions directly and check
// the position after each step, mainly at the end of the input and with invalid ids.
TEST(ParserNames, ImportedModulePrefixesItsTopLevelNames) {
    ParseHarness h;
    h.load("print + print(1) + other(2) + size_of", {}, "io");
    // `print` is registered by hand in place of a name scan. `other` is not registered, so its
    // call keeps the bare name.
    parser_add_module_name(h.p.get(), h.sym("print"));
    parser_scope_push(h.p.get());
    parser_declare_local(h.p.get(), h.sym("print"));
    u32 e = parse_expr(h.p.get());
    // The local used as a value stays; a call names the module's function.
    EXPECT_EQ(h.printer().expr(e), "(+ (+ (+ print (call io__print 1)) (call other 2)) size_of)");
}

TEST(ParserNames, RootModuleNeverPrefixes) {
    ParseHarness h;
    h.load("print(1)");
    parser_add_module_name(h.p.get(), h.sym("print"));
    EXPECT_EQ(h.printer().expr(parse_expr(h.p.get())), "(call print 1)");
    // Even a registered name comes back as the same symbol, because the root module has no prefix
    // to add.
    EXPECT_EQ(parser_module_name(h.p.get(), h.sym("print")), h.sym("print"));
}

TEST(ParserNames, QualifiedReferences) {
    ParseHarness h;
    // Just the first two parts are joined: `io.x.y` is the module's `x` followed by a field
    // access, and a line break after the dot changes nothing. `io` without a member stays an
    // ordinary name.
    h.load("io.print(1) + io.\nprint + io + io.x.y", {}, "");
    prescan_imports(h.p.get());
    parser_add_imported(h.p.get(), h.sym("io"));
    // Tried before locals: a local named like the module still reads as it.
    parser_declare_local(h.p.get(), h.sym("io"));
    EXPECT_EQ(h.printer().expr(parse_expr(h.p.get())),
              "(+ (+ (+ (call io__print 1) io__print) io) (. io__x y))");

    // Without a shared store the qualified form keeps the dot.
    ParseHarness own;
    Lexer* lx = own.lex("io.print");
    // With a null store the parser writes to its own_store, so the results are read from there and
    // not from the harness. The lexer comes from the harness, which therefore has to outlive this
    // parser.
    Parser solo(lx, nullptr, kNoId);
    parser_add_imported(&solo, own.sym("io"));
    u32 e = parse_expr(&solo);
    EXPECT_EQ(own.in.text(ast_expr_a(&solo.own_store, e)), "io.print");
    EXPECT_EQ(ast_file_count(&solo.own_store), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ast_file_name(&solo.own_store, 0)),
                          ast_file_name_len(&solo.own_store, 0)),
              "t.te");
}

// A pop drops the names declared since the matching push, so closing the inner scope removes `b`
// and keeps `a`.
TEST(ParserNames, Scopes) {
    ParseHarness h;
    h.load("");
    Parser* p = h.p.get();
    u32 a = h.sym("a"), b = h.sym("b");
    parser_scope_pop(p);  // nothing open: nothing happens
    parser_scope_push(p);
    parser_declare_local(p, a);
    parser_scope_push(p);
    parser_declare_local(p, b);
    EXPECT_TRUE(parser_is_local(p, a));
    EXPECT_TRUE(parser_is_local(p, b));
    parser_scope_pop(p);
    EXPECT_TRUE(parser_is_local(p, a));
    EXPECT_FALSE(parser_is_local(p, b));
    parser_scope_pop(p);
    EXPECT_FALSE(parser_is_local(p, a));
    EXPECT_EQ(parser_join_names(p, a, "::", b), h.sym("a::b"));
}

TEST(ParserCursor, PeeksPastTheEndYieldTheEndToken) {
    ParseHarness h;
    h.load("x");
    Parser* p = h.p.get();
    // The end token is counted, so one name makes two tokens.
    EXPECT_EQ(p->token_count, 2u);
    parser_advance(p);
    EXPECT_TRUE(parser_at_end(p));
    EXPECT_EQ(parser_peek_kind(p, 1), tok::kEnd);
    // The cursor is at 1 here, so an unchecked sum with UINT64_MAX would wrap to 0 and return `x`.
    EXPECT_EQ(parser_peek_kind(p, UINT64_MAX), tok::kEnd);
    EXPECT_EQ(parser_peek_sym(p, 5), 0u);
    parser_advance(p);
    parser_advance(p);
    // The cursor stops at the token count: three advances over two tokens leave it at 2.
    EXPECT_EQ(p->pos, 2u);
    // Past the last token the position is the end token's.
    EXPECT_EQ(parser_pos_at(p, 3), parser_pos_at(p, 0));
    EXPECT_TRUE(parser_newline_before(p));
}

TEST(ParserCursor, ExpectCountsOneErrorAndConsumesNothing) {
    ParseHarness h;
    h.load("a b");
    Parser* p = h.p.get();
    EXPECT_FALSE(parser_expect(p, tok::kComma));
    // A failed expect leaves the token in place, so the caller can still try another kind, as the
    // second expect does.
    EXPECT_EQ(p->pos, 0u);
    EXPECT_EQ(h.errors(), 1u);
    EXPECT_TRUE(parser_expect(p, tok::kIdent));
    EXPECT_EQ(p->pos, 1u);
}

TEST(ParserCursor, PositionSetters) {
    ParseHarness h;
    h.load("a");
    Parser* p = h.p.get();
    u32 e = parser_zero_literal(p);
    u32 f = parser_zero_literal(p);
    parser_set_pos_if_unset(p, e, ast_pos_pack(0, 4, 5));
    parser_set_pos_if_unset(p, e, ast_pos_pack(0, 9, 9));
    EXPECT_EQ(ast_pos_line(ast_expr_pos(&h.store, e)), 4u);
    parser_copy_pos(p, f, e);
    EXPECT_EQ(ast_expr_pos(&h.store, f), ast_expr_pos(&h.store, e));
    // kNoId and 99 name no node. These calls must change nothing and add no rows, hence the count
    // of 2 below.
    parser_set_pos_if_unset(p, kNoId, 1);
    parser_set_pos_if_unset(p, 99, 1);
    parser_copy_pos(p, 99, e);
    EXPECT_EQ(ast_expr_count(&h.store), 2u);
}

TEST(ParserCursor, EmptyModulePosition) {
    ParseHarness h;
    h.load("");
    EXPECT_EQ(parser_cur_pos(h.p.get()), ast_pos_pack(0, 1, 1));
    EXPECT_EQ(h.expr(""), "0");
    EXPECT_EQ(h.errors(), 1u);
}

}  // namespace
}  // namespace tesk::testing
