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

}  // namespace tesk
