// The transfer of statements and the origins of expressions.
#include "safety/escape_internal.h"

#include "features/err.h"
#include "features/pattern.h"

namespace tesk {
namespace {

// An exit of the code at hand: the deferred statements from entry `from` of
// the stack up run, newest first (errdefers only when `errors`), on the state
// at that point. What they store is judged there; the state itself goes back
// to the one before them, since the code that follows in the tree is not
// the code that runs after the exit.
void transfer_exit(EscapeCheck* c, u64 from, bool errors) {
    if (c->at_exit != 0 || c->defer_stmts.len() <= from) return;
    c->at_exit = 1;
    EscapeMark m = escape_mark(c);
    u64 top = c->defer_stmts.len();
    for (u64 i = top; i > from; --i) {
        if (c->defer_err.get(i - 1) != 0 && !errors) continue;
        escape_stmt(c, c->defer_stmts.get(i - 1));
    }
    escape_undo_to(c, m);
    escape_drop_mark(c);
    c->at_exit = 0;
}

// Whether a returned value leaves as an error, which runs the errdefers.
bool returns_error(const EscapeCheck* c, u32 value) {
    const Err* err = sema_err(c->sema);
    return err != nullptr && err_coercion_kind(err, value) == 2;
}

// A delta from the reuse stack; released in reverse order.
EscapeDelta* acquire_delta(EscapeCheck* c) {
    if (c->delta_top == c->deltas.size()) c->deltas.push_back(std::make_unique<EscapeDelta>());
    EscapeDelta* d = c->deltas[c->delta_top].get();
    c->delta_top += 1;
    return d;
}

void release_delta(EscapeCheck* c) { c->delta_top -= 1; }

// Runs a block from the state at hand and merges that state into the one after it.
void transfer_merged(EscapeCheck* c, u32 block) {
    EscapeMark m = escape_mark(c);
    escape_block(c, block);
    escape_merge(c, m, nullptr);
    escape_drop_mark(c);
}

EscapeOrigin origin_of_place(EscapeCheck* c, u32 e) {
    if (!escape_path_of(c, e)) return escape_origin_empty();
    u32 len = ck_cast<u32>(c->scratch.len());
    return escape_place_read(c, escape_path_commit(c), len);
}

EscapeOrigin origin_of_list(EscapeCheck* c, u32 first, u32 count, u32 step, u32 skip) {
    const AstStore* ast = esc_ast(c);
    EscapeOrigin r;
    for (u32 j = 0; j < count; ++j) {
        u64 at = ck_add(ck_mul(static_cast<u64>(j), static_cast<u64>(step)), static_cast<u64>(skip));
        r = escape_origin_union(r, escape_origin_of(c, esc_list_entry(ast, first, at)));
    }
    return r;
}

bool is_add_or_sub(const AstStore* ast, u32 e) {
    if (e == kNoId || ast_expr_kind(ast, e) != expr_kind::kBinary) return false;
    return ast_expr_a(ast, e) == bin_op::kAdd || ast_expr_a(ast, e) == bin_op::kSub;
}

// The origin of a sum or difference, and of a chain of them down the left
// operands, followed with an explicit stack from the innermost left operand
// out; any other operator has no origin.
EscapeOrigin origin_of_chain(EscapeCheck* c, u32 e) {
    const AstStore* ast = esc_ast(c);
    if (!is_add_or_sub(ast, e)) return escape_origin_empty();
    std::vector<u32> nodes;
    u32 node = e;
    while (is_add_or_sub(ast, node)) {
        nodes.push_back(node);
        node = ast_expr_b(ast, node);
    }
    EscapeOrigin o = escape_origin_of(c, node);
    for (u64 i = nodes.size(); i > 0; --i) {
        u32 right = ast_expr_c(ast, nodes[i - 1]);
        if (ast_expr_a(ast, nodes[i - 1]) == bin_op::kAdd) {
            o = escape_origin_union(o, escape_origin_of(c, right));
        } else if (!escape_origin_is_empty(escape_origin_of(c, right))) {
            // A difference of two addresses is a distance, not an address.
            o = escape_origin_empty();
        }
    }
    return o;
}

EscapeOrigin origin_of_kind(EscapeCheck* c, u32 e) {
    const AstStore* ast = esc_ast(c);
    u32 a = ast_expr_a(ast, e), b = ast_expr_b(ast, e), n = ast_expr_c(ast, e);
    switch (ast_expr_kind(ast, e)) {
        case expr_kind::kName:
        case expr_kind::kField:
        case expr_kind::kIndex:
            return origin_of_place(c, e);
        case expr_kind::kUnary:
            if (a == unary_op::kAddr) return escape_origin_of_address(c, b, ast_expr_pos(ast, e));
            if (a == unary_op::kDeref) return escape_origin_empty();
            return escape_origin_of(c, b);
        case expr_kind::kCast:
        case expr_kind::kRepeat:
        case expr_kind::kText:
            return escape_origin_of(c, a);
        case expr_kind::kBinary:
            return origin_of_chain(c, e);
        case expr_kind::kStructLit:
            return origin_of_list(c, b, n, 2, 1);
        case expr_kind::kArrayLit:
            return origin_of_list(c, b, n, 1, 0);
        case expr_kind::kCall:
            return escape_origin_of_call(c, e);
        default:  // literals, syscall, closure
            return escape_origin_empty();
    }
}

void scan_list(EscapeCheck* c, u32 first, u32 count, u32 step, u32 skip) {
    const AstStore* ast = esc_ast(c);
    for (u32 j = 0; j < count; ++j) {
        u64 at = ck_add(ck_mul(static_cast<u64>(j), static_cast<u64>(step)), static_cast<u64>(skip));
        escape_expr(c, esc_list_entry(ast, first, at));
    }
}

void scan_kind(EscapeCheck* c, u32 e) {
    const AstStore* ast = esc_ast(c);
    u32 a = ast_expr_a(ast, e), b = ast_expr_b(ast, e), n = ast_expr_c(ast, e);
    switch (ast_expr_kind(ast, e)) {
        case expr_kind::kCall:
            scan_list(c, b, n, 1, 0);
            escape_call(c, e);
            // A failed `try` leaves the function with its error.
            if (err_is_try(c->interner, a)) transfer_exit(c, 0, true);
            escape_match(c, a);
            break;
        case expr_kind::kUnary:
            escape_expr(c, b);
            break;
        case expr_kind::kBinary: {
            // A chain down the left operands, scanned with an explicit stack
            // in the order of a recursion.
            std::vector<u32> rights;
            u32 node = ast_binary_chain(ast, e, &rights);
            escape_expr(c, node);
            for (u64 i = rights.size(); i > 0; --i) escape_expr(c, rights[i - 1]);
            break;
        }
        case expr_kind::kField:
        case expr_kind::kCast:
        case expr_kind::kText:
            escape_expr(c, a);
            break;
        case expr_kind::kIndex:
        case expr_kind::kRepeat:
            escape_expr(c, a);
            escape_expr(c, b);
            break;
        case expr_kind::kSyscall:
        case expr_kind::kArrayLit:
            scan_list(c, b, n, 1, 0);
            break;
        case expr_kind::kStructLit:
            scan_list(c, b, n, 2, 1);
            break;
        default:  // literals, names; a closure is not entered
            break;
    }
}

// Bind the path [name] (whether or not the name is a local) to the initializer.
void bind_name(EscapeCheck* c, SymbolId name, u32 init) {
    c->scratch.clear();
    c->scratch.push(name);
    escape_bind(c, escape_path_commit(c), 1, init);
}

// A loop body runs twice, each time from the merge of the states before it.
// Once the function's statement budget is spent the second run is left out:
// nested loops would otherwise cost time exponential in their nesting.
void transfer_loop_body(EscapeCheck* c, u32 body) {
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && c->budget == 0) break;
        transfer_merged(c, body);
    }
}

// An `if` and the arms of its `else if` chain, in a loop: each arm's block
// runs from the state after its condition, and the state after the last
// arm's else merges the states after every then-block. Merging is
// associative, so the then-states are gathered as they come, each merged
// with those of the arms before it (`arms`): the result is the one of the
// nested reading, which merges them from the innermost arm outwards. The
// states go back to the one after the condition by the undo log, and `arms`
// is kept as its difference from the state after the first condition, so
// that an arm costs what it changes, not the size of the places. Each
// further arm counts against the budget as the statement it is.
void transfer_if(EscapeCheck* c, u32 st) {
    const AstStore* ast = esc_ast(c);
    escape_expr(c, ast_stmt_a(ast, st));
    EscapeMark first = escape_mark(c);
    escape_block(c, ast_stmt_b(ast, st));
    EscapeDelta* arms = acquire_delta(c);
    escape_delta(c, first, arms);
    escape_undo_to(c, first);
    u32 last = st;
    for (u32 arm = ast_else_if(ast, st); arm != kNoId; arm = ast_else_if(ast, arm)) {
        if (c->budget > 0) c->budget -= 1;
        escape_expr(c, ast_stmt_a(ast, arm));
        EscapeMark before = escape_mark(c);
        escape_block(c, ast_stmt_b(ast, arm));
        escape_merge(c, first, arms);
        escape_delta(c, first, arms);
        escape_undo_to(c, before);
        escape_drop_mark(c);
        last = arm;
    }
    escape_stmt(c, ast_stmt_c(ast, last));
    escape_merge(c, first, arms);
    release_delta(c);
    escape_drop_mark(c);
}

void transfer_kind(EscapeCheck* c, u32 st) {
    const AstStore* ast = esc_ast(c);
    u32 a = ast_stmt_a(ast, st), b = ast_stmt_b(ast, st);
    u64 pos = ast_stmt_pos(ast, st);
    switch (ast_stmt_kind(ast, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            escape_expr(c, ast_stmt_c(ast, st));
            bind_name(c, a, ast_stmt_c(ast, st));
            break;
        case stmt_kind::kAssign:
            escape_expr(c, b);
            escape_expr(c, a);
            if (escape_path_of(c, a)) {
                u32 len = ck_cast<u32>(c->scratch.len());
                escape_bind(c, escape_path_commit(c), len, b);
            } else {
                escape_store(c, a, escape_origin_of(c, b), pos);
            }
            break;
        case stmt_kind::kCompoundAssign:
            escape_expr(c, b);
            escape_expr(c, a);
            escape_store(c, a, escape_origin_union(escape_origin_of(c, a), escape_origin_of(c, b)), pos);
            break;
        case stmt_kind::kIncDec:
            escape_expr(c, a);
            break;
        case stmt_kind::kIf:
            transfer_if(c, st);
            break;
        case stmt_kind::kWhile:
            escape_expr(c, a);
            c->defer_loop_marks.push(ck_cast<u32>(c->defer_stmts.len()));
            transfer_loop_body(c, b);
            c->defer_loop_marks.pop();
            break;
        case stmt_kind::kFor:
            escape_expr(c, b);
            escape_expr(c, ast_stmt_c(ast, st));
            escape_declare_local(c, a, pos);
            c->defer_loop_marks.push(ck_cast<u32>(c->defer_stmts.len()));
            transfer_loop_body(c, ast_stmt_d(ast, st));
            c->defer_loop_marks.pop();
            break;
        case stmt_kind::kReturn:
            if (a == kNoId) {
                transfer_exit(c, 0, false);
                break;
            }
            escape_expr(c, a);
            escape_record(c, escape_origin_of(c, a), kSumReturned, kEscapeReturn, kNoId, 0, pos);
            transfer_exit(c, 0, returns_error(c, a));
            break;
        case stmt_kind::kBreak:
        case stmt_kind::kContinue:
            if (c->defer_loop_marks.len() != 0) transfer_exit(c, c->defer_loop_marks.last(), false);
            break;
        case stmt_kind::kExprStmt:
            escape_expr(c, a);
            break;
        case stmt_kind::kBlockStmt:
            escape_block(c, a);
            break;
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer: {
            // Judged where it stands, but it does not run there: what follows
            // sees the merge of the states before and after it, so a store it
            // makes may have happened and a value it clears may still be held.
            EscapeMark m = escape_mark(c);
            escape_stmt(c, a);
            escape_merge(c, m, nullptr);
            escape_drop_mark(c);
            c->defer_stmts.push(a);
            c->defer_err.push(ast_stmt_kind(ast, st) == stmt_kind::kErrdefer ? 1 : 0);
            break;
        }
        default:  // the parser's placeholder
            break;
    }
}

}  // namespace

EscapeOrigin escape_origin_of(EscapeCheck* c, u32 e) {
    if (e == kNoId || c->depth >= kEscapeMaxWalkDepth) return escape_origin_empty();
    c->depth += 1;
    EscapeOrigin o = origin_of_kind(c, e);
    c->depth -= 1;
    return o;
}

EscapeOrigin escape_origin_of_address(EscapeCheck* c, u32 e, u64 amp_pos) {
    if (e == kNoId || c->depth >= kEscapeMaxWalkDepth) return escape_origin_empty();
    const AstStore* ast = esc_ast(c);
    u32 kind = ast_expr_kind(ast, e);
    if (kind == expr_kind::kName) {
        SymbolId name = ast_expr_a(ast, e);
        if (!escape_is_local(c, name)) return escape_origin_empty();
        return EscapeOrigin{0, name, escape_local_decl_pos(c, name), amp_pos};
    }
    if (kind == expr_kind::kUnary && ast_expr_a(ast, e) == unary_op::kDeref)
        return escape_origin_of(c, ast_expr_b(ast, e));
    if (kind != expr_kind::kField && kind != expr_kind::kIndex) return escape_origin_empty();
    u32 base = ast_expr_a(ast, e);
    if (esc_has_pointer_type(c, base)) return escape_origin_of(c, base);
    c->depth += 1;
    EscapeOrigin o = escape_origin_of_address(c, base, amp_pos);
    c->depth -= 1;
    return o;
}

void escape_block(EscapeCheck* c, u32 block) {
    const AstStore* ast = esc_ast(c);
    u64 defers = c->defer_stmts.len();
    u32 first = ast_block_first(ast, block), count = ast_block_count(ast, block);
    for (u32 i = 0; i < count; ++i)
        escape_stmt(c, ast_stmt_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i)));
    // The block's end is an exit of its own defers.
    transfer_exit(c, defers, false);
    c->defer_stmts.truncate(defers);
    c->defer_err.truncate(defers);
}

void escape_stmt(EscapeCheck* c, u32 st) {
    if (st == kNoId || c->depth >= kEscapeMaxWalkDepth) return;
    if (c->budget > 0) c->budget -= 1;
    c->depth += 1;
    transfer_kind(c, st);
    c->depth -= 1;
}

void escape_expr(EscapeCheck* c, u32 e) {
    if (e == kNoId || c->depth >= kEscapeMaxWalkDepth) return;
    c->depth += 1;
    scan_kind(c, e);
    c->depth -= 1;
}

void escape_match(EscapeCheck* c, SymbolId callee) {
    if (c->pattern == nullptr || !pattern_is_match_name(c->interner, callee)) return;
    if (c->match_depth >= kEscapeMatchDepthLimit) return;
    u32 m = pattern_match_index(c->interner, callee);
    c->match_depth += 1;
    escape_expr(c, pattern_match_scrutinee(c->pattern, m));
    u32 first = pattern_match_first_arm(c->pattern, m), count = pattern_match_arm_count(c->pattern, m);
    for (u32 i = 0; i < count; ++i) {
        transfer_merged(c, pattern_arm_body(c->pattern, ck_cast<u32>(static_cast<u64>(first) + i)));
    }
    c->match_depth -= 1;
}

}  // namespace tesk
