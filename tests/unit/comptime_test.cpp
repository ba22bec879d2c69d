// The compile-time interpreter over syntax rows built through the store's
// builders: statements, operators, calls, limits, builtins and files.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "front/ast/ast.h"
#include "front/comptime/comptime.h"
#include "front/lexer/keywords.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"

using namespace tesk;

namespace {

// The two ends of the i64 range, used by the cases that sit exactly on or one step beyond the
// overflow boundary.
constexpr i64 kMin = std::numeric_limits<i64>::min();
constexpr i64 kMax = std::numeric_limits<i64>::max();

const std::string kFixtures = std::string(TESK_SOURCE_DIR) + "/tests/fixtures/comptime/";

// Builds syntax rows the way the parser lays them out.
class Prog {
public:
    // The builders return row ids into this store. They are plain u32 values, so mixing up ids of
    // two Prog objects, or a block id with a statement id, compiles and then names an unrelated
    // row.
    AstStore ast;
    // Names are interned here and the same table is handed to the interpreter. That is how a name
    // row, a parameter and a builtin's spelling come to agree on one symbol.
    Interner in;

    SymbolId sym(std::string_view s) { return intern_or_die(&in, s); }

    // ---- expressions
    u32 num(i64 v) { return ast_add_expr(&ast, expr_kind::kInt, 0, 0, 0, static_cast<u64>(v)); }
    // Takes the raw 64 bits, so literals above the i64 maximum can be written. num(-1) and
    // lit(0xFFFFFFFFFFFFFFFF) store the same payload.
    u32 lit(u64 bits) { return ast_add_expr(&ast, expr_kind::kInt, 0, 0, 0, bits); }
    u32 boolean(bool b) { return ast_add_expr(&ast, expr_kind::kBool, b ? 1 : 0, 0, 0, 0); }
    u32 name(std::string_view n) { return ast_add_expr(&ast, expr_kind::kName, sym(n), 0, 0, 0); }
    u32 un(u32 op, u32 e) { return ast_add_expr(&ast, expr_kind::kUnary, op, e, 0, 0); }
    u32 bin(u32 op, u32 l, u32 r) { return ast_add_expr(&ast, expr_kind::kBinary, op, l, r, 0); }
    // The target type is fixed to u8, which is enough because the interpreter passes the operand's
    // value through a cast unchanged.
    u32 cast(u32 e) {
        u32 t = ast_add_type(&ast, type_kind::kNamed, sym("u8"), 0);
        return ast_add_expr(&ast, expr_kind::kCast, e, t, 0, 0);
    }
    // A call refers to its arguments as a start index and a count in the shared list, so they must
    // lie next to each other. The argument rows exist before this function is entered, so a nested
    // call has already pushed its own list and can't land in the middle of this one. With 10
    // entries in the list, two arguments take 10 and 11.
    u32 call(std::string_view callee, std::initializer_list<u32> args) {
        u32 first = ast_list_len(&ast);
        for (u32 a : args) ast_list_push(&ast, a);
        return ast_add_expr(&ast, expr_kind::kCall, sym(callee), first, static_cast<u32>(args.size()), 0);
    }
    u32 array(std::initializer_list<u64> values) {
        std::vector<u32> rows;
        for (u64 v : values) rows.push_back(lit(v));
        // The start index is read after the element rows are built and right before the pushes, so
        // the range holds these elements and nothing else.
        u32 first = ast_list_len(&ast);
        for (u32 r : rows) ast_list_push(&ast, r);
        return ast_add_expr(&ast, expr_kind::kArrayLit, 0, first, static_cast<u32>(rows.size()), 0);
    }
    // A text literal: its bytes (or UTF-16 units) as an array literal.
    u32 text(std::string_view bytes) {
        std::vector<u32> rows;
        // The cast to u8 comes first because char may be signed: the byte C3 would otherwise widen
        // to FFFFFFFFFFFFFFC3 instead of 195, and a text element above 255 is refused.
        for (char c : bytes) rows.push_back(lit(static_cast<u8>(c)));
        u32 first = ast_list_len(&ast);
        for (u32 r : rows) ast_list_push(&ast, r);
        u32 arr = ast_add_expr(&ast, expr_kind::kArrayLit, 0, first, static_cast<u32>(rows.size()), 0);
        return ast_add_expr(&ast, expr_kind::kText, arr, 0, 0, 0);
    }
    // The 1 in the second slot marks the elements as UTF-16 units; text() writes 0 there for
    // bytes. The units themselves are stored as an ordinary array literal.
    u32 utf16(std::initializer_list<u64> units) {
        return ast_add_expr(&ast, expr_kind::kText, array(units), 1, 0, 0);
    }
    // A row with zero in each operand slot. It suits kinds that are refused by their kind alone;
    // an operand read from it would point at row 0.
    u32 expr_of_kind(u32 kind) { return ast_add_expr(&ast, kind, 0, 0, 0, 0); }

    // ---- statements
    u32 let(std::string_view n, u32 e) { return ast_add_stmt(&ast, stmt_kind::kLet, sym(n), kNoId, e, 0); }
    // kNoId stands in the slot between name and initialiser, as these variables are written
    // without a type.
    u32 var(std::string_view n, u32 e) { return ast_add_stmt(&ast, stmt_kind::kVar, sym(n), kNoId, e, 0); }
    // The target is an expression row and not a name, which lets the error tests pass a field or
    // an index as the target.
    u32 assign(u32 target, u32 e) { return ast_add_stmt(&ast, stmt_kind::kAssign, target, e, 0, 0); }
    // The else part is a statement, not a block: another if_ makes an else-if arm, and a plain
    // else needs its block wrapped with blk(). kNoId means there is no else.
    u32 if_(u32 c, u32 then_block, u32 else_stmt = kNoId) {
        return ast_add_stmt(&ast, stmt_kind::kIf, c, then_block, else_stmt, 0);
    }
    u32 while_(u32 c, u32 body) { return ast_add_stmt(&ast, stmt_kind::kWhile, c, body, 0, 0); }
    // Without an argument the row carries kNoId, a return that gives no value.
    u32 ret(u32 e = kNoId) { return ast_add_stmt(&ast, stmt_kind::kReturn, e, 0, 0, 0); }
    u32 for_(std::string_view n, u32 from, u32 to, u32 body) {
        return ast_add_stmt(&ast, stmt_kind::kFor, sym(n), from, to, body);
    }
    u32 brk() { return ast_add_stmt(&ast, stmt_kind::kBreak, 0, 0, 0, 0); }
    u32 cont() { return ast_add_stmt(&ast, stmt_kind::kContinue, 0, 0, 0, 0); }
    u32 expr(u32 e) { return ast_add_stmt(&ast, stmt_kind::kExprStmt, e, 0, 0, 0); }
    // Turns a block id into a statement id. Blocks and statements are added through separate calls
    // and numbered separately, so a block can't be put in a statement list directly.
    u32 blk(u32 block) { return ast_add_stmt(&ast, stmt_kind::kBlockStmt, block, 0, 0, 0); }
    // For statement kinds that are refused or don't exist; just the first operand can be set, and
    // the others stay zero.
    u32 stmt_of_kind(u32 kind, u32 a = 0) { return ast_add_stmt(&ast, kind, a, 0, 0, 0); }
    // Discards the value that emit_number yields, so the number is printed once. Wrapping the call
    // in another emit would print it a second time.
    u32 emit(u32 e) { return expr(call("emit_number", {e})); }
    u32 emit_text(std::string_view s) { return expr(call("emit_raw", {text(s)})); }

    u32 block(std::initializer_list<u32> stmts) {
        // Same layout rule as for call arguments: the statements are finished rows by now, inner
        // blocks included, so the pushes below form one unbroken range. Braced lists are evaluated
        // left to right, so rows are created in the order the test spells them.
        u32 first = ast_stmt_list_len(&ast);
        for (u32 s : stmts) ast_stmt_list_push(&ast, s);
        return ast_add_block(&ast, first, static_cast<u32>(stmts.size()));
    }

    // ---- declarations
    void func(std::string_view n, std::initializer_list<std::string_view> params, u32 body,
              bool is_extern = false) {
        // Parameters are a start index and a count too, so no other function's parameters may be
        // added between this line and the end of the loop.
        u32 first = ast_param_count(&ast);
        for (std::string_view p : params) ast_add_param(&ast, sym(p), kNoId);
        ast_add_func(&ast, sym(n), first, static_cast<u32>(params.size()), kNoId, body, 0, 0, 0,
                     is_extern ? 1 : 0, 0, 0, 0);
    }
    // Blocks run in the order they are added, and the tests that span several blocks depend on it.
    void comptime(std::initializer_list<u32> stmts) { ast_add_comptime_block(&ast, block(stmts)); }
};

// Everything a test can observe of one run. The counters cover the whole run, not a single block.
struct Outcome {
    std::string output;
    std::string error;   // first error without the lead
    std::string stderr_text;
    u64 errors = 0;
    u64 steps = 0;
    u64 fs_reads = 0;
};

// Runs the program's blocks in a new interpreter and returns copies of its results. The directory
// is lent by pointer and length, so it has to live until the interpreter is deleted, which the
// default argument's temporary does. An empty directory suits programs that don't read files.
Outcome run(Prog* p, const std::string& dir = "") {
    Comptime* ct = new Comptime(&p->ast, &p->in, reinterpret_cast<const u8*>(dir.data()), dir.size());
    // gtest allows one stderr capture at a time, so this must be paired with GetCapturedStderr
    // before the next run starts.
    testing::internal::CaptureStderr();
    comptime_run_all(ct);
    Outcome r;
    r.stderr_text = testing::internal::GetCapturedStderr();
    // Output and error are copied before the delete below, since they belong to the interpreter.
    r.output = std::string(comptime_output(ct)->view());
    r.error = std::string(ct->first_error());
    r.errors = comptime_error_count(ct);
    r.steps = ct->steps();
    r.fs_reads = ct->files()->fs_reads();
    delete ct;
    return r;
}

// The value of one expression, emitted by a single comptime block.
Outcome run_expr(Prog* p, u32 e) {
    // Adds a block to the program, so a second call on the same Prog would run the first
    // expression again as well. Functions must be added before this call.
    p->comptime({p->emit(e)});
    return run(p);
}

}  // namespace

TEST(Comptime, LoopsAndLocals) {
    Prog p;
    // var i = 0; while i < 3 { i = i + 1; } emit_number(i);
    p.comptime({p.var("i", p.num(0)),
                p.while_(p.bin(bin_op::kLt, p.name("i"), p.num(3)),
                         p.block({p.assign(p.name("i"), p.bin(bin_op::kAdd, p.name("i"), p.num(1)))})),
                p.emit(p.name("i"))});
    // for i in 0 .. 3 { emit_number(i); }  for i in 5 .. 2 { emit_number(i); }
    p.comptime({p.for_("i", p.num(0), p.num(3), p.block({p.emit(p.name("i"))})),
                p.for_("i", p.num(5), p.num(2), p.block({p.emit(p.name("i"))}))});
    // Assigning the loop variable does not change the iteration.
    p.comptime({p.emit_text(","),
                p.for_("i", p.num(0), p.num(3),
                       p.block({p.assign(p.name("i"), p.num(10)), p.emit(p.name("i"))}))});
    // break and continue in both loops.
    p.comptime({p.emit_text(","),
                p.for_("i", p.num(0), p.num(10),
                       p.block({p.if_(p.bin(bin_op::kEq, p.name("i"), p.num(1)), p.block({p.cont()})),
                                p.if_(p.bin(bin_op::kEq, p.name("i"), p.num(4)), p.block({p.brk()})),
                                p.emit(p.name("i"))})),
                p.var("n", p.num(0)),
                p.while_(p.boolean(true),
                         p.block({p.assign(p.name("n"), p.bin(bin_op::kAdd, p.name("n"), p.num(1))),
                                  p.if_(p.bin(bin_op::kLt, p.name("n"), p.num(3)), p.block({p.cont()})),
                                  p.brk()})),
                p.emit(p.name("n"))});
    // Shadowing lasts until the inner scope closes; else-if chains.
    p.comptime({p.emit_text(","), p.let("x", p.num(1)),
                p.blk(p.block({p.let("x", p.num(2)), p.emit(p.name("x"))})), p.emit(p.name("x")),
                p.if_(p.boolean(false), p.block({p.emit_text("a")}),
                      p.if_(p.num(0), p.block({p.emit_text("b")}),
                            p.blk(p.block({p.emit_text("c")})))),
                p.if_(p.num(-5), p.block({p.emit_text("d")}))});
    Outcome r = run(&p);
    EXPECT_EQ(r.error, "");
    // Traced by block: the while loop prints 3 and the first for 012, while 5 .. 2 runs zero
    // times. The third block prints 10 three times. The fourth prints 0, 2, 3 (1 is skipped, 4
    // breaks) and then n = 3. The last prints the inner x 2, the outer x 1, c because false and 0
    // both fail, and d because -5 counts as true.
    EXPECT_EQ(r.output, "3012,101010,0233,21cd");
}

TEST(Comptime, BlocksShareOutputAndStepsButNotLocals) {
    Prog p;
    // A return at the top ends only its block.
    p.comptime({p.emit_text("a"), p.ret(), p.emit_text("never")});
    // A break outside a loop ends the block without an error, and the following block still prints
    // its c.
    p.comptime({p.emit_text("b"), p.brk()});
    p.comptime({p.let("x", p.num(1)), p.emit_text("c")});
    // x was declared in the block before this one. Its scope closed with that block, so the lookup
    // fails here.
    p.comptime({p.emit(p.name("x"))});
    // The first error ends the whole run, not just its own block, so this text must be missing
    // from the output.
    p.comptime({p.emit_text("not reached")});
    Outcome r = run(&p);
    EXPECT_EQ(r.output, "abc");
    EXPECT_EQ(r.error, "name is not known here");
    EXPECT_EQ(r.stderr_text, "comptime: name is not known here\n");
    EXPECT_EQ(r.errors, 1u);
    // A statement is charged when it starts, so the failing emit counts while the statements after
    // the return and after the error don't.
    EXPECT_EQ(r.steps, 7u);  // emit ret | emit break | let emit | emit
}

TEST(Comptime, NoBlocksNoWork) {
    Prog p;
    p.func("f", {}, p.block({p.emit_text("x")}));
    Outcome r = run(&p);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, 0u);
    // Declaring a function costs no step. Its body would be charged only when a block calls it.
    EXPECT_EQ(r.steps, 0u);
    EXPECT_EQ(r.stderr_text, "");
}

TEST(Comptime, OperatorValues) {
    struct Case {
        const char* what;
        u32 op;
        i64 x, y, want;
    };
    // Division truncates toward zero and the remainder takes the sign of the left side: -7 / 2 is
    // -3, and -3 * 2 + -1 gives -7 back. Right shift keeps the sign. A left shift works on the 64
    // bits: 3 << 62 sets bits 62 and 63, which reads as -2^63 + 2^62 = -2^62. Comparisons and
    // logical operators yield 1 or 0, so 2 && -1 is 1 and not -1.
    const Case cases[] = {
        {"-7 / 2", bin_op::kDiv, -7, 2, -3},
        {"-7 % 2", bin_op::kRem, -7, 2, -1},
        {"7 % -2", bin_op::kRem, 7, -2, 1},
        {"-8 >> 1", bin_op::kShr, -8, 1, -4},
        {"min >> 63", bin_op::kShr, kMin, 63, -1},
        {"1 << 62", bin_op::kShl, 1, 62, i64{1} << 62},
        {"-1 << 63", bin_op::kShl, -1, 63, kMin},
        {"5 << 0", bin_op::kShl, 5, 0, 5},
        // Bits shifted off the top are dropped, the sign bit included.
        {"1 << 63", bin_op::kShl, 1, 63, kMin},
        {"3 << 62", bin_op::kShl, 3, 62, -(i64{1} << 62)},
        {"min << 1", bin_op::kShl, kMin, 1, 0},
        {"max << 1", bin_op::kShl, kMax, 1, -2},
        {"max + 0", bin_op::kAdd, kMax, 0, kMax},
        {"min + max", bin_op::kAdd, kMin, kMax, -1},
        {"-max - 1", bin_op::kSub, -kMax, 1, kMin},
        {"min * 1", bin_op::kMul, kMin, 1, kMin},
        {"min / 1", bin_op::kDiv, kMin, 1, kMin},
        {"min % 2", bin_op::kRem, kMin, 2, 0},
        {"max +% 1", bin_op::kWrapAdd, kMax, 1, kMin},
        {"min -% 1", bin_op::kWrapSub, kMin, 1, kMax},
        {"max *% 2", bin_op::kWrapMul, kMax, 2, -2},
        {"6 & 3", bin_op::kBitAnd, 6, 3, 2},
        {"6 | 3", bin_op::kBitOr, 6, 3, 7},
        {"6 ^ 3", bin_op::kBitXor, 6, 3, 5},
        {"-1 < 0", bin_op::kLt, -1, 0, 1},
        {"min <= max", bin_op::kLe, kMin, kMax, 1},
        {"2 > 3", bin_op::kGt, 2, 3, 0},
        {"3 >= 3", bin_op::kGe, 3, 3, 1},
        {"3 == 3", bin_op::kEq, 3, 3, 1},
        {"3 != 3", bin_op::kNe, 3, 3, 0},
        {"2 && -1", bin_op::kAndAnd, 2, -1, 1},
        {"0 || 7", bin_op::kOrOr, 0, 7, 1},
        {"0 || 0", bin_op::kOrOr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Prog p;
        // C++ leaves open which of the two num() calls runs first. It doesn't matter, because the
        // operator row links its operands by id and not by their position.
        Outcome r = run_expr(&p, p.bin(c.op, p.num(c.x), p.num(c.y)));
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.output, std::to_string(c.want)) << c.what;
    }
}

TEST(Comptime, UnaryLiteralsAndCasts) {
    Prog p;
    p.comptime({p.emit(p.un(unary_op::kBitNot, p.num(0))), p.emit_text(","),
                p.emit(p.un(unary_op::kBitNot, p.num(kMin))), p.emit_text(","),
                p.emit(p.un(unary_op::kNeg, p.num(kMax))), p.emit_text(","),
                p.emit(p.un(unary_op::kNot, p.num(0))), p.emit(p.un(unary_op::kNot, p.num(-3))),
                p.emit_text(","),
                p.emit(p.cast(p.num(300))), p.emit_text(","),                // casts are ignored
                p.emit(p.lit(0xFFFFFFFFFFFFFFFFull)), p.emit_text(","),      // above i64 max
                p.emit(p.boolean(true)), p.emit(p.boolean(false)), p.emit_text(","),
                // && and || do not evaluate their right operand when the left decides.
                p.emit(p.bin(bin_op::kAndAnd, p.num(0), p.bin(bin_op::kDiv, p.num(1), p.num(0)))),
                p.emit(p.bin(bin_op::kOrOr, p.num(2), p.name("unknown")))});
    Outcome r = run(&p);
    EXPECT_EQ(r.error, "");
    // The final "01" is the short-circuit pair: 0 && (1 / 0) gives 0 and 2 || unknown gives 1,
    // though either right operand would be an error if evaluated. The -1 before "10" is the
    // all-ones literal read as a signed value.
    EXPECT_EQ(r.output, "-1,9223372036854775807,-9223372036854775807,10,300,-1,10,01");
}

// A minus directly on the literal 0x8000000000000000 yields the i64 minimum instead of an
// overflow, because that is how -9223372036854775808 is spelled. The exception holds for a literal
// operand; negating a computed minimum is an overflow, as the expression error cases show.
TEST(Comptime, EmitNumberPrintsSignedDecimals) {
    Prog p;
    // emit_number yields its value: the inner call emits first.
    p.comptime({p.emit(p.call("emit_number", {p.bin(bin_op::kSub, p.num(0), p.num(42))})),
                p.emit_text(" "),
                p.emit(p.bin(bin_op::kSub, p.un(unary_op::kNeg, p.num(kMax)), p.num(1))),
                p.emit_text(" "), p.emit(p.num(0)), p.emit_text(" "), p.emit(p.num(kMax)),
                // -9223372036854775808 written out, and a literal above i64 max.
                p.emit_text(" "), p.emit(p.un(unary_op::kNeg, p.lit(0x8000000000000000ull))),
                p.emit_text(" "), p.emit(p.lit(0x8000000000000000ull)), p.emit_text(" "),
                p.emit(p.un(unary_op::kNeg, p.lit(0xFFFFFFFFFFFFFFFFull)))});
    Outcome r = run(&p);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output,
              "-42-42 -9223372036854775808 0 9223372036854775807 -9223372036854775808 "
              "-9223372036854775808 1");
}

TEST(Comptime, ExpressionErrors) {
    struct Case {
        const char* what;
        const char* message;
    };
    const char* kOverflow = "integer overflow";
    // Each case pairs its texts with a lambda that builds the expression. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers, so they must get the
    // Prog as a parameter.
    auto cases = std::vector<std::pair<Case, u32 (*)(Prog*)>>{
        {{"7 / 0", "division by zero"},
         [](Prog* p) { return p->bin(bin_op::kDiv, p->num(7), p->num(0)); }},
        {{"7 % 0", "remainder on division by zero"},
         [](Prog* p) { return p->bin(bin_op::kRem, p->num(7), p->num(0)); }},
        {{"1 << 64", "shift amount outside 0..63"},
         [](Prog* p) { return p->bin(bin_op::kShl, p->num(1), p->num(64)); }},
        {{"1 >> -1", "shift amount outside 0..63"},
         [](Prog* p) { return p->bin(bin_op::kShr, p->num(1), p->num(-1)); }},
        {{"1 +| 2", "unknown operator"},
         [](Prog* p) { return p->bin(bin_op::kSatAdd, p->num(1), p->num(2)); }},
        {{"1 *| 2", "unknown operator"},
         [](Prog* p) { return p->bin(bin_op::kSatMul, p->num(1), p->num(2)); }},
        {{"op 99", "unknown operator"}, [](Prog* p) { return p->bin(99, p->num(1), p->num(2)); }},
        {{"max + 1", kOverflow}, [](Prog* p) { return p->bin(bin_op::kAdd, p->num(kMax), p->num(1)); }},
        {{"min - 1", kOverflow}, [](Prog* p) { return p->bin(bin_op::kSub, p->num(kMin), p->num(1)); }},
        {{"0 - min", kOverflow}, [](Prog* p) { return p->bin(bin_op::kSub, p->num(0), p->num(kMin)); }},
        {{"max * 2", kOverflow}, [](Prog* p) { return p->bin(bin_op::kMul, p->num(kMax), p->num(2)); }},
        {{"min * -1", kOverflow}, [](Prog* p) { return p->bin(bin_op::kMul, p->num(kMin), p->num(-1)); }},
        {{"-(-max - 1)", kOverflow},
         [](Prog* p) { return p->un(unary_op::kNeg, p->bin(bin_op::kSub, p->num(-kMax), p->num(1))); }},
        {{"-(-9223372036854775808)", kOverflow},
         [](Prog* p) { return p->un(unary_op::kNeg, p->un(unary_op::kNeg, p->num(kMin))); }},
        {{"min / -1", kOverflow}, [](Prog* p) { return p->bin(bin_op::kDiv, p->num(kMin), p->num(-1)); }},
        {{"min % -1", kOverflow}, [](Prog* p) { return p->bin(bin_op::kRem, p->num(kMin), p->num(-1)); }},
        {{"unknown name", "name is not known here"}, [](Prog* p) { return p->name("nope"); }},
        {{"&x", "pointer operations do not exist at compile time"},
         [](Prog* p) { return p->un(unary_op::kAddr, p->num(1)); }},
        {{"*x", "pointer operations do not exist at compile time"},
         [](Prog* p) { return p->un(unary_op::kDeref, p->num(1)); }},
        {{"text as a value", "only literals, names, operators and calls are allowed here"},
         [](Prog* p) { return p->text("ab"); }},
        {{"error in a right operand", "division by zero"},
         [](Prog* p) {
             // The left operand is fine and the error comes from the right one. The addition must
             // pass that error on instead of adding a leftover value.
             return p->bin(bin_op::kAdd, p->num(1), p->bin(bin_op::kDiv, p->num(1), p->num(0)));
         }},
        {{"error inside a cast", "name is not known here"}, [](Prog* p) { return p->cast(p->name("q")); }},
    };
    // An array literal is on this list because it is refused as a value, though emit_raw and the
    // file builtins accept it as text. The rows have zero operands, so the refusal has to come
    // from the kind alone.
    const u32 kOtherKinds[] = {expr_kind::kFloat,    expr_kind::kField,     expr_kind::kIndex,
                               expr_kind::kSyscall,  expr_kind::kStructLit, expr_kind::kArrayLit,
                               expr_kind::kRepeat,   expr_kind::kClosure,   expr_kind::kF32};
    for (auto& [c, build] : cases) {
        Prog p;
        // Two traps for a run that goes on after an error: a later statement in the same block,
        // and another block after it. Either would leave text in the output.
        p.comptime({p.emit(build(&p)), p.emit_text("after")});
        p.comptime({p.emit_text("next block")});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_EQ(r.stderr_text, std::string("comptime: ") + c.message + "\n") << c.what;
        EXPECT_EQ(r.errors, 1u) << c.what;
        // Empty also means that emit_number printed nothing for an argument that failed.
        EXPECT_EQ(r.output, "") << c.what;
    }
    for (u32 kind : kOtherKinds) {
        Prog p;
        Outcome r = run_expr(&p, p.expr_of_kind(kind));
        EXPECT_EQ(r.error, "only literals, names, operators and calls are allowed here") << kind;
    }
}

TEST(Comptime, StatementErrors) {
    struct Case {
        const char* what;
        u32 (*build)(Prog*);
        const char* message;
    };
    // The order of checks shows in the messages. In y = z both names are unknown, and the answer
    // is about z, so the value is evaluated before the target is looked up. A field or index
    // target is refused as a form, without asking what it refers to.
    const Case cases[] = {
        {"defer", [](Prog* p) { return p->stmt_of_kind(stmt_kind::kDefer, p->emit_text("x")); },
         "'defer' and 'errdefer' are not allowed at compile time"},
        {"errdefer", [](Prog* p) { return p->stmt_of_kind(stmt_kind::kErrdefer, p->emit_text("x")); },
         "'defer' and 'errdefer' are not allowed at compile time"},
        {"+=", [](Prog* p) { return p->stmt_of_kind(stmt_kind::kCompoundAssign, p->name("x")); },
         "'+=' and '++' are not available in a comptime block yet"},
        {"++", [](Prog* p) { return p->stmt_of_kind(stmt_kind::kIncDec, p->name("x")); },
         "'+=' and '++' are not available in a comptime block yet"},
        {"kind 15", [](Prog* p) { return p->stmt_of_kind(15); },
         "this statement does not exist at compile time"},
        {"field target",
         [](Prog* p) { return p->assign(p->expr_of_kind(expr_kind::kField), p->num(1)); },
         "only assignments to a local variable (no field, no index)"},
        {"index target",
         [](Prog* p) { return p->assign(p->expr_of_kind(expr_kind::kIndex), p->num(1)); },
         "only assignments to a local variable (no field, no index)"},
        {"unknown target", [](Prog* p) { return p->assign(p->name("y"), p->num(1)); },
         "is not a local variable"},
        {"value checked before target",
         [](Prog* p) { return p->assign(p->name("y"), p->name("z")); }, "name is not known here"},
        {"let initialiser",
         [](Prog* p) { return p->let("a", p->bin(bin_op::kDiv, p->num(1), p->num(0))); },
         "division by zero"},
        {"if condition", [](Prog* p) { return p->if_(p->name("c"), p->block({})); },
         "name is not known here"},
        {"while condition", [](Prog* p) { return p->while_(p->name("c"), p->block({})); },
         "name is not known here"},
        {"for start", [](Prog* p) { return p->for_("i", p->name("s"), p->num(3), p->block({})); },
         "name is not known here"},
        {"for end", [](Prog* p) { return p->for_("i", p->num(0), p->name("e"), p->block({})); },
         "name is not known here"},
    };
    for (const Case& c : cases) {
        Prog p;
        // x is declared first so that += and ++ have a valid target. Their refusal then comes from
        // the statement kind and not from an unknown name.
        p.comptime({p.var("x", p.num(0)), c.build(&p), p.emit_text("after")});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_EQ(r.errors, 1u) << c.what;
        // The defer cases carry an emit of their own. Its text must not appear, neither at once
        // nor at the end of the block.
        EXPECT_EQ(r.output, "") << c.what;
    }
}

TEST(Comptime, CallsOfProgramFunctions) {
    Prog p;
    // fn mul(a, b) { return a * b; }
    p.func("mul", {"a", "b"}, p.block({p.ret(p.bin(bin_op::kMul, p.name("a"), p.name("b")))}));
    // fn peek() { return secret; }   reads its caller's local
    p.func("peek", {}, p.block({p.ret(p.name("secret"))}));
    // fn poke() { secret = 9; }      writes it; no return gives 0
    p.func("poke", {}, p.block({p.assign(p.name("secret"), p.num(9))}));
    // fn first(x) { let secret = 1; return peek(); }  a callee's own local shadows
    p.func("first", {"x"}, p.block({p.let("secret", p.num(1)), p.ret(p.call("peek", {}))}));
    // An extern function can be called, and its argument is still counted. The call gives 0, as
    // there is no return to supply a value.
    p.func("ext", {"x"}, p.block({}), true);
    // A program function named like a builtin is never called.
    p.func("emit_number", {"x"}, p.block({p.emit_text("shadow")}));
    // The first function of a name wins.
    p.func("twice", {}, p.block({p.ret(p.num(1))}));
    p.func("twice", {}, p.block({p.ret(p.num(2))}));
    p.comptime({p.let("secret", p.num(5)), p.emit(p.call("mul", {p.num(6), p.num(7)})),
                p.emit_text(","), p.emit(p.call("peek", {})), p.emit_text(","),
                p.emit(p.call("poke", {})), p.emit(p.name("secret")), p.emit_text(","),
                p.emit(p.call("first", {p.num(0)})), p.emit(p.name("secret")), p.emit_text(","),
                p.emit(p.call("ext", {p.num(3)})), p.emit(p.call("twice", {}))});
    Outcome r = run(&p);
    EXPECT_EQ(r.error, "");
    // 6 * 7 is 42, and peek finds the block's secret, 5. poke returns 0 and leaves 9 behind.
    // Inside first, peek meets the nearer secret, 1, and afterwards the block's own is still 9.
    // Last come 0 from ext and 1 from the first twice. Names are thus looked up through the active
    // callers, nearest scope first.
    EXPECT_EQ(r.output, "42,5,09,19,01");
}

TEST(Comptime, CallErrors) {
    struct Case {
        const char* what;
        u32 (*build)(Prog*);
        const char* message;
    };
    // In nothing(z) both the function and the argument are unknown, and the message is about z:
    // arguments are evaluated before the callee is looked up.
    const Case cases[] = {
        {"unknown function", [](Prog* p) { return p->call("nothing", {}); },
         "is not a function of this program"},
        {"too few", [](Prog* p) { return p->call("one", {}); }, "wrong argument count for this function"},
        {"too many", [](Prog* p) { return p->call("one", {p->num(1), p->num(2)}); },
         "wrong argument count for this function"},
        {"argument error", [](Prog* p) { return p->call("nothing", {p->name("z")}); },
         "name is not known here"},
        {"endless recursion", [](Prog* p) { return p->call("forever", {}); }, "more than 64 nested calls"},
        {"error in callee", [](Prog* p) { return p->call("bad", {}); }, "division by zero"},
    };
    for (const Case& c : cases) {
        Prog p;
        // The three functions are added to the program of each case, so a case differs from the
        // others in its call alone.
        p.func("one", {"a"}, p.block({p.ret(p.name("a"))}));
        // This recursion meets the call limit long before the step limit, since one level costs a
        // single return statement.
        p.func("forever", {}, p.block({p.ret(p.call("forever", {}))}));
        p.func("bad", {}, p.block({p.ret(p.bin(bin_op::kDiv, p.num(1), p.num(0))), p.emit_text("x")}));
        p.comptime({p.emit(c.build(&p)), p.emit_text("after")});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_EQ(r.errors, 1u) << c.what;
        EXPECT_EQ(r.output, "") << c.what;
    }
}

TEST(Comptime, SixtyThreeCallsMayBeActive) {
    // fn depth(n) { if n == 0 { return 0; } return depth(n - 1) + 1; }
    auto build = [](Prog* p, i64 n) {
        // One call per value from n down to 0, so depth(n) has n + 1 calls active at its deepest
        // point and returns n.
        p->func("depth", {"n"},
                p->block({p->if_(p->bin(bin_op::kEq, p->name("n"), p->num(0)), p->block({p->ret(p->num(0))})),
                          p->ret(p->bin(bin_op::kAdd,
                                        p->call("depth", {p->bin(bin_op::kSub, p->name("n"), p->num(1))}),
                                        p->num(1)))}));
        p->comptime({p->emit(p->call("depth", {p->num(n)}))});
    };
    Prog ok;
    build(&ok, 62);  // depth(62) .. depth(0): 63 active calls
    Outcome r = run(&ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "62");
    Prog deep;
    // One level more, so the innermost depth(0) would be the 64th active call, and that one is
    // refused.
    build(&deep, 63);
    r = run(&deep);
    EXPECT_EQ(r.error, "more than 64 nested calls");
    EXPECT_EQ(r.output, "");
}

TEST(Comptime, StepLimitCoversTheWholeCompilation) {
    const std::string kLimit = "more than 2000000 steps — endless loop?";
    {
        // while true { }: a step per statement and per condition.
        Prog p;
        p.comptime({p.while_(p.boolean(true), p.block({}))});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, kLimit);
        EXPECT_EQ(r.stderr_text, "comptime: " + kLimit + "\n");
        // The counter is raised before it is compared, so it stands one above the limit when the
        // run stops.
        EXPECT_EQ(r.steps, 2000001u);
    }
    {
        // Two blocks of 1000000 steps each (the for statement and 999999
        // iterations) use up the limit exactly; one more statement fails.
        Prog p;
        // An iteration with an empty body costs one step, and the end of the range costs none: 1 +
        // 999999 = 1000000.
        p.comptime({p.for_("i", p.num(0), p.num(999999), p.block({}))});
        p.comptime({p.for_("i", p.num(0), p.num(999999), p.block({}))});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.steps, 2000000u);
        // Steps are counted per interpreter, so a new run starts from zero. Both loops are built
        // again here to use up the limit before the third block asks for one step more.
        Prog q;
        q.comptime({q.for_("i", q.num(0), q.num(999999), q.block({}))});
        q.comptime({q.for_("i", q.num(0), q.num(999999), q.block({}))});
        q.comptime({q.emit_text("x")});
        r = run(&q);
        EXPECT_EQ(r.error, kLimit);
        // The statement that exceeds the limit is stopped before it does its work, so the x is not
        // written.
        EXPECT_EQ(r.output, "");
    }
    {
        // while: one step for the statement, one per condition evaluation
        // (the failing one included), one per body statement.
        Prog p;
        p.comptime({p.var("i", p.num(0)),
                    p.while_(p.bin(bin_op::kLt, p.name("i"), p.num(3)),
                             p.block({p.assign(p.name("i"), p.bin(bin_op::kAdd, p.name("i"), p.num(1)))}))});
        Outcome r = run(&p);
        // In order: the var, the while statement, four conditions for i = 0, 1, 2 and 3, and three
        // assignments, 9 in total.
        EXPECT_EQ(r.steps, 1u + 1u + 4u + 3u);
    }
}

TEST(Comptime, BuiltinArgumentCounts) {
    struct Case {
        const char* callee;
        int args;
        const char* message;
    };
    const Case cases[] = {
        {"emit_raw", 0, "'emit_raw' expects exactly one argument"},
        {"emit_raw", 2, "'emit_raw' expects exactly one argument"},
        {"emit_number", 0, "'emit_number' expects exactly one argument"},
        {"emit_number", 2, "'emit_number' expects exactly one argument"},
        {"file_size", 0, "'file_size' expects exactly one argument"},
        {"file_size", 2, "'file_size' expects exactly one argument"},
        {"file_byte", 1, "'file_byte' expects path and index"},
        {"file_byte", 3, "'file_byte' expects path and index"},
    };
    for (const Case& c : cases) {
        Prog p;
        // One text row serves whichever call is built. It is a valid argument for emit_raw and the
        // file builtins, so the count is the thing wrong with them. emit_number would refuse a
        // text as a value too, and there the count message has to win.
        u32 t = p.text("three.bin");
        // The length of a braced argument list is fixed in the source, so the four counts are
        // spelled out instead of being built in a loop.
        u32 call = c.args == 0   ? p.call(c.callee, {})
                   : c.args == 1 ? p.call(c.callee, {t})
                   : c.args == 2 ? p.call(c.callee, {t, p.num(0)})
                                 : p.call(c.callee, {t, p.num(0), p.num(0)});
        p.comptime({p.expr(call), p.emit_text("after")});
        Outcome r = run(&p);
        EXPECT_EQ(r.error, c.message) << c.callee << "/" << c.args;
        EXPECT_EQ(r.output, "") << c.callee;
        // The argument count is checked before a file is opened.
        EXPECT_EQ(r.fs_reads, 0u) << c.callee;
    }
}

TEST(Comptime, TextArgumentsAreLiterals) {
    Prog p;
    // A bare array literal counts as text, one byte per element. The UTF-16 unit E9 becomes the
    // single byte E9 and is not re-encoded, while the byte literal keeps its two bytes C3 A9.
    p.comptime({p.expr(p.call("emit_raw", {p.array({102, 110})})),             // [102, 110]
                p.expr(p.call("emit_raw", {p.utf16({0xE9})})),                 // u"é"
                p.expr(p.call("emit_raw", {p.text("\xC3\xA9")})),              // "é"
                p.emit_text("fn f() -> i64 { return 1; }")});
    Outcome r = run(&p);
    EXPECT_EQ(r.error, "");
    // The literal is split on purpose: a hex escape takes as many hex digits as follow, and the f
    // of fn would become part of \xA9.
    EXPECT_EQ(r.output, "fn\xE9\xC3\xA9" "fn f() -> i64 { return 1; }");

    struct Case {
        const char* what;
        u32 (*build)(Prog*);
        const char* partial;
    };
    const Case refused[] = {
        {"a local", [](Prog* p) { return p->name("s"); }, ""},
        {"a call", [](Prog* p) { return p->call("f", {}); }, ""},
        {"a number", [](Prog* p) { return p->num(97); }, ""},
        {"a unit above 255", [](Prog* p) { return p->utf16({0x61, 0x100}); }, "a"},
        {"an element that is not a literal",
         [](Prog* p) {
             // Reading the start index before building the rows works here because neither num()
             // nor name() pushes onto the list. With a nested call as an element, its arguments
             // would be counted in.
             u32 first = ast_list_len(&p->ast);
             u32 e0 = p->num(98);
             u32 e1 = p->name("s");
             ast_list_push(&p->ast, e0);
             ast_list_push(&p->ast, e1);
             return ast_add_expr(&p->ast, expr_kind::kArrayLit, 0, first, 2, 0);
         },
         "b"},
    };
    for (const Case& c : refused) {
        Prog q;
        // s is declared so that its name would resolve. The refusal then concerns the form of the
        // argument: a local is no text, even when its value is known.
        q.comptime({q.let("s", q.num(1)), q.expr(q.call("emit_raw", {c.build(&q)})), q.emit_text("!")});
        Outcome rr = run(&q);
        EXPECT_EQ(rr.error, "expected a string literal") << c.what;
        // Elements are written one by one, so 0x61 leaves an a before 0x100 is refused, and 98
        // leaves a b before the name. The interpreter doesn't take these bytes back;
        // comptime_stage does hand back an empty text after an error.
        EXPECT_EQ(rr.output, c.partial) << c.what;  // bytes before the refused element stay
    }
}

TEST(Comptime, FileBuiltinsReadTheFixture) {
    Prog p;
    // file_size, the bytes, the -1 answers; then a loop over every byte.
    p.comptime({p.emit(p.call("file_size", {p.text("three.bin")})), p.emit_text(":"),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(0)})), p.emit_text(","),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(1)})), p.emit_text(","),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(2)})), p.emit_text(","),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(3)})), p.emit_text(","),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(-1)})), p.emit_text(","),
                p.emit(p.call("file_byte", {p.text("three.bin"), p.num(kMin)})), p.emit_text(":"),
                p.for_("i", p.num(0), p.call("file_size", {p.array({116, 119, 111, 46, 116, 120, 116})}),
                       p.block({p.emit(p.call("file_byte", {p.text("two.txt"), p.name("i")}))}))});
    Outcome r = run(&p, kFixtures);
    EXPECT_EQ(r.error, "");
    // The fixture three.bin holds 65, 0 and 254. An index at the size or below zero answers -1 and
    // is no error. The array in the loop bound spells "two.txt", whose bytes 104 and 105 print
    // without a separator.
    EXPECT_EQ(r.output, "3:65,0,254,-1,-1,-1:104105");
    EXPECT_EQ(r.fs_reads, 2u);  // each path once, "two.txt" and [116, ...] alike
}

TEST(Comptime, FileBuiltinsRefusePaths) {
    struct Case {
        const char* path;
        const char* message;
    };
    // The '..' rule looks at whole path components: "a/../b" is refused by its form, though it
    // would stay inside the directory, while "a..b" passes that check and fails because there is
    // no such file. A leading backslash counts as absolute like a leading slash.
    const Case cases[] = {
        {"", "empty file name"},
        {"/etc/x", "absolute path — only paths relative to the source file are allowed"},
        {"\\x", "absolute path — only paths relative to the source file are allowed"},
        {"a/../b", "'..' in the path — access stays inside the directory of the source file"},
        {"missing.bin", "file not readable"},
        {"a..b", "file not readable"},
        {".", "file not readable"},
    };
    for (const Case& c : cases) {
        for (const char* callee : {"file_size", "file_byte"}) {
            Prog p;
            u32 t = p.text(c.path);
            // Index 5 is the first letter after "file_", s for file_size and b for file_byte. The
            // second one needs an index argument to get past the count check.
            u32 call = callee[5] == 's' ? p.call(callee, {t}) : p.call(callee, {t, p.num(0)});
            p.comptime({p.emit(call), p.emit_text("after")});
            Outcome r = run(&p, kFixtures);
            EXPECT_EQ(r.error, c.message) << callee << "(" << c.path << ")";
            EXPECT_EQ(r.output, "") << c.path;
        }
    }
    {
        // The index is evaluated before the file is touched.
        Prog p;
        // The path is valid and the file exists, so a read done too early would show in fs_reads.
        p.comptime({p.emit(p.call("file_byte", {p.text("three.bin"), p.bin(bin_op::kDiv, p.num(1), p.num(0))}))});
        Outcome r = run(&p, kFixtures);
        EXPECT_EQ(r.error, "division by zero");
        EXPECT_EQ(r.fs_reads, 0u);
    }
    {
        Prog p;
        p.comptime({p.emit(p.call("file_size", {p.name("x")}))});
        // x is declared nowhere, yet the message asks for a string literal: a path argument is
        // refused by its form before a name is looked up.
        EXPECT_EQ(run(&p, kFixtures).error, "expected a string literal");
    }
}

TEST(Comptime, FilePathSurvivesNestedFileCalls) {
    // file_byte("three.bin", idx()) where idx() itself calls file_size("two.txt"):
    // the outer path must still name three.bin when it is loaded.
    Prog p;
    p.func("idx", {}, p.block({p.ret(p.call("file_size", {p.text("two.txt")}))}));
    p.comptime({p.emit(p.call("file_byte", {p.text("three.bin"), p.call("idx", {})}))});
    Outcome r = run(&p, kFixtures);
    EXPECT_EQ(r.error, "");
    // idx() returns 2, the size of two.txt, and byte 2 of three.bin is 254. If the inner call
    // replaced the outer path, index 2 would lie past the end of two.txt and the answer would be
    // -1.
    EXPECT_EQ(r.output, "254");
    EXPECT_EQ(r.fs_reads, 2u);
}

TEST(Comptime, DeepTreesEndWithAnErrorNotACrash) {
    const std::string kDeep = "more than 10000 nested expressions and blocks";
    // 1 +% (1 +% (1 ...)): the walker recurses once per operator.
    auto nested = [](Prog* p, int n) {
        u32 e = p->num(1);
        // Built from the inside out with a loop, so making the tree needs no recursion. The tree
        // grows in its right operand, where the interpreter has to go one level deeper per
        // operator.
        for (int i = 0; i < n; ++i) e = p->bin(bin_op::kWrapAdd, p->num(1), e);
        return e;
    };
    Prog ok;
    // Below the limit of 10000, so the whole tree is evaluated: 9000 additions of 1 to the
    // innermost 1.
    Outcome r = run_expr(&ok, nested(&ok, 9000));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "9001");
    Prog deep;
    r = run_expr(&deep, nested(&deep, 100000));
    EXPECT_EQ(r.error, kDeep);
    EXPECT_EQ(r.output, "");
    // { { { ... } } }: blocks count as well.
    Prog blocks;
    u32 inner = blocks.block({blocks.emit_text("x")});
    // A level adds a block statement and the block that holds it. The emit sits at the very bottom
    // and is out of reach.
    for (int i = 0; i < 100000; ++i) inner = blocks.block({blocks.blk(inner)});
    // inner is already a block id, so it is registered directly; comptime() expects statements and
    // would put them in another block.
    ast_add_comptime_block(&blocks.ast, inner);
    r = run(&blocks);
    EXPECT_EQ(r.error, kDeep);
}

// ((1 +% 1) +% 1) ...: a chain down the left operands is one nested
// expression, whatever its length; `&&` and `||` in it still skip their
// right operands, and the first error of a term ends it.
TEST(Comptime, LongChainsAreOneExpression) {
    auto chain = [](Prog* p, u32 first, u32 op, int n, auto term) {
        // The tree built so far becomes the left operand, the reverse of the nested trees above.
        // This is the shape of a + b + c in source text. term(i) supplies the right operand of
        // step i.
        u32 e = first;
        for (int i = 0; i < n; ++i) e = p->bin(op, e, term(i));
        return e;
    };
    Prog sum;
    Outcome r = run_expr(&sum, chain(&sum, sum.num(1), bin_op::kWrapAdd, 100000, [&](int) { return sum.num(1); }));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "100001");
    // An unknown name is an error only where it is evaluated.
    Prog ands;
    // Terms before 30000 are 2 and keep the chain true, term 30000 is 0 and decides it, and the
    // later terms are unknown names that would raise an error if evaluated.
    u32 e = chain(&ands, ands.num(1), bin_op::kAndAnd, 50000,
                  [&](int i) { return i == 30000 ? ands.num(0) : i > 30000 ? ands.name("nobody") : ands.num(2); });
    r = run_expr(&ands, e);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "0");
    Prog ors;
    // The mirror image: zeros keep the search going, and the 5 at 20000 decides. The result is 1
    // and not 5, since || yields a truth value.
    e = chain(&ors, ors.num(0), bin_op::kOrOr, 50000,
              [&](int i) { return i == 20000 ? ors.num(5) : i > 20000 ? ors.name("nobody") : ors.num(0); });
    r = run_expr(&ors, e);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "1");
    Prog bad;
    // With + there is nothing to skip, so the unknown name at 40000 is reached and the partial sum
    // is dropped.
    e = chain(&bad, bad.num(1), bin_op::kAdd, 50000, [&](int i) { return i == 40000 ? bad.name("nobody") : bad.num(1); });
    r = run_expr(&bad, e);
    EXPECT_EQ(r.error, "name is not known here");
    EXPECT_EQ(r.output, "");
}

// An `else if` chain is tried arm after arm without a recursion per arm,
// one step each: 200 000 arms, the taken one near the end or the final
// else; an arm's error only when its condition is evaluated.
TEST(Comptime, LongElseIfChainsAreOneStatement) {
    const int n = 200000;
    // Builds the arms from the last to the first, because an if row needs the id of its else part.
    // Arm 1 ends up outermost and is tried first. Arm i tests x == i and prints i; the arm
    // numbered bad has an unknown name as its condition, and 0 means no such arm, as numbering
    // starts at 1.
    auto chain = [n](Prog* p, u32 last, int bad) {
        u32 other = last;
        for (int i = n; i > 0; --i) {
            u32 cond = i == bad ? p->name("nobody") : p->bin(bin_op::kEq, p->name("x"), p->num(i));
            other = p->if_(cond, p->block({p->emit(p->num(i))}), other);
        }
        return other;
    };
    Prog taken;
    // x selects arm n - 1, and arm n right behind it holds the unknown name. The run succeeds only
    // if the search stops at the match.
    taken.comptime({taken.let("x", taken.num(n - 1)), chain(&taken, kNoId, n)});
    Outcome r = run(&taken);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, std::to_string(n - 1));
    // 1 for the let, n - 1 arms tried and 1 for the emit make n + 1 = 200001.
    EXPECT_EQ(r.steps, static_cast<u64>(n) + 1);  // let, the arms tried, emit
    Prog none;
    // x = 0 matches no arm, so the search runs through the chain to the final else, a wrapped
    // block that costs a step of its own.
    none.comptime({none.let("x", none.num(0)), chain(&none, none.blk(none.block({none.emit_text("else")})), 0)});
    r = run(&none);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "else");
    EXPECT_EQ(r.steps, static_cast<u64>(n) + 3);  // let, every arm, the else and its emit
    Prog bad;
    // No arm matches here either, so arm 199990 is reached and its condition fails. The ten arms
    // after it are not tried.
    bad.comptime({bad.let("x", bad.num(0)), chain(&bad, kNoId, n - 10)});
    r = run(&bad);
    EXPECT_EQ(r.error, "name is not known here");
    EXPECT_EQ(r.output, "");
}

TEST(Comptime, StageRunsOnlyWithBlocks) {
    Prog none;
    none.func("f", {}, none.block({none.emit_text("x")}));
    ByteBuf text, files;
    // The marker shows whether the stage touches the caller's buffer. Without blocks it reports
    // success and leaves both buffers as they were.
    text.append("kept");
    EXPECT_TRUE(comptime_stage(&none.ast, &none.in, "", &text, &files));
    EXPECT_EQ(text.view(), "kept");
    EXPECT_EQ(files.len(), 0u);

    Prog p;
    p.comptime({p.emit_text("fn f() -> i64 { return "), p.emit(p.call("file_size", {p.text("three.bin")})),
                p.emit_text("; }")});
    // Takes the marker out, so the comparison below sees the stage's output alone.
    text.clear();
    EXPECT_TRUE(comptime_stage(&p.ast, &p.in, kFixtures, &text, &files));
    EXPECT_EQ(text.view(), "fn f() -> i64 { return 3; }");
    // The file read is named with the directory prefix before its path.
    EXPECT_EQ(files.view(), std::string(kFixtures) + "three.bin" + '\0');

    Prog bad;
    bad.comptime({bad.emit_text("partial"), bad.emit(bad.bin(bin_op::kDiv, bad.num(1), bad.num(0)))});
    text.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(comptime_stage(&bad.ast, &bad.in, "", &text, &files));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "comptime: division by zero\n");
    // "partial" was emitted before the division failed, yet the caller gets an empty text along
    // with the false result, so half a program can't be parsed by mistake.
    EXPECT_EQ(text.len(), 0u);
}

namespace {

// Parses one expression of source text into the program's store.
u32 parse_expression(Prog* p, std::string_view text) {
    // Uses the program's own interner, so names in the text get the same symbols as rows built by
    // hand, and the returned id can be passed to emit() or expr() of the same Prog.
    Lexer lexer(text, kKeywordText, "t.te");
    lexer.set_interner(&p->in);
    lexer.run();
    EXPECT_EQ(lexer.error_count(), 0u) << text;
    Parser parser(&lexer, &p->ast, kNoId);
    u32 e = parse_expr(&parser);
    EXPECT_EQ(parser_error_count(&parser), 0u) << text;
    return e;
}

}  // namespace

TEST(Comptime, ParsedExpressions) {
    struct Case {
        const char* text;
        bool as_value;  // wrapped in emit_number, else run as a statement
        const char* output;
        const char* error;
    };
    // The two spellings of the minimum differ. Alone, the minus sits directly on the literal and
    // yields it. With "as i64" the cast binds tighter, so the minus meets a cast instead of a
    // literal and overflows. Values aren't cut to the cast's type, hence (300 as u8) > (255 as u8)
    // is 1. The euro sign is the unit 20AC, above 255, and is refused as text, while E9 fits in
    // one byte.
    const Case cases[] = {
        {"-7 / 2", true, "-3", ""},
        {"-7 % 2", true, "-1", ""},
        {"-8 >> 1", true, "-4", ""},
        {"2 + 3 * 4 - (1 << 3)", true, "6", ""},
        {"~0", true, "-1", ""},
        {"~(-9223372036854775807 - 1)", true, "9223372036854775807", ""},
        {"-9223372036854775808", true, "-9223372036854775808", ""},
        {"18446744073709551615", true, "-1", ""},
        {"0xFF & 0x0F ^ 0b11", true, "12", ""},
        // A cast leaves its operand's value as it is, whatever the type.
        {"300 as u8", true, "300", ""},
        {"70000 as i16", true, "70000", ""},
        {"200 as sbyte", true, "200", ""},
        {"-128 as i8", true, "-128", ""},
        {"-(300 as u8)", true, "-300", ""},
        {"~(300 as u8)", true, "-301", ""},
        {"(300 as u8) / (2 as u8)", true, "150", ""},
        {"(300 as u8) > (255 as u8)", true, "1", ""},
        {"(300 + 0) as u8", true, "300", ""},
        {"5000000000 as u64", true, "5000000000", ""},
        {"18446744073709551615 as u64", true, "-1", ""},
        {"-9223372036854775808 as i64", true, "", "integer overflow"},
        {"true && !false || 1 / 0 == 1", true, "1", ""},
        {"5 +% 1 -% 2 *% 3", true, "0", ""},
        {"1 +| 2", true, "", "unknown operator"},
        {"1 << 64", true, "", "shift amount outside 0..63"},
        {"9223372036854775807 + 1", true, "", "integer overflow"},
        {"-(-9223372036854775807 - 1)", true, "", "integer overflow"},
        {"1.5", true, "", "only literals, names, operators and calls are allowed here"},
        {"1.5f", true, "", "only literals, names, operators and calls are allowed here"},
        {"x", true, "", "name is not known here"},
        {"a.b", true, "", "only literals, names, operators and calls are allowed here"},
        {"f(1)", true, "", "is not a function of this program"},
        {"emit_number(0 - 42)", true, "-42-42", ""},
        {"emit_raw(\"fn f() -> i64 { return 1; }\")", false, "fn f() -> i64 { return 1; }", ""},
        {"emit_raw(b\"ab\")", false, "ab", ""},
        {"emit_raw([102, 110])", false, "fn", ""},
        {"emit_raw(u\"\xC3\xA9\")", false, "\xE9", ""},
        {"emit_raw(\"\xC3\xA9\")", false, "\xC3\xA9", ""},
        {"emit_raw(u\"\xE2\x82\xAC\")", false, "", "expected a string literal"},
        {"emit_raw(\"a\", \"b\")", false, "", "'emit_raw' expects exactly one argument"},
        {"file_size(\"three.bin\")", true, "3", ""},
        {"file_byte(\"three.bin\", 2)", true, "254", ""},
        {"file_byte(\"three.bin\", 3)", true, "-1", ""},
        {"file_byte(\"three.bin\", -1)", true, "-1", ""},
        {"file_size(\"a/../three.bin\")", true, "",
         "'..' in the path — access stays inside the directory of the source file"},
    };
    for (const Case& c : cases) {
        Prog p;
        u32 e = parse_expression(&p, c.text);
        // The emit_raw cases run as plain statements, because wrapping them in emit_number would
        // print the call's value after the text. emit_number(0 - 42) is wrapped and therefore
        // prints twice.
        p.comptime({c.as_value ? p.emit(e) : p.expr(e)});
        // The fixture directory is passed for each expression, though just the file cases look at
        // it.
        Outcome r = run(&p, kFixtures);
        EXPECT_EQ(r.output, c.output) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}
