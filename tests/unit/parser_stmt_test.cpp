// Statements and blocks: every statement form, the statement end rule,
// inferred array lengths, scopes and the placement of hoisted statements.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

struct Case {
    const char* body;  // the statements of one function body
    const char* want;  // the printed body block
    u64 errors;
};

// Parses `fn f() { BODY }` and prints the body of the last function row
// (closures nested in the body are stored before it).
std::string body_of(ParseHarness* h, std::string_view body, Contexts c = {}) {
    std::string text = "fn f() {\n";
    text.append(body);
    text.append("\n}");
    h->module(text, c);
    u64 n = ast_func_count(&h->store);
    if (n == 0) return "<no function>";
    return h->printer().block(ast_func_body(&h->store, n - 1));
}

void run_cases(const std::vector<Case>& cases, Contexts c = {}) {
    for (const Case& k : cases) {
        ParseHarness h;
        EXPECT_EQ(body_of(&h, k.body, c), k.want) << k.body;
        EXPECT_EQ(h.errors(), k.errors) << k.body;
        EXPECT_FALSE(h.unsupported()) << k.body;
        EXPECT_EQ(check_block_runs(&h.store), "") << k.body;
    }
}

TEST(ParserStmt, Forms) {
    run_cases({
        {"let x = 1", "{(let x _ 1)}", 0},
        {"var y: i32 = 2", "{(var y i32 2)}", 0},
        {"x = 1", "{(= x 1)}", 0},
        {"x -= 2", "{(-= x 2)}", 0},
        {"x <<= 1", "{(<<= x 1)}", 0},
        {"x ^= 3", "{(^= x 3)}", 0},
        {"x++", "{(++ x)}", 0},
        {"x--", "{(-- x)}", 0},
        {"f(1)", "{(call f 1)}", 0},
        {"if a { b() }", "{(if a {(call b)})}", 0},
        {"if a { } else { c() }", "{(if a {} (block {(call c)}))}", 0},
        {"if a { } else if b { } else { }", "{(if a {} (if b {} (block {})))}", 0},
        {"while i < n { i += 1 }", "{(while (< i n) {(+= i 1)})}", 0},
        {"for i in 0 .. n { g(i) }", "{(for i 0 n {(call g i)})}", 0},
        {"return", "{(return)}", 0},
        {"return x + 1", "{(return (+ x 1))}", 0},
        {"break\ncontinue", "{(break); (continue)}", 0},
        {"defer close(h)", "{(defer (call close h))}", 0},
        {"errdefer x = 0", "{(errdefer (= x 0))}", 0},
        {"{ a() }", "{(block {(call a)})}", 0},
        {"{ ; ; }", "{(block {})}", 0},
    });
}

TEST(ParserStmt, StatementEnd) {
    run_cases({
        {"a = 1; b = 2", "{(= a 1); (= b 2)}", 0},
        {"a = 1\nb = 2", "{(= a 1); (= b 2)}", 0},
        {"a = 1;;; b = 2", "{(= a 1); (= b 2)}", 0},
        {"a = 1 b = 2", "{(= a 1)}", 1},
        // A line `return` ends without a value.
        {"return\nf()", "{(return); (call f)}", 0},
        {"return;", "{(return)}", 0},
    });
}

TEST(ParserStmt, Failures) {
    run_cases({
        {"let x: i32", "{(break)}", 1},
        {"let x", "{(break)}", 1},
        {"let = 1", "{(break)}", 1},
        {"catch", "{(break)}", 1},
        {"for i in 0 ..= n { }", "{(for i 0 0 {})}", 2},
        {"for in 0 .. n { }", "{(break)}", 1},
        // One error ends the block: nothing after it is parsed.
        {"a = 1 b\nc = 2", "{(= a 1)}", 1},
    });
}

TEST(ParserStmt, InferredArrayLength) {
    run_cases({
        {"let a: [u8; _] = \"abc\"", "{(let a [u8; 3] (text 97 98 99))}", 0},
        {"let a: [u16; _] = u\"ab\"", "{(let a [u16; 2] (text16 97 98))}", 0},
        {"let a: [i32; _] = [1, 2]", "{(let a [i32; 2] (array 1 2))}", 0},
        {"let a: [i32; _] = [0; 8]", "{(let a [i32; 8] (repeat 0 8))}", 0},
        {"let a: [i32; _] = [0; N]", "{(break)}", 1},
        {"let a: [i32; _] = f()", "{(break)}", 1},
    });
}

TEST(ParserStmt, MissingClosingBraceKeepsStatements) {
    ParseHarness h;
    h.module("fn f() {\n a()\n b()\n");
    EXPECT_EQ(h.errors(), 1u);
    ASSERT_EQ(ast_func_count(&h.store), 1u);
    EXPECT_EQ(h.printer().block(ast_func_body(&h.store, 0)), "{(call a); (call b)}");
}

TEST(ParserStmt, BlockWithoutBraceIsEmpty) {
    ParseHarness h;
    Parser* p = h.load("x");
    u32 b = parse_block(p);
    EXPECT_EQ(h.errors(), 1u);
    EXPECT_EQ(ast_block_first(&h.store, b), 0u);
    EXPECT_EQ(ast_block_count(&h.store, b), 0u);
    EXPECT_EQ(h.next_kind(), tok::kIdent);
}

TEST(ParserStmt, EmptyBlockStartsAtPoolLength) {
    ParseHarness h;
    h.module("fn f() { a(); b(); { ; ; } }");
    // The inner block is stored first, before the two statements ahead of it.
    u32 inner = 0;
    EXPECT_EQ(ast_block_count(&h.store, inner), 0u);
    EXPECT_EQ(ast_block_first(&h.store, inner), 0u);
    EXPECT_EQ(h.printer().block(ast_func_body(&h.store, 0)), "{(call a); (call b); (block {})}");
}

TEST(ParserStmt, Positions) {
    ParseHarness h;
    h.module("fn f() {\n  let x = 1\n  if x { }\n}");
    AstPrinter pr = h.printer(true);
    EXPECT_EQ(pr.block(ast_func_body(&h.store, 0)), "{(let@2:3 x _ 1@2:11); (if@3:3 x@3:6 {}@3:10)}@4:1");
    EXPECT_EQ(ast_pos_line(ast_func_pos(&h.store, 0)), 4u);
}

TEST(ParserStmt, ElseIfChainPositions) {
    ParseHarness h;
    h.module("fn f() {\n  if a { }\n  else if b { } else { }\n}");
    EXPECT_EQ(h.printer(true).block(ast_func_body(&h.store, 0)),
              "{(if@2:3 a@2:6 {}@2:10 (if@3:8 b@3:11 {}@3:15 (block@- {}@3:24)))}@4:1");
}

// Long chains and deep nesting end in a result or a syntax error, never in
// an exhausted stack.
TEST(ParserStmt, DeepInputIsBounded) {
    std::string chain = "fn f() {\nif a { }";
    for (int i = 0; i < 20000; ++i) chain += " else if a { }";
    chain += "\n}";
    // Parsed without printing: the printer itself recurses over the chain.
    ParseHarness h;
    parser_parse_module(h.load(chain));
    EXPECT_EQ(h.errors(), 0u);
    for (const char* unit : {"defer ", "{ ", "let c = fn() { ", "match a { _ => { "}) {
        std::string deep = "fn f() {\n";
        for (int i = 0; i < 20000; ++i) deep += unit;
        ParseHarness k;
        parser_parse_module(k.load(deep));
        EXPECT_GT(k.errors(), 0u) << unit;
    }
}

// Local names: a `let` is declared after its initialiser, a `for` variable
// only inside its loop; in an imported module a top-level name that is not
// shadowed takes the module prefix.
TEST(ParserStmt, ScopesDecideThePrefix) {
    struct ModCase {
        const char* src;
        const char* want;
    };
    const ModCase cases[] = {
        {"const x: i32 = 1\nfn f() { let x = x + 1\n g(x) }",
         "fn m__f() {(let x _ (+ m__x 1)); (call g x)}"},
        {"const i: i32 = 1\nfn f() { for i in 0 .. 3 { g(i) }\n g(i) }",
         "fn m__f() {(for i 0 3 {(call g i)}); (call g m__i)}"},
        {"const y: i32 = 1\nfn f() { { let y = 2 }\n g(y) }",
         "fn m__f() {(block {(let y _ 2)}); (call g m__y)}"},
        // A shadowing local leaves with its block; the one it hid stays.
        {"const y: i32 = 1\nfn f() { { let y = 2\n { let y = 3 }\n g(y) }\n g(y) }",
         "fn m__f() {(block {(let y _ 2); (block {(let y _ 3)}); (call g y)}); (call g m__y)}"},
    };
    for (const ModCase& k : cases) {
        ParseHarness h;
        h.module(k.src, {}, "m");
        EXPECT_EQ(h.errors(), 0u) << k.src;
        EXPECT_EQ(h.printer().func(0), k.want) << k.src;
    }
}

// Statements that an expression hoists go ahead of the statement whose parse
// produced them, in that statement's own block; those pushed before a block
// began stay for the enclosing block.
TEST(ParserStmt, PendingStatementsPrecedeTheirStatement) {
    ParseHarness h;
    Parser* p = h.load("{ a()\n b() }");
    parser_begin_snippet(p);
    u32 hoisted = ast_add_stmt(&h.store, stmt_kind::kContinue, 0, 0, 0, 0);
    u32 outer = ast_add_stmt(&h.store, stmt_kind::kBreak, 0, 0, 0, 0);
    // Pending before the block begins: belongs to an enclosing statement.
    p->pending_stmts.push(outer);
    u32 b = parse_block(p);
    EXPECT_EQ(h.printer().block(b), "{(call a); (call b)}");
    ASSERT_EQ(p->pending_stmts.len(), 1u);
    EXPECT_EQ(p->pending_stmts.get(0), outer);
    (void)hoisted;
}

// The way an enclosing block takes the rows: those above its own mark, in
// order, ahead of the statement just parsed; rows below the mark stay.
TEST(ParserStmt, TakePendingKeepsRowsBelowTheMark) {
    ParseHarness h;
    Parser* p = h.load("");
    p->pending_stmts.push(10);
    p->pending_stmts.push(11);
    p->pending_stmts.push(12);
    VecU32 out;
    out.push(1);
    parser_take_pending(p, 1, &out);
    ASSERT_EQ(out.len(), 3u);
    EXPECT_EQ(out.get(1), 11u);
    EXPECT_EQ(out.get(2), 12u);
    ASSERT_EQ(p->pending_stmts.len(), 1u);
    EXPECT_EQ(p->pending_stmts.get(0), 10u);
}

// A row pending when a statement's nested block (a branch, a closure body)
// begins is placed ahead of the enclosing statement in the enclosing block,
// not ahead of the nested block's first statement.
TEST(ParserStmt, PendingRowGoesAheadOfTheEnclosingStatement) {
    ParseHarness h;
    Parser* p = h.load("{ b() }\n{ c() }");
    parser_begin_snippet(p);
    u32 hoisted = ast_add_stmt(&h.store, stmt_kind::kContinue, 0, 0, 0, 0);
    p->pending_stmts.push(hoisted);
    u32 inner = parse_block(p);  // as the branch of an `if` whose header hoisted
    EXPECT_EQ(h.printer().block(inner), "{(call b)}");
    // The enclosing block receives the row ahead of its statement.
    VecU32 outer;
    parser_take_pending(p, 0, &outer);
    ASSERT_EQ(outer.len(), 1u);
    EXPECT_EQ(outer.get(0), hoisted);
    // With nothing pending, a block's statements are its own.
    EXPECT_EQ(h.printer().block(parse_block(p)), "{(call c)}");
}

TEST(ParserStmt, PendingLeftAtModuleEndIsAnError) {
    ParseHarness h;
    Parser* p = h.load("const C: i32 = 1");
    p->pending_stmts.push(ast_add_stmt(&h.store, stmt_kind::kContinue, 0, 0, 0, 0));
    parser_parse_module(p);
    EXPECT_EQ(h.errors(), 1u);
    EXPECT_EQ(ast_const_count(&h.store), 1u);
}

}  // namespace
}  // namespace tesk::testing
