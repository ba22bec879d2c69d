// Text literals and format strings: text nodes, the expansion of f"..." into
// the io module's formatting calls, the hidden segment arrays pushed onto the
// pending statements, and the errors of malformed format texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "front/parser/text.h"
#include "parse_harness.h"

namespace tesk::testing {
namespace {

TEST(ParserText, TextLiterals) {
    ParseHarness h;
    EXPECT_EQ(h.expr(R"("abc")"), "(text 97 98 99)");
    EXPECT_EQ(h.expr(R"(b"a\xff")"), "(text 97 255)");
    EXPECT_EQ(h.expr(R"(u"é")"), "(text16 233)");
    EXPECT_EQ(h.expr(R"(u"😀")"), "(text16 55357 56832)");
    EXPECT_EQ(h.expr(R"("")"), "(text)");
    EXPECT_EQ(h.errors(), 0u);
}

TEST(ParserText, LiteralTextBytes) {
    ParseHarness h;
    struct Case {
        const char* src;
        bool is_text;
        std::string bytes;
    };
    const Case cases[] = {
        {R"("ab")", true, "ab"},
        {R"(b"\x00\xff")", true, std::string("\x00\xff", 2)},
        {R"("")", true, ""},
        {R"(u"ab")", false, ""},
        {"[97, 98]", false, ""},
        {"x", false, ""},
    };
    for (const Case& k : cases) {
        h.load(k.src);
        u32 e = parse_expr_snippet(h.p.get());
        ByteBuf out;
        EXPECT_EQ(literal_text_bytes(h.p.get(), e, &out), k.is_text) << k.src;
        EXPECT_EQ(std::string(out.view()), k.bytes) << k.src;
    }
    // A text node over an array with an element that is no byte is no text.
    h.load("x");
    AstStore* s = &h.store;
    u32 big = ast_add_expr(s, expr_kind::kInt, 0, 0, 0, 256);
    u32 first = ast_list_len(s);
    ast_list_push(s, big);
    u32 array = ast_add_expr(s, expr_kind::kArrayLit, 0, first, 1, 0);
    u32 text = ast_add_expr(s, expr_kind::kText, array, 0, 0, 0);
    ByteBuf out;
    EXPECT_FALSE(literal_text_bytes(h.p.get(), text, &out));
    EXPECT_EQ(out.len(), 0u);
    u32 made = text_literal_expr(h.p.get(), "hi");
    EXPECT_TRUE(literal_text_bytes(h.p.get(), made, &out));
    EXPECT_EQ(std::string(out.view()), "hi");
}

struct FmtRun {
    std::string expr;
    std::string pending;
    u64 errors;
    bool unsupported;
};

// Parses `src` as one expression of a module that imports io (unless
// `import_io` is false).
FmtRun run_fmt(ParseHarness* h, std::string_view src, bool import_io = true, Contexts c = {},
               bool positions = false) {
    Parser* p = h->load(src, c);
    if (import_io) parser_add_imported(p, h->sym("io"));
    u32 e = parse_expr_snippet(p);
    AstPrinter pr = h->printer(positions);
    return {e == kNoId ? "<refused>" : pr.expr(e), stmt_rows_text(pr, &p->pending_stmts), h->errors(),
            h->unsupported()};
}

FmtRun run_fmt(std::string_view src, bool import_io = true, Contexts c = {}) {
    ParseHarness h;
    return run_fmt(&h, src, import_io, c);
}

// The pointer argument to the hidden array _fseg<k>.
std::string seg_ptr(int k) { return "(as (& ([] _fseg" + std::to_string(k) + " 0)) u64)"; }

struct FmtCase {
    const char* src;
    std::string expr;
    std::string pending;
    u64 errors;
};

TEST(ParserFormat, Expansions) {
    const std::string fnew = "(call io__fmt_new)";
    const FmtCase cases[] = {
        {R"(f"x={x}")", "(call io__fmt_value (call io__fmt_text " + fnew + " " + seg_ptr(1) + " 2) x)",
         "(let _fseg1 [u8; 2] (array 120 61))", 0},
        {R"(f"")", fnew, "", 0},
        {R"(f"{x}")", "(call io__fmt_value " + fnew + " x)", "", 0},
        {R"(f"{x}{y + 1}")", "(call io__fmt_value (call io__fmt_value " + fnew + " x) (+ y 1))", "", 0},
        // Segment names count expression rows, so they differ within one text.
        {R"(f"a{x}b{y}c")",
         "(call io__fmt_text (call io__fmt_value (call io__fmt_text (call io__fmt_value (call io__fmt_text " +
             fnew + " " + seg_ptr(1) + " 1) x) " + seg_ptr(12) + " 1) y) " + seg_ptr(23) + " 1)",
         "(let _fseg1 [u8; 1] (array 97)); (let _fseg12 [u8; 1] (array 98)); (let _fseg23 [u8; 1] (array 99))",
         0},
        // Escapes are resolved by the segment's sub-lexer.
        {R"(f"a\nb")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 3)",
         "(let _fseg1 [u8; 3] (array 97 10 98))", 0},
        {R"(f"\x7b\x7d")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 2)",
         "(let _fseg1 [u8; 2] (array 123 125))", 0},
        {R"(f"\"q\"")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 3)",
         "(let _fseg1 [u8; 3] (array 34 113 34))", 0},
        {R"(f"é")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 2)",
         "(let _fseg1 [u8; 2] (array 195 169))", 0},
        // The embedded expression may hold what an expression in brackets may
        // (but no quotation mark: that would end the format text).
        {R"(f"{g(a[i], 2)}")", "(call io__fmt_value " + fnew + " (call g ([] a i) 2))", "", 0},
        {R"(f"{-x as u8}")", "(call io__fmt_value " + fnew + " (- (as x u8)))", "", 0},
        {R"(f"{p.f.g(1)}")", "(call io__fmt_value " + fnew + " (call \"method g\" (. p f) 1))", "", 0},
        // The expansion is a primary: postfix steps apply to the builder.
        {R"(f"{x}".done())", "(call \"method done\" (call io__fmt_value " + fnew + " x))", "", 0},
    };
    for (const FmtCase& k : cases) {
        ParseHarness h;
        FmtRun r = run_fmt(&h, k.src);
        EXPECT_EQ(r.expr, k.expr) << k.src;
        EXPECT_EQ(r.pending, k.pending) << k.src;
        EXPECT_EQ(r.errors, k.errors) << k.src;
        u32 root = static_cast<u32>(ast_expr_count(&h.store) - 1);
        EXPECT_EQ(check_list_runs(&h.store, &root, 1), "") << k.src;
    }
}

TEST(ParserFormat, Errors) {
    const std::string fnew = "(call io__fmt_new)";
    const FmtCase cases[] = {
        // A closing brace alone ends the scan; the rest is one segment.
        {R"(f"}")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 1)", "(let _fseg1 [u8; 1] (array 125))", 1},
        {R"(f"{x")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 2)", "(let _fseg1 [u8; 2] (array 123 120))",
         1},
        {R"(f"{{x}}")", "(call io__fmt_text " + fnew + " " + seg_ptr(1) + " 5)",
         "(let _fseg1 [u8; 5] (array 123 123 120 125 125))", 2},
        // A backslash before a brace is no escape the lexer knows: the failing
        // segment leaves the builder as it was.
        {R"(f"a\{x}")", fnew, "", 2},
        {R"(f"\{")", fnew, "", 1},
        // Embedded expressions: empty, not lexable, not one expression.
        {R"(f"{}")", "(call io__fmt_value " + fnew + " 0)", "", 1},
        {R"(f"{@}")", fnew, "", 1},
        {R"(f"{1 2}")", fnew, "", 1},
        {R"(f"{x}{1 2}{y}")", "(call io__fmt_value (call io__fmt_value " + fnew + " x) y)", "", 1},
        {R"(f"{(x}")", "(call io__fmt_value " + fnew + " x)", "", 1},
        // No format text inside another one: the inner quote cannot be
        // written, and an escaped one is not lexable in the expression.
        {R"(f"{f\"x\"}")", fnew, "", 1},
    };
    for (const FmtCase& k : cases) {
        FmtRun r = run_fmt(k.src);
        EXPECT_EQ(r.expr, k.expr) << k.src;
        EXPECT_EQ(r.pending, k.pending) << k.src;
        EXPECT_EQ(r.errors, k.errors) << k.src;
    }
}

TEST(ParserFormat, NeedsImportOfIo) {
    FmtRun r = run_fmt(R"(f"{x}")", false);
    EXPECT_EQ(r.expr, "(call io__fmt_value (call io__fmt_new) x)");
    EXPECT_EQ(r.errors, 1u);
    // Another import is not enough; the import prescan of the tokens counts.
    ParseHarness h;
    Parser* p = h.load(R"(f"{x}" import io)");
    parser_begin_snippet(p);
    parse_expr(p);
    EXPECT_EQ(h.errors(), 0u);
}

TEST(ParserFormat, NoNestingInTheTemporaryRecord) {
    ParseHarness h;
    Parser* p = h.load(R"(f"x" + 1)");
    parser_add_imported(p, h.sym("io"));
    p->in_format_expr = 1;
    EXPECT_EQ(h.printer().expr(parse_expr_snippet(p)), "(+ 0 1)");
    EXPECT_EQ(h.errors(), 1u);
    EXPECT_EQ(p->pending_stmts.len(), 0u);
}

TEST(ParserFormat, EmbeddedExpressionsSeeTheParsersNames) {
    // In module m with the top-level name v, `v` means m__v unless a local v
    // is in scope; the temporary record reads both.
    ParseHarness h;
    Parser* p = h.load(R"(f"{v}{w}")", {}, "m");
    parser_add_imported(p, h.sym("io"));
    parser_add_module_name(p, h.sym("v"));
    parser_add_module_name(p, h.sym("w"));
    parser_scope_push(p);
    parser_declare_local(p, h.sym("w"));
    u64 locals = p->local_names.len();
    u32 e = parse_expr_snippet(p);
    EXPECT_EQ(h.printer().expr(e), "(call io__fmt_value (call io__fmt_value (call io__fmt_new) m__v) w)");
    EXPECT_EQ(p->local_names.len(), locals);
    EXPECT_EQ(p->scope_marks.len(), 1u);

    // Imports reach it too, and a catch binding stays inside it.
    ParseHarness h2;
    p = h2.load(R"(f"{os.now() catch |e| e}")");
    parser_add_imported(p, h2.sym("io"));
    parser_add_imported(p, h2.sym("os"));
    e = parse_expr_snippet(p);
    EXPECT_EQ(h2.printer().expr(e), "(call io__fmt_value (call io__fmt_new) (call __catch# (call os__now) e))");
    EXPECT_EQ(p->local_names.len(), 0u);
    EXPECT_EQ(h2.errors(), 0u);
}

TEST(ParserFormat, UnsupportedFlagComesBack) {
    FmtRun r = run_fmt(R"(f"{Color::Red}")", true, no_contexts());
    EXPECT_TRUE(r.unsupported);
    EXPECT_EQ(r.errors, 2u);  // `::` and the tokens it left
}

TEST(ParserFormat, PendingStatementsAccumulateInOrder) {
    // Two format strings in one expression: the block parser receives every
    // hidden array, in the order the segments were parsed, ahead of the
    // statement.
    FmtRun r = run_fmt(R"(g(f"a", f"b{x}c"))");
    EXPECT_EQ(r.pending,
              "(let _fseg2 [u8; 1] (array 97)); (let _fseg12 [u8; 1] (array 98)); "
              "(let _fseg23 [u8; 1] (array 99))");
    EXPECT_EQ(r.errors, 0u);
}

TEST(ParserFormat, Positions) {
    ParseHarness h;
    // The embedded expression's nodes stand where they are written in the
    // source; the synthesised nodes and the hidden statement stand at the
    // format text.
    FmtRun r = run_fmt(&h, "\n  f\"é{x + y}\"", true, {}, true);
    EXPECT_EQ(r.expr,
              "(call@2:3 io__fmt_value (call@2:3 io__fmt_text (call@2:3 io__fmt_new) "
              "(as@2:3 (&@2:3 ([]@2:3 _fseg1@2:3 0@2:3)) u64) 2@2:3) (+@2:7 x@2:7 y@2:11))");
    EXPECT_EQ(r.pending, "(let@2:3 _fseg1 [u8; 2] (array@2:3 195@2:3 169@2:3))");
}

// Columns are counted on from segment to segment: each expression stands at
// its own column after multi-byte characters in all earlier segments.
TEST(ParserFormat, PositionsAcrossSegments) {
    ParseHarness h;
    FmtRun r = run_fmt(&h, "\n  f\"é{x}üü{y}\\n{x + y}\"", true, {}, true);
    for (const char* at : {"x@2:7", "y@2:12", "(+@2:17 x@2:17 y@2:21)"})
        EXPECT_NE(r.expr.find(at), std::string::npos) << at << "\n" << r.expr;
    std::string many = "\n f\"";
    for (int i = 0; i < 300; ++i) many += "é{x}";
    many += "\"";
    ParseHarness h2;
    FmtRun m = run_fmt(&h2, many, true, {}, true);
    EXPECT_EQ(h2.errors(), 0u);
    // The last x: column 4 after ` f"`, then 4 columns per segment.
    EXPECT_NE(m.expr.find("x@2:" + std::to_string(4 + 4 * 299 + 2)), std::string::npos);
}

TEST(ParserFormat, IoFixtureDeclaresTheCalledNames) {
    // The names the expansion calls are those under which a module imported
    // as io declares its top-level functions.
    std::ifstream in(std::string(TESK_SOURCE_DIR) + "/tests/fixtures/io/io.te");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    ParseHarness h;
    Lexer* lx = h.lex(text.str());
    ASSERT_EQ(lx->error_count(), 0u);
    Parser lib(lx, &h.store, h.sym("io"));
    ASSERT_TRUE(parser_begin_snippet(&lib));
    FmtRun r = run_fmt(&h, R"(f"n={n}")");
    ASSERT_EQ(r.errors, 0u);
    for (const char* fn : {"fmt_new", "fmt_text", "fmt_value", "fmt_number", "fmt_u64", "fmt_bool", "fmt_str"}) {
        std::string qualified = std::string("io__") + fn;
        EXPECT_EQ(parser_sym_text(&lib, parser_module_name(&lib, h.sym(fn))), qualified) << fn;
    }
    EXPECT_NE(r.expr.find("io__fmt_new"), std::string::npos);
    EXPECT_NE(r.expr.find("io__fmt_text"), std::string::npos);
    EXPECT_NE(r.expr.find("io__fmt_value"), std::string::npos);
}

// The segment arrays of a format string stand ahead of the statement that
// uses it, in that statement's own block, also inside a nested block.
TEST(ParserFormat, HiddenSegmentsPrecedeTheirStatementInItsBlock) {
    ParseHarness h;
    std::string out = h.module(
        "import io\n"
        "fn f(x: i32) {\n"
        "    if x > 0 {\n"
        "        g(f\"a{x}b\")\n"
        "    }\n"
        "}\n");
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(out,
              "import io as io\n"
              "fn f(x: i32) {(if (> x 0) {(let _fseg5 [u8; 1] (array 97)); "
              "(let _fseg16 [u8; 1] (array 98)); (call g (call io__fmt_text (call io__fmt_value "
              "(call io__fmt_text (call io__fmt_new) (as (& ([] _fseg5 0)) u64) 1) x) "
              "(as (& ([] _fseg16 0)) u64) 1))})}\n");
}

}  // namespace
}  // namespace tesk::testing
