// Operations shared by the lowering files: emission into the current block,
// type mapping, scopes, the remembered address, defers, and the entry points
// of statement, expression, call and feature lowering.
#pragma once

#include <string_view>

#include "lower/lower.h"
#include "sema/types/types.h"

namespace tesk {

// ---- accessors and types (lower_ctx.cpp) -------------------------------------
const TypeTable* lower_types(const LowerCtx* cx);
TypeTable* lower_types_mut(LowerCtx* cx);
void lower_set_failed(LowerCtx* cx);
u32 lower_tir_type(const LowerCtx* cx, TypeId t);
bool lower_is_aggregate(const LowerCtx* cx, TypeId t);
TypeId lower_node_type(const LowerCtx* cx, u32 node);
u32 lower_expr_tir_type(const LowerCtx* cx, u32 node);
TypeId lower_expr_sema_type(LowerCtx* cx, u32 node);
u32 lower_expr_value_type(const LowerCtx* cx, u32 node);
bool lower_needs_check(const LowerCtx* cx, u32 tir_type);
u64 lower_size_or_one(const LowerCtx* cx, TypeId t);
u64 lower_align_or_one(const LowerCtx* cx, TypeId t);
std::string_view lower_text(const LowerCtx* cx, SymbolId id);
SymbolId lower_intern(LowerCtx* cx, std::string_view s);
// Index of the first function declaration with that name, kNoId when none.
u32 lower_find_function(const LowerCtx* cx, SymbolId name);

// ---- emission -------------------------------------------------------------------
u32 lower_emit(LowerCtx* cx, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm, u32 start, u32 count);
void lower_emit_void(LowerCtx* cx, u32 op, u32 type, u32 a, u32 b, u32 c, u64 imm, u32 start,
                     u32 count);
u32 lower_const(LowerCtx* cx, u32 type, u64 bits);
u32 lower_load(LowerCtx* cx, u32 type, u32 addr);
void lower_store(LowerCtx* cx, u32 type, u32 addr, u32 value);
u32 lower_alloca(LowerCtx* cx, u64 size, u64 align);
// A stack temporary of the type's size and alignment (each at least 1).
u32 lower_temp(LowerCtx* cx, TypeId t);
u32 lower_new_block(LowerCtx* cx);
void lower_terminate(LowerCtx* cx, u32 kind, u32 a, u32 b, u32 c);
bool lower_terminated(const LowerCtx* cx);
// br to `target` unless the current block already ends.
void lower_close_br(LowerCtx* cx, u32 target);
u32 lower_ptr_offset(LowerCtx* cx, u32 base, u64 offset);
u32 lower_cast(LowerCtx* cx, u32 value, u32 from, u32 to);
u32 lower_push_operands(LowerCtx* cx, const VecU32* values);

// ---- scopes and the remembered address ----------------------------------------------
void lower_scope_push(LowerCtx* cx);
void lower_scope_pop(LowerCtx* cx);
// Moves the bindings made after the first `keep` into *saved and out of
// sight, so that lookups answer as they did when there were `keep`;
// lower_scope_unhide puts them back (the bindings above `keep` made in
// between are dropped first).
void lower_scope_hide(LowerCtx* cx, u32 keep, VecU32* saved);
void lower_scope_unhide(LowerCtx* cx, u32 keep, const VecU32* saved);
void lower_bind(LowerCtx* cx, SymbolId name, u32 slot);
void lower_bind_typed(LowerCtx* cx, SymbolId name, u32 slot, TypeId t);
// A binding to an address inside storage that the name does not own alone:
// the own slot of a variable (`within`), or storage not known (kNoId).
void lower_bind_alias(LowerCtx* cx, SymbolId name, u32 addr, TypeId t, u32 within);
u32 lower_lookup(const LowerCtx* cx, SymbolId name);
// The slot of the name when it is a variable's own stack slot, kNoId for an
// alias binding or a name that is not bound.
u32 lower_lookup_own(const LowerCtx* cx, SymbolId name);
// The own slot that an alias binding lies in, kNoId when it is not known (or
// the name is no alias binding).
u32 lower_lookup_within(const LowerCtx* cx, SymbolId name);
// The own slot of a variable that the place lies in, kNoId when the place
// may lie anywhere else.
u32 lower_place_slot(const LowerCtx* cx, u32 place);
TypeId lower_lookup_type(const LowerCtx* cx, SymbolId name);
// Whether the innermost binding of the name is a capture of the closure
// being lowered (a word of its environment object).
bool lower_is_capture(const LowerCtx* cx, SymbolId name);
void lower_cache_set(LowerCtx* cx, u32 node, u32 value);
void lower_cache_clear(LowerCtx* cx);
u32 lower_addr_cached(LowerCtx* cx, u32 node);

// ---- statements (lower_stmt.cpp) -------------------------------------------------------
void lower_stmt(LowerCtx* cx, u32 stmt);
void lower_block(LowerCtx* cx, u32 block);
void lower_defer_scope_push(LowerCtx* cx);
void lower_defer_scope_pop(LowerCtx* cx);
void lower_run_defers(LowerCtx* cx, u32 scope, bool with_errdefers);
void lower_run_defers_from(LowerCtx* cx, u32 scope);
// Whether lower_run_defers (scope, with_errdefers) would lower any entry.
bool lower_defers_pending(const LowerCtx* cx, u32 scope, bool with_errdefers);
void lower_run_all_defers(LowerCtx* cx);
bool lower_has_errdefer(const LowerCtx* cx);

// ---- expressions (lower_expr.cpp) --------------------------------------------------------
u32 lower_expr_value(LowerCtx* cx, u32 node);
u32 lower_expr_addr(LowerCtx* cx, u32 node);
void lower_expr_into(LowerCtx* cx, u32 dest, u32 node);
u64 lower_field_offset(const LowerCtx* cx, u32 struct_index, SymbolId field);
u32 lower_elem_addr(LowerCtx* cx, u32 base, u32 index, u32 index_type, u64 elem_size);
u32 lower_elem_addr_const(LowerCtx* cx, u32 base, u64 elem_size, u64 index);
void lower_copy_mem(LowerCtx* cx, u32 dest, u32 src, u64 size);
// Store-lowers node, of type t, into dest: straight there when `in_place`,
// else built whole in a frame temporary first and then copied in one piece.
void lower_expr_into_whole(LowerCtx* cx, u32 dest, u32 node, TypeId t, bool in_place);
// Whether an assignment may store-lower `value` straight into the place of
// `target`: always, unless the value is an aggregate literal that may read
// or change that place after its first store into it.
bool lower_stores_in_place(LowerCtx* cx, u32 target, u32 value);
// The same for a returned value and the caller's memory that the hidden
// result pointer addresses, which only the function's own slots lie apart
// from.
bool lower_returns_in_place(LowerCtx* cx, u32 value);
bool lower_is_dyn_type(const LowerCtx* cx, TypeId t);

// ---- calls (lower_call.cpp) ------------------------------------------------------------------
u32 lower_call(LowerCtx* cx, u32 call, u32 dest);
u32 lower_call_into(LowerCtx* cx, u32 call, u32 dest);
u32 lower_call_value(LowerCtx* cx, u32 call);
// A runtime call on str operands: "__str_concat" (into `dest`) or "__str_eq".
u32 lower_str_call(LowerCtx* cx, bool concat, u32 left, u32 right, u32 dest);
// The same with the left operand's address already lowered.
u32 lower_str_call_at(LowerCtx* cx, bool concat, u32 left_addr, u32 right, u32 dest);
u32 lower_abi_eightbytes(const LowerCtx* cx, TypeId t);
bool lower_abi_sret(const LowerCtx* cx, TypeId t);
u32 lower_abi_eightbyte_type(const LowerCtx* cx, TypeId t, u32 i);
void lower_pass_eightbytes(LowerCtx* cx, u32 addr, u64 size, u32 n, TypeId t, VecU32* out);
void lower_store_small_result(LowerCtx* cx, u32 dest, u64 size, u32 value);
bool lower_call_is_size_of(const LowerCtx* cx, u32 call);

// ---- closures, gc, match and error unions (lower_features.cpp) --------------------------------------
void lower_gc_alloc_into(LowerCtx* cx, u32 call, u32 dest);
void lower_closure_into(LowerCtx* cx, u32 node, u32 dest);
// The words that the write barrier must shade after a store into the place
// target, 0 when the store needs none: the decision of
// sema_store_barrier_words, with the captures of the closure being lowered.
u64 lower_store_barrier_words(const LowerCtx* cx, u32 target);
// Store-lowers node into dest, memory that the collector scans: a value
// that a callee would write through its hidden result pointer (a call's
// result, or an array literal holding one) is built in a frame temporary
// and copied, so that no callee writes there. Everything else stored there
// stays in the frame's value slots until the barrier that follows.
void lower_expr_into_scanned(LowerCtx* cx, u32 dest, u32 node);
// The barrier after a store of `words` traced words of type t at addr: one
// reference is loaded back and shaded, an array of them is shaded in one call.
void lower_gc_barrier(LowerCtx* cx, u32 addr, TypeId t, u64 words);
void lower_match(LowerCtx* cx, u32 match);
void lower_enum_into(LowerCtx* cx, u32 call, u32 dest);
// Whether the call's name contains "::".
bool lower_has_path(const LowerCtx* cx, SymbolId name);
void lower_coerce_into(LowerCtx* cx, u32 dest, u32 node, u32 union_row);
u32 lower_error_code(LowerCtx* cx, u32 node);
u32 lower_error_const(LowerCtx* cx, u32 node, u32 code);
void lower_copy_value(LowerCtx* cx, u32 dest, u32 src, TypeId t);
void lower_return_coerced(LowerCtx* cx, u32 node, u32 union_row);
void lower_return_error(LowerCtx* cx, u32 code);
u32 lower_try(LowerCtx* cx, u32 call);
u32 lower_catch(LowerCtx* cx, u32 call);
// The error code of a Set::Member call name, or -1.
i64 lower_error_code_of_call(LowerCtx* cx, u32 call);
bool lower_is_try_name(const LowerCtx* cx, SymbolId name);
bool lower_is_catch_name(const LowerCtx* cx, SymbolId name);

}  // namespace tesk
