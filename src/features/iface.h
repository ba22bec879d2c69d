// Iface: interfaces with their method signatures, and the `impl I for T`
// claims that the checker verifies later.
#pragma once

#include <unordered_map>

#include "features/name_index.h"
#include "front/ast/ast.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class Iface {
public:
    Iface() = default;
    Iface(const Iface&) = delete;
    Iface& operator=(const Iface&) = delete;

    // Interfaces.
    VecU32 name, dyn_name, first_method, method_count, dyn_struct;
    // Methods.
    VecU32 m_name, m_first_param, m_param_count, m_ret_expr, m_ret_type, m_resolved, m_uses_self;
    // Parameter lists.
    VecU32 param_expr, param_type;
    // Impls.
    VecU32 impl_iface, impl_type, impl_struct, impl_method_type, impl_valid, impl_checked;
    // The first checked impl row of each (interface name << 32 | method type
    // name), and the first valid one of each (interface name << 32 | struct
    // index): every impl and every `as dyn` looks one up.
    std::unordered_map<u64, u32> impl_by_type, valid_by_struct;
    // The interfaces by name and by dyn name, and the methods by (interface
    // << 32 | name) as their index j: each holds what the scan of the columns
    // finds first. They cover the interfaces [0, indexed); methods not added
    // right behind their interface's earlier ones clear methods_indexed. The
    // lookups scan whatever they do not cover.
    std::unordered_map<u32, u32> by_name, by_dyn_name;
    std::unordered_map<u64, u32> method_by_name;
    u64 indexed = 0;
    bool methods_indexed = true;
    ByteBuf scratch;
    // The first AST function of each name: the lookups of the method
    // functions of every impl.
    AstFnIndex fns;
    u64 errors = 0;
};

// "dyn " + name, interned.
u32 iface_dyn_name(Iface* f, Interner* in, u32 name);
u32 iface_declare(Iface* f, Interner* in, u32 name);
bool iface_add_method(Iface* f, u32 iface, u32 name, const VecU32* param_types, u32 ret_type,
                      bool uses_self);
void iface_add_impl(Iface* f, u32 iface_name, u32 type_name);
bool iface_is_self_name(const Interner* in, u32 name);
bool iface_mentions_self(const AstStore* ast, const Interner* in, u32 type_row);

u32 iface_find(const Iface* f, u32 name);
u32 iface_of_dyn_name(const Iface* f, u32 name);
u32 iface_find_method(const Iface* f, u32 iface, u32 name);

u32 iface_count(const Iface* f);
bool iface_vec_nonempty(const Iface* f);
u32 iface_vec_get(const Iface* f, u32 iface);
u32 iface_method_count(const Iface* f, u32 iface);
u32 iface_method_name(const Iface* f, u32 iface, u32 j);
bool iface_method_uses_self(const Iface* f, u32 iface, u32 j);
u32 iface_method_param_count(const Iface* f, u32 iface, u32 j);
u32 iface_method_param_expr(const Iface* f, u32 iface, u32 j, u32 k);
u32 iface_method_return_expr(const Iface* f, u32 iface, u32 j);
u32 iface_impl_count(const Iface* f);
u32 iface_impl_iface(const Iface* f, u32 impl);
u32 iface_impl_type_written(const Iface* f, u32 impl);

// ---- checker side -------------------------------------------------------------

class TypeTable;

// Declares for every interface the 16-byte struct "dyn " + name.
void iface_declare_dyn_types(Iface* f, TypeTable* t, Interner* in);
// Resolves every method signature and checks every impl; returns the errors
// counted during the call.
u64 iface_check_all(Iface* f, TypeTable* t, const AstStore* ast, Interner* in);
bool iface_has_valid_impl(const Iface* f, u32 iface, u32 struct_index);
u32 iface_impl_type_name(const Iface* f, u32 iface, u32 struct_index);
u32 iface_method_param_type(const Iface* f, u32 iface, u32 j, u32 k);
u32 iface_method_return_type(const Iface* f, u32 iface, u32 j);
u32 iface_method_fn_name(Iface* f, Interner* in, u32 type_name, u32 method);
bool iface_impl_valid(const Iface* f, u32 impl);
u32 iface_impl_type(const Iface* f, u32 impl);
u32 iface_impl_struct(const Iface* f, u32 impl);
u32 iface_dyn_struct(const Iface* f, u32 iface);
u64 iface_error_count(const Iface* f);
// Whether an impl row claims interface `iface_name` for the type (by name;
// validity is not consulted).
bool iface_type_implements(const Iface* f, const Interner* in, u32 iface_name, u32 type_name);

}  // namespace tesk
