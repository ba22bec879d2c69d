// Enums, error sets, `match` and patterns, printed from the pattern and
// errors contexts.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Patterns: `_`, a binding name, an integer, `true`/`false`, `lo..hi` or
// `lo..=hi`, `E::V(p, ...)` (`::V` without an enum).
std::string pattern_text(const ParseHarness& h, u32 pat) {
    // What pat_a holds depends on the kind: the name of a binding, the value of a bool, the
    // inclusive flag of a range, or the enum name of a variant. The kind must therefore be checked
    // before the column is read.
    const Pattern* pc = &h.pat;
    std::string s;
    switch (pattern_pat_kind(pc, pat)) {
        case kPatWildcard: return "_";
        case kPatBinding: return std::string(h.in.text(pc->pat_a.get(pat)));
        case kPatInt: return std::to_string(pattern_pat_low(pc, pat));
        case kPatBool: return pc->pat_a.get(pat) != 0 ? "true" : "false";
        case kPatRange:
            s.append(std::to_string(pattern_pat_low(pc, pat)));
            // A non-zero pat_a means the high end belongs to the range: `5..=9` covers 9, `2..5`
            // stops at 4.
            s.append(pc->pat_a.get(pat) != 0 ? "..=" : "..");
            s.append(std::to_string(pattern_pat_high(pc, pat)));
            return s;
        case kPatVariant: {
            u32 e = pc->pat_a.get(pat);
            // kNoId marks a variant written without its enum, as in `::None`; it is not a symbol,
            // so it must not be passed to the text lookup.
            if (e != kNoId) s.append(h.in.text(e));
            s.append("::");
            s.append(h.in.text(pc->pat_b.get(pat)));
            u32 n = pattern_pat_sub_count(pc, pat);
            // A variant without sub-patterns prints no parentheses, so `::None` reads back as it
            // was written.
            if (n == 0) return s;
            s.append("(");
            for (u32 i = 0; i < n; ++i) {
                if (i > 0) s.append(", ");
                // Sub-patterns are one run of pattern ids starting at first_sub. For `E::P(A::B(x,
                // _), 2)` the run holds the ids of `A::B(x, _)` and `2`, and the recursion then
                // prints the inner run.
                s.append(pattern_text(h, pattern_sub_at(pc, pattern_pat_first_sub(pc, pat) + i)));
            }
            s.append(")");
            return s;
        }
        // An unexpected kind shows up as `?` in the compared text instead of vanishing from it.
        default: return "?";
    }
}

// `#N scrutinee { pat => {..} | ... }` for every match record.
std::string matches_text(const ParseHarness& h) {
    std::string s;
    AstPrinter pr = h.printer();
    for (u32 m = 0; m < pattern_match_count(&h.pat); ++m) {
        s.append("#");
        s.append(std::to_string(m));
        s.append(" ");
        s.append(pr.expr(pattern_match_scrutinee(&h.pat, m)));
        s.append(" {");
        // Arms are addressed as first arm plus offset, which works only while the arms of one
        // match lie next to each other; NestedMatchesKeepTheirArmsTogether checks that.
        u32 first = pattern_match_first_arm(&h.pat, m);
        for (u32 i = 0; i < pattern_match_arm_count(&h.pat, m); ++i) {
            if (i > 0) s += " | ";
            s.append(pattern_text(h, pattern_arm_pattern(&h.pat, first + i)));
            s.append(" => ");
            s.append(pr.block(pattern_arm_body(&h.pat, first + i)));
        }
        s += "}\n";
    }
    return s;
}

// Prints each enum as `enum E { A=0 B=1(i32, *u8) }`, with the ordinal after every variant and
// payload types in parentheses.
std::string enums_text(const ParseHarness& h) {
    std::string s;
    AstPrinter pr = h.printer();
    for (u32 e = 0; e < pattern_enum_count(&h.pat); ++e) {
        s.append("enum ");
        s.append(h.in.text(pattern_enum_name(&h.pat, e)));
        s.append(" {");
        u32 first = pattern_enum_first_variant(&h.pat, e);
        for (u32 i = 0; i < pattern_enum_variant_count(&h.pat, e); ++i) {
            u32 v = first + i;
            s.append(" ");
            s.append(h.in.text(pattern_variant_name(&h.pat, v)));
            s.append("=");
            s.append(std::to_string(pattern_variant_ordinal(&h.pat, v)));
            u32 n = pattern_variant_payload_count(&h.pat, v);
            for (u32 j = 0; j < n; ++j) {
                // The opening parenthesis comes with the first payload type and the closing one
                // only when n > 0, so a variant without payload prints as a bare `A=0`.
                s.append(j == 0 ? "(" : ", ");
                // Payload types form a run as well: the variant gives its start and j walks along
                // it.
                s.append(pr.type(pattern_payload_type(&h.pat, pattern_variant_payload_start(&h.pat, v) + j)));
            }
            if (n > 0) s += ")";
        }
        s += " }\n";
    }
    return s;
}

struct Case {
    const char* body;
    const char* want;  // the match records
    u64 errors;
};

void run_match_cases(const std::vector<Case>& cases) {
    for (const Case& k : cases) {
        ParseHarness h;
        // `match` is a statement, so the body is wrapped in a function before it goes through the
        // module parser.
        std::string text = "fn f() {\n";
        text += k.body;
        text += "\n}";
        h.module(text);
        EXPECT_EQ(matches_text(h), k.want) << k.body;
        // A failed arm leaves tokens for the closing-brace check: only
        // whether an error was counted is compared.
        EXPECT_EQ(h.errors() > 0, k.errors > 0) << k.body;
        EXPECT_FALSE(h.unsupported()) << k.body;
    }
}

// Arms may be followed by a comma, a semicolon or nothing. `3..=3` holds one value and is
// accepted, while `3..3` and `5..=4` hold none and are errors. An arm's body must be a block. The
// match record is kept even when it ends up without arms.
TEST(ParserMatch, ArmsAndPatterns) {
    run_match_cases({
        {"match x { 1 => { } 2..5 => { } 5..=9 => { } _ => { } }", "#0 x {1 => {} | 2..5 => {} | 5..=9 => {} | _ => {}}\n", 0},
        {"match x { -3..-1 => { a() }, 3..=3 => { }; true => { } false => { } }",
         "#0 x {-3..-1 => {(call a)} | 3..=3 => {} | true => {} | false => {}}\n", 0},
        {"match s { Shape::Circle(r) => { g(r) }\n ::None => { }\n E::P(A::B(x, _), 2) => { } }",
         "#0 s {Shape::Circle(r) => {(call g r)} | ::None => {} | E::P(A::B(x, _), 2) => {}}\n", 0},
        {"match x { }", "#0 x {}\n", 1},
        {"match x { 3..3 => { } }", "#0 x {}\n", 1},
        {"match x { 5..=4 => { } }", "#0 x {}\n", 1},
        {"match x { 1 => f() }", "#0 x {}\n", 1},
        {"match x { 1 { } }", "#0 x {}\n", 1},
        {"match x { + => { } }", "#0 x {}\n", 1},
        // The arms before a failed one stay recorded.
        {"match x { 1 => { } 2 => 3 }", "#0 x {1 => {}}\n", 1},
    });
}

TEST(ParserMatch, StatementCallsTheMatchName) {
    ParseHarness h;
    // A match in statement position becomes a call to `__match#N`, where N is the index of its
    // record; the two matches here get 0 and 1.
    h.module("fn f() { match a { _ => { } }\n match b { _ => { } } }");
    EXPECT_EQ(h.printer().func(0), "fn f() {(call __match#0); (call __match#1)}");
}

TEST(ParserMatch, BindingsAreLocalToTheirArm) {
    ParseHarness h;
    // The constant `r` is known as `m__r` in this module. The first arm binds its own `r`, which
    // hides it; the second arm must see the constant again, so the binding has to end with its
    // arm.
    h.module("const r: i32 = 1\nfn f() { match s { S::C(r) => { g(r) } _ => { g(r) } } }", {}, "m");
    EXPECT_EQ(matches_text(h), "#0 s {S::C(r) => {(call g r)} | _ => {(call g m__r)}}\n");
}

// A match inside an arm's body records its arms first; each match's arms
// must still be one run of its own.
TEST(ParserMatch, NestedMatchesKeepTheirArmsTogether) {
    ParseHarness h;
    h.module("fn f() { match a { 1 => { match b { 7 => { } 8 => { } } } 2 => { } } }");
    EXPECT_EQ(h.errors(), 0u);
    // The inner match is finished first and takes record 0, so the outer one is record 1 and the
    // function body calls `__match#1`.
    EXPECT_EQ(matches_text(h), "#0 b {7 => {} | 8 => {}}\n#1 a {1 => {(call __match#0)} | 2 => {}}\n");
    EXPECT_EQ(h.printer().func(0), "fn f() {(call __match#1)}");
}

TEST(ParserMatch, NegativeLiterals) {
    ParseHarness h;
    // 9223372036854775808 is one more than the largest i64 and is valid only with its minus sign,
    // so sign and digits have to be judged together.
    h.module("fn f() { match x { -9223372036854775808 => { } 9223372036854775807 => { } "
             "-9223372036854775808..=-1 => { } } }");
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(matches_text(h),
              "#0 x {-9223372036854775808 => {} | 9223372036854775807 => {} | -9223372036854775808..=-1 => {}}\n");
    // A magnitude above 2^63 has no i64 negation.
    for (const char* src : {"fn f() { match x { -9223372036854775809 => { } } }",
                            "fn f() { match x { -18446744073709551615 => { } } }",
                            "fn f() { match x { 0..-18446744073709551615 => { } } }"}) {
        ParseHarness k;
        k.module(src);
        EXPECT_GT(k.errors(), 0u) << src;
        // The third source has a valid low end of 0, yet pattern 0 must still read back as kind 0:
        // a range with a bad high end is not kept in part.
        EXPECT_EQ(pattern_pat_kind(&k.pat, 0), 0u) << src;
    }
}

TEST(ParserMatch, PatternDepthLimit) {
    // Wraps the binding `x` in the given number of variant patterns; nested(2) gives
    // `E::V(E::V(x))`.
    auto nested = [](int levels) {
        std::string p = "x";
        for (int i = 0; i < levels; ++i) p = "E::V(" + p + ")";
        return "fn f() { match v { " + p + " => { } } }";
    };
    ParseHarness ok;
    ok.module(nested(32));  // variant patterns at depths 0 to 31, the binding at 32
    EXPECT_EQ(ok.errors(), 0u);
    ParseHarness deep;
    // One more level puts the binding at depth 33, just past the limit.
    deep.module(nested(33));
    EXPECT_GT(deep.errors(), 0u);
}

TEST(ParserMatch, UnsupportedWhereRefused) {
    Contexts c;
    // Without the pattern context there is nowhere to record a match, so the parser reports it as
    // unsupported.
    c.pattern = false;
    ParseHarness h;
    h.module("fn f() { match x { _ => { } } }", c);
    EXPECT_TRUE(h.unsupported());
    // Inside a generic definition.
    ParseHarness g;
    // The pattern context is on here; the generic definition around the match is what gets it
    // refused, and an error is counted as well.
    g.module("fn id[T](x: T) -> T { match x { _ => { } }\n x }");
    EXPECT_TRUE(g.unsupported());
    EXPECT_GT(g.errors(), 0u);
    // Called directly without a pattern context, the statement parser refuses it.
    ParseHarness d;
    Parser* p = d.load("match x { }", c);
    // The refused match still yields a statement, which prints as `(break)`.
    EXPECT_EQ(d.printer().stmt(parse_statement(p)), "(break)");
    EXPECT_TRUE(d.unsupported());
}

TEST(ParserEnum, Declarations) {
    // Unlike the match cases above, the error count is compared exactly here.
    struct EnumCase {
        const char* src;
        const char* want;
        u64 errors;
    };
    // Variants are separated by commas or newlines; a semicolon is refused, and `A; B` keeps A
    // alone. An enum with a bad body keeps its row, while one without a name gets none.
    const EnumCase cases[] = {
        {"enum E { A, B(i32, *u8), C }", "enum E { A=0 B=1(i32, *u8) C=2 }\n", 0},
        {"enum E {\n A\n B(u8,)\n}", "enum E { A=0 B=1(u8) }\n", 0},
        {"enum E { }", "enum E { }\n", 1},
        {"enum E { A; B }", "enum E { A=0 }\n", 2},
        {"enum { A }", "", 1},
        {"enum E { A(i32 }", "enum E { A=0(i32) }\n", 1},
    };
    for (const EnumCase& k : cases) {
        ParseHarness h;
        // Enums are kept in the pattern context, so the printed declaration tables stay empty even
        // when the enum is valid.
        EXPECT_EQ(h.module(k.src), "") << k.src;
        EXPECT_EQ(enums_text(h), k.want) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
    }
    ParseHarness h;
    h.module("enum Shape { Circle }", {}, "geo");
    EXPECT_EQ(enums_text(h), "enum Shape { Circle=0 }\n");  // never module-prefixed
}

TEST(ParserErrorSet, Declarations) {
    ParseHarness h;
    h.module("error IoError { NotFound, Denied\n Busy }");
    EXPECT_EQ(h.errors(), 0u);
    u32 set = err_find_set(&h.err, h.sym("IoError"));
    // The set is used as an index below, so the test has to stop here if the name was not found.
    ASSERT_NE(set, kNoId);
    EXPECT_EQ(err_set_member_count(&h.err, set), 3u);
    // Member codes count from 1, so the third member, Busy, has code 3.
    EXPECT_EQ(err_member_code(&h.err, set, h.sym("Busy")), 3u);

    for (const char* src : {"error E { }", "error E { A, A }", "error E { A }\nerror E { B }", "error { A }",
                            "error E { 1 }"}) {
        ParseHarness k;
        k.module(src);
        EXPECT_GE(k.errors(), 1u) << src;
    }
    ParseHarness twice;
    twice.module("error E { A }\nerror E { B }");
    // The second `error E` must neither add a set nor extend the first. Looking up B gives 0,
    // which cannot be mistaken for a member because codes start at 1.
    EXPECT_EQ(err_set_count(&twice.err), 1u);
    EXPECT_EQ(err_member_code(&twice.err, 0, twice.sym("B")), 0u);
}

}  // namespace
}  // namespace tesk::testing
