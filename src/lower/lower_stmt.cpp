// Statement lowering: control flow, variable scopes and the defer stacks.
#include "features/err.h"
#include "features/pattern.h"
#include "front/ast/ast.h"
#include "front/ast/ast_kinds.h"
#include "lower/lower_internal.h"
#include "sema/check/sema.h"

namespace tesk {

// ---- defers ---------------------------------------------------------------------------

void lower_defer_scope_push(LowerCtx* cx) { cx->defer_marks.push(static_cast<u32>(cx->defer_stmts.len())); }

namespace {

// Lowers deferred entry i. An exit inside it (a return, break or continue in
// the deferred statement) replays only the entries older than i and those
// pushed while it is lowered, never i itself again. The bindings made after
// the entry was written are out of sight meanwhile, so that its names mean
// what they meant there.
void replay_defer(LowerCtx* cx, u64 i) {
    // The skip window is the half-open range [defer_skip_lo, defer_skip_hi) of entries that an
    // exit must pass over. Say entry 2 of three is replayed: the window is [2, 3), so a return
    // inside it runs 1 and 0 but not 2. If its body defers something, that is entry 3, above the
    // window, and is replayed in its turn with the window [2, 4), because the lower start of the
    // outer replay is kept.
    u32 saved_lo = cx->defer_skip_lo, saved_hi = cx->defer_skip_hi;
    u32 lo = static_cast<u32>(i);
    if (saved_lo != kNoId && saved_lo < lo) lo = saved_lo;
    cx->defer_skip_lo = lo;
    cx->defer_skip_hi = static_cast<u32>(cx->defer_stmts.len());
    // The number of bindings in scope when the defer was written, recorded by lower_stmt. A later
    // variable that shadows one of its names must not capture it.
    u32 keep = cx->defer_bindings.get(i);
    Scratch<VecU32> later(&cx->vecs);
    lower_scope_hide(cx, keep, later.vec());
    lower_stmt(cx, cx->defer_stmts.get(i));
    lower_scope_unhide(cx, keep, later.vec());
    // Replays nest, so the outer window has to come back here; clearing it instead would let the
    // outer entry be replayed inside itself.
    cx->defer_skip_lo = saved_lo;
    cx->defer_skip_hi = saved_hi;
}

// Whether entry i lies in the current skip window. A defer_skip_lo of kNoId means that no replay
// is under way.
bool replaying(const LowerCtx* cx, u64 i) {
    return cx->defer_skip_lo != kNoId && i >= cx->defer_skip_lo && i < cx->defer_skip_hi;
}

}  // namespace

// Ends a scope in the ordinary way: plain defers are replayed newest first, errdefers are dropped
// without being lowered. After a return or break the current block is a fresh one that the exit
// does not branch to, so the copies made here do not run a second time on that path.
void lower_defer_scope_pop(LowerCtx* cx) {
    u32 mark = cx->defer_marks.pop();
    // Lowering a deferred statement may push entries of its own (they are
    // dropped by its own scope); the entries of this scope stay below them.
    u64 end = cx->defer_stmts.len();
    // i stays one above the entry it stands for, so the unsigned counter can stop at a mark of 0.
    for (u64 i = end; i > mark; --i) {
        if (cx->defer_kinds.get(i - 1) == 0 && !replaying(cx, i - 1)) replay_defer(cx, i - 1);
    }
    // The three stacks are parallel, one element per entry, and have to shrink together.
    while (cx->defer_stmts.len() > mark) {
        cx->defer_stmts.pop();
        cx->defer_kinds.pop();
        cx->defer_bindings.pop();
    }
}

// Replays the entries of every open scope from the innermost down to index `scope`, for an exit
// that leaves them all. Nothing is popped, since the statements after the exit are still lowered
// inside these scopes. With marks 0 and 2 and five entries, scope 1 replays 4, 3, 2 and scope 0
// goes on with 1, 0. A scope equal to the number of marks replays nothing.
void lower_run_defers(LowerCtx* cx, u32 scope, bool with_errdefers) {
    // Both lengths are taken before the first replay, because a deferred block pushes marks and
    // entries of its own while it is lowered.
    u64 scopes = cx->defer_marks.len();
    u64 end = cx->defer_stmts.len();
    for (u64 s = scopes; s > scope; --s) {
        u64 lo = cx->defer_marks.get(s - 1);
        for (u64 i = end; i > lo; --i) {
            if (replaying(cx, i - 1)) continue;
            if (cx->defer_kinds.get(i - 1) == 0 || with_errdefers) replay_defer(cx, i - 1);
        }
        end = lo;
    }
}

// Must apply the same filter as lower_run_defers. One pass down to the mark of `scope` is enough,
// as the entries of the inner scopes lie directly above it.
bool lower_defers_pending(const LowerCtx* cx, u32 scope, bool with_errdefers) {
    if (scope >= cx->defer_marks.len()) return false;
    u64 lo = cx->defer_marks.get(scope);
    for (u64 i = cx->defer_stmts.len(); i > lo; --i) {
        if (!replaying(cx, i - 1) && (cx->defer_kinds.get(i - 1) == 0 || with_errdefers)) return true;
    }
    return false;
}

void lower_run_defers_from(LowerCtx* cx, u32 scope) { lower_run_defers(cx, scope, false); }
// Unlike lower_run_defers_from, this replays errdefers too.
void lower_run_all_defers(LowerCtx* cx) { lower_run_defers(cx, 0, true); }

// Looks through all open scopes, not just the innermost; kind 1 marks an errdefer.
bool lower_has_errdefer(const LowerCtx* cx) {
    for (u64 i = 0; i < cx->defer_kinds.len(); ++i) {
        if (cx->defer_kinds.get(i) == 1) return true;
    }
    return false;
}

// ---- statements ----------------------------------------------------------------------------

namespace {

// Serves both let and var. The name is bound only after the initializer is lowered, so in `let x =
// x + 1` the right-hand x still means the earlier binding.
void lower_let(LowerCtx* cx, u32 st) {
    SymbolId name = ast_stmt_a(cx->ast, st);
    u32 e = ast_stmt_c(cx->ast, st);
    // An initializer with a pending coercion gets a slot of the error union's type, not of its own
    // type, which would not describe what is stored.
    if (cx->err != nullptr) {
        u32 u = err_pending_coercion(cx->err, e);
        if (u != kNoId) {
            u32 slot = lower_temp(cx, err_union_type(cx->err, lower_types_mut(cx), u));
            lower_coerce_into(cx, slot, e, u);
            lower_bind(cx, name, slot);
            return;
        }
    }
    TypeId t = lower_expr_sema_type(cx, e);
    // A value that is not an aggregate needs one TIR type to be stored as; void or an unmapped
    // type fails the whole lowering.
    if (!lower_is_aggregate(cx, t)) {
        u32 tt = lower_tir_type(cx, t);
        if (tt == kNoId || tt == kTirVoid) {
            lower_set_failed(cx);
            return;
        }
    }
    u32 slot = lower_temp(cx, t);
    lower_expr_into(cx, slot, e);
    lower_bind_typed(cx, name, slot, t);
}

// A store into memory that the collector scans is followed by the barrier
// at the address the store used.
void lower_assign(LowerCtx* cx, u32 st) {
    u32 target = ast_stmt_a(cx->ast, st);
    u32 value = ast_stmt_b(cx->ast, st);
    // The address is lowered before the value and once only, so side effects in the target happen
    // first and the barrier below sees the very place that was stored to.
    u32 addr = lower_addr_cached(cx, target);
    TypeId t = lower_node_type(cx, target);
    u64 words = lower_store_barrier_words(cx, target);
    bool in_place = lower_stores_in_place(cx, target, value);
    if (words != 0 && in_place) {
        lower_expr_into_scanned(cx, addr, value);
    } else {
        // Not in place matters for a value such as `a = [a[1], a[0]]`: with a holding 1, 2, direct
        // stores would write 2 and then read it back, giving 2, 2 instead of 2, 1.
        lower_expr_into_whole(cx, addr, value, t, in_place);
    }
    // After a copy from the temporary too: the barrier of a store of the whole.
    lower_gc_barrier(cx, addr, t, words);
}

void lower_compound(LowerCtx* cx, u32 st) {
    u32 target = ast_stmt_a(cx->ast, st);
    u32 value = ast_stmt_b(cx->ast, st);
    u32 op = ast_stmt_c(cx->ast, st);
    u32 addr = lower_addr_cached(cx, target);
    if (tt_is_str(lower_types(cx), lower_node_type(cx, target))) {
        // lower_str_call takes its left operand as a node. Remembering the address lets it reuse
        // the one lowered above rather than evaluate the target again; it is cleared afterwards so
        // that no later use of the node finds it.
        lower_cache_set(cx, target, addr);
        lower_str_call(cx, true, target, value, addr);
        lower_cache_clear(cx);
        return;
    }
    u32 t = lower_expr_tir_type(cx, target);
    // The old value is read before the right side is evaluated. If x is 1 and `x += f()` calls an
    // f that sets x to 5 and returns 2, the result is 3.
    u32 old = lower_load(cx, t, addr);
    u32 v = lower_expr_value(cx, value);
    // A shift count may have a type other than the target's, while the binop works in type t, so
    // only shifts convert their right operand.
    if (op == bin_op::kShl || op == bin_op::kShr) v = lower_cast(cx, v, lower_expr_value_type(cx, value), t);
    u32 r = lower_emit(cx, kOpBinop, t, old, v, op, 0, 0, 0);
    lower_store(cx, t, addr, r);
    lower_gc_barrier(cx, addr, lower_node_type(cx, target), lower_store_barrier_words(cx, target));
}

// Loads, adds or subtracts 1 in the target's own type and stores back through the same address, so
// the target is evaluated once.
void lower_incdec(LowerCtx* cx, u32 st) {
    u32 target = ast_stmt_a(cx->ast, st);
    u32 addr = lower_addr_cached(cx, target);
    u32 t = lower_expr_tir_type(cx, target);
    u32 old = lower_load(cx, t, addr);
    u32 one = lower_const(cx, t, 1);
    u32 r = lower_emit(cx, kOpBinop, t, old, one, ast_stmt_b(cx->ast, st) == 1 ? kBinAdd : kBinSub, 0, 0, 0);
    lower_store(cx, t, addr, r);
}

// An `if` and the arms of its `else if` chain, lowered in a loop: each arm
// branches to its then-block and to the next arm, and every then-block
// closes with a branch to its arm's join block. The joins are closed after
// the last arm from the innermost outwards, each into the one before it, so
// the blocks and instructions are those of a nested lowering.
void lower_if(LowerCtx* cx, u32 st) {
    Scratch<VecU32> joins(&cx->vecs);
    u32 last = st;
    for (u32 arm = st; arm != kNoId && cx->failed == 0; arm = ast_else_if(cx->ast, arm)) {
        u32 cond = lower_expr_value(cx, ast_stmt_a(cx->ast, arm));
        u32 then_b = lower_new_block(cx);
        u32 else_b = lower_new_block(cx);
        u32 join = lower_new_block(cx);
        lower_terminate(cx, kTermBrCond, cond, then_b, else_b);
        cx->current_block = then_b;
        lower_block(cx, ast_stmt_b(cx->ast, arm));
        lower_close_br(cx, join);
        // The next arm's condition is lowered into this else-block, so it is evaluated only when
        // the earlier conditions were false.
        cx->current_block = else_b;
        joins->push(join);
        last = arm;
    }
    // Only the last arm can have a plain else. Without one, its else-block stays empty and just
    // branches to the join.
    u32 other = ast_stmt_c(cx->ast, last);
    if (other != kNoId) lower_stmt(cx, other);
    // For `if a … else if b …` the joins are J0, J1: the open else path branches to J1, then J1
    // branches to J0, where lowering continues.
    for (u64 i = joins->len(); i > 0; --i) {
        lower_close_br(cx, joins->get(i - 1));
        cx->current_block = joins->get(i - 1);
    }
}

// Must run before the body's block is lowered: the recorded depth counts the defer scopes outside
// the body, so a break or continue replays those opened within it and leaves the outer ones alone.
void push_loop(LowerCtx* cx, u32 exit, u32 cont) {
    cx->loop_break.push(exit);
    cx->loop_continue.push(cont);
    cx->loop_defer_depth.push(static_cast<u32>(cx->defer_marks.len()));
}

void pop_loop(LowerCtx* cx) {
    cx->loop_break.pop();
    cx->loop_continue.pop();
    cx->loop_defer_depth.pop();
}

// The condition sits in its own head block, which both the end of the body and a continue branch
// to, so it is evaluated again before each round.
void lower_while(LowerCtx* cx, u32 st) {
    u32 head = lower_new_block(cx);
    u32 body = lower_new_block(cx);
    u32 exit = lower_new_block(cx);
    lower_terminate(cx, kTermBr, head, 0, 0);
    cx->current_block = head;
    u32 cond = lower_expr_value(cx, ast_stmt_a(cx->ast, st));
    lower_terminate(cx, kTermBrCond, cond, body, exit);
    cx->current_block = body;
    push_loop(cx, exit, head);
    lower_block(cx, ast_stmt_b(cx->ast, st));
    pop_loop(cx);
    lower_close_br(cx, head);
    cx->current_block = exit;
}

// Counts from start up to but not including end: 0 to 3 runs the body with 0, 1, 2, and a start
// not below end runs it not at all. The type of the start expression is used for both bounds.
void lower_for(LowerCtx* cx, u32 st) {
    u32 start = ast_stmt_b(cx->ast, st);
    u32 t = lower_expr_tir_type(cx, start);
    if (t == kNoId || t == kTirVoid) {
        lower_set_failed(cx);
        return;
    }
    // Used as size and alignment, neither of which may be 0.
    u64 n = tir_type_bytes(t) == 0 ? 1 : tir_type_bytes(t);
    u32 i = lower_alloca(cx, n, n);
    lower_store(cx, t, i, lower_expr_value(cx, start));
    // The end is evaluated once, before the loop, and kept in a slot; changes made by the body to
    // what it was computed from do not move it.
    u32 e = lower_alloca(cx, n, n);
    lower_store(cx, t, e, lower_expr_value(cx, ast_stmt_c(cx->ast, st)));
    u32 head = lower_new_block(cx);
    u32 body = lower_new_block(cx);
    // A continue goes here and not to the head, otherwise it would skip the increment and the loop
    // would repeat the same value.
    u32 step = lower_new_block(cx);
    u32 exit = lower_new_block(cx);
    lower_terminate(cx, kTermBr, head, 0, 0);
    cx->current_block = head;
    u32 lhs = lower_load(cx, t, i);
    u32 rhs = lower_load(cx, t, e);
    // The type field holds the bool result, so the operand type t travels in the immediate.
    u32 lt = lower_emit(cx, kOpCmp, kTirBool, lhs, rhs, kCmpLt, t, 0, 0);
    lower_terminate(cx, kTermBrCond, lt, body, exit);
    cx->current_block = body;
    lower_scope_push(cx);
    // The name is bound to the counter's slot itself, not to a copy, and the step block reloads
    // that slot.
    lower_bind(cx, ast_stmt_a(cx->ast, st), i);
    push_loop(cx, exit, step);
    lower_block(cx, ast_stmt_d(cx->ast, st));
    pop_loop(cx);
    lower_scope_pop(cx);
    lower_close_br(cx, step);
    cx->current_block = step;
    u32 cur = lower_load(cx, t, i);
    u32 next = lower_emit(cx, kOpBinop, t, cur, lower_const(cx, t, 1), kBinAdd, 0, 0, 0);
    lower_store(cx, t, i, next);
    lower_terminate(cx, kTermBr, head, 0, 0);
    cx->current_block = exit;
}

void lower_break_continue(LowerCtx* cx, bool is_break) {
    // A break or continue outside every loop has nowhere to go: the checker
    // refuses it, and lowering treats it as a failure instead of jumping to
    // the entry block.
    if (cx->loop_break.len() == 0) {
        lower_set_failed(cx);
        return;
    }
    // The defers go into the current block, so they must be lowered before its terminator.
    lower_run_defers_from(cx, cx->loop_defer_depth.last());
    lower_terminate(cx, kTermBr, is_break ? cx->loop_break.last() : cx->loop_continue.last(), 0, 0);
    // Statements written after the jump are still lowered and need an open block to go into.
    cx->current_block = lower_new_block(cx);
}

void lower_return(LowerCtx* cx, u32 st) {
    u32 v = ast_stmt_a(cx->ast, st);
    if (v == kNoId) {
        lower_run_defers_from(cx, 0);
        lower_terminate(cx, kTermRet, kNoId, 0, 0);
        cx->current_block = lower_new_block(cx);
        return;
    }
    TypeId t = lower_node_type(cx, v);
    if (cx->err != nullptr) {
        if (lower_has_errdefer(cx) && err_union_of_type(cx->err, lower_types(cx), t) != kNoId) {
            ++cx->unsupported;
            return;
        }
        u32 u = err_pending_coercion(cx->err, v);
        if (u != kNoId) {
            // This path passes by the defers and the kTermRet at the end, so both are left to
            // lower_return_coerced.
            lower_return_coerced(cx, v, u);
            cx->current_block = lower_new_block(cx);
            return;
        }
    }
    u32 r;
    if (!lower_is_aggregate(cx, t)) {
        // Computed before the defers run: with `defer x = 0`, `return x` still gives the old x.
        r = lower_expr_value(cx, v);
    } else if (cx->sret == kNoId) {
        // Without a hidden result pointer the aggregate is returned as one word, loaded here,
        // ahead of the defers; when there is no word to load, 0 is returned.
        u32 addr = lower_addr_cached(cx, v);
        Scratch<VecU32> words(&cx->vecs);
        lower_pass_eightbytes(cx, addr, lower_size_or_one(cx, t), 1, t, words.vec());
        r = words->len() > 0 ? words->get(0) : lower_const(cx, kTirI64, 0);
    } else if (lower_defers_pending(cx, 0, false)) {
        // The caller's memory may be what the defers read or change: the
        // result is built in the frame and stored after them.
        u32 tmp = lower_temp(cx, t);
        lower_expr_into(cx, tmp, v);
        lower_run_defers_from(cx, 0);
        lower_copy_mem(cx, cx->sret, tmp, tt_size_of(lower_types(cx), t));
        lower_terminate(cx, kTermRet, cx->sret, 0, 0);
        cx->current_block = lower_new_block(cx);
        return;
    } else {
        // No plain defer is pending here, so nothing can run between these stores and the return.
        // The hidden pointer is itself the returned value.
        lower_expr_into_whole(cx, cx->sret, v, t, lower_returns_in_place(cx, v));
        r = cx->sret;
    }
    lower_run_defers_from(cx, 0);
    lower_terminate(cx, kTermRet, r, 0, 0);
    cx->current_block = lower_new_block(cx);
}

// The result is dropped, but forms that write to memory still need a temporary. The special names
// are tested before the ordinary call, since they do not name functions to call.
void lower_expr_stmt(LowerCtx* cx, u32 st) {
    u32 e = ast_stmt_a(cx->ast, st);
    if (ast_expr_kind(cx->ast, e) == expr_kind::kCall && !lower_call_is_size_of(cx, e)) {
        SymbolId n = ast_expr_a(cx->ast, e);
        if (cx->err != nullptr) {
            if (lower_is_try_name(cx, n)) {
                lower_try(cx, e);
                return;
            }
            if (lower_is_catch_name(cx, n)) {
                lower_catch(cx, e);
                return;
            }
            // Tested ahead of lower_has_path, because a Set::Member name contains "::" too and
            // would be taken for an enum value. Code 0 or above is a match.
            i64 code = lower_error_code_of_call(cx, e);
            if (code >= 0) {
                u32 slot = lower_temp(cx, lower_node_type(cx, e));
                lower_store(cx, kTirU32, slot, lower_const(cx, kTirU32, static_cast<u64>(code)));
                return;
            }
        }
        if (cx->pattern != nullptr) {
            if (pattern_is_match_name(cx->interner, n)) {
                lower_match(cx, pattern_match_index(cx->interner, n));
                return;
            }
            if (lower_has_path(cx, n)) {
                lower_enum_into(cx, e, lower_temp(cx, lower_node_type(cx, e)));
                return;
            }
        }
        TypeId t = lower_node_type(cx, e);
        if (lower_is_aggregate(cx, t)) {
            lower_call_into(cx, e, lower_temp(cx, t));
        } else {
            lower_call_value(cx, e);
        }
        return;
    }
    lower_expr_value(cx, e);
}

}  // namespace

// The defer scope is opened last and closed first, since deferred statements may name the block's
// variables, whose bindings must still be there when they are replayed.
void lower_block(LowerCtx* cx, u32 block) {
    lower_scope_push(cx);
    lower_defer_scope_push(cx);
    u32 first = ast_block_first(cx->ast, block);
    u32 n = ast_block_count(cx->ast, block);
    for (u32 i = 0; i < n; ++i) lower_stmt(cx, ast_stmt_list_get(cx->ast, first + i));
    lower_defer_scope_pop(cx);
    lower_scope_pop(cx);
}

// After a failure each further statement is skipped, so callers can go on through their lists
// without testing for it.
void lower_stmt(LowerCtx* cx, u32 st) {
    if (cx->failed != 0) return;
    switch (ast_stmt_kind(cx->ast, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar: lower_let(cx, st); break;
        case stmt_kind::kAssign: lower_assign(cx, st); break;
        case stmt_kind::kIf: lower_if(cx, st); break;
        case stmt_kind::kWhile: lower_while(cx, st); break;
        case stmt_kind::kReturn: lower_return(cx, st); break;
        case stmt_kind::kFor: lower_for(cx, st); break;
        case stmt_kind::kBreak: lower_break_continue(cx, true); break;
        case stmt_kind::kContinue: lower_break_continue(cx, false); break;
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer:
            // A defer emits nothing where it stands. The statement, its kind and the number of
            // bindings so far are recorded, and replay_defer lowers it anew at each exit that it
            // applies to.
            cx->defer_stmts.push(ast_stmt_a(cx->ast, st));
            cx->defer_kinds.push(ast_stmt_kind(cx->ast, st) == stmt_kind::kErrdefer ? 1 : 0);
            cx->defer_bindings.push(static_cast<u32>(cx->scope_names.len()));
            break;
        case stmt_kind::kExprStmt: lower_expr_stmt(cx, st); break;
        case stmt_kind::kBlockStmt: lower_block(cx, ast_stmt_a(cx->ast, st)); break;
        case stmt_kind::kCompoundAssign: lower_compound(cx, st); break;
        case stmt_kind::kIncDec: lower_incdec(cx, st); break;
        default: break;
    }
}

}  // namespace tesk
