// Statements, blocks, scopes, returns, loops and the must-consume rule; and
// the whole-program passes.
#include "sema_harness.h"

namespace tesk::testing {
namespace {

using Build = std::vector<u32> (*)(CheckHarness&);

// The body is a plain function pointer, so the lambdas below capture nothing: they add their nodes
// to the harness they are given and return the statement ids in order.
struct StmtCase {
    const char* name;
    const char* ret;  // the function's return type
    Build body;
    u64 errors;
};

// Declarations that the cases share. The last argument of "Must" and of "keep" turns on the
// must-consume rule for the struct and for the function, while "one" is the same function without
// it, so its result may be dropped. G is a static that cannot be assigned.
void common(CheckHarness& c) {
    c.struct_("P", {{"x", "i32"}, {"y", "i32"}});
    c.struct_("Must", {{"v", "i32"}}, true);
    c.fn("nothing", {}, "", {});
    c.fn("make", {}, "Must", {c.ret("Must { v: 1 }")});
    c.fn("keep", {}, "i32", {c.ret("1")}, false, true);
    c.fn("one", {}, "i32", {c.ret("1")});
    c.static_("G", "u32", "1");
}

TEST(SemaStmt, Rules) {
    // The counts are exact, so a mistake that set off a second report would fail its case: "let of
    // void" uses x again in the next statement and still expects one error in total. The literal
    // 300 for a u8 expects none from this check.
    const StmtCase cases[] = {
        {"let of void", "", [](CheckHarness& c) { return std::vector<u32>{c.let("x", "", "nothing()"), c.let("y", "", "x + 1")}; }, 1},
        {"let u8 300", "", [](CheckHarness& c) { return std::vector<u32>{c.let("x", "u8", "300")}; }, 0},
        {"let typed mismatch", "", [](CheckHarness& c) { return std::vector<u32>{c.let("x", "u8", "true")}; }, 1},
        {"shadow", "", [](CheckHarness& c) { return std::vector<u32>{c.let("x", "u8", "1"), c.let("x", "bool", "true"), c.let("y", "bool", "x")}; }, 0},
        {"init sees earlier", "", [](CheckHarness& c) { return std::vector<u32>{c.let("x", "u8", "1"), c.let("x", "bool", "x")}; }, 1},
        {"block scope", "", [](CheckHarness& c) { return std::vector<u32>{c.block_stmt({c.let("x", "u8", "1")}), c.let("y", "", "x")}; }, 1},
        {"shadow in a block ends with it", "", [](CheckHarness& c) {
             // The bool x hides the u8 x inside the block, where y needs it; z then needs the u8
             // again, so the outer binding must come back when the block ends.
             return std::vector<u32>{c.let("x", "u8", "1"), c.block_stmt({c.let("x", "bool", "true"), c.let("y", "bool", "x")}),
                                     c.let("z", "u8", "x")}; }, 0},
        {"outer type after the shadow", "", [](CheckHarness& c) {
             // The counterpart of the case above: if the block's bool x outlived its block, z
             // would be accepted and the count would be 0.
             return std::vector<u32>{c.let("x", "u8", "1"), c.block_stmt({c.let("x", "bool", "true")}), c.let("z", "bool", "x")}; }, 1},
        {"if scope", "", [](CheckHarness& c) {
             // The else block is built first because if_ takes its id. Its x is declared in the
             // then-block alone, so the use here must not find it.
             u32 other = c.block_stmt({c.let("z", "", "x")});
             return std::vector<u32>{c.if_("true", {c.let("x", "u8", "1")}, other)}; }, 1},
        {"if cond", "", [](CheckHarness& c) { return std::vector<u32>{c.if_("1", {})}; }, 1},
        {"while cond", "", [](CheckHarness& c) { return std::vector<u32>{c.while_("one() == 1", {})}; }, 0},
        {"return none in i32", "i32", [](CheckHarness& c) { return std::vector<u32>{c.ret()}; }, 1},
        {"return value in void", "", [](CheckHarness& c) { return std::vector<u32>{c.ret("1")}; }, 1},
        {"return ok", "u8", [](CheckHarness& c) { return std::vector<u32>{c.ret("7")}; }, 0},
        {"return bad", "u8", [](CheckHarness& c) { return std::vector<u32>{c.ret("true")}; }, 1},
        {"assign", "", [](CheckHarness& c) { return std::vector<u32>{c.var("x", "u8", "1"), c.assign("x", "2")}; }, 0},
        {"assign field of field", "", [](CheckHarness& c) {
             // A case may add declarations of its own, since the check runs after its body is
             // built. The target w.p.x is assignable through two fields because it starts at a
             // var; "make().v" below starts at a call and is refused.
             c.struct_("W", {{"p", "P"}});
             return std::vector<u32>{c.var("w", "W", "W { p: P { x: 1, y: 2 } }"), c.assign("w.p.x", "3")}; }, 0},
        {"assign to call field", "", [](CheckHarness& c) { return std::vector<u32>{c.assign("make().v", "3")}; }, 1},
        {"assign immutable static", "", [](CheckHarness& c) { return std::vector<u32>{c.assign("G", "3")}; }, 1},
        {"assign to function", "", [](CheckHarness& c) { return std::vector<u32>{c.assign("one", "3")}; }, 1},
        {"compound float int", "", [](CheckHarness& c) { return std::vector<u32>{c.var("x", "f64", "1.0"), c.compound("x", bin_op::kAdd, "1")}; }, 1},
        {"compound float", "", [](CheckHarness& c) { return std::vector<u32>{c.var("x", "f64", "1.0"), c.compound("x", bin_op::kAdd, "1.0")}; }, 0},
        {"compound u8", "", [](CheckHarness& c) { return std::vector<u32>{c.var("x", "u8", "1"), c.compound("x", bin_op::kShl, "1")}; }, 0},
        {"compound no place", "", [](CheckHarness& c) { return std::vector<u32>{c.compound("5", bin_op::kAdd, "1")}; }, 1},
        {"incdec bool", "", [](CheckHarness& c) { return std::vector<u32>{c.var("b", "bool", "true"), c.incdec("b")}; }, 1},
        {"incdec literal", "", [](CheckHarness& c) { return std::vector<u32>{c.incdec("5")}; }, 1},
        {"incdec int", "", [](CheckHarness& c) { return std::vector<u32>{c.var("i", "i64", "0"), c.incdec("i", false)}; }, 0},
        {"must consume fn", "", [](CheckHarness& c) { return std::vector<u32>{c.expr_stmt("keep()")}; }, 1},
        {"must consume struct", "", [](CheckHarness& c) { return std::vector<u32>{c.expr_stmt("make()")}; }, 1},
        {"consumed", "", [](CheckHarness& c) { return std::vector<u32>{c.let("k", "", "keep()"), c.expr_stmt("one()")}; }, 0},
        {"defer", "", [](CheckHarness& c) { return std::vector<u32>{c.stmt(stmt_kind::kDefer, c.expr_stmt("keep()"))}; }, 1},
    };
    for (const StmtCase& k : cases) {
        // A new harness for each case keeps declarations and error counts from adding up across
        // the table.
        CheckHarness c;
        common(c);
        // The statements must exist before fn is called, because the function is given their ids.
        std::vector<u32> body = k.body(c);
        c.fn("f", {}, k.ret, body);
        EXPECT_EQ(c.check(), k.errors) << k.name;
    }
}

// Checks which type the loop variable gets from the two bounds. A literal takes the type of the
// other bound, so 0 .. n gives usize, and two literals give i32. When the bounds fail, i gets the
// error type, and its use in the body must not add an error to the one already counted.
TEST(SemaStmt, ForLoops) {
    struct Case {
        const char* from;
        const char* to;
        const char* var_type;  // the type of a use of i in the body
        u64 errors;
    } cases[] = {
        {"0", "n", "usize", 0},
        {"0", "10", "i32", 0},
        {"n", "m", "<error>", 1},
        {"0", "true", "<error>", 1},  // the literal where bool is expected
        {"nope", "10", "<error>", 1},
    };
    for (const Case& k : cases) {
        CheckHarness c;
        // The id is kept so that the type written on the initializer, the use of i, can be read
        // back after the check.
        u32 use = c.let("u", "", "i");
        u32 loop = c.for_("i", k.from, k.to, {use});
        c.fn("f", {{"n", "usize"}, {"m", "u8"}}, "", {loop});
        EXPECT_EQ(c.check(), k.errors) << k.from << ".." << k.to;
        EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, use)), std::string("i:") + k.var_type) << k.from;
    }
}

// `n`, `v` and `n == v`, built without the parser (thousands of them).
u32 name_n(CheckHarness& c) { return ast_add_expr(&c.h.store, expr_kind::kName, c.sym("n"), 0, 0, 0); }
u32 number(CheckHarness& c, int v) {
    return ast_add_expr(&c.h.store, expr_kind::kInt, 0, 0, 0, static_cast<u64>(v));
}
// C++ leaves open which operand node is added first; the parent stores both ids, so the tree is
// the same either way.
u32 n_equals(CheckHarness& c, int v) {
    return ast_add_expr(&c.h.store, expr_kind::kBinary, bin_op::kEq, name_n(c), number(c, v), 0);
}

// An `else if` chain is as deep as one `if`, however long: every arm of
// 5 000 is checked, with the errors of its own (a condition that is no bool
// in arm 4 000, a local of an arm's block used in the final else), while
// then-blocks nested 2 100 deep still go past the bound.
TEST(SemaStmt, ElseIfChainsAreOneLevelOfNesting) {
    CheckHarness c;
    u32 i64 = c.ty("i64");
    // The final else uses y, which is declared in the arms' blocks but in none that encloses this
    // one, so it accounts for one error.
    u32 other = c.block_stmt({c.let("z", "", "y")});
    u32 last_cond = kNoId;
    // Counts down because an if needs the id of its else branch: arm 5000 is built first and ends
    // up innermost, and arm 1 becomes the statement given to the function. Arm 4000 gets the
    // literal 1 as its condition, which is the other error.
    for (int i = 5000; i > 0; --i) {
        u32 cond = i == 4000 ? number(c, 1) : n_equals(c, i);
        u32 let = c.stmt(stmt_kind::kLet, c.sym("y"), i64, name_n(c));
        other = c.stmt(stmt_kind::kIf, cond, c.block({let}), other);
        if (i == 5000) last_cond = cond;
    }
    c.fn("f", {{"n", "i64"}}, "", {other});
    // One error from arm 4000 and one from the final else; more would mean that a failed arm
    // disturbs its neighbours, fewer that the walk stopped early.
    EXPECT_EQ(c.check(), 2u);
    // Arm 5000 is the far end of the chain, so types on its condition show that the walk got
    // there. The literal has taken i64 from n.
    EXPECT_EQ(c.node(last_cond), "(== n:i64 5000:i64):bool");

    // Here each if sits in the then-block of the next, 2101 with the innermost one, so the depth
    // really grows. The conditions are valid, which leaves the nesting as the source of the
    // errors; how many are reported is left open.
    CheckHarness deep;
    u32 st = deep.stmt(stmt_kind::kIf, n_equals(deep, 0), deep.block({}), kNoId);
    for (int i = 0; i < 2100; ++i) st = deep.stmt(stmt_kind::kIf, n_equals(deep, 1), deep.block({st}), kNoId);
    deep.fn("f", {{"n", "i64"}}, "", {st});
    EXPECT_GT(deep.check(), 0u);
}

// Even with no declarations the table holds struct 0, the predeclared "str" of 16 bytes.
TEST(SemaPasses, EmptyProgramHasStrAndCachedTypes) {
    CheckHarness c;
    EXPECT_EQ(c.check(), 0u);
    const TypeTable* t = sema_types(c.sema.get());
    EXPECT_EQ(c.h.in.text(tt_struct_name(t, 0)), "str");
    EXPECT_EQ(tt_struct_size(t, 0), 16u);
    EXPECT_EQ(tt_predeclared_count(t), 1u);
    const Sema* s = c.sema.get();
    // This list and the texts below are matched by index, so a type added to one needs its name at
    // the same place in the other, and the last assertion relies on i32 at 6 and f32 at 7.
    const TypeId cached[] = {s->ty_bool, s->ty_i64, s->ty_usize, s->ty_void,
                             s->ty_error, s->ty_f64, s->ty_i32, s->ty_f32};
    const char* texts[] = {"bool", "i64", "usize", "()", "<error>", "f64", "i32", "f32"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.type_text(cached[i]), texts[i]);
    EXPECT_LT(cached[6], cached[7]);  // i32 is made before f32
}

// The first function differs from main in little but its name, yet its body must be left alone:
// the same let is an error in the "let typed mismatch" case. The second has no body, but calls to
// it are still typed from its signature.
TEST(SemaPasses, SkippedBodiesAndPresetNodes) {
    CheckHarness c;
    u32 lifted = c.let("x", "u8", "true");  // an error if it were checked
    c.fn("__closure#7", {}, "", {lifted});
    c.fn("ext", {{"a", "u8"}}, "u16", {}, true);
    u32 call = c.let("y", "", "ext(1)");
    c.fn("main", {}, "", {call});
    EXPECT_EQ(c.check(), 0u);
    EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, lifted)), "true:<error>");  // never checked
    // The argument literal has taken the parameter's u8 and the call has the declared result type
    // u16.
    EXPECT_EQ(c.node(ast_stmt_c(&c.h.store, call)), "(call ext 1:u8):u16");
}

// A struct that contains itself and an unknown parameter type are found without any statement to
// check; both must still be part of the number that check returns.
TEST(SemaPasses, TypeTableErrorsCount) {
    CheckHarness c;
    c.struct_("Loop", {{"self", "Loop"}});
    c.fn("f", {{"a", "Unknown"}}, "", {});
    EXPECT_EQ(c.check(), 2u);
}

// Two classes and a system call are out of place here, yet the expected count is two, so they do
// not get an error apiece.
TEST(SemaPasses, KernelProfileRefusesGcClassesAndSyscalls) {
    CheckHarness c;
    // Set before check runs, since the harness has to know the profile by then.
    c.kernel = true;
    gc_declare_class(&c.h.gc, c.sym("A"));
    gc_declare_class(&c.h.gc, c.sym("B"));
    u32 sc = c.let("r", "", "syscall(60, 0)");
    c.fn("f", {}, "", {sc});
    EXPECT_EQ(c.check(), 2u);
}

TEST(SemaPasses, ScopesAndLocals) {
    CheckHarness c;
    // Checking the empty program first gives a Sema with its cached types in place, which the
    // declarations below use.
    c.check();
    Sema* s = c.sema.get();
    u32 x = c.sym("x");
    sema_scope_open(s);
    sema_declare_local(s, x, s->ty_i64);
    // A second declaration of the same name in one scope is accepted and hides the first, so the
    // lookup gives bool.
    sema_declare_local(s, x, s->ty_bool);
    EXPECT_EQ(c.type_text(sema_lookup_local(s, x)), "bool");
    sema_scope_close(s);
    // Closing the scope removes both declarations, not just the newer one, and a failed lookup
    // gives kNoId.
    EXPECT_EQ(sema_lookup_local(s, x), kNoId);
}

}  // namespace
}  // namespace tesk::testing
