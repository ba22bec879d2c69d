// Unary and binary operators and places.
#include "features/err.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

TypeId fail(Sema* s) {
    sema_error(s);
    return s->ty_error;
}

bool is_num(const Sema* s, TypeId t) { return sema_is_integer(s, t) || sema_is_float(s, t); }

TypeId check_neg_or_bitnot(Sema* s, u32 op, u32 operand, TypeId e) {
    TypeId want = sema_infer(s, operand);
    if (want == kNoId && sema_is_integer(s, e)) want = e;
    if (want == kNoId && op == unary_op::kNeg && sema_is_float(s, e)) want = e;
    TypeId t = sema_check_expr(s, operand, want);
    if (sema_is_error(s, t)) return s->ty_error;
    if (sema_is_integer(s, t)) return t;
    if (op == unary_op::kNeg && sema_is_float(s, t)) return t;
    return fail(s);
}

}  // namespace

TypeId sema_check_unary(Sema* s, u32 e, TypeId expected) {
    u32 op = ast_expr_a(s->ast, e);
    u32 operand = ast_expr_b(s->ast, e);
    switch (op) {
        case unary_op::kNeg:
        case unary_op::kBitNot:
            return check_neg_or_bitnot(s, op, operand, expected);
        case unary_op::kNot: {
            TypeId t = sema_check_expr(s, operand, s->ty_bool);
            if (sema_is_error(s, t)) return s->ty_error;
            return sema_is_bool(s, t) ? s->ty_bool : fail(s);
        }
        case unary_op::kAddr: {
            TypeId t = sema_check_place(s, operand);
            if (t == kNoId || sema_is_error(s, t)) return s->ty_error;
            return new_ptr(s, t, true);
        }
        case unary_op::kDeref: {
            TypeId t = sema_check_expr(s, operand, kNoId);
            if (kind_of(s, t) == kTyPtr) return tt_a(&s->types, t);
            if (sema_is_error(s, t)) return s->ty_error;
            return fail(s);
        }
        default:
            sema_check_expr_i64(s, operand);
            return fail(s);
    }
}

TypeId sema_arith_type(Sema* s, u32 op, TypeId l, TypeId r) {
    if (op == bin_op::kShl || op == bin_op::kShr) {
        return sema_is_integer(s, l) && sema_is_integer(s, r) ? l : fail(s);
    }
    if (sema_is_str(s, l) || sema_is_str(s, r)) {
        if (op != bin_op::kAdd) return fail(s);
        sema_require_str_hook(s, 1);
        return sema_str_type(s);
    }
    if (sema_is_float(s, l) || sema_is_float(s, r)) {
        if (op > bin_op::kDiv) return fail(s);
        return tt_equal(&s->types, l, r) ? l : fail(s);
    }
    if (sema_is_integer(s, l) && sema_is_integer(s, r) && tt_equal(&s->types, l, r)) return l;
    return fail(s);
}

namespace {

TypeId operand_join(Sema* s, u32 left, u32 right) {
    return sema_float_join(s, sema_infer(s, left), sema_infer(s, right));
}

TypeId check_arith(Sema* s, u32 op, u32 left, u32 right, TypeId e) {
    TypeId want = operand_join(s, left, right);
    if (want == kNoId && is_num(s, e)) want = e;
    TypeId l = sema_check_expr(s, left, want);
    TypeId r = sema_check_expr(s, right, want);
    if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_error;
    return sema_arith_type(s, op, l, r);
}

TypeId check_shift(Sema* s, u32 op, u32 left, u32 right, TypeId e) {
    TypeId lw = sema_infer(s, left);
    if (lw == kNoId && sema_is_integer(s, e)) lw = e;
    TypeId l = sema_check_expr(s, left, lw);
    TypeId rw = sema_infer(s, right);
    if (rw == kNoId) rw = sema_is_integer(s, l) ? l : s->ty_i64;
    TypeId r = sema_check_expr(s, right, rw);
    if (sema_is_error(s, l)) return s->ty_error;
    if (sema_is_error(s, r)) return l;
    return sema_arith_type(s, op, l, r);
}

TypeId check_error_compare(Sema* s, u32 left, u32 right) {
    TypeId l = sema_check_expr(s, left, kNoId);
    TypeId r = sema_check_expr(s, right, kNoId);
    if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_bool;
    u32 ls = sema_set_of(s, l), rs = sema_set_of(s, r);
    if (ls == kNoId || ls != rs) sema_error(s);
    return s->ty_bool;
}

TypeId check_compare(Sema* s, u32 op, u32 left, u32 right, TypeId e) {
    if (s->err != nullptr && (op == bin_op::kEq || op == bin_op::kNe) &&
        (sema_error_set_of_expr(s, left) != kNoId || sema_error_set_of_expr(s, right) != kNoId)) {
        return check_error_compare(s, left, right);
    }
    TypeId want = operand_join(s, left, right);
    if (want == kNoId && sema_is_float(s, e)) want = e;
    TypeId l = sema_check_expr(s, left, want);
    TypeId r = sema_check_expr(s, right, want);
    if (sema_is_error(s, l) || sema_is_error(s, r)) return s->ty_bool;
    if (!tt_compatible(&s->types, l, r) && !sema_gc_pointers_related(s, l, r)) {
        sema_error(s);
        return s->ty_bool;
    }
    bool equality = op == bin_op::kEq || op == bin_op::kNe;
    if (sema_is_str(s, l) || sema_is_str(s, r)) {
        if (equality) sema_require_str_hook(s, 0);
        else sema_error(s);
        return s->ty_bool;
    }
    if (is_num(s, l)) return s->ty_bool;
    u32 k = kind_of(s, l);
    if (!equality || !(k == kTyBool || k == kTyPtr || k == kTyFn)) sema_error(s);
    return s->ty_bool;
}

TypeId check_logic(Sema* s, u32 left, u32 right) {
    TypeId l = sema_check_expr(s, left, s->ty_bool);
    if (!sema_is_bool(s, l) && !sema_is_error(s, l)) sema_error(s);
    TypeId r = sema_check_expr(s, right, s->ty_bool);
    if (!sema_is_bool(s, r) && !sema_is_error(s, r)) sema_error(s);
    return s->ty_bool;
}

}  // namespace

TypeId sema_check_binary(Sema* s, u32 e, TypeId expected) {
    u32 op = ast_expr_a(s->ast, e);
    u32 left = ast_expr_b(s->ast, e);
    u32 right = ast_expr_c(s->ast, e);
    if (op == bin_op::kShl || op == bin_op::kShr) return check_shift(s, op, left, right, expected);
    if (op >= bin_op::kEq && op <= bin_op::kGe) return check_compare(s, op, left, right, expected);
    if (op == bin_op::kAndAnd || op == bin_op::kOrOr) return check_logic(s, left, right);
    if (op < bin_op::kCount) return check_arith(s, op, left, right, expected);
    sema_check_expr_i64(s, left);
    sema_check_expr_i64(s, right);
    return fail(s);
}

TypeId sema_check_place(Sema* s, u32 e) {
    TypeId t;
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kName: {
            SymbolId n = ast_expr_a(s->ast, e);
            sema_note_capture(s, n);
            t = sema_lookup_local(s, n);
            if (t == kNoId) t = sema_const_type(s, n);
            if (t == kNoId) {
                t = sema_static_type(s, n);
                if (t != kNoId && !sema_static_is_mut_name(s, n)) sema_error(s);
            }
            if (t == kNoId) t = fail(s);
            break;
        }
        case expr_kind::kField: {
            TypeId base = sema_check_place(s, ast_expr_a(s->ast, e));
            if (base == kNoId) return kNoId;
            t = sema_check_field(s, base, ast_expr_b(s->ast, e));
            break;
        }
        case expr_kind::kIndex: {
            TypeId base = sema_check_place(s, ast_expr_a(s->ast, e));
            if (base == kNoId) return kNoId;
            t = sema_check_index(s, base, ast_expr_b(s->ast, e));
            break;
        }
        case expr_kind::kUnary:
            if (ast_expr_a(s->ast, e) == unary_op::kDeref) {
                TypeId p = sema_check_expr(s, ast_expr_b(s->ast, e), kNoId);
                if (kind_of(s, p) == kTyPtr) t = tt_a(&s->types, p);
                else if (sema_is_error(s, p)) t = s->ty_error;
                else t = fail(s);
                break;
            }
            [[fallthrough]];
        default:
            sema_check_expr_i64(s, e);
            sema_error(s);
            return kNoId;
    }
    s->widened.set(e, 0);
    sema_set_node_type(s, e, t);
    return t;
}

}  // namespace tesk

