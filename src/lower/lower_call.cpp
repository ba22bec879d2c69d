// Call lowering: builtins, methods, dyn and function-value calls, direct
// calls, and the eightbyte convention of arguments and results.
#include <string>

#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "front/ast/ast.h"
#include "front/ast/ast_kinds.h"
#include "lower/lower_internal.h"
#include "sema/check/core_names.h"
#include "sema/check/sema.h"

namespace tesk {

namespace {

const TypeTable* types(const LowerCtx* cx) { return lower_types(cx); }

// Marks lowering as failed and yields 0, so a value-returning caller can return it directly;
// functions returning bool write `return fail(cx), false`. lower_call emits nothing once the flag
// is set.
u32 fail(LowerCtx* cx) {
    lower_set_failed(cx);
    return 0;
}

// A call node keeps the start of its argument list in field b and the count in field c. There is
// no range check here, so callers must keep i below the count.
u32 arg_at(const LowerCtx* cx, u32 call, u32 i) {
    return ast_list_get(cx->ast, ast_expr_b(cx->ast, call) + i);
}

bool name_is(const LowerCtx* cx, SymbolId name, std::string_view s) { return lower_text(cx, name) == s; }

bool starts_with(const LowerCtx* cx, SymbolId name, std::string_view prefix) {
    return lower_text(cx, name).substr(0, prefix.size()) == prefix;
}

// Most builtin names are tested behind this check, so a function the program declares under such a
// name takes precedence over the builtin.
bool no_function(const LowerCtx* cx, SymbolId name) { return lower_find_function(cx, name) == kNoId; }

// The value of argument i, cast to u64 unless it is already 64-bit integer.
u32 arg_as_u64(LowerCtx* cx, u32 call, u32 i) {
    u32 arg = arg_at(cx, call, i);
    u32 v = lower_expr_value(cx, arg);
    u32 t = lower_expr_value_type(cx, arg);
    if (t == kTirU64 || t == kTirI64) return v;
    return lower_cast(cx, v, t, kTirU64);
}

// The width is a code, not a byte count: 0, 1 and 2 select 8, 16 and 32 bits, and everything else
// selects 64.
u32 lower_mmio_type(u32 width) {
    switch (width) {
        case 0: return kTirU8;
        case 1: return kTirU16;
        case 2: return kTirU32;
        default: return kTirU64;
    }
}

// ---- format values ------------------------------------------------------------------

SymbolId lower_fmt_rewrite(LowerCtx* cx, SymbolId callee, u32 call) {
    // Three outcomes: kNoId when this is not a two-argument call of a name ending in `fmt_value`,
    // the callee itself when the type has no formatter of its own, otherwise the specialised name.
    // The text before the suffix is kept, so P + "fmt_value" on an i32 becomes P + "fmt_number",
    // and on a u32 P + "fmt_u64".
    std::string_view n = lower_text(cx, callee);
    constexpr std::string_view kTail = "fmt_value";
    if (n.size() < kTail.size() || n.substr(n.size() - kTail.size()) != kTail) return kNoId;
    if (ast_expr_c(cx->ast, call) != 2) return kNoId;
    TypeId t = lower_node_type(cx, arg_at(cx, call, 1));
    std::string_view suffix;
    u32 k = tt_kind(types(cx), t);
    if (k == kTyStruct && tt_struct_is_str_shaped(types(cx), tt_a(types(cx), t))) {
        suffix = "fmt_str";
    } else if (k == kTyBool) {
        suffix = "fmt_bool";
    } else if (k == kTyF64) {
        suffix = "fmt_f64";
    } else if (k == kTyF32) {
        suffix = "fmt_f32";
    } else if (tt_is_integer(types(cx), t)) {
        suffix = tt_is_signed(types(cx), t) ? "fmt_number" : "fmt_u64";
    } else {
        return callee;
    }
    // The prefix is copied into an owned string first, because n is a view of interned text and
    // interning may move that text.
    std::string text(n.substr(0, n.size() - kTail.size()));
    text += suffix;
    return lower_intern(cx, text);
}

// ---- builtins --------------------------------------------------------------------------

u32 lower_inline_asm(LowerCtx* cx, u32 rec, u32 call) {
    // The call lists the input values first and then one address per output, so argument `ins + j`
    // belongs to output j. The operand loops below read ins + outs values, which the call must
    // supply.
    const AstStore* ast = cx->ast;
    u32 argc = ast_expr_c(ast, call);
    u32 ins = ast_asm_in_count(ast, rec);
    u32 outs = ast_asm_out_count(ast, rec);
    u32 clobbers = ast_asm_clobber_count(ast, rec);
    Scratch<VecU32> in_values(&cx->vecs);
    Scratch<VecU32> out_values(&cx->vecs);
    for (u32 i = 0; i < ins && i < argc; ++i) {
        u32 arg = arg_at(cx, call, i);
        u32 v = lower_expr_value(cx, arg);
        u32 t = lower_expr_value_type(cx, arg);
        // Inputs travel as full 64-bit registers. Pointers and 64-bit integers already fit, and
        // narrower values are cast.
        if (t != kTirU64 && t != kTirI64 && t != kTirPtr) v = lower_cast(cx, v, t, kTirU64);
        in_values->push(v);
    }
    for (u32 i = ins; i < argc; ++i) out_values->push(lower_expr_value(cx, arg_at(cx, call, i)));
    // The start is taken only after every argument has been lowered: an argument may contain a
    // call that pushes operands of its own, which would otherwise land inside this run.
    u32 start = tir_operand_count(&cx->module);
    for (u32 j = 0; j < ins; ++j) {
        tir_push_operand(&cx->module, ast_asm_in_reg(ast, rec, j));
        tir_push_operand(&cx->module, in_values->get(j));
    }
    for (u32 j = 0; j < outs; ++j) {
        tir_push_operand(&cx->module, ast_asm_out_reg(ast, rec, j));
        tir_push_operand(&cx->module, out_values->get(j));
    }
    for (u32 j = 0; j < clobbers; ++j) tir_push_operand(&cx->module, ast_asm_clobber_reg(ast, rec, j));
    // The operand run holds (register, value) pairs for inputs, then for outputs, then bare
    // clobber registers. The instruction carries ins as its count, and the other two counts are
    // packed here: 2 outputs and 3 clobbers give 0x200000003.
    u64 imm = (static_cast<u64>(outs) << 32) | clobbers;
    u32 tmpl = ast_asm_template(ast, rec);
    u32 reg = ast_asm_value_reg(ast, rec);
    u32 result = 0;
    if (reg != kNoId) result = lower_emit(cx, kOpAsm, kTirU64, tmpl, reg, 0, imm, start, ins);
    else lower_emit_void(cx, kOpAsm, kTirVoid, tmpl, kNoId, 0, imm, start, ins);
    // An output written into a reference slot is a store like an assignment's.
    if (cx->gc != nullptr) {
        // The barriers follow the asm instruction because the stores happen inside it. A word
        // count of 0 means this output needs none; otherwise the barrier covers the type the
        // output pointer points to.
        for (u32 i = ins; i < argc; ++i) {
            u64 words = sema_asm_output_barrier_words(cx->sema, call, i);
            if (words == 0) continue;
            TypeId t = lower_node_type(cx, arg_at(cx, call, i));
            lower_gc_barrier(cx, out_values->get(i - ins), tt_a(types(cx), t), words);
        }
    }
    return result;
}

// The builtins of steps 2 to 5; true when the call was one (result in *out).
bool lower_builtin(LowerCtx* cx, SymbolId n, u32 call, u32 dest, u32* out) {
    // Asm blocks are recognised first, whatever functions exist. A true return ends the call's
    // lowering even when it failed, so the caller must not try the name again as an ordinary call.
    u32 rec = asm_block_index(cx->interner, n);
    if (rec != kNoId) {
        *out = lower_inline_asm(cx, rec, call);
        return true;
    }
    if (no_function(cx, n)) {
        u32 w = mmio_read_width(cx->interner, n);
        if (w != kNoId) {
            *out = lower_emit(cx, kOpMmioLoad, lower_mmio_type(w), lower_expr_value(cx, arg_at(cx, call, 0)), 0,
                              0, 0, 0, 0);
            return true;
        }
        w = mmio_write_width(cx->interner, n);
        if (w != kNoId) {
            // Each operand is lowered in its own statement. C++ leaves the evaluation order of
            // function arguments open, and lowering emits instructions as it runs, so nesting
            // these calls could reorder the program's side effects.
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = lower_expr_value(cx, arg_at(cx, call, 1));
            lower_emit_void(cx, kOpMmioStore, lower_mmio_type(w), a, b, 0, 0, 0, 0);
            *out = 0;
            return true;
        }
        if (name_is(cx, n, "__thread_start")) {
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = lower_expr_value(cx, arg_at(cx, call, 1));
            u32 c = lower_expr_value(cx, arg_at(cx, call, 2));
            *out = lower_emit(cx, kOpSpawn, kTirI64, a, b, c, 0, 0, 0);
            return true;
        }
        if (name_is(cx, n, "__thread_self")) {
            *out = lower_emit(cx, kOpThreadSelf, kTirPtr, 0, 0, 0, 0, 0, 0);
            return true;
        }
        if (name_is(cx, n, "__atomic_swap")) {
            // The operands are an address and two values widened to u64, in source order, and the
            // result is a u64 whatever the argument types were.
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = arg_as_u64(cx, call, 1);
            u32 c = arg_as_u64(cx, call, 2);
            *out = lower_emit(cx, kOpAtomCas, kTirU64, a, b, c, 0, 0, 0);
            return true;
        }
        if (name_is(cx, n, "__atomic_add")) {
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = arg_as_u64(cx, call, 1);
            *out = lower_emit(cx, kOpAtomAdd, kTirU64, a, b, 0, 0, 0, 0);
            return true;
        }
    }
    // The builtins below are reached only with a collector context, and not for a size query,
    // whose name denotes a type rather than something to run.
    if (cx->gc == nullptr || lower_call_is_size_of(cx, call)) return false;
    if (gc_has_class_prefix(cx->interner, n)) {
        // The result is written to memory at d, so the returned value is a plain 0. Without a
        // destination a temporary of the call's type takes its place.
        u32 d = dest != kNoId ? dest : lower_temp(cx, lower_node_type(cx, call));
        lower_gc_alloc_into(cx, call, d);
        *out = 0;
        return true;
    }
    // Code 0 means the name is no intrinsic. Code 2 selects immediate 1 and the other codes
    // immediate 0.
    u32 code = gc_intrinsic_code(cx->interner, n);
    if (code != 0) {
        *out = lower_emit(cx, kOpGcState, kTirPtr, 0, 0, 0, code == 2 ? 1 : 0, 0, 0);
        return true;
    }
    if (gc_is_downcast_name(cx->interner, n)) {
        u32 cls = gc_downcast_class(cx->gc, cx->interner, n);
        if (cls == kNoId) {
            *out = fail(cx);
            return true;
        }
        // A downcast becomes a call of `__gc_as_raw` with the reference and the target class's
        // type id as a u64 constant, and yields a pointer.
        Scratch<VecU32> ops(&cx->vecs);
        ops->push(lower_expr_value(cx, arg_at(cx, call, 0)));
        ops->push(lower_const(cx, kTirU64, gc_type_id(cx->gc, cls)));
        u32 start = lower_push_operands(cx, ops.vec());
        *out = lower_emit(cx, kOpCall, kTirPtr, lower_intern(cx, "__gc_as_raw"), 0, 0, 0, start, 2);
        return true;
    }
    if (no_function(cx, n)) {
        if (name_is(cx, n, "barrier")) {
            *out = lower_expr_value(cx, arg_at(cx, call, 0));
            return true;
        }
        if (name_is(cx, n, "select")) {
            // All three operands are evaluated before the instruction, unlike the arms of a
            // branch, so side effects of both choices take place. The result has the type of the
            // second argument.
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = lower_expr_value(cx, arg_at(cx, call, 1));
            u32 c = lower_expr_value(cx, arg_at(cx, call, 2));
            *out = lower_emit(cx, kOpSelect, lower_expr_value_type(cx, arg_at(cx, call, 1)), a, b, c, 0, 0, 0);
            return true;
        }
        if (name_is(cx, n, "secure_zero")) {
            u32 a = lower_expr_value(cx, arg_at(cx, call, 0));
            u32 b = arg_as_u64(cx, call, 1);
            lower_emit_void(cx, kOpSecureZero, kTirVoid, a, b, 0, 0, 0, 0);
            *out = 0;
            return true;
        }
    }
    return false;
}

// ---- callee resolution ----------------------------------------------------------------

enum CalleeKind : u32 { kDirect, kDyn, kMethodByAddr, kFnField, kFnValue };

// The resolved target of a call; kind says which fields count. kDirect and kMethodByAddr use name,
// kDyn uses code and data, kFnField and kFnValue use code and record. ret is set for all of them
// and decides how the result comes back.
struct Callee {
    u32 kind = kDirect;
    SymbolId name = kNoId;  // direct calls
    u32 code = 0;           // calli
    u32 record = kNoId;     // FnValue passed last
    u32 data = 0;           // dyn receiver
    TypeId ret = kNoId;
};

// The type name that method symbols start with. One pointer level is looked through, so T and *T
// share their methods. kNoId means the type can have no methods, and resolve_method then fails.
SymbolId lower_method_type_name(LowerCtx* cx, TypeId t) {
    const TypeTable* tt = types(cx);
    if (tt_kind(tt, t) == kTyPtr) t = tt_a(tt, t);
    u32 k = tt_kind(tt, t);
    if (k == kTyStruct) {  // a gc class's methods are named after the class
        SymbolId name = tt_struct_name(tt, tt_a(tt, t));
        return lower_text(cx, name).starts_with("gc ") ? cx->interner->intern_suffix(name, 3) : name;
    }
    if (k <= kTyF32) return tt_primitive_name(cx->interner, k);
    return kNoId;
}

// Joins the names with two underscores: type `Point` and method `len` give `Point__len`. The first
// text is copied before anything is interned.
SymbolId method_symbol(LowerCtx* cx, SymbolId type_name, SymbolId method) {
    std::string s(lower_text(cx, type_name));
    s += "__";
    s += lower_text(cx, method);
    return lower_intern(cx, s);
}

// For a str receiver without a method of its own, the str-shaped structs are tried in table order
// and the first with a matching function wins. When nothing matches, the direct name comes back
// although no function bears it, so the caller has to look it up again.
SymbolId lower_resolve_method(LowerCtx* cx, SymbolId type_name, SymbolId method, TypeId recv) {
    SymbolId w = method_symbol(cx, type_name, method);
    if (!no_function(cx, w)) return w;
    if (tt_is_str_exact(types(cx), recv)) {
        for (u32 s = 1; s < tt_struct_count(types(cx)); ++s) {
            if (!tt_struct_is_str_shaped(types(cx), s)) continue;
            SymbolId alt = method_symbol(cx, tt_struct_name(types(cx), s), method);
            if (!no_function(cx, alt)) return alt;
        }
    }
    return w;
}

// Type of the named field of the (pointed-to) struct when it is a function
// type, with its offset; kNoId otherwise.
TypeId fn_field(LowerCtx* cx, TypeId t, SymbolId field, u64* offset) {
    const TypeTable* tt = types(cx);
    if (tt_kind(tt, t) == kTyPtr) t = tt_a(tt, t);
    if (tt_kind(tt, t) != kTyStruct) return kNoId;
    u32 s = tt_a(tt, t);
    u32 first = tt_struct_first_field(tt, s);
    for (u32 i = 0; i < tt_struct_field_count(tt, s); ++i) {
        if (tt_field_name(tt, first + i) != field) continue;
        TypeId ft = tt_field_type(tt, first + i);
        // A field that matches by name but is not a function ends the search, and *offset is
        // written only on success.
        if (tt_kind(tt, ft) != kTyFn) return kNoId;
        *offset = tt_field_offset(tt, first + i);
        return ft;
    }
    return kNoId;
}

// Tries a dyn interface method, then a declared method, then a struct field of function type. This
// also emits code: the receiver of a dyn or field call is evaluated and loaded here, before the
// other arguments.
bool resolve_method(LowerCtx* cx, SymbolId n, u32 call, Callee* c) {
    u32 recv = arg_at(cx, call, 0);
    TypeId rt = lower_node_type(cx, recv);
    // 7 is the length of the `method ` prefix that resolve_callee has tested.
    SymbolId method = cx->interner->intern_suffix(n, 7);
    SymbolId tname = lower_method_type_name(cx, rt);
    if (cx->iface != nullptr && tname != kNoId) {
        u32 iface = iface_of_dyn_name(cx->iface, tname);
        if (iface != kNoId) {
            u32 k = iface_find_method(cx->iface, iface, method);
            if (k == kNoId) return fail(cx), false;
            // A dyn value is two words: the data pointer at offset 0 and the method table pointer
            // at offset 8. Table entries are 8-byte code addresses, so method 2 is loaded from
            // table offset 16.
            u32 d = lower_addr_cached(cx, recv);
            c->kind = kDyn;
            c->data = lower_load(cx, kTirPtr, d);
            u32 table = lower_load(cx, kTirPtr, lower_ptr_offset(cx, d, 8));
            c->code = lower_load(cx, kTirPtr, lower_ptr_offset(cx, table, 8ull * k));
            c->ret = iface_method_return_type(cx->iface, iface, k);
            return true;
        }
    }
    if (tname == kNoId) return fail(cx), false;
    SymbolId w = lower_resolve_method(cx, tname, method, rt);
    u32 f = lower_find_function(cx, w);
    if (f != kNoId) {
        c->name = w;
        c->ret = tt_decl_ret(types(cx), f);
        // A method whose first parameter is a pointer, called on a receiver that is not one, gets
        // the receiver's address and can change the original in place.
        bool by_addr = tt_decl_param_count(types(cx), f) > 0 &&
                       tt_kind(types(cx), tt_decl_param(types(cx), f, 0)) == kTyPtr &&
                       tt_kind(types(cx), rt) != kTyPtr;
        c->kind = by_addr ? kMethodByAddr : kDirect;
        return true;
    }
    u64 offset = 0;
    TypeId ft = fn_field(cx, rt, method, &offset);
    if (ft == kNoId) return fail(cx), false;
    u32 base = tt_kind(types(cx), rt) == kTyPtr ? lower_expr_value(cx, recv) : lower_addr_cached(cx, recv);
    c->kind = kFnField;
    // A function value is a pointer to a record whose first word is the code address. The record
    // itself is kept because the call passes it on as the last operand.
    c->record = lower_load(cx, kTirPtr, lower_ptr_offset(cx, base, offset));
    c->code = lower_load(cx, kTirPtr, c->record);
    c->ret = tt_a(types(cx), ft);
    return true;
}

bool resolve_callee(LowerCtx* cx, SymbolId n, u32 call, Callee* c) {
    if (starts_with(cx, n, "method ") && ast_expr_c(cx->ast, call) > 0) return resolve_method(cx, n, call, c);
    // A variable of function type in scope hides a declared function of the same name, so it is
    // looked up first.
    TypeId lt = lower_lookup_type(cx, n);
    if (lt != kNoId && tt_kind(types(cx), lt) == kTyFn) {
        c->kind = kFnValue;
        c->record = lower_load(cx, kTirPtr, lower_lookup(cx, n));
        c->code = lower_load(cx, kTirPtr, c->record);
        c->ret = tt_a(types(cx), lt);
        return true;
    }
    u32 f = lower_find_function(cx, n);
    if (f == kNoId) return fail(cx), false;
    c->kind = kDirect;
    c->name = n;
    c->ret = tt_decl_ret(types(cx), f);
    return true;
}

// Type of argument i as it is passed: its recorded type, or the union it is
// converted into.
TypeId arg_type(LowerCtx* cx, u32 arg) {
    if (cx->err != nullptr) {
        u32 u = err_pending_coercion(cx->err, arg);
        if (u != kNoId) return err_union_type(cx->err, lower_types_mut(cx), u);
    }
    return lower_node_type(cx, arg);
}

void push_args(LowerCtx* cx, u32 call, const Callee* c, VecU32* ops) {
    u32 argc = ast_expr_c(cx->ast, call);
    // Only named callees have declared parameters to widen against; for indirect calls f stays
    // kNoId and scalars are passed as they are.
    u32 f = c->kind == kDirect || c->kind == kMethodByAddr ? lower_find_function(cx, c->name) : kNoId;
    for (u32 i = 0; i < argc; ++i) {
        u32 arg = arg_at(cx, call, i);
        // resolve_method has already evaluated this receiver to find the field, and the field's
        // function does not take it as a parameter.
        if (i == 0 && c->kind == kFnField) continue;
        if (i == 0 && c->kind == kDyn) {
            ops->push(c->data);
            continue;
        }
        if (i == 0 && c->kind == kMethodByAddr) {
            ops->push(lower_addr_cached(cx, arg));
            continue;
        }
        TypeId a = arg_type(cx, arg);
        if (lower_is_aggregate(cx, a)) {
            u32 n = lower_abi_eightbytes(cx, a);
            if (n != kNoId) {
                u32 addr = lower_addr_cached(cx, arg);
                lower_pass_eightbytes(cx, addr, lower_size_or_one(cx, a), n, a, ops);
            } else {
                // An aggregate that does not travel in registers is copied to a fresh temporary
                // and passed by address, so the callee's writes cannot reach the caller's
                // variable.
                u32 tmp = lower_temp(cx, a);
                lower_expr_into(cx, tmp, arg);
                ops->push(tmp);
            }
            continue;
        }
        u32 v = lower_expr_value(cx, arg);
        if (f != kNoId && tt_decl_param_count(types(cx), f) > i) {
            TypeId p = tt_decl_param(types(cx), f, i);
            // An integer narrower than its parameter is widened, for example u8 to u32. The cast
            // starts from the argument's type, so its signedness decides the extension.
            if (tt_is_integer(types(cx), a) && tt_is_integer(types(cx), p) &&
                tt_int_bits(types(cx), p) > tt_int_bits(types(cx), a)) {
                v = lower_cast(cx, v, lower_tir_type(cx, a), lower_tir_type(cx, p));
            }
        }
        ops->push(v);
    }
}

u32 lower_ordinary_call(LowerCtx* cx, SymbolId n, u32 call, u32 dest) {
    Callee c;
    if (!resolve_callee(cx, n, call, &c)) return 0;
    Scratch<VecU32> ops(&cx->vecs);
    TypeId r = c.ret;
    bool agg = lower_is_aggregate(cx, r);
    u32 d = dest;
    // An aggregate result needs memory even when the caller named no destination.
    if (agg && d == kNoId) d = lower_temp(cx, r);
    bool sret = agg && lower_abi_sret(cx, r);
    // Operand order is fixed: the hidden result pointer first, then the arguments, then the
    // function-value record.
    if (sret) ops->push(d);
    push_args(cx, call, &c, ops.vec());
    if (c.record != kNoId && c.kind != kDyn) ops->push(c.record);
    u32 start = lower_push_operands(cx, ops.vec());
    u32 count = static_cast<u32>(ops->len());
    bool indirect = c.kind == kDyn || c.kind == kFnField || c.kind == kFnValue;
    u32 op = indirect ? kOpCallI : kOpCall;
    u32 a = indirect ? c.code : c.name;
    if (sret) {
        lower_emit(cx, op, kTirPtr, a, 0, 0, 0, start, count);
        return 0;
    }
    if (agg) {
        // Only eightbyte 0 is read back, so an aggregate that is not returned through the hidden
        // pointer has to fit in 8 bytes.
        u32 v = lower_emit(cx, op, lower_abi_eightbyte_type(cx, r, 0), a, 0, 0, 0, start, count);
        lower_store_small_result(cx, d, tt_size_of(types(cx), r), v);
        return 0;
    }
    u32 rt = lower_tir_type(cx, r);
    if (rt == kNoId) return fail(cx);
    if (rt == kTirVoid) {
        lower_emit_void(cx, op, kTirVoid, a, 0, 0, 0, start, count);
        return 0;
    }
    return lower_emit(cx, op, rt, a, 0, 0, 0, start, count);
}

}  // namespace

bool lower_call_is_size_of(const LowerCtx* cx, u32 call) { return ast_expr_value(cx->ast, call) != 0; }

u32 lower_abi_eightbytes(const LowerCtx* cx, TypeId t) {
    u32 n = abi_eightbyte_count(types(cx), t);
    return n == kEbMemory ? kNoId : n;
}

bool lower_abi_sret(const LowerCtx* cx, TypeId t) { return abi_is_large_aggregate(types(cx), t); }

u32 lower_abi_eightbyte_type(const LowerCtx* cx, TypeId t, u32 i) {
    return abi_eightbyte_is_sse(types(cx), t, i) ? kTirF64 : kTirI64;
}

void lower_pass_eightbytes(LowerCtx* cx, u32 addr, u64 size, u32 n, TypeId t, VecU32* out) {
    // The loads below read whole words, so an object whose size is no multiple of 8 is first
    // copied to a rounded-up slot. For size 12 and n 2, 12 bytes go into a 16-byte slot and the
    // loads at 0 and 8 stay inside it.
    if (size % 8 != 0) {
        u32 tmp = lower_alloca(cx, 8ull * n, 8);
        lower_copy_mem(cx, tmp, addr, size);
        addr = tmp;
    }
    for (u32 j = 0; j < n; ++j) {
        u32 ty = t == kNoId ? kTirI64 : lower_abi_eightbyte_type(cx, t, j);
        out->push(lower_load(cx, ty, lower_ptr_offset(cx, addr, 8ull * j)));
    }
}

void lower_store_small_result(LowerCtx* cx, u32 dest, u64 size, u32 value) {
    // An empty result has no bytes to store.
    if (size == 0) return;
    // A full word can be stored directly. For a 3-byte result that would overwrite the 5 bytes
    // after dest, so the word goes to a temporary and only 3 bytes are copied.
    if (size % 8 == 0) {
        lower_store(cx, kTirI64, dest, value);
        return;
    }
    u32 tmp = lower_alloca(cx, 8, 8);
    lower_store(cx, kTirI64, tmp, value);
    lower_copy_mem(cx, dest, tmp, size);
}

u32 lower_str_call(LowerCtx* cx, bool concat, u32 left, u32 right, u32 dest) {
    return lower_str_call_at(cx, concat, lower_addr_cached(cx, left), right, dest);
}

// Each string is passed as two integer words. Concatenation puts dest in front as the result
// pointer, making five operands, so dest must be a real address there; equality ignores it and
// returns a bool. The left words are loaded before the right side is lowered.
u32 lower_str_call_at(LowerCtx* cx, bool concat, u32 left_addr, u32 right, u32 dest) {
    Scratch<VecU32> ops(&cx->vecs);
    if (concat) ops->push(dest);
    lower_pass_eightbytes(cx, left_addr, 16, 2, kNoId, ops.vec());
    lower_pass_eightbytes(cx, lower_addr_cached(cx, right), 16, 2, kNoId, ops.vec());
    u32 start = lower_push_operands(cx, ops.vec());
    SymbolId name = lower_intern(cx, concat ? "__str_concat" : "__str_eq");
    return lower_emit(cx, kOpCall, concat ? kTirPtr : kTirBool, name, 0, 0, 0, start,
                      static_cast<u32>(ops->len()));
}

u32 lower_call(LowerCtx* cx, u32 call, u32 dest) {
    if (cx->failed != 0) return 0;
    SymbolId n = ast_expr_a(cx->ast, call);
    // The rewrite comes first so that the builtin test and callee lookup below both see the final
    // name.
    SymbolId rewritten = lower_fmt_rewrite(cx, n, call);
    if (rewritten != kNoId) n = rewritten;
    u32 out = 0;
    if (lower_builtin(cx, n, call, dest, &out)) return out;
    if (cx->gc != nullptr && !lower_call_is_size_of(cx, call) && no_function(cx, n)) {
        // Weak and strong reference calls are redirected to runtime functions, which
        // resolve_callee must then find declared, or lowering fails.
        if (gc_is_weak_call(cx->interner, n)) n = lower_intern(cx, "__gc_weak_raw");
        if (gc_is_strong_call(cx->interner, n)) n = lower_intern(cx, "__gc_strong_raw");
    }
    return lower_ordinary_call(cx, n, call, dest);
}

u32 lower_call_into(LowerCtx* cx, u32 call, u32 dest) { return lower_call(cx, call, dest); }

u32 lower_call_value(LowerCtx* cx, u32 call) {
    if (lower_call_is_size_of(cx, call)) {
        // The call stores the type's node index plus one, leaving 0 to mean an ordinary call: node
        // 0 is stored as 1. The size becomes a constant and no call is emitted.
        u32 node = static_cast<u32>(ast_expr_value(cx->ast, call) - 1);
        TypeId t = tt_resolve(lower_types_mut(cx), cx->ast, cx->interner, node);
        return lower_const(cx, kTirU64, tt_size_of(types(cx), t));
    }
    return lower_call(cx, call, kNoId);
}

}  // namespace tesk
