// Method calls "method " + m: the implementing function of the receiver's
// type, a function-typed field of the receiver, or an interface method of a
// dyn value.
#include "features/iface.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

// Types a call whose callee name carries the "method " prefix and whose argument 0 is the
// receiver. The receiver is checked first, and the name of its type then picks the target: an
// interface method if the name is that of a dyn type, else a function named type__method, else a
// function-typed field. The target supplies the types for the remaining arguments and the type of
// the call. Without a target, the remaining arguments are still checked against i64, an error is
// counted and the error type is returned.
void sema_check_method_args(Sema* s, u32 call, u32 decl);
void sema_check_fn_value_args(Sema* s, u32 call, TypeId fn_type);

namespace {

TypeId fail_rest(Sema* s, u32 call) {
    sema_check_args_i64(s, call, 1);
    sema_error(s);
    return s->ty_error;
}

// A pointer's pointee, anything else itself.
TypeId strip_pointer(const Sema* s, TypeId t) {
    return kind_of(s, t) == kTyPtr ? tt_a(&s->types, t) : t;
}

}  // namespace

// The bound is tested first, so an id that the interner does not hold gives false and never
// reaches text().
bool sema_is_method_name(const Interner* in, SymbolId name) {
    return name < in->intern_count() && in->text(name).starts_with("method ");
}

// A gc class's methods are named after the class, not after its layout
// struct "gc " + class.
SymbolId sema_type_name_of(Sema* s, TypeId t) {
    // One pointer level is dropped, so a value and a pointer to it find the same methods.
    t = strip_pointer(s, t);
    u32 k = kind_of(s, t);
    if (k == kTyStruct) {
        SymbolId name = tt_struct_name(&s->types, tt_a(&s->types, t));
        return s->in->text(name).starts_with("gc ") ? s->in->intern_suffix(name, 3) : name;
    }
    if (k <= kTyF32) return tt_primitive_name(s->in, k);
    return kNoId;
}

// Type "Point" and method "len" give the symbol "Point__len". The text is built in the shared
// scratch buffer, so whatever a caller had there is lost.
SymbolId sema_method_symbol(Sema* s, SymbolId type_name, SymbolId method) {
    s->scratch.clear();
    s->scratch.append(s->in->text(type_name));
    s->scratch.append("__");
    s->scratch.append(s->in->text(method));
    return sema_intern_scratch(s);
}

// The search past the first lookup is only for receivers of the exact str type. It walks the
// str-shaped structs from row 1 in table order, and the first one that has such a function wins.
u32 sema_find_method(Sema* s, SymbolId type_name, SymbolId method, TypeId receiver) {
    u32 f = sema_find_function(s, sema_method_symbol(s, type_name, method));
    if (f != kNoId || !tt_is_str_exact(&s->types, receiver)) return f;
    u32 n = tt_struct_count(&s->types);
    for (u32 st = 1; st < n; ++st) {
        if (!tt_struct_is_str_shaped(&s->types, st)) continue;
        f = sema_find_function(s, sema_method_symbol(s, tt_struct_name(&s->types, st), method));
        if (f != kNoId) return f;
    }
    return kNoId;
}

TypeId sema_fn_field(Sema* s, TypeId receiver, SymbolId method) {
    u32 st = struct_of(s, strip_pointer(s, receiver));
    if (st == kNoId) return kNoId;
    TypeId t = tt_field_type_by_name(&s->types, st, method);
    return t != kNoId && kind_of(s, t) == kTyFn ? t : kNoId;
}

bool sema_is_place_expr(const Sema* s, u32 e) {
    switch (ast_expr_kind(s->ast, e)) {
        case expr_kind::kName:
        case expr_kind::kField:
        case expr_kind::kIndex:
            return true;
        case expr_kind::kUnary:
            return ast_expr_a(s->ast, e) == unary_op::kDeref;
        default:
            return false;
    }
}

TypeId sema_check_method_call(Sema* s, u32 call) {
    if (call_argc(s, call) == 0) {
        sema_error(s);
        return s->ty_error;
    }
    // 7 is the length of "method ", so "method len" gives "len". The prefix is not tested here;
    // the caller must have done so.
    SymbolId m = s->in->intern_suffix(ast_expr_a(s->ast, call), 7);
    u32 x = call_arg(s, call, 0);
    TypeId r = sema_check_expr(s, x, kNoId);
    if (sema_is_error(s, r)) {
        sema_check_args_i64(s, call, 1);
        return s->ty_error;
    }
    SymbolId tname = sema_type_name_of(s, r);
    if (tname == kNoId) return fail_rest(s, call);
    // Tested before the function lookup, so a dyn receiver never falls through to a function or a
    // field.
    if (s->iface != nullptr) {
        u32 iface = iface_of_dyn_name(s->iface, tname);
        if (iface != kNoId) return sema_check_dyn_call(s, call, iface, m, r);
    }
    u32 f = sema_find_method(s, tname, m, r);
    u32 n = call_argc(s, call) - 1;
    if (f == kNoId) {
        TypeId ft = sema_fn_field(s, r, m);
        if (ft == kNoId) return fail_rest(s, call);
        // n leaves out the receiver, which is not passed to a function value: x.f(1, 2) needs a
        // field type with two parameters.
        if (n != tt_fn_param_count(&s->types, ft)) sema_error(s);
        sema_check_fn_value_args(s, call, ft);
        return tt_a(&s->types, ft);
    }
    u32 pc = tt_decl_param_count(&s->types, f);
    if (pc > 0) {
        // A value receiver fits a pointer parameter only if it is a place, since its address is
        // needed. A pointer receiver is not dereferenced for a value parameter.
        bool by_pointer = kind_of(s, tt_decl_param(&s->types, f, 0)) == kTyPtr;
        bool recv_pointer = kind_of(s, r) == kTyPtr;
        if (by_pointer && !recv_pointer && !sema_is_place_expr(s, x)) sema_error(s);
        if (!by_pointer && recv_pointer) sema_error(s);
    }
    // Here the receiver does count as a parameter: x.m(a, b) has n = 2 and needs pc = 3. The sum
    // is taken in u64 so it cannot wrap.
    if (static_cast<u64>(n) + 1 != pc) sema_error(s);
    sema_check_method_args(s, call, f);
    return tt_decl_ret(&s->types, f);
}

TypeId sema_check_dyn_call(Sema* s, u32 call, u32 iface, SymbolId m, TypeId r) {
    u32 j = iface_find_method(s->iface, iface, m);
    if (j == kNoId || iface_method_uses_self(s->iface, iface, j)) return fail_rest(s, call);
    if (kind_of(s, r) == kTyPtr) sema_error(s);
    u32 n = call_argc(s, call) - 1;
    u32 pc = iface_method_param_count(s->iface, iface, j);
    if (n != pc) sema_error(s);
    for (u32 i = 1; i <= n; ++i) {
        u32 arg = call_arg(s, call, i);
        // pc leaves out the receiver, so argument i belongs to parameter i - 1. Surplus arguments
        // have no parameter type and are checked against i64.
        if (i > pc) {
            sema_check_expr_i64(s, arg);
            continue;
        }
        sema_check_arg(s, arg, sema_iface_method_param_type(s, iface, j, i - 1), false);
    }
    return sema_iface_method_return_type(s, iface, j);
}

}  // namespace tesk
