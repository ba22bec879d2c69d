// The constructs of the feature modules as the checker sees them: enum
// variants and match, error values, try and catch, error-union conversions,
// gc allocation, class casts and weak references.
//
// The checker-side layouts of enums, error unions, gc classes and dyn values
// are not built yet: until they are, a program that uses one of these
// constructs is refused with a counted error (never passed as checked), and
// the construct's operands are still checked so that their nodes get types.
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/pattern.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

// A construct whose layout is not available: its arguments are checked
// with i64 and one error is counted.
TypeId refuse_call(Sema* s, u32 call) {
    sema_check_args_i64(s, call, 0);
    sema_error(s);
    return s->ty_error;
}

u32 class_of_struct(const GcInfo* g, u32 st) {
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < g->class_struct.len(); ++i)
        if (g->class_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

// The text before the first "::" of a name, interned; kNoId without "::".
SymbolId path_head(Sema* s, SymbolId name) {
    if (name >= s->in->intern_count()) return kNoId;
    std::string_view t = s->in->text(name);
    size_t at = t.find("::");
    if (at == std::string_view::npos) return kNoId;
    s->scratch.clear();
    s->scratch.append(t.substr(0, at));
    return sema_intern_scratch(s);
}

}  // namespace

u32 sema_gc_pointer_class_struct(const Sema* s, TypeId t) {
    if (s->gc == nullptr || kind_of(s, t) != kTyPtr) return kNoId;
    u32 st = struct_of(s, tt_a(&s->types, t));
    return class_of_struct(s->gc, st) == kNoId ? kNoId : st;
}

bool sema_gc_pointers_related(const Sema* s, TypeId x, TypeId y) {
    if (s->gc == nullptr) return false;
    u32 a = sema_gc_pointer_class_struct(s, x), b = sema_gc_pointer_class_struct(s, y);
    return a != kNoId && a == b;
}

TypeId sema_gc_special_call_type(Sema*, SymbolId, TypeId) { return kNoId; }

TypeId sema_closure_env(Sema* s, SymbolId, const VecU32*, TypeId, u64* env_type, u64* env_size) {
    // Capturing gc closures need the environment classes of the gc module.
    *env_type = 0;
    *env_size = 0;
    sema_error(s);
    return s->ty_error;
}

u32 sema_union_of(const Sema* s, TypeId t) {
    if (s->err == nullptr) return kNoId;
    u32 st = struct_of(s, t);
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < s->err->built_struct.len(); ++i)
        if (s->err->built_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

TypeId sema_union_value_type(const Sema* s, u32 u) { return s->err->built_value_type.get(u); }

u32 sema_set_of(const Sema* s, TypeId t) {
    if (s->err == nullptr) return kNoId;
    u32 st = struct_of(s, t);
    if (st == kNoId) return kNoId;
    for (u64 i = 0; i < s->err->set_struct.len(); ++i)
        if (s->err->set_struct.get(i) == st) return static_cast<u32>(i);
    return kNoId;
}

u32 sema_error_set_of_path(Sema* s, SymbolId callee) {
    SymbolId head = path_head(s, callee);
    return head == kNoId ? kNoId : err_find_set(s->err, head);
}

bool sema_iface_has_valid_impl(const Sema* s, u32 iface, u32 st) {
    if (s->iface == nullptr || st == kNoId) return false;
    for (u64 i = 0; i < s->iface->impl_iface.len(); ++i) {
        if (s->iface->impl_iface.get(i) == iface && s->iface->impl_struct.get(i) == st &&
            s->iface->impl_valid.get(i) == 1) {
            return true;
        }
    }
    return false;
}

TypeId sema_iface_method_return_type(Sema* s, u32, u32) { return s->ty_error; }
TypeId sema_iface_method_param_type(Sema* s, u32, u32, u32) { return s->ty_error; }

// ---- enums and match ------------------------------------------------------------

TypeId sema_check_variant_ctor(Sema* s, SymbolId, u32 call) { return refuse_call(s, call); }

void sema_check_match(Sema* s, u32 match) {
    Pattern* p = s->pattern;
    sema_error(s);
    if (match >= pattern_match_count(p)) return;
    sema_check_expr(s, pattern_match_scrutinee(p, match), kNoId);
    u32 first = pattern_match_first_arm(p, match);
    u32 n = pattern_match_arm_count(p, match);
    for (u32 i = 0; i < n; ++i) {
        sema_scope_open(s);
        sema_check_block(s, pattern_arm_body(p, first + i), true);
        sema_scope_close(s);
    }
}

bool sema_int_fits(const Sema* s, i64 v, TypeId t) {
    u32 b = tt_int_bits(&s->types, t);
    if (b == 0) return true;
    if (!tt_is_signed(&s->types, t)) {
        if (v < 0) return false;
        return b >= 64 || static_cast<u64>(v) < (u64{1} << b);
    }
    if (b >= 64) return true;
    i64 lim = i64{1} << (b - 1);
    return v >= -lim && v <= lim - 1;
}

// ---- error sets and unions ------------------------------------------------------

TypeId sema_check_try(Sema* s, u32 call) {
    if (call_argc(s, call) == 0) {
        sema_error(s);
        return s->ty_error;
    }
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    sema_check_args_i64(s, call, 1);
    if (sema_union_of(s, x) == kNoId) {
        if (!sema_is_error(s, x)) sema_error(s);
        return s->ty_error;
    }
    sema_error(s);  // unions are not built yet
    return s->ty_error;
}

TypeId sema_check_catch(Sema* s, u32 call) {
    if (call_argc(s, call) < 2) return refuse_call(s, call);
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    if (sema_union_of(s, x) == kNoId && !sema_is_error(s, x)) sema_error(s);
    if (sema_union_of(s, x) != kNoId) sema_error(s);
    sema_check_args_i64(s, call, 1);
    return s->ty_error;
}

TypeId sema_check_error_value(Sema* s, u32, u32 call) { return refuse_call(s, call); }

bool sema_coerce_error_union(Sema* s, u32 expr, TypeId expected) {
    if (sema_union_of(s, expected) == kNoId) return false;
    sema_check_expr_i64(s, expr);
    sema_error(s);
    return true;
}

u32 sema_error_set_of_expr(Sema* s, u32 e) {
    if (s->err == nullptr) return kNoId;
    u32 k = ast_expr_kind(s->ast, e);
    if (k == expr_kind::kCall) return sema_error_set_of_path(s, ast_expr_a(s->ast, e));
    if (k == expr_kind::kName) {
        TypeId t = sema_lookup_local(s, ast_expr_a(s->ast, e));
        return t == kNoId ? kNoId : sema_set_of(s, t);
    }
    return kNoId;
}

// ---- gc classes ------------------------------------------------------------------------

TypeId sema_check_gc_alloc(Sema* s, u32 call) {
    if (call_argc(s, call) == 1 && ast_expr_kind(s->ast, call_arg(s, call, 0)) == expr_kind::kStructLit) {
        u32 lit = call_arg(s, call, 0);
        u32 first = ast_expr_b(s->ast, lit);
        for (u32 i = 0; i < ast_expr_c(s->ast, lit); ++i) {
            sema_check_expr_i64(s, list_at(s->ast, first, 2 * u64{i} + 1));
        }
    }
    sema_error(s);
    return s->ty_error;
}

TypeId sema_check_downcast(Sema* s, u32 call) { return refuse_call(s, call); }

TypeId sema_check_weak_strong(Sema* s, u32 call, bool) { return refuse_call(s, call); }

}  // namespace tesk
