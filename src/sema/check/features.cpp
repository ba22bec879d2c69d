// The constructs of the feature modules as the checker sees them: enum
// variants and match, error values, try and catch, error-union conversions,
// gc allocation, class casts, weak references, the stores that get the
// write barrier and the interface questions of dyn casts and dyn calls.
#include <algorithm>
#include <vector>

#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/pattern.h"
#include "front/ast/ast_kinds.h"
#include "sema/check/core_names.h"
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

}  // namespace

u32 sema_gc_pointer_class_struct(const Sema* s, TypeId t) {
    if (s->gc == nullptr || t == kNoId) return kNoId;
    return gc_pointer_class_struct(s->gc, &s->types, t);
}

bool sema_gc_pointers_related(const Sema* s, TypeId x, TypeId y) {
    return s->gc != nullptr && gc_pointers_related(s->gc, &s->types, x, y);
}

TypeId sema_gc_special_call_type(Sema* s, SymbolId callee, TypeId first) {
    return gc_special_call_type(s->gc, &s->types, s->in, callee, first);
}

namespace {

// The error union AllocError!T, or the error type (counted) when the error
// module or the set is missing.
TypeId alloc_union(Sema* s, TypeId value, u32* row) {
    *row = kNoId;
    if (s->err == nullptr) {
        sema_error(s);
        return s->ty_error;
    }
    i64 name = s->in->intern_find("AllocError");
    u32 set = name < 0 ? kNoId : err_find_set(s->err, static_cast<u32>(name));
    if (set == kNoId) {
        sema_error(s);
        return s->ty_error;
    }
    TypeId u = err_build_union_type(s->err, &s->types, s->in, set, value);
    *row = err_union_of_type(s->err, &s->types, u);
    return u;
}

}  // namespace

TypeId sema_closure_env(Sema* s, SymbolId name, const VecU32* capture_types, TypeId fn, u64* env_type,
                        u64* env_size) {
    u32 cls = gc_declare_closure_env(s->gc, &s->types, s->in, name, capture_types);
    *env_type = gc_type_id(s->gc, cls);
    *env_size = gc_class_size(s->gc, cls);
    u32 row = kNoId;
    return alloc_union(s, fn, &row);
}

// ---- write barriers ------------------------------------------------------------------

u64 sema_barrier_words(const Sema* s, TypeId t) {
    return s->gc == nullptr ? 0 : gc_barrier_words(s->gc, &s->types, t);
}

namespace {

// Whether the place x lies in memory reached through a pointer (a gc
// object among others): a field or element through a pointer, a
// dereference, or a part of a struct or array held by value that itself
// lies there, at any depth (`(*r).f`, `(*r).slots[i]`, `(*(*pp)).f`). A
// chain that ends at a name is a part of a local or a static.
bool through_pointer(const Sema* s, u32 x) {
    const AstStore* ast = s->ast;
    while (true) {
        u32 kind = ast_expr_kind(ast, x);
        if (kind == expr_kind::kUnary) return ast_expr_a(ast, x) == unary_op::kDeref;
        if (kind != expr_kind::kField && kind != expr_kind::kIndex) return false;
        u32 base_kind = tt_kind(&s->types, sema_node_type(s, ast_expr_a(ast, x)));
        if (base_kind == kTyPtr) return true;
        if (base_kind != kTyArray && base_kind != kTyStruct) return false;
        x = ast_expr_a(ast, x);
    }
}

}  // namespace

u64 sema_store_barrier_words(const Sema* s, u32 x, bool capture) {
    u64 words = sema_barrier_words(s, sema_node_type(s, x));
    if (words == 0) return 0;
    if (ast_expr_kind(s->ast, x) == expr_kind::kName) return capture ? words : 0;
    return through_pointer(s, x) ? words : 0;
}

u64 sema_asm_output_barrier_words(const Sema* s, u32 call, u32 i) {
    if (ast_expr_kind(s->ast, call) != expr_kind::kCall) return 0;
    u32 block = asm_block_index(s->in, ast_expr_a(s->ast, call));
    if (block == kNoId || block >= ast_asm_count(s->ast)) return 0;
    if (i < ast_asm_in_count(s->ast, block) || i >= call_argc(s, call)) return 0;
    TypeId t = sema_node_type(s, call_arg(s, call, i));
    if (tt_kind(&s->types, t) != kTyPtr) return 0;
    return sema_barrier_words(s, tt_a(&s->types, t));
}

u32 sema_union_of(const Sema* s, TypeId t) {
    if (s->err == nullptr || t == kNoId) return kNoId;
    return err_union_of_type(s->err, &s->types, t);
}

TypeId sema_union_value_type(const Sema* s, u32 u) { return s->err->built_value_type.get(u); }

u32 sema_set_of(const Sema* s, TypeId t) {
    if (s->err == nullptr || t == kNoId) return kNoId;
    return err_set_of_type(s->err, &s->types, t);
}

u32 sema_error_set_of_path(Sema* s, SymbolId callee) {
    u32 head = kNoId, tail = kNoId;
    err_split_path(s->in, callee, &head, &tail);
    return head == kNoId ? kNoId : err_find_set(s->err, head);
}

bool sema_iface_has_valid_impl(const Sema* s, u32 iface, u32 st) {
    return s->iface != nullptr && iface_has_valid_impl(s->iface, iface, st);
}

TypeId sema_iface_method_return_type(Sema* s, u32 iface, u32 j) {
    return iface_method_return_type(s->iface, iface, j);
}

TypeId sema_iface_method_param_type(Sema* s, u32 iface, u32 j, u32 k) {
    return iface_method_param_type(s->iface, iface, j, k);
}

// ---- enums and match ------------------------------------------------------------

TypeId sema_check_variant_ctor(Sema* s, SymbolId callee, u32 call) {
    Pattern* p = s->pattern;
    u32 head = kNoId, tail = kNoId;
    err_split_path(s->in, callee, &head, &tail);
    u32 e = head == kNoId ? kNoId : pattern_find_enum(p, head);
    u32 v = e == kNoId ? kNoId : pattern_find_variant(p, e, tail);
    if (v == kNoId) return refuse_call(s, call);
    u32 payload = pattern_variant_payload_count(p, v);
    u32 n = call_argc(s, call);
    if (n != payload) sema_error(s);
    u32 fs = pattern_variant_field_start(p, v);
    for (u32 i = 0; i < n; ++i) {
        u32 arg = call_arg(s, call, i);
        if (i >= payload) {
            sema_check_expr_i64(s, arg);
            continue;
        }
        TypeId ft = pattern_field_type(p, ck_cast<u32>(static_cast<u64>(fs) + i));
        TypeId t = sema_check_expr(s, arg, ft);
        if (!tt_compatible(&s->types, t, ft)) sema_error(s);
    }
    return tt_new(&s->types, kTyStruct, pattern_enum_type(p, e), 0);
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

namespace {

enum MatchMode : u32 { kModeNone, kModeEnum, kModeBool, kModeInt };

// Patterns nest as deep as the parser let them; the bound keeps a
// hand-built cycle of sub-patterns finite.
constexpr u32 kMaxPatternDepth = 1024;

void check_pattern(Sema* s, u32 pat, TypeId t, u32 mode, u32 scrut_enum, bool top, u32 depth) {
    Pattern* p = s->pattern;
    if (depth >= kMaxPatternDepth) {
        sema_error(s);
        return;
    }
    switch (pattern_pat_kind(p, pat)) {
        case kPatWildcard:
            return;
        case kPatBinding:
            sema_declare_local(s, pattern_pat_name(p, pat), t);
            return;
        case kPatBool:
            if (!sema_is_bool(s, t) && !sema_is_error(s, t)) sema_error(s);
            return;
        case kPatInt:
            if (sema_is_error(s, t)) return;
            if (!sema_is_integer(s, t)) sema_error(s);
            else if (!sema_int_fits(s, pattern_pat_low(p, pat), t)) sema_error(s);
            return;
        case kPatRange:
            if (sema_is_error(s, t)) return;
            if (!sema_is_integer(s, t)) sema_error(s);
            else if (!sema_int_fits(s, pattern_pat_low(p, pat), t)) sema_error(s);
            else if (!sema_int_fits(s, pattern_pat_high(p, pat), t)) sema_error(s);
            return;
        default:
            break;
    }
    // A variant pattern.
    u32 e;
    u32 ename = pattern_pat_name(p, pat);
    if (ename != kNoId) {
        e = pattern_find_enum(p, ename);
        if (e == kNoId) {
            sema_error(s);
            return;
        }
    } else {
        u32 st = struct_of(s, t);
        e = st == kNoId ? kNoId : pattern_enum_of_type(p, st);
        if (e == kNoId) return;
    }
    if (!sema_is_error(s, t) && struct_of(s, t) != pattern_enum_type(p, e)) {
        sema_error(s);
        return;
    }
    if (top && mode == kModeEnum && e != scrut_enum) {
        sema_error(s);
        return;
    }
    u32 v = pattern_find_variant(p, e, pattern_pat_variant(p, pat));
    if (v == kNoId) {
        sema_error(s);
        return;
    }
    u32 payload = pattern_variant_payload_count(p, v);
    u32 subs = pattern_pat_sub_count(p, pat);
    if (subs != payload) sema_error(s);
    u32 first = pattern_pat_first_sub(p, pat);
    u32 fs = pattern_variant_field_start(p, v);
    for (u32 i = 0; i < subs && i < payload; ++i) {
        TypeId ft = pattern_field_type(p, ck_cast<u32>(static_cast<u64>(fs) + i));
        check_pattern(s, pattern_sub_at(p, ck_cast<u32>(static_cast<u64>(first) + i)), ft, mode,
                      scrut_enum, false, depth + 1);
    }
}

bool subs_irrefutable(const Pattern* p, u32 pat) {
    u32 first = pattern_pat_first_sub(p, pat);
    for (u32 i = 0; i < pattern_pat_sub_count(p, pat); ++i) {
        if (!pattern_pat_irrefutable(p, pattern_sub_at(p, ck_cast<u32>(static_cast<u64>(first) + i)))) {
            return false;
        }
    }
    return true;
}

void check_exhaustive(Sema* s, u32 match, u32 mode, u32 scrut_enum) {
    Pattern* p = s->pattern;
    u32 first = pattern_match_first_arm(p, match);
    u32 n = pattern_match_arm_count(p, match);
    for (u32 i = 0; i < n; ++i) {
        if (pattern_pat_irrefutable(p, pattern_arm_pattern(p, first + i))) return;
    }
    if (mode == kModeNone) return;
    if (mode == kModeInt) {
        sema_error(s);
        return;
    }
    if (mode == kModeBool) {
        bool seen[2] = {false, false};
        for (u32 i = 0; i < n; ++i) {
            u32 pat = pattern_arm_pattern(p, first + i);
            if (pattern_pat_kind(p, pat) == kPatBool) seen[pattern_pat_name(p, pat) == 1 ? 1 : 0] = true;
        }
        if (!seen[0] || !seen[1]) sema_error(s);
        return;
    }
    // A variant is covered by an arm that names it with irrefutable fields.
    std::vector<u32> covered;
    for (u32 i = 0; i < n; ++i) {
        u32 pat = pattern_arm_pattern(p, first + i);
        if (pattern_pat_kind(p, pat) == kPatVariant && subs_irrefutable(p, pat))
            covered.push_back(pattern_pat_variant(p, pat));
    }
    std::sort(covered.begin(), covered.end());
    u32 fv = pattern_enum_first_variant(p, scrut_enum);
    for (u32 v = fv; v < fv + pattern_enum_variant_count(p, scrut_enum); ++v) {
        if (!std::binary_search(covered.begin(), covered.end(), pattern_variant_name(p, v))) sema_error(s);
    }
}

}  // namespace

void sema_check_match(Sema* s, u32 match) {
    Pattern* p = s->pattern;
    if (match >= pattern_match_count(p)) {
        sema_error(s);
        return;
    }
    TypeId st = sema_check_expr(s, pattern_match_scrutinee(p, match), kNoId);
    u32 mode = kModeNone;
    u32 scrut_enum = kNoId;
    TypeId against = st;
    if (sema_is_error(s, st)) {
        mode = kModeNone;
    } else if (struct_of(s, st) != kNoId) {
        scrut_enum = pattern_enum_of_type(p, struct_of(s, st));
        if (scrut_enum == kNoId) sema_error(s);
        else {
            mode = kModeEnum;
            against = tt_new(&s->types, kTyStruct, pattern_enum_type(p, scrut_enum), 0);
        }
    } else if (sema_is_bool(s, st)) {
        mode = kModeBool;
        against = s->ty_bool;
    } else if (sema_is_integer(s, st)) {
        mode = kModeInt;
    } else {
        sema_error(s);
    }
    u32 first = pattern_match_first_arm(p, match);
    u32 n = pattern_match_arm_count(p, match);
    bool unreachable = false;
    for (u32 i = 0; i < n; ++i) {
        u32 pat = pattern_arm_pattern(p, first + i);
        sema_scope_open(s);
        check_pattern(s, pat, against, mode, scrut_enum, true, 0);
        sema_check_block(s, pattern_arm_body(p, first + i), true);
        sema_scope_close(s);
        if (i + 1 < n && pattern_pat_irrefutable(p, pat)) unreachable = true;
    }
    if (unreachable) sema_error(s);
    check_exhaustive(s, match, mode, scrut_enum);
}

// ---- error sets and unions ------------------------------------------------------

TypeId sema_check_try(Sema* s, u32 call) {
    if (call_argc(s, call) == 0) {
        sema_error(s);
        return s->ty_error;
    }
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    sema_check_args_i64(s, call, 1);
    u32 u = sema_union_of(s, x);
    if (u == kNoId) {
        if (!sema_is_error(s, x)) sema_error(s);
        return s->ty_error;
    }
    u32 fu = sema_union_of(s, s->current_ret);
    if (fu == kNoId || err_union_set(s->err, fu) != err_union_set(s->err, u)) {
        sema_error(s);
    } else {
        err_set_try_union(s->err, call, u);
    }
    return err_union_value_type(s->err, u);
}

TypeId sema_check_catch(Sema* s, u32 call) {
    if (call_argc(s, call) < 2) return refuse_call(s, call);
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    u32 y = call_arg(s, call, 1);
    u32 u = sema_union_of(s, x);
    if (u == kNoId) {
        if (!sema_is_error(s, x)) sema_error(s);
        sema_check_args_i64(s, call, 1);
        return s->ty_error;
    }
    TypeId v = err_union_value_type(s->err, u);
    SymbolId bound = err_catch_binding(s->err, call);
    if (bound != kNoId) {
        sema_scope_open(s);
        sema_declare_local(s, bound, err_set_type(s->err, &s->types, err_union_set(s->err, u)));
    }
    TypeId yt = sema_check_expr(s, y, v);
    if (bound != kNoId) sema_scope_close(s);
    if (!sema_is_error(s, yt) && !tt_compatible(&s->types, yt, v)) sema_error(s);
    sema_check_args_i64(s, call, 2);
    err_set_catch_union(s->err, call, u);
    return v;
}

TypeId sema_check_error_value(Sema* s, u32 set, u32 call) {
    sema_check_args_i64(s, call, 0);
    if (call_argc(s, call) > 0) sema_error(s);
    if (err_code_of_path(s->err, s->in, ast_expr_a(s->ast, call)) < 0) {
        sema_error(s);
        return s->ty_error;
    }
    return err_set_type(s->err, &s->types, set);
}

bool sema_coerce_error_union(Sema* s, u32 x, TypeId expected) {
    u32 u = sema_union_of(s, expected);
    if (u == kNoId) return false;
    TypeId v = err_union_value_type(s->err, u);
    TypeId xt = sema_check_expr(s, x, v);
    if (sema_is_error(s, xt) || tt_equal(&s->types, xt, expected)) return true;
    u32 set = sema_set_of(s, xt);
    if (set != kNoId) {
        if (set != err_union_set(s->err, u)) sema_error(s);
        err_set_coercion(s->err, x, 2, u);
        return true;
    }
    if (!tt_compatible(&s->types, xt, v)) sema_error(s);
    err_set_coercion(s->err, x, 1, u);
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
    GcInfo* g = s->gc;
    u32 lit = kNoId;
    if (call_argc(s, call) == 1 && ast_expr_kind(s->ast, call_arg(s, call, 0)) == expr_kind::kStructLit) {
        lit = call_arg(s, call, 0);
    }
    u32 first = lit == kNoId ? 0 : ast_expr_b(s->ast, lit);
    u32 pairs = lit == kNoId ? 0 : ast_expr_c(s->ast, lit);
    u32 cls = gc_class_of_prefixed(g, s->in, ast_expr_a(s->ast, call));
    if (cls == kNoId || gc_class_struct(g, cls) == kNoId) {
        for (u32 i = 0; i < pairs; ++i) sema_check_expr_i64(s, list_at(s->ast, first, 2 * u64{i} + 1));
        sema_error(s);
        return s->ty_error;
    }
    u32 st = gc_class_struct(g, cls);
    if (lit != kNoId) {
        for (u32 i = 0; i < pairs; ++i) {
            SymbolId fname = list_at(s->ast, first, 2 * u64{i});
            u32 value = list_at(s->ast, first, 2 * u64{i} + 1);
            for (u32 k = 0; k < i; ++k)
                if (list_at(s->ast, first, 2 * u64{k}) == fname) sema_error(s);
            TypeId ft = tt_field_type_by_name(&s->types, st, fname);
            if (ft == kNoId) {
                sema_check_expr_i64(s, value);
                sema_error(s);
                continue;
            }
            TypeId v = sema_check_expr(s, value, ft);
            if (!tt_compatible(&s->types, v, ft)) sema_error(s);
        }
        if (pairs != tt_struct_field_count(&s->types, st)) sema_error(s);
    }
    u32 row = kNoId;
    TypeId u = alloc_union(s, new_ptr(s, tt_new(&s->types, kTyStruct, st, 0), true), &row);
    if (row != kNoId) gc_set_class_alloc_union(g, cls, row);
    if (lit != kNoId) sema_set_node_type(s, lit, u);
    return u;
}

TypeId sema_check_downcast(Sema* s, u32 call) {
    GcInfo* g = s->gc;
    u32 c = gc_downcast_class(g, s->in, ast_expr_a(s->ast, call));
    if (c == kNoId || gc_class_struct(g, c) == kNoId) return refuse_call(s, call);
    if (call_argc(s, call) == 0) {
        sema_error(s);
        return s->ty_error;
    }
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    if (sema_is_error(s, x)) return s->ty_error;
    u32 st = gc_pointer_class_struct(g, &s->types, x);
    u32 d = st == kNoId ? kNoId : gc_class_of_struct(g, st);
    if (d == kNoId) {
        sema_error(s);
        return s->ty_error;
    }
    if (d != c && !gc_is_ancestor(g, c, d) && !gc_is_ancestor(g, d, c)) {
        sema_error(s);
        return s->ty_error;
    }
    return new_ptr(s, tt_new(&s->types, kTyStruct, gc_class_struct(g, c), 0), true);
}

TypeId sema_check_weak_strong(Sema* s, u32 call, bool weak) {
    GcInfo* g = s->gc;
    if (call_argc(s, call) != 1) return refuse_call(s, call);
    TypeId x = sema_check_expr(s, call_arg(s, call, 0), kNoId);
    if (sema_is_error(s, x)) return s->ty_error;
    if (weak) {
        u32 st = gc_pointer_class_struct(g, &s->types, x);
        u32 c = st == kNoId ? kNoId : gc_class_of_struct(g, st);
        if (c == kNoId || gc_class_weak_struct(g, c) == kNoId) {
            sema_error(s);
            return s->ty_error;
        }
        return tt_new(&s->types, kTyStruct, gc_class_weak_struct(g, c), 0);
    }
    u32 c = struct_of(s, x) == kNoId ? kNoId : gc_class_of_weak_struct(g, struct_of(s, x));
    if (c == kNoId) {
        sema_error(s);
        return s->ty_error;
    }
    return new_ptr(s, tt_new(&s->types, kTyStruct, gc_class_struct(g, c), 0), true);
}

}  // namespace tesk
