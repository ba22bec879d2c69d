// Parts of the escape analysis and the no-GC check that whole modules reach
// only in part: display names, runtime names, origin unions and the order of
// findings.
#include <string>

#include <gtest/gtest.h>

#include "safety/escape.h"
#include "safety/nogc.h"

namespace tesk {
namespace {

TEST(EscapeParts, DisplayName) {
    Interner in;
    EscapeCheck c;
    c.interner = &in;
    const std::pair<const char*, const char*> cases[] = {
        {"Vec3__scale", "Vec3.scale"}, {"io__print", "io.print"}, {"a___b", "a._b"},
        {"a__b__c", "a.b.c"},          {"T__", "T__"},           {"__x", "__x"},
        {"_a__b", "_a__b"},            {"a__b#1", "a__b#1"},     {"a__b$c", "a__b$c"},
        {"E::V__x", "E::V__x"},        {"main", "main"},         {"a____b", "a____b"},
        {"a__b____c", "a__b____c"},    {"a__b__", "a__b__"},
    };
    for (const auto& [name, shown] : cases) {
        ByteBuf out;
        escape_display_name(&c, &out, intern_or_die(&in, name));
        EXPECT_EQ(out.view(), shown) << name;
    }
}

TEST(EscapeParts, GcRuntimeNames) {
    Interner in;
    const std::pair<const char*, bool> cases[] = {
        {"gc_init", true},       {"gc Node", true},         {"M__gc_collect", true},
        {"a__b__gc_barriers", true}, {"__gc_alloc_raw", true}, {"gc_pause_ns_total", true},
        {"xgc_init", false},     {"gc_init2", false},       {"M__gc_init_x", false},
        {"M____gc_state", false}, {"gc", false},            {"gcNode", false},
        {"weak", false},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(nogc_is_gc_runtime_function(&in, intern_or_die(&in, name)), want) << name;
    EXPECT_TRUE(nogc_is_method_name(&in, intern_or_die(&in, "method len")));
    EXPECT_FALSE(nogc_is_method_name(&in, intern_or_die(&in, "methods")));
    EXPECT_TRUE(nogc_is_internal_name(&in, intern_or_die(&in, "__match#3")));
    EXPECT_TRUE(nogc_is_internal_name(&in, intern_or_die(&in, "E::V")));
    EXPECT_FALSE(nogc_is_internal_name(&in, intern_or_die(&in, "E:V")));
}

TEST(EscapeParts, UnionKeepsTheLeftLocal) {
    EscapeOrigin x{1, 7, 10, 11}, y{4, 8, 20, 21}, p = escape_origin_param(1);
    EscapeOrigin xy = escape_origin_union(x, y), px = escape_origin_union(p, x);
    EXPECT_EQ(xy.mask, 5u);
    EXPECT_EQ(xy.local, 7u);
    EXPECT_EQ(xy.addr_pos, 11u);
    EXPECT_EQ(px.mask, 3u);
    EXPECT_EQ(px.local, 7u);
    EXPECT_EQ(px.decl_pos, 10u);
    EXPECT_TRUE(escape_origin_is_empty(escape_origin_param(64)));
    EXPECT_FALSE(escape_origin_is_empty(escape_origin_param(63)));
    EXPECT_TRUE(escape_origin_is_empty(EscapeOrigin{0, kNoId, 5, 6}));
    EXPECT_EQ(escape_store_bit(0), u64{1} << 8);
    EXPECT_EQ(escape_store_bit(55), u64{1} << 63);
    EXPECT_EQ(escape_store_bit(56), 2u);
}

// Findings recorded in the reporting pass: a position of 0 takes the
// address's position; the order is by position, stable; of equal rows only
// neighbours are removed, and the address is not compared.
TEST(EscapeParts, RecordSortAndRemoveNeighbours) {
    EscapeCheck c;
    c.report = 1;
    c.cur_name = 3;
    auto rec = [&c](u32 local, u64 addr, u32 kind, u64 pos) {
        escape_record(&c, EscapeOrigin{0, local, 1, addr}, 1, kind, kNoId, 0, pos);
    };
    rec(1, 50, 0, 30);  // a
    rec(2, 40, 0, 0);   // b, at its address 40
    rec(1, 50, 0, 30);  // a again: a neighbour of the first after the sort
    rec(2, 60, 2, 30);  // c: same position, another kind
    rec(1, 55, 0, 30);  // a at another address: still equal to a
    escape_record(&c, EscapeOrigin{}, 1, 0, kNoId, 0, 10);  // no local: no finding
    escape_sort_findings(&c);
    ASSERT_EQ(escape_finding_count(&c), 4u);  // a, c, a at 55, b
    EXPECT_EQ(c.f_pos.get(0), 30u);
    EXPECT_EQ(c.f_kind.get(1), 2u);
    EXPECT_EQ(c.f_addr_pos.get(2), 55u);
    EXPECT_EQ(c.f_pos.get(3), 40u);
    EXPECT_EQ(c.f_fn.get(3), 3u);
    escape_check_free(&c);
}

// The pending summaries of the parameters named in an origin's mask take
// the recorded bits, also outside the reporting pass.
TEST(EscapeParts, RecordMarksParameters) {
    EscapeCheck c;
    c.cur_param_count = 3;
    for (int i = 0; i < 3; ++i) c.pending.push(0);
    escape_record(&c, EscapeOrigin{0b101, kNoId, 0, 0}, 2, 2, kNoId, 0, 9);
    escape_record(&c, EscapeOrigin{0b100 | (u64{1} << 40), kNoId, 0, 0}, 1, 0, kNoId, 0, 9);
    EXPECT_EQ(c.pending.get(0), 2u);
    EXPECT_EQ(c.pending.get(1), 0u);
    EXPECT_EQ(c.pending.get(2), 3u);
    EXPECT_EQ(escape_finding_count(&c), 0u);
    escape_check_free(&c);
}

}  // namespace
}  // namespace tesk

#include "sema_harness.h"

namespace tesk::testing {
namespace {

// Trees far deeper than the parser builds (a chain of 100000 unary and
// binary nodes, built directly in the store) are walked to a bounded depth:
// neither check recurses without limit.
TEST(SafetyDepth, DeepTreesDoNotExhaustTheStack) {
    CheckHarness c;
    u32 x = ast_add_expr(&c.h.store, expr_kind::kName, c.sym("x"), 0, 0, 0);
    u32 e = ast_add_expr(&c.h.store, expr_kind::kUnary, unary_op::kAddr, x, 0, 0);
    for (int i = 0; i < 100000; ++i) {
        e = i % 2 == 0 ? ast_add_expr(&c.h.store, expr_kind::kUnary, unary_op::kNeg, e, 0, 0)
                       : ast_add_expr(&c.h.store, expr_kind::kBinary, bin_op::kAdd, e,
                                      ast_add_expr(&c.h.store, expr_kind::kInt, 0, 0, 0, 1), 0);
    }
    u32 call = ast_add_expr(&c.h.store, expr_kind::kCall, c.sym("plain"), ast_list_len(&c.h.store), 1, 0);
    ast_list_push(&c.h.store, e);
    c.fn("plain", {}, "", {});
    u32 f = c.fn("f", {}, "", {c.let("x", "i32", "1"), c.stmt(stmt_kind::kExprStmt, call),
                               c.stmt(stmt_kind::kReturn, e)});
    c.h.store.func_no_gc.set(f, 1);
    c.check();  // the checker refuses the tree; both checks still run over it
    EXPECT_EQ(nogc_check_program(c.sema.get(), &c.h.pat, &c.h.gc, &c.h.in), 1u);
    ByteBuf out;
    escape_check_program_into(c.sema.get(), &c.h.pat, &c.h.in, &out);
}

}  // namespace
}  // namespace tesk::testing
