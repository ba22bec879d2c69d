// Type predicates and the side-effect-free inference of an expression's type:
// inference records no node type, counts no error and notes no capture.
#include "features/err.h"
#include "features/iface.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

bool sema_is_integer(const Sema* s, TypeId t) { return t != kNoId && tt_is_integer(&s->types, t); }
bool sema_is_error(const Sema* s, TypeId t) { return t != kNoId && kind_of(s, t) == kTyError; }
bool sema_is_bool(const Sema* s, TypeId t) { return t != kNoId && kind_of(s, t) == kTyBool; }
bool sema_is_f64(const Sema* s, TypeId t) { return t != kNoId && kind_of(s, t) == kTyF64; }
bool sema_is_f32(const Sema* s, TypeId t) { return t != kNoId && kind_of(s, t) == kTyF32; }
bool sema_is_float(const Sema* s, TypeId t) { return sema_is_f64(s, t) || sema_is_f32(s, t); }

bool sema_is_scalar(const Sema* s, TypeId t) {
    return sema_is_integer(s, t) || sema_is_bool(s, t) || sema_is_float(s, t) ||
           (t != kNoId && kind_of(s, t) == kTyPtr);
}

TypeId sema_float_join(const Sema* s, TypeId x, TypeId y) {
    if (x != kNoId && y != kNoId && sema_is_float(s, x) && sema_is_float(s, y) &&
        !tt_equal(&s->types, x, y)) {
        return s->ty_f64;
    }
    return x != kNoId ? x : y;
}

TypeId sema_resolve_type(Sema* s, u32 type_node) {
    return tt_resolve(&s->types, s->ast, s->in, type_node);
}

namespace {

constexpr u32 kMaxInferDepth = 200;

TypeId infer_unary(Sema* s, u32 e, u32 d) {
    u32 op = ast_expr_a(s->ast, e);
    if (op == unary_op::kNot) return s->ty_bool;
    TypeId t = sema_infer_depth(s, ast_expr_b(s->ast, e), d + 1);
    if (t == kNoId) return kNoId;
    switch (op) {
        case unary_op::kNeg:
        case unary_op::kBitNot:
            return t;
        case unary_op::kAddr:
            return new_ptr(s, t, true);
        case unary_op::kDeref:
            return kind_of(s, t) == kTyPtr ? tt_a(&s->types, t) : kNoId;
        default:
            return kNoId;
    }
}

TypeId infer_binary(Sema* s, u32 e, u32 d) {
    u32 op = ast_expr_a(s->ast, e);
    if (op >= bin_op::kEq && op <= bin_op::kOrOr) return s->ty_bool;
    TypeId l = sema_infer_depth(s, ast_expr_b(s->ast, e), d + 1);
    if (op == bin_op::kShl || op == bin_op::kShr) return l;
    TypeId r = sema_infer_depth(s, ast_expr_c(s->ast, e), d + 1);
    return sema_float_join(s, l, r);
}

TypeId infer_field(Sema* s, u32 e, u32 d) {
    TypeId base = sema_infer_depth(s, ast_expr_a(s->ast, e), d + 1);
    if (base == kNoId) return kNoId;
    SymbolId f = ast_expr_b(s->ast, e);
    u32 gc_struct = sema_gc_pointer_class_struct(s, base);
    if (gc_struct != kNoId) return tt_field_type_by_name(&s->types, gc_struct, f);
    u32 st = struct_of(s, base);
    if (st == kNoId) return kNoId;
    return tt_field_type_by_name(&s->types, st, f);
}

TypeId infer_method_call(Sema* s, u32 e, SymbolId callee, u32 d) {
    if (call_argc(s, e) == 0) return kNoId;
    TypeId recv = sema_infer_depth(s, call_arg(s, e, 0), d + 1);
    if (recv == kNoId) return kNoId;
    SymbolId m = s->in->intern_suffix(callee, 7);
    SymbolId tname = sema_type_name_of(s, recv);
    if (tname == kNoId) return kNoId;
    if (s->iface != nullptr) {
        u32 i = iface_of_dyn_name(s->iface, tname);
        if (i != kNoId) {
            u32 j = iface_find_method(s->iface, i, m);
            return j == kNoId ? kNoId : sema_iface_method_return_type(s, i, j);
        }
    }
    u32 f = sema_find_method(s, tname, m, recv);
    if (f != kNoId) return tt_decl_ret(&s->types, f);
    TypeId ft = sema_fn_field(s, recv, m);
    return ft == kNoId ? kNoId : tt_a(&s->types, ft);
}

TypeId infer_call(Sema* s, u32 e, u32 d) {
    if (ast_expr_value(s->ast, e) != 0) return s->ty_usize;
    SymbolId callee = ast_expr_a(s->ast, e);
    TypeId local = sema_lookup_local(s, callee);
    if (local != kNoId && kind_of(s, local) == kTyFn) return tt_a(&s->types, local);
    if (s->err != nullptr && err_is_try_or_catch(s->in, callee)) {
        if (call_argc(s, e) == 0) return kNoId;
        TypeId x = sema_infer_depth(s, call_arg(s, e, 0), d + 1);
        u32 u = sema_union_of(s, x);
        return u == kNoId ? kNoId : sema_union_value_type(s, u);
    }
    if (s->gc != nullptr) {
        TypeId first = call_argc(s, e) > 0 ? sema_infer_depth(s, call_arg(s, e, 0), d + 1) : kNoId;
        TypeId r = sema_gc_special_call_type(s, callee, first);
        if (r != kNoId) return r;
    }
    if (!sema_is_method_name(s->in, callee)) {
        u32 f = sema_find_function(s, callee);
        // A built-in with a fixed result type infers it, so that a literal
        // beside it takes its type (`__atomic_swap(p, 0, 1) != 0`).
        return f == kNoId ? sema_builtin_result_type(s, callee) : tt_decl_ret(&s->types, f);
    }
    return infer_method_call(s, e, callee, d);
}

TypeId infer_array(Sema* s, u32 e, u32 d) {
    u32 n = ast_expr_c(s->ast, e);
    if (n == 0) return kNoId;
    TypeId first = sema_infer_depth(s, list_at(s->ast, ast_expr_b(s->ast, e), 0), d + 1);
    if (first == kNoId) return kNoId;
    return tt_new(&s->types, kTyArray, first, n);
}

}  // namespace

TypeId sema_infer(Sema* s, u32 expr) { return sema_infer_depth(s, expr, 0); }

TypeId sema_infer_depth(Sema* s, u32 e, u32 d) {
    if (d >= kMaxInferDepth) return kNoId;
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kInt:
        case expr_kind::kFloat:
            return kNoId;
        case expr_kind::kBool:
            return s->ty_bool;
        case expr_kind::kName: {
            SymbolId n = ast_expr_a(s->ast, e);
            TypeId t = sema_lookup_local(s, n);
            if (t == kNoId) t = sema_const_type(s, n);
            if (t == kNoId) t = sema_static_type(s, n);
            return t;
        }
        case expr_kind::kUnary:
            return infer_unary(s, e, d);
        case expr_kind::kBinary:
            return infer_binary(s, e, d);
        case expr_kind::kField:
            return infer_field(s, e, d);
        case expr_kind::kIndex: {
            TypeId base = sema_infer_depth(s, ast_expr_a(s->ast, e), d + 1);
            return base != kNoId && kind_of(s, base) == kTyArray ? tt_a(&s->types, base) : kNoId;
        }
        case expr_kind::kCall:
            return infer_call(s, e, d);
        case expr_kind::kSyscall:
            return s->ty_i64;
        case expr_kind::kCast:
            return sema_resolve_type(s, ast_expr_b(s->ast, e));
        case expr_kind::kStructLit: {
            i64 st = tt_find_struct(&s->types, ast_expr_a(s->ast, e));
            return st < 0 ? kNoId : tt_new(&s->types, kTyStruct, static_cast<u32>(st), 0);
        }
        case expr_kind::kArrayLit:
            return infer_array(s, e, d);
        case expr_kind::kText:
            return ast_expr_b(s->ast, e) == 1 ? kNoId : sema_str_type(s);
        case expr_kind::kF32:
            return s->ty_f32;
        default:
            return kNoId;
    }
}

}  // namespace tesk
