// Statements and blocks: declarations, assignments, control flow, returns,
// loops and the rule that refuses discarding results that must be consumed.
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

// Deeper statement nesting than any parser produces ends in an error.
constexpr u32 kMaxStmtDepth = 2048;

// The value e given to a place or declaration of type t: the error-union
// coercion, else a check with t expected and the compatibility test.
void check_value(Sema* s, u32 e, TypeId t) {
    // A true result from the coercion ends the check, so the value does not also go through the
    // plain compatibility test below; with no Err record attached the coercion is not tried at
    // all.
    if (s->err != nullptr && sema_coerce_error_union(s, e, t)) return;
    TypeId v = sema_check_expr(s, e, t);
    if (!tt_compatible(&s->types, v, t)) sema_error(s);
}

void check_decl(Sema* s, u32 st) {
    SymbolId name = ast_stmt_a(s->ast, st);
    u32 type_node = ast_stmt_b(s->ast, st);
    u32 init = ast_stmt_c(s->ast, st);
    TypeId t;
    if (type_node == kNoId) {
        t = sema_check_expr(s, init, kNoId);
        // A local cannot hold void. After the one error it gets the error type, which is
        // compatible with every type, so its later uses do not fail the compatibility test again.
        if (kind_of(s, t) == kTyVoid) {
            sema_error(s);
            t = s->ty_error;
        }
    } else {
        t = sema_resolve_type(s, type_node);
        check_value(s, init, t);
    }
    // The name is declared only after its initializer has been checked, so in `let x = x + 1` the
    // right-hand x is an earlier one. It is declared after a failed initializer too, so later
    // statements still find it.
    sema_declare_local(s, name, t);
}

void check_assign(Sema* s, u32 st) {
    u32 value = ast_stmt_b(s->ast, st);
    TypeId p = sema_check_place(s, ast_stmt_a(s->ast, st));
    // Without a place there is no type to compare with, but the value is still checked so that its
    // own expressions are.
    if (p == kNoId) {
        sema_check_expr_i64(s, value);
        return;
    }
    check_value(s, value, p);
}

void check_return(Sema* s, u32 st) {
    u32 value = ast_stmt_a(s->ast, st);
    TypeId r = s->current_ret;
    u32 rk = kind_of(s, r);
    if (value == kNoId) {
        if (rk != kTyVoid && rk != kTyError) sema_error(s);
        return;
    }
    // A value returned where void is declared counts as an error whatever its type; it is checked
    // first so that mistakes inside it are counted too.
    if (rk == kTyVoid) {
        sema_check_expr_i64(s, value);
        sema_error(s);
        return;
    }
    check_value(s, value, r);
}

void check_for(Sema* s, u32 st) {
    u32 a = ast_stmt_b(s->ast, st);
    u32 b = ast_stmt_c(s->ast, st);
    // The bounds share one expected type: the first bound's inferred type, or the second's if the
    // first has none. If only the second infers, say to usize, both are checked with usize
    // expected; if neither does, the second is checked against the type found for the first.
    TypeId u = sema_infer(s, a);
    if (u == kNoId) u = sema_infer(s, b);
    TypeId at = sema_check_expr(s, a, u);
    TypeId bt = sema_check_expr(s, b, u != kNoId ? u : at);
    TypeId var;
    if (sema_is_error(s, at) || sema_is_error(s, bt)) {
        var = s->ty_error;
    } else if (sema_is_integer(s, at) && sema_is_integer(s, bt) && tt_equal(&s->types, at, bt)) {
        var = at;
    } else {
        sema_error(s);
        var = s->ty_error;
    }
    // The scope opens after both bounds are checked, so they cannot see the loop variable. The
    // body is told to open none of its own and shares this one.
    sema_scope_open(s);
    sema_declare_local(s, ast_stmt_a(s->ast, st), var);
    sema_check_block(s, ast_stmt_d(s->ast, st), true);
    sema_scope_close(s);
}

bool in_list(const VecU32* v, u32 x) {
    for (u64 i = 0; i < v->len(); ++i)
        if (v->get(i) == x) return true;
    return false;
}

void check_expr_stmt(Sema* s, u32 st) {
    u32 e = ast_stmt_a(s->ast, st);
    TypeId t = sema_check_expr(s, e, kNoId);
    // Only a discarded call result can be refused. A `size_of` with a type is also a call node,
    // hence its exemption. Each test below returns after its error, so one statement adds at most
    // one here.
    if (ast_expr_kind(s->ast, e) != expr_kind::kCall || is_size_of_call(s, e)) return;
    if (s->err != nullptr && sema_union_of(s, t) != kNoId) {
        sema_error(s);
        return;
    }
    if (in_list(&s->must_consume_fns, ast_expr_a(s->ast, e))) {
        sema_error(s);
        return;
    }
    u32 stt = struct_of(s, t);
    if (stt != kNoId && in_list(&s->must_consume_structs, stt)) sema_error(s);
}

void check_compound(Sema* s, u32 st) {
    u32 value = ast_stmt_b(s->ast, st);
    TypeId p = sema_check_place(s, ast_stmt_a(s->ast, st));
    if (p == kNoId) {
        sema_check_expr_i64(s, value);
        return;
    }
    TypeId v = sema_check_expr(s, value, p);
    // An operand of error type stops the check, so the operator adds no follow-up error.
    if (sema_is_error(s, p) || sema_is_error(s, v)) return;
    TypeId r = sema_arith_type(s, ast_stmt_c(s->ast, st), p, v);
    if (!tt_compatible(&s->types, r, p)) sema_error(s);
}

void check_incdec(Sema* s, u32 st) {
    TypeId p = sema_check_place(s, ast_stmt_a(s->ast, st));
    if (p == kNoId || sema_is_error(s, p) || sema_is_integer(s, p)) return;
    sema_error(s);
}

// The arms of an `else if` chain are checked one after the other at the
// nesting level of the first: a chain is as deep as one `if`, however long.
void check_if(Sema* s, u32 st) {
    const AstStore* ast = s->ast;
    u32 last = st;
    for (u32 arm = st; arm != kNoId; arm = ast_else_if(ast, arm)) {
        sema_check_cond(s, ast_stmt_a(ast, arm));
        sema_check_block(s, ast_stmt_b(ast, arm), false);
        last = arm;
    }
    // The loop leaves `last` at the final arm, whose remaining branch is a plain `else` or
    // nothing. For `if A, else if B, else C` the loop checks A and B, and C is checked here once.
    u32 other = ast_stmt_c(ast, last);
    if (other != kNoId) sema_check_stmt(s, other);
}

void dispatch(Sema* s, u32 st) {
    const AstStore* ast = s->ast;
    switch (ast_stmt_kind(ast, st)) {
        case stmt_kind::kLet:
        case stmt_kind::kVar:
            check_decl(s, st);
            break;
        case stmt_kind::kAssign:
            check_assign(s, st);
            break;
        case stmt_kind::kIf:
            check_if(s, st);
            break;
        case stmt_kind::kWhile:
            sema_check_cond(s, ast_stmt_a(ast, st));
            sema_check_block(s, ast_stmt_b(ast, st), false);
            break;
        case stmt_kind::kReturn:
            check_return(s, st);
            break;
        case stmt_kind::kFor:
            check_for(s, st);
            break;
        case stmt_kind::kDefer:
        case stmt_kind::kErrdefer:
            sema_check_stmt(s, ast_stmt_a(ast, st));
            break;
        case stmt_kind::kExprStmt:
            check_expr_stmt(s, st);
            break;
        case stmt_kind::kBlockStmt:
            sema_check_block(s, ast_stmt_a(ast, st), false);
            break;
        case stmt_kind::kCompoundAssign:
            check_compound(s, st);
            break;
        case stmt_kind::kIncDec:
            check_incdec(s, st);
            break;
        default:  // break, continue
            break;
    }
}

}  // namespace

void sema_check_cond(Sema* s, u32 e) {
    TypeId t = sema_check_expr(s, e, s->ty_bool);
    if (!sema_is_bool(s, t) && !sema_is_error(s, t)) sema_error(s);
}

void sema_check_stmt(Sema* s, u32 st) {
    // The depth counter is the one in the Sema record that expression nesting also uses, so a
    // statement is refused once the combined depth is 2048. Every path through dispatch returns
    // here, which keeps the increment and decrement paired.
    if (st >= ast_stmt_count(s->ast) || s->depth >= kMaxStmtDepth) {
        sema_error(s);
        return;
    }
    s->depth += 1;
    dispatch(s, st);
    s->depth -= 1;
}

void sema_check_block(Sema* s, u32 block, bool no_scope) {
    if (block >= ast_block_count_rows(s->ast)) {
        sema_error(s);
        return;
    }
    // With no_scope the caller must have opened the scope and must close it, as the `for` check
    // does.
    if (!no_scope) sema_scope_open(s);
    u32 first = ast_block_first(s->ast, block);
    u32 n = ast_block_count(s->ast, block);
    for (u32 i = 0; i < n; ++i) {
        sema_check_stmt(s, ast_stmt_list_get(s->ast, ck_cast<u32>(static_cast<u64>(first) + i)));
    }
    if (!no_scope) sema_scope_close(s);
}

}  // namespace tesk
