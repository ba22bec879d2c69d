// Expression grammar: precedence, postfix chains, desugarings, the newline
// rule, struct literals in headers, positions and list runs.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

// Checks the expression parser by printing the tree it builds and comparing that text with an
// expected string. Most tests are tables: a source snippet goes through a new ParseHarness, which
// lexes, scans for refused features, parses and prints, and the test then reads the error count
// and sometimes the next unread token. Tests that must skip the feature scan, set a file index or
// enter at another parse function call load first and then drive the parser themselves. The rest
// look past the printed text at node counts, list runs and generic instances.
struct Case {
    const char* src;
    const char* want;
    u64 errors;
};

// A new harness per row keeps errors and interned names of one snippet out of the next. The source
// is streamed into each check, because a failure inside the loop would otherwise not say which row
// it came from.
void run_cases(const std::vector<Case>& cases, Contexts c = {}) {
    for (const Case& k : cases) {
        ParseHarness h;
        EXPECT_EQ(h.expr(k.src, c), k.want) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
        EXPECT_FALSE(h.unsupported()) << k.src;
    }
}

// The groupings differ from C: `&` and `<<` are not weaker than `+`. So `x << 1 + 1` is (x << 1) +
// 1, and `a & b + c` is (a & b) + c, where C would add first in both. Code that assumes C's levels
// would build the wrong tree without any error.
TEST(ParserExpr, Precedence) {
    run_cases({
        {"a || b && c", "(|| a (&& b c))", 0},
        {"a && b || c && d", "(|| (&& a b) (&& c d))", 0},
        {"a | b * c", "(| a (* b c))", 0},
        {"a & b + c", "(+ (& a b) c)", 0},
        {"x << 1 + 1", "(+ (<< x 1) 1)", 0},
        {"a - b - c", "(- (- a b) c)", 0},
        {"a ^ b | c", "(| (^ a b) c)", 0},
        {"a +% b *| c -| d", "(-| (+% a (*| b c)) d)", 0},
        {"a +| b *% c", "(+| a (*% b c))", 0},
        {"a < b + 1 && c >= d", "(&& (< a (+ b 1)) (>= c d))", 0},
        {"a != b || !c", "(|| (!= a b) (! c))", 0},
        {"~a >> 2 % b", "(% (>> (~ a) 2) b)", 0},
        {"&*p", "(& (* p))", 0},
    });
}

// Each comparison applied to the result of another costs one error, yet the tree is still built to
// the left. `a < b < c < d` has three comparisons, of which the second and third are refused,
// hence two errors.
TEST(ParserExpr, ComparisonsDoNotChain) {
    run_cases({
        {"a == b == c", "(== (== a b) c)", 1},
        {"a < b < c < d", "(< (< (< a b) c) d)", 2},
        {"a <= b != c", "(!= (<= a b) c)", 1},
    });
}

// A cast is taken before the prefix operator in front of it, so `-x as i64` negates the converted
// value and `*p as u64` dereferences the result of the cast. Field access and method calls bind
// tighter than the prefix operators too.
TEST(ParserExpr, AsBindsTighterThanPrefixAndBinary) {
    run_cases({
        {"-x as i64", "(- (as x i64))", 0},
        {"*p as u64", "(* (as p u64))", 0},
        {"a + b as u8", "(+ a (as b u8))", 0},
        {"x as u8 as i32", "(as (as x u8) i32)", 0},
        {"-x.f", "(- (. x f))", 0},
        {"!a.b()", "(! (call \"method b\" a))", 0},
        {"p as *mut u8", "(as p *mut u8)", 0},
    });
}

// A method call does not stay a field access plus a call: `x.f(1, 2)` becomes one call named
// "method f" with the receiver ahead of the written arguments. On a bad suffix the parser counts
// an error and returns what it had so far, so `x.1` yields plain `x`.
TEST(ParserExpr, PostfixChains) {
    run_cases({
        {"x.len", "(. x len)", 0},
        {"x.len()", "(call \"method len\" x)", 0},
        {"x.f(1, 2).g", "(. (call \"method f\" x 1 2) g)", 0},
        {"a[i][j + 1]", "([] ([] a i) (+ j 1))", 0},
        {"a.b[c].d(e)[0]", "([] (call \"method d\" ([] (. a b) c) e) 0)", 0},
        {"f(1, 2,)", "(call f 1 2)", 0},
        {"f()", "(call f)", 0},
        {"f(g(1), h())", "(call f (call g 1) (call h))", 0},
        {"x.as?[Node]", "(call __gc#as:Node x)", 0},
        {"x.as?[Node].next", "(. (call __gc#as:Node x) next)", 0},
        // The callee of a call must be a name.
        {"g(1)(2)", "(call g 1)", 1},
        {"x.1", "x", 1},
    });
}

TEST(ParserExpr, CatchAndTry) {
    ParseHarness h;
    EXPECT_EQ(h.expr("x catch |e| e"), "(call __catch# x e)");
    EXPECT_EQ(h.errors(), 0u);
    ASSERT_EQ(h.err.catch_node.len(), 1u);
    // The printed call shows just the value and the handler, so the name bound between the bars is
    // read from the error table, by the row that belongs to this catch.
    EXPECT_EQ(h.in.text(err_catch_binding(&h.err, h.err.catch_node.get(0))), "e");
    // The binding is a local of the handler only.
    EXPECT_EQ(h.p->local_names.len(), 0u);
    EXPECT_EQ(h.p->scope_marks.len(), 0u);

    // `catch` is weaker than `||` and groups to the left, while `try` takes a single prefix
    // operand: `try a + b` tries `a` and then adds. If the closing bar is missing, the left
    // operand is returned alone.
    run_cases({
        {"x catch y catch z", "(call __catch# (call __catch# x y) z)", 0},
        {"a || b catch c && d", "(call __catch# (|| a b) (&& c d))", 0},
        {"x\ncatch y", "(call __catch# x y)", 0},
        {"try f()", "(call __try# (call f))", 0},
        {"try a + b", "(+ (call __try# a) b)", 0},
        {"try -x.f", "(call __try# (- (. x f)))", 0},
        {"x catch |e y", "x", 1},
    });
}

TEST(ParserExpr, WithoutErrorsContextCatchIsNotConsumed) {
    ParseHarness h;
    Contexts c;
    c.errors = false;
    h.load("x", c);
    // The feature scan would refuse `catch`; the expression parser alone
    // leaves it alone.
    EXPECT_EQ(h.printer().expr(parse_expr(h.p.get())), "x");
    ParseHarness h2;
    // Here the scan runs first and stops the snippet, so the result is the refusal text and no
    // tree.
    EXPECT_EQ(h2.expr("x catch y", c), "<refused>");
    EXPECT_TRUE(h2.unsupported());
}

// Literals are compared by value and not by spelling: 0x10 prints as 16, and 1.5 prints its 64-bit
// and 32-bit patterns, while the `f` suffix leaves the 32-bit one. Strings print their units, so
// the two UTF-8 bytes c3 a9 in a `u` string become the single unit 233. Where an operand is
// missing, a zero literal stands in for it, as in `[;]`, so callers still get a node.
TEST(ParserExpr, Primaries) {
    run_cases({
        {"42", "42", 0},
        {"0x10", "16", 0},
        {"1.5", "(float 0x3ff8000000000000 0x3fc00000)", 0},
        {"1.5f", "(f32 0x3fc00000)", 0},
        {"true", "true", 0},
        {"false", "false", 0},
        {"(a + b) * c", "(* (+ a b) c)", 0},
        {"[]", "(array)", 0},
        {"[1, 2,]", "(array 1 2)", 0},
        {"[1, [2, 3]]", "(array 1 (array 2 3))", 0},
        {"[0; 16]", "(repeat 0 16)", 0},
        {"[;]", "(array 0)", 1},
        {"syscall(1, a, 3)", "(syscall 1 a 3)", 0},
        {"syscall()", "(syscall)", 0},
        {"\"ab\"", "(text 97 98)", 0},
        {"b\"ab\"", "(text 97 98)", 0},
        {"u\"\xc3\xa9\"", "(text16 233)", 0},
        {"P { x: 1, y: 2 }", "(struct P (x 1) (y 2))", 0},
        {"P { }", "(struct P)", 0},
        {"P { x: 1, }", "(struct P (x 1))", 0},
        {"P { x 1 }", "(struct P)", 2},
        {"gc Point { x: 1 }", "(call \"gc Point\" (struct \"gc Point\" (x 1)))", 0},
        {"gc", "gc", 0},
        {"gc_null[Node]()", "(as 0 __gc#p:Node)", 0},
        {"weak_null[Node]()", "(struct GcWeak[Node] (__p 0) (__s 0))", 0},
        {"weak_null[Node](", "0", 1},
        {"Color::Red", "(call Color::Red)", 0},
        {"Color::Rgb(1, 2)", "(call Color::Rgb 1 2)", 0},
        {")", "0", 1},
    });
}

TEST(ParserExpr, EmptyParensAreNoValue) {
    ParseHarness h;
    // `(` then `)` refused as an expression start and consumed; a second `)`
    // is then required.
    EXPECT_EQ(h.expr("())"), "0");
    EXPECT_EQ(h.errors(), 1u);
}

TEST(ParserExpr, ParenthesesMakeNoNode) {
    ParseHarness h;
    EXPECT_EQ(h.expr("(a + b)"), "(+ a b)");
    // The nodes are `a`, `b` and the sum. A node for the parentheses would make it four.
    EXPECT_EQ(ast_expr_count(&h.store), 3u);
}

TEST(ParserExpr, SizeOf) {
    ParseHarness h;
    h.load("size_of[u64]()");
    u32 e = parse_expr_snippet(h.p.get());
    EXPECT_EQ(h.printer().expr(e), "(call size_of$u64 #size_of u64)");
    // The raw fields are checked beside the printed form: b and c stay zero, and the value field
    // must be nonzero.
    EXPECT_EQ(ast_expr_b(&h.store, e), 0u);
    EXPECT_EQ(ast_expr_c(&h.store, e), 0u);
    EXPECT_NE(ast_expr_value(&h.store, e), 0u);
    EXPECT_EQ(h.errors(), 0u);

    // A pointer type is refused as the argument here, although the generic struct in the next test
    // accepts `*u8`. The check asks for at least one error, so it does not depend on how many
    // follow from the first.
    ParseHarness bad;
    bad.expr("size_of[*u8]()");
    EXPECT_GE(bad.errors(), 1u);

    // Without generics `size_of[T]()` is an index followed by a call of a
    // non-name.
    ParseHarness plain;
    Contexts c;
    c.generics = false;
    EXPECT_EQ(plain.expr("size_of[u64]()", c), "([] size_of u64)");
    EXPECT_EQ(plain.errors(), 1u);
}

// An instance is made once per combination of type arguments and then reused: two uses of
// `max[i32]` leave the count at 1. The instances stay in the harness between expr calls, which is
// why the struct that follows brings the count to 2.
TEST(ParserExpr, GenericCallsAndStructLiterals) {
    ParseHarness h;
    h.declare_generics("fn max[T](a: T, b: T) -> T {} struct Pair[A, B] { a: A, b: B }");
    EXPECT_EQ(h.expr("max[i32](a, b) + max[i32](c, d)"), "(+ (call max__i32 a b) (call max__i32 c d))");
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(mono_instance_count(&h.mono), 1u);
    // The instance name joins the base name and the spelled arguments, with `*` written as `ptr_`,
    // so `Pair[i32, *u8]` becomes Pair__i32_ptr_u8.
    EXPECT_EQ(h.expr("Pair[i32, *u8] { a: 1, b: p }"), "(struct Pair__i32_ptr_u8 (a 1) (b p))");
    EXPECT_EQ(mono_instance_count(&h.mono), 2u);
    // Instances are numbered in order of creation, so index 1 is the struct and index 0 was `max`.
    EXPECT_EQ(h.mono.inst_is_fn.get(1), 0u);
    // An ordinary name followed by `[` is an index.
    EXPECT_EQ(h.expr("min[i]"), "([] min i)");
    // A generic struct instance needs its literal.
    EXPECT_EQ(h.expr("Pair[i32, i32]"), "0");
    EXPECT_EQ(h.errors(), 1u);
    EXPECT_EQ(h.expr("max[](a)"), "max");
    EXPECT_GE(h.errors(), 1u);
}

TEST(ParserExpr, NestedGenericInstances) {
    ParseHarness h;
    h.declare_generics("fn id[T](x: T) -> T { x } struct Box[T] { v: T }");
    // Inner arguments are resolved first because the outer name is built from theirs: Box__i32,
    // then Box__Box__i32, then id__Box__Box__i32.
    EXPECT_EQ(h.expr("id[Box[Box[i32]]](x)"), "(call id__Box__Box__i32 x)");
    EXPECT_EQ(h.errors(), 0u);
    // Box[i32], Box[Box[i32]], then the function instance.
    EXPECT_EQ(mono_instance_count(&h.mono), 3u);
}

TEST(ParserExpr, PatternPathNeedsPatternContext) {
    ParseHarness h;
    Contexts c;
    c.pattern = false;
    h.load("Color::Red", c);
    // Past the feature scan (which would refuse the tokens), the primary
    // refuses the path itself.
    EXPECT_EQ(h.printer().expr(parse_expr(h.p.get())), "0");
    // This refusal counts as a syntax error and also sets the unsupported flag, unlike one made by
    // the scan, which builds no tree.
    EXPECT_TRUE(h.unsupported());
    EXPECT_EQ(h.errors(), 1u);
}

// A token that could also begin a new statement, such as `*`, `(` or `[`, does not continue an
// expression across a line break, and neither do `+%` and `*|`. `+`, `.`, `as`, `==`, `&&` and
// `||` do. Inside parentheses, brackets or a struct literal line breaks do not matter, so `(a\n*
// b)` is a product while `a\n* b` stops after `a`.
TEST(ParserExpr, NewlineRule) {
    struct NlCase {
        const char* src;
        const char* want;
        u32 next;
    };
    const NlCase cases[] = {
        {"a\n+ b", "(+ a b)", tok::kEnd},
        {"a\n* b", "a", tok::kStar},
        {"f\n(1)", "f", tok::kLParen},
        {"a\n[1]", "a", tok::kLBracket},
        {"a\n+% b", "a", tok::kWrapAdd},
        {"a\n*| b", "a", tok::kSatMul},
        {"a +\nb", "(+ a b)", tok::kEnd},
        {"x\n.f", "(. x f)", tok::kEnd},
        {"x.len\n(1)", "(. x len)", tok::kLParen},
        {"x\nas u8", "(as x u8)", tok::kEnd},
        {"a\n&& b\n|| c", "(|| (&& a b) c)", tok::kEnd},
        {"a\n== b", "(== a b)", tok::kEnd},
        {"(a\n* b)", "(* a b)", tok::kEnd},
        {"(f\n(1))", "(call f 1)", tok::kEnd},
        {"(a\n+% b)", "(+% a b)", tok::kEnd},
        {"g(a\n* b,\nc\n[0])", "(call g (* a b) ([] c 0))", tok::kEnd},
        {"[a\n* b]", "(array (* a b))", tok::kEnd},
        {"P { x: a\n* b }", "(struct P (x (* a b)))", tok::kEnd},
    };
    for (const NlCase& k : cases) {
        ParseHarness h;
        EXPECT_EQ(h.expr_prefix(k.src), k.want) << k.src;
        // The unread token shows where the parser stopped: kEnd means that all input was used.
        // Together with zero errors it proves that stopping early is a normal end and not a
        // failure.
        EXPECT_EQ(h.next_kind(), k.next) << k.src;
        EXPECT_EQ(h.errors(), 0u) << k.src;
    }
}

// In a condition the brace after a name has to be left for the block, so `x == y { }` must not
// read `y { }` as a literal. Inside parentheses or brackets there is no such doubt and literals
// are allowed again. The `gc Point { ... }` form is also accepted at the top level.
TEST(ParserExpr, StructLiteralVersusCondition) {
    struct HeadCase {
        const char* src;
        const char* want;
        u32 next;
    };
    const HeadCase cases[] = {
        {"x == y { }", "(== x y)", tok::kLBrace},
        {"P { x: 1 }", "P", tok::kLBrace},
        {"f(P { a: 1 }) { }", "(call f (struct P (a 1)))", tok::kLBrace},
        {"a[P { a: 1 }.a] { }", "([] a (. (struct P (a 1)) a))", tok::kLBrace},
        {"gc Point { x: 1 } { }", "(call \"gc Point\" (struct \"gc Point\" (x 1)))", tok::kLBrace},
    };
    for (const HeadCase& k : cases) {
        ParseHarness h;
        h.load(k.src);
        parser_begin_snippet(h.p.get());
        EXPECT_EQ(h.printer().expr(parse_expr_no_struct(h.p.get())), k.want) << k.src;
        EXPECT_EQ(h.next_kind(), k.next) << k.src;
        EXPECT_EQ(h.errors(), 0u) << k.src;
        // The depth must be back at zero after the condition, since the same parser goes on to
        // read the block behind it.
        EXPECT_EQ(h.p->no_struct_depth, 0u);
    }
}

// Lines and columns count from 1. A binary or postfix node takes the position of its leftmost
// operand, a prefix node that of its operator, and parentheses do not move it. A tab is one
// column, and so is a character of several bytes: after the quoted c3 a9, `b` is at column 7,
// where counting bytes would give 8. A made-up zero has no position and prints `@-`.
TEST(ParserExpr, Positions) {
    struct PosCase {
        const char* src;
        const char* want;
    };
    const PosCase cases[] = {
        {"x + y * z", "(+@1:1 x@1:1 (*@1:5 y@1:5 z@1:9))"},
        {"-x.f", "(-@1:1 (.@1:2 x@1:2 f))"},
        {"a.b(c)[d] as T", "(as@1:1 ([]@1:1 (call@1:1 \"method b\" a@1:1 c@1:5) d@1:8) T)"},
        {"f(\n  bar,\n\t1)", "(call@1:1 f bar@2:3 1@3:2)"},
        {"  (a\n+ b)", "(+@1:4 a@1:4 b@2:3)"},
        {"x catch y", "(call@1:1 __catch# x@1:1 y@1:9)"},
        {"try x", "(call@1:1 __try# x@1:5)"},
        {"gc_null[C]()", "(as@1:1 0@- __gc#p:C)"},
        {"\"\xc3\xa9\" + b", "(+@1:1 (text@1:1 195 169) b@1:7)"},
    };
    for (const PosCase& k : cases) {
        ParseHarness h;
        EXPECT_EQ(h.expr(k.src, {}, true), k.want) << k.src;
    }
}

TEST(ParserExpr, PositionsCarryTheFileIndex) {
    ParseHarness h;
    h.load("a + b");
    // The index is set before parsing because positions are recorded as the nodes are made.
    parser_set_file(h.p.get(), 7);
    u32 e = parse_expr_snippet(h.p.get());
    u64 pos = ast_expr_pos(&h.store, e);
    EXPECT_EQ(ast_pos_file(pos), 7u);
    EXPECT_EQ(ast_pos_line(pos), 1u);
    EXPECT_EQ(ast_pos_col(pos), 1u);
}

// Lists share one pool in which a run is a start and a length. An inner list is finished while its
// outer list is still open, so outer items must not enter the pool until the inner runs are
// complete, or their run would be split.
TEST(ParserExpr, NestedListsAreDisjointRuns) {
    ParseHarness h;
    h.load("f(g(1, 2), [3, [4, 5]], P { a: h(6, 7) }, m.k(8, syscall(9)), x as fn(fn(a, b), fn(c)) -> fn(d))");
    u32 e = parse_expr_snippet(h.p.get());
    EXPECT_EQ(h.errors(), 0u);
    EXPECT_EQ(h.printer().expr(e),
              "(call f (call g 1 2) (array 3 (array 4 5)) (struct P (a (call h 6 7))) "
              "(call \"method k\" m 8 (syscall 9)) (as x fn(fn(a, b), fn(c)) -> fn(d)))");
    EXPECT_EQ(check_list_runs(&h.store, &e, 1), "");
    // Every pool entry belongs to exactly one run.
    u64 used = 0;
    // f:5, g:2, array:2, inner array:2, struct:2, h:2, method:3, syscall:1,
    // fn types: outer 2, fn(a, b) 2, fn(c) 1, fn(d) 1
    used = 5 + 2 + 2 + 2 + 2 + 2 + 3 + 1 + 2 + 2 + 1 + 1;
    // The sum is 25, and a struct field takes two entries. Equality rules out both leftover slots
    // and runs that share entries.
    EXPECT_EQ(ast_list_len(&h.store), used);
}

TEST(ParserExpr, DeepNestingIsAnErrorNotACrash) {
    std::string deep(100000, '(');
    ParseHarness h;
    h.expr(deep);
    EXPECT_GE(h.errors(), 1u);
    std::string minus(100000, '-');
    ParseHarness h2;
    // With an operand at the end this input is well formed, so the error can come from nothing but
    // the nesting limit. The pointer type below works the same way.
    h2.expr(minus + "x");
    EXPECT_GE(h2.errors(), 1u);
    std::string ptrs(100000, '*');
    ParseHarness h3;
    h3.type(ptrs + "u8");
    EXPECT_GE(h3.errors(), 1u);
}

// kNoId means that the token is no compound assignment. Plain `=` gives it, and so does the binary
// operator `+%`.
TEST(ParserExpr, CompoundAssignCodes) {
    EXPECT_EQ(compound_assign_op(tok::kPlusEq), bin_op::kAdd);
    EXPECT_EQ(compound_assign_op(tok::kPercentEq), bin_op::kRem);
    EXPECT_EQ(compound_assign_op(tok::kCaretEq), bin_op::kBitXor);
    EXPECT_EQ(compound_assign_op(tok::kShlEq), bin_op::kShl);
    EXPECT_EQ(compound_assign_op(tok::kShrEq), bin_op::kShr);
    EXPECT_EQ(compound_assign_op(tok::kAssign), kNoId);
    EXPECT_EQ(compound_assign_op(tok::kWrapAdd), kNoId);
}

}  // namespace
}  // namespace tesk::testing
