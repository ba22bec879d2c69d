// Err: error sets with their members, the error-union types written as E!T,
// and the bindings of `catch |e|`.
//
// The parser records sets, union declarations and catch bindings; the
// checker builds the union structs and the per-expression lowering records.
#pragma once

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class Err {
public:
    Err() = default;
    Err(const Err&) = delete;
    Err& operator=(const Err&) = delete;

    // Sets and members.
    VecU32 set_name, set_struct, set_first_member, set_member_count;
    VecU32 set_by_name;  // see name_index.h
    VecU32 member_name;
    // Union declarations (one per written E!T).
    VecU32 union_set_name, union_value_type;
    // Built unions (filled by the checker).
    VecU32 built_set, built_struct, built_value_type;
    VecU64 built_value_offset;
    // Per-expression records (filled by the checker).
    VecU32 node_try_union, node_catch_union, node_conv_kind, node_conv_union, node_lowering;
    // Catch bindings.
    VecU32 catch_node, catch_name;
    ByteBuf scratch;
    u64 errors = 0;
    u8 no_struct_value = 0;
};

u32 err_declare_set(Err* e, u32 name);
bool err_add_member(Err* e, u32 set, u32 name);
u32 err_declare_union(Err* e, u32 set_name, u32 value_type);
void err_add_catch_binding(Err* e, u32 catch_node, u32 name);

u32 err_set_count(const Err* e);
u32 err_find_set(const Err* e, u32 name);
u32 err_set_name(const Err* e, u32 set);
u32 err_set_member_count(const Err* e, u32 set);
u32 err_set_member(const Err* e, u32 set, u32 j);
// The member's code (its 1-based position), 0 when the set has no such member.
u32 err_member_code(const Err* e, u32 set, u32 name);
u32 err_union_decl_count(const Err* e);
u32 err_union_decl_set_name(const Err* e, u32 n);
u32 err_union_decl_value_type(const Err* e, u32 n);
u32 err_catch_binding(const Err* e, u32 catch_node);
u64 err_error_count(const Err* e);

i64 err_union_index_of_name(const Interner* in, u32 name);
bool err_is_try(const Interner* in, u32 name);
bool err_is_catch(const Interner* in, u32 name);
bool err_is_try_or_catch(const Interner* in, u32 name);

// ---- checker side -------------------------------------------------------------

class TypeTable;
class AstStore;

// Declares every error set as a predeclared struct {__err: u32}; a set named
// like an existing struct counts an error.
void err_declare_set_types(Err* e, TypeTable* t, Interner* in);
// While set, an error union over a struct (or an array of structs) is refused.
void err_set_no_struct_value(Err* e, bool flag);
// The type of the n-th written E!T (the error type, counted, when E names no
// set, T is void or a refused struct).
u32 err_resolve_union(Err* e, TypeTable* t, const AstStore* ast, Interner* in, u64 n);
// The union struct named set "!" value text, declared and laid out on first
// use; a new struct type row each call.
u32 err_build_union_type(Err* e, TypeTable* t, Interner* in, u32 set, u32 value_type);
// Lays every built union out again from its value type's current layout
// (for unions built over enums before the enums were laid out).
void err_relayout_unions(Err* e, TypeTable* t);
u32 err_union_of_type(const Err* e, const TypeTable* t, u32 type);
u32 err_set_of_type(const Err* e, const TypeTable* t, u32 type);
u32 err_union_count(const Err* e);
u32 err_union_set(const Err* e, u32 u);
u32 err_union_struct(const Err* e, u32 u);
u32 err_union_value_type(const Err* e, u32 u);
u64 err_union_value_offset(const Err* e, u32 u);
u32 err_union_type(const Err* e, TypeTable* t, u32 u);
u32 err_set_type(const Err* e, TypeTable* t, u32 set);
// The interned texts before and after the first "::"; both kNoId without one.
void err_split_path(Interner* in, u32 name, u32* head, u32* tail);
i64 err_code_of_path(const Err* e, Interner* in, u32 name);

// Per-expression records for lowering.
void err_set_try_union(Err* e, u32 node, u32 u);
u32 err_try_union(const Err* e, u32 node);
void err_set_catch_union(Err* e, u32 node, u32 u);
u32 err_catch_union(const Err* e, u32 node);
void err_set_coercion(Err* e, u32 node, u32 kind, u32 u);
u32 err_coercion_kind(const Err* e, u32 node);
u32 err_pending_coercion(const Err* e, u32 node);
void err_coercion_begin(Err* e, u32 node);
void err_coercion_end(Err* e, u32 node);

}  // namespace tesk
