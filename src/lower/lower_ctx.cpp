// The lowering context, emission helpers, scopes and the function driver.
#include "front/ast/ast.h"
#include "lower/lower_internal.h"
#include "sema/check/sema.h"

namespace tesk {

LowerCtx::LowerCtx(const AstStore* ast_, Interner* interner_, Sema* sema_)
    : ast(ast_), interner(interner_), sema(sema_), panic(ast_, interner_, sema_types(sema_)) {
    // The module lives inside the context and is paired with tir_module_free in the destructor, so
    // a pointer from lower_module_ir must not outlive the context.
    tir_module_new(&module);
}

LowerCtx::~LowerCtx() { tir_module_free(&module); }

void lower_set_checks(LowerCtx* cx, u8 checks) { cx->checks = checks; }
// The pattern, err, gc and iface pointers are optional: expression lowering tests each for null
// and then skips the forms that belong to it. Set them before lowering starts, since they are
// consulted node by node.
void lower_set_pattern(LowerCtx* cx, Pattern* p) { cx->pattern = p; }
void lower_set_err(LowerCtx* cx, Err* e) { cx->err = e; }
void lower_set_gc(LowerCtx* cx, GcInfo* g) { cx->gc = g; }
void lower_set_iface(LowerCtx* cx, Iface* f) { cx->iface = f; }
bool lower_failed(const LowerCtx* cx) { return cx->failed != 0; }
u64 lower_unsupported_count(const LowerCtx* cx) { return cx->unsupported; }
TirModule* lower_module_ir(LowerCtx* cx) { return &cx->module; }

// ---- accessors and types ----------------------------------------------------------

const TypeTable* lower_types(const LowerCtx* cx) { return sema_types(cx->sema); }
TypeTable* lower_types_mut(LowerCtx* cx) { return sema_types(cx->sema); }
void lower_set_failed(LowerCtx* cx) { cx->failed = 1; }

// Maps a language type to the TIR type of a single value. Aggregates and other kinds without one
// give kNoId, which begin_function turns into a failure for scalar parameters and results.
u32 lower_tir_type(const LowerCtx* cx, TypeId t) {
    u32 k = tt_kind(lower_types(cx), t);
    // Kinds up to kTyU64 are returned unchanged, so both enums must keep the same numbers for
    // them; reordering either one would silently mistype values.
    if (k <= kTyU64) return k;
    switch (k) {
        case kTyUsize: return kTirU64;
        case kTyIsize: return kTirI64;
        case kTyBool: return kTirBool;
        case kTyF64: return kTirF64;
        case kTyF32: return kTirF32;
        case kTyPtr:
        case kTyFn: return kTirPtr;
        case kTyVoid: return kTirVoid;
        default: return kNoId;
    }
}

bool lower_is_aggregate(const LowerCtx* cx, TypeId t) {
    u32 k = tt_kind(lower_types(cx), t);
    return k == kTyArray || k == kTyStruct;
}

TypeId lower_node_type(const LowerCtx* cx, u32 node) { return sema_node_type(cx->sema, node); }

u32 lower_expr_tir_type(const LowerCtx* cx, u32 node) {
    return lower_tir_type(cx, lower_node_type(cx, node));
}

// A node that sema marked as widened is reported as f64 here, while lower_node_type still gives
// the type it had before widening.
TypeId lower_expr_sema_type(LowerCtx* cx, u32 node) {
    if (sema_node_widened(cx->sema, node)) return tt_new(lower_types_mut(cx), kTyF64, 0, 0);
    return lower_node_type(cx, node);
}

// The type of the value lower_expr_value returns, after any f32 to f64 cast. A widened f32 node
// gives kTirF64 here but kTirF32 from lower_expr_tir_type, so compares and stores of the finished
// value need this one.
u32 lower_expr_value_type(const LowerCtx* cx, u32 node) {
    if (sema_node_widened(cx->sema, node)) return kTirF64;
    return lower_expr_tir_type(cx, node);
}

bool lower_needs_check(const LowerCtx* cx, u32 tir_type) {
    return panic_needs_check(cx->checks, tir_type);
}

// A zero size becomes 1, so a temporary is never empty and elements of a zero-sized type still get
// distinct addresses.
u64 lower_size_or_one(const LowerCtx* cx, TypeId t) {
    u64 s = tt_size_of(lower_types(cx), t);
    return s == 0 ? 1 : s;
}

u64 lower_align_or_one(const LowerCtx* cx, TypeId t) {
    u64 a = tt_align_of(lower_types(cx), t);
    return a == 0 ? 1 : a;
}

std::string_view lower_text(const LowerCtx* cx, SymbolId id) { return cx->interner->text(id); }

SymbolId lower_intern(LowerCtx* cx, std::string_view s) { return intern_or_die(cx->interner, s); }

u32 lower_find_function(const LowerCtx* cx, SymbolId name) {
    return sema_find_function(cx->sema, name);
}

// ---- emission ---------------------------------------------------------------------------

// Once lowering has failed nothing more is emitted: value results are the
// placeholder 0.
namespace {

// Inline assembly counts as a call, but kOpSyscall does not. Both emit paths come through here, so
// an instruction emitted around them would be missed.
void count_call(LowerCtx* cx, u32 op) {
    if (op == kOpCall || op == kOpCallI || op == kOpSpawn || op == kOpAsm) cx->calls += 1;
}

}  // namespace

// Appends to the current block of the current function. Zero is also a real value number (the
// first parameter has it), so a result of 0 does not prove failure; test the failed flag instead.
u32 lower_emit(LowerCtx* cx, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm, u32 start, u32 count) {
    if (cx->failed != 0) return 0;
    count_call(cx, op);
    u32 v = tir_emit(&cx->module, cx->current_fn, cx->current_block, op, type, a, b, c, imm, start,
                     count);
    return v == kNoId ? 0 : v;
}

void lower_emit_void(LowerCtx* cx, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm, u32 start,
                     u32 count) {
    if (cx->failed != 0) return;
    count_call(cx, op);
    tir_emit_void(&cx->module, cx->current_fn, cx->current_block, op, type, a, b, c, imm, start,
                  count);
}

u32 lower_const(LowerCtx* cx, u32 type, u64 bits) {
    return lower_emit(cx, kOpConst, type, 0, 0, 0, bits, 0, 0);
}

u32 lower_load(LowerCtx* cx, u32 type, u32 addr) {
    return lower_emit(cx, kOpLoad, type, addr, 0, 0, 0, 0, 0);
}

void lower_store(LowerCtx* cx, u32 type, u32 addr, u32 value) {
    lower_emit_void(cx, kOpStore, type, addr, value, 0, 0, 0, 0);
}

// The slot is added to the function and not to the current block, so this can be called at
// whatever point lowering has reached without switching blocks.
u32 lower_alloca(LowerCtx* cx, u64 size, u64 align) {
    if (cx->failed != 0) return 0;
    u32 v = tir_add_alloca(&cx->module, cx->current_fn, size, align);
    return v == kNoId ? 0 : v;
}

u32 lower_temp(LowerCtx* cx, TypeId t) {
    return lower_alloca(cx, lower_size_or_one(cx, t), lower_align_or_one(cx, t));
}

// Only creates the block. Code keeps going to the old one until the caller assigns
// cx->current_block, which leaves time to terminate the old block first.
u32 lower_new_block(LowerCtx* cx) {
    if (cx->failed != 0) return 0;
    u32 b = tir_add_block(&cx->module, cx->current_fn);
    return b == kNoId ? 0 : b;
}

void lower_terminate(LowerCtx* cx, u32 kind, u32 a, u32 b, u32 c) {
    if (cx->failed != 0) return;
    tir_set_terminator(&cx->module, cx->current_fn, cx->current_block, kind, a, b, c);
}

bool lower_terminated(const LowerCtx* cx) {
    return tir_block_terminated(&cx->module, cx->current_fn, cx->current_block);
}

// A block that already ended, for example with a return inside a branch, keeps its terminator;
// only one that falls through gets the jump to target.
void lower_close_br(LowerCtx* cx, u32 target) {
    if (!lower_terminated(cx)) lower_terminate(cx, kTermBr, target, 0, 0);
}

// Offset 0 emits nothing and returns base itself, so the first field of a struct shares the
// struct's address value.
u32 lower_ptr_offset(LowerCtx* cx, u32 base, u64 offset) {
    if (offset == 0) return base;
    u32 off = lower_const(cx, kTirI64, offset);
    return lower_emit(cx, kOpPtrAdd, kTirPtr, base, off, 0, 0, 0, 0);
}

// The source type travels in the c operand, since the instruction's own type is the target. Equal
// types emit nothing.
u32 lower_cast(LowerCtx* cx, u32 value, u32 from, u32 to) {
    if (from == to) return value;
    return lower_emit(cx, kOpCast, to, value, 0, from, 0, 0, 0);
}

// The operand list is shared by the whole module and an instruction names its operands by start
// and count. Lower all values first and then push them together, as lower_syscall does; a nested
// call lowered between pushes would put its own operands into the run.
u32 lower_push_operands(LowerCtx* cx, const VecU32* values) {
    u32 start = tir_operand_count(&cx->module);
    for (u64 i = 0; i < values->len(); ++i) tir_push_operand(&cx->module, values->get(i));
    return start;
}

// ---- scopes ------------------------------------------------------------------------------

namespace {

// The five vectors are parallel, with one entry per binding, and a binding is identified by its
// position. Pushes and cuts must touch all five or lookups would mix entries.
void bind(LowerCtx* cx, SymbolId name, u32 slot, TypeId t, u32 alias, u32 within) {
    cx->scope_names.push(name);
    cx->scope_slots.push(slot);
    cx->scope_types.push(t);
    cx->scope_aliases.push(alias);
    cx->scope_within.push(within);
}

void cut_bindings(LowerCtx* cx, u32 keep) {
    cx->scope_names.truncate(keep);
    cx->scope_slots.truncate(keep);
    cx->scope_types.truncate(keep);
    cx->scope_aliases.truncate(keep);
    cx->scope_within.truncate(keep);
}

}  // namespace

// The mark is the number of bindings so far. With 3 bound at the push and 2 added later, the pop
// cuts from 5 back to 3, which also uncovers shadowed names.
void lower_scope_push(LowerCtx* cx) { cx->scope_marks.push(static_cast<u32>(cx->scope_names.len())); }

void lower_scope_pop(LowerCtx* cx) {
    cut_bindings(cx, cx->scope_marks.pop());
}

void lower_bind(LowerCtx* cx, SymbolId name, u32 slot) { lower_bind_typed(cx, name, slot, kNoId); }

// Moves the bindings from position keep upwards into saved, five words each, so that only the
// outer ones can be looked up. The scope marks stay, so scopes opened while hidden must be popped
// before lower_scope_unhide.
void lower_scope_hide(LowerCtx* cx, u32 keep, VecU32* saved) {
    saved->clear();
    for (u64 i = keep; i < cx->scope_names.len(); ++i) {
        saved->push(cx->scope_names.get(i));
        saved->push(cx->scope_slots.get(i));
        saved->push(cx->scope_types.get(i));
        saved->push(cx->scope_aliases.get(i));
        saved->push(cx->scope_within.get(i));
    }
    cut_bindings(cx, keep);
}

// Drops whatever was bound since the hide and restores the rest at their old positions, which
// lower_is_capture depends on. Ten saved words give two bindings, at 0 and 5; an empty list
// restores none.
void lower_scope_unhide(LowerCtx* cx, u32 keep, const VecU32* saved) {
    cut_bindings(cx, keep);
    for (u64 i = 0; i + 4 < saved->len(); i += 5) {
        bind(cx, saved->get(i), saved->get(i + 1), saved->get(i + 2), saved->get(i + 3), saved->get(i + 4));
    }
}

void lower_bind_typed(LowerCtx* cx, SymbolId name, u32 slot, TypeId t) { bind(cx, name, slot, t, 0, kNoId); }

// Binds a name to storage that is not its own slot. lower_lookup still returns the address, but
// lower_lookup_own refuses it; within names the slot the storage lies in, or kNoId when that is
// unknown, and place_root falls back on it.
void lower_bind_alias(LowerCtx* cx, SymbolId name, u32 addr, TypeId t, u32 within) {
    bind(cx, name, addr, t, 1, within);
}

namespace {

// Position of the innermost binding of the name, or kNoId.
u32 lookup_index(const LowerCtx* cx, SymbolId name) { return cx->scope_names.find(name); }

}  // namespace

// The result is an address to load from or store to, for own slots and aliases alike. kNoId means
// the name is not local; lower_name_value then tries functions, statics and constants.
u32 lower_lookup(const LowerCtx* cx, SymbolId name) {
    u32 i = lookup_index(cx, name);
    return i == kNoId ? kNoId : cx->scope_slots.get(i);
}

// kNoId has two meanings: the name is unbound, or it was bound without a type, as bind_params does
// for aggregate parameters.
TypeId lower_lookup_type(const LowerCtx* cx, SymbolId name) {
    u32 i = lookup_index(cx, name);
    return i == kNoId ? kNoId : cx->scope_types.get(i);
}

// Tests the position of the innermost binding, so a local that shadows a capture is not one. With
// the environment parameter at 0 and captures at 1 and 2, the range is 1 to 3 and a later local
// starts at 3. Outside closures the range is empty.
bool lower_is_capture(const LowerCtx* cx, SymbolId name) {
    u32 i = lookup_index(cx, name);
    return i != kNoId && i >= cx->env_first && i < cx->env_end;
}

u32 lower_lookup_own(const LowerCtx* cx, SymbolId name) {
    u32 i = lookup_index(cx, name);
    return i == kNoId || cx->scope_aliases.get(i) != 0 ? kNoId : cx->scope_slots.get(i);
}

u32 lower_lookup_within(const LowerCtx* cx, SymbolId name) {
    u32 i = lookup_index(cx, name);
    return i == kNoId ? kNoId : cx->scope_within.get(i);
}

// Holds a single entry, so a second call replaces the first. The value must be the node's address,
// and the entry must be cleared once that address should no longer stand for the node.
void lower_cache_set(LowerCtx* cx, u32 node, u32 value) {
    cx->cached_node = node;
    cx->cached_value = value;
}

void lower_cache_clear(LowerCtx* cx) { cx->cached_node = kNoId; }

// Matches the node id, not equal text. lower_field_addr and lower_index_addr fetch an aggregate
// base through this, so caching `a[i]` lets `a[i].x` reuse the address without evaluating the
// index again. Calling lower_expr_addr directly on the node bypasses the cache.
u32 lower_addr_cached(LowerCtx* cx, u32 node) {
    if (cx->cached_node != kNoId && cx->cached_node == node) return cx->cached_value;
    return lower_expr_addr(cx, node);
}

// ---- the function driver -------------------------------------------------------------------

namespace {

enum ParamKind : u32 { kParamScalar, kParamMemory, kParamEightbytes };

// Filled by begin_function and read by bind_params, with one entry per declared parameter. The
// hidden result pointer has no entry; cx->sret records it.
struct ParamPlan {
    explicit ParamPlan(LowerCtx* cx) : kinds(&cx->vecs), counts(&cx->vecs) {}
    Scratch<VecU32> kinds;  // ParamKind per declared parameter
    Scratch<VecU32> counts; // eightbyte count (kParamEightbytes)
};

// Builds the TIR signature of AST function f and makes it the current
// function; false (failure flag set) when a type maps to no TirType.
bool begin_function(LowerCtx* cx, u64 f, ParamPlan* plan) {
    const TypeTable* t = lower_types(cx);
    TypeId r = tt_decl_ret(t, f);
    bool sret = false;
    u32 ret_type;
    if (lower_is_aggregate(cx, r)) {
        // A large aggregate is returned through a hidden pointer, which becomes the first
        // parameter and also makes the function's return type a pointer.
        if (abi_is_large_aggregate(t, r)) {
            sret = true;
            ret_type = kTirPtr;
        } else {
            ret_type = lower_abi_eightbyte_type(cx, r, 0);
        }
    } else {
        ret_type = lower_tir_type(cx, r);
        if (ret_type == kNoId) {
            lower_set_failed(cx);
            return false;
        }
    }
    // Parameter types of all functions share one list, and a function owns the run from first for
    // count entries. Nothing else may push to it until tir_add_function has been called.
    u32 first = tir_param_type_count(&cx->module);
    u32 count = 0;
    if (sret) {
        cx->module.param_types.push(kTirPtr);
        ++count;
    }
    u32 n = tt_decl_param_count(t, f);
    for (u32 j = 0; j < n; ++j) {
        TypeId pt = tt_decl_param(t, f, j);
        if (!lower_is_aggregate(cx, pt)) {
            u32 tt = lower_tir_type(cx, pt);
            // Void is accepted as a result type above but not as a parameter, which needs a value
            // to store.
            if (tt == kNoId || tt == kTirVoid) {
                lower_set_failed(cx);
                return false;
            }
            cx->module.param_types.push(tt);
            plan->kinds->push(kParamScalar);
            plan->counts->push(1);
            ++count;
            continue;
        }
        u32 eb = lower_abi_eightbytes(cx, pt);
        // kNoId here means the aggregate is passed in memory, so the signature holds one pointer
        // for it.
        if (eb == kNoId) {
            cx->module.param_types.push(kTirPtr);
            plan->kinds->push(kParamMemory);
            plan->counts->push(1);
            ++count;
            continue;
        }
        for (u32 k = 0; k < eb; ++k) cx->module.param_types.push(lower_abi_eightbyte_type(cx, pt, k));
        plan->kinds->push(kParamEightbytes);
        plan->counts->push(eb);
        // count is in TIR parameters, not declared ones: a hidden pointer, an i32 and a struct of
        // two eightbytes make 1 + 1 + 2 = 4.
        count += eb;
    }
    cx->current_fn = tir_add_function(&cx->module, ast_func_name(cx->ast, f), ret_type, first, count);
    if (ast_func_interrupt(cx->ast, f) != 0) tir_set_fn_flags(&cx->module, cx->current_fn, kTirFnInterrupt);
    cx->current_block = 0;
    // The hidden pointer, when there is one, is parameter value 0.
    cx->sret = sret ? 0 : kNoId;
    // Empties the capture range left by the previous function; bind_captures sets it again for a
    // closure.
    cx->env_first = cx->env_end = 0;
    return true;
}

// Moves every parameter into its storage and binds its name.
void bind_params(LowerCtx* cx, u64 f, const ParamPlan* plan) {
    const TypeTable* t = lower_types(cx);
    // Incoming parameters are values numbered from 0 in signature order. next must advance exactly
    // as begin_function pushed types, or every later parameter would read the wrong value.
    u32 next = cx->sret == kNoId ? 0 : 1;
    u32 first = ast_func_params_first(cx->ast, f);
    for (u32 j = 0; j < plan->kinds->len(); ++j) {
        SymbolId name = ast_param_name(cx->ast, first + j);
        TypeId pt = tt_decl_param(t, f, j);
        switch (plan->kinds->get(j)) {
            case kParamScalar: {
                u32 tt = lower_tir_type(cx, pt);
                u64 size = tir_type_bytes(tt) == 0 ? 1 : tir_type_bytes(tt);
                u32 slot = lower_alloca(cx, size, size);
                lower_store(cx, tt, slot, next);
                lower_bind_typed(cx, name, slot, pt);
                ++next;
                break;
            }
            case kParamMemory:
                // The incoming pointer is already the storage address, so nothing is copied.
                // Binding it as an alias keeps place_root from treating it as a slot of this
                // function.
                lower_bind_alias(cx, name, next, kNoId, kNoId);
                ++next;
                break;
            default: {
                u32 n = plan->counts->get(j);
                u64 size = tt_size_of(t, pt) == 0 ? 1 : tt_size_of(t, pt);
                u64 align = tt_align_of(t, pt) == 0 ? 1 : tt_align_of(t, pt);
                u64 words = 8ull * n;
                // The stores below write whole 8-byte words, so the slot is rounded up to hold
                // them: a 12-byte struct in two eightbytes gets 16 bytes, aligned to at least 8.
                u32 slot = lower_alloca(cx, size > words ? size : words, align > 8 ? align : 8);
                for (u32 k = 0; k < n; ++k) {
                    lower_store(cx, kTirI64, lower_ptr_offset(cx, slot, 8ull * k), next + k);
                }
                lower_bind(cx, name, slot);
                next += n;
                break;
            }
        }
    }
}

// A closure body reads its captures in place in the environment object.
bool bind_captures(LowerCtx* cx, u64 f) {
    u32 row = sema_closure_index(cx->sema, ast_func_name(cx->ast, f));
    // An ordinary function has no closure row and keeps the empty capture range.
    if (row == kNoId) return true;
    // The environment pointer arrives as a normal parameter under this name, so bind_params must
    // have run first.
    u32 env_slot = lower_lookup(cx, lower_intern(cx, "__env#"));
    if (env_slot == kNoId) {
        lower_set_failed(cx);
        return false;
    }
    u32 env = lower_load(cx, kTirPtr, env_slot);
    u32 n = sema_closure_capture_count(cx->sema, row);
    cx->env_first = static_cast<u32>(cx->scope_names.len());
    for (u32 k = 0; k < n; ++k) {
        lower_bind_alias(cx, sema_closure_capture_name(cx->sema, row, k),
                         lower_ptr_offset(cx, env, 8 + 8ull * k),
                         sema_closure_capture_type(cx->sema, row, k), kNoId);
    }
    cx->env_end = static_cast<u32>(cx->scope_names.len());
    return true;
}

// Ends every block left open with a return of nothing or of zero.
void close_open_blocks(LowerCtx* cx) {
    u32 ret = tir_fn_ret_type(&cx->module, cx->current_fn);
    u32 blocks = tir_block_count(&cx->module, cx->current_fn);
    for (u32 b = 0; b < blocks; ++b) {
        // Both the terminated test and the zero constant below work on the current block, so it
        // has to be switched first.
        cx->current_block = b;
        if (lower_terminated(cx)) continue;
        if (ret == kTirVoid) {
            lower_terminate(cx, kTermRet, kNoId, 0, 0);
        } else {
            lower_terminate(cx, kTermRet, lower_const(cx, ret, 0), 0, 0);
        }
    }
}

}  // namespace

// Returns true for functions with nothing to lower (extern, template or without a body), so false
// means failure only. Parameters are bound before captures, and both before the body, because each
// step looks up names bound by the one before.
bool lower_function(LowerCtx* cx, u64 f) {
    if (cx->failed != 0) return false;
    // A template's lifted closure is lowered through its instances' copies.
    if (ast_func_is_extern(cx->ast, f) != 0 || ast_func_is_template(cx->ast, f)) return true;
    u32 body = ast_func_body(cx->ast, f);
    if (body == kNoId) return true;
    ParamPlan plan(cx);
    if (!begin_function(cx, f, &plan)) return false;
    lower_scope_push(cx);
    bind_params(cx, f, &plan);
    if (!bind_captures(cx, f)) return false;
    lower_block(cx, body);
    lower_scope_pop(cx);
    if (cx->failed != 0) return false;
    // Comes after the body so that all its blocks exist, and after the failure test because
    // terminators are no longer set once lowering has failed.
    close_open_blocks(cx);
    return true;
}

// Stops at the first failure and leaves the module partly filled. Nothing is returned, so callers
// must ask lower_failed before using the result.
void lower_module(LowerCtx* cx) {
    u64 count = ast_func_count(cx->ast);
    for (u64 f = 0; f < count; ++f)
        if (!lower_function(cx, f)) return;
}

}  // namespace tesk
