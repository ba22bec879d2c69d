// Mono: generic parameters with their bounds, generic function and struct
// templates, and the instances requested with explicit type arguments.
//
// The parser declares into it while it reads the program; the instantiation
// that turns requested instances into ordinary functions and structs of the
// AstStore runs after every module is parsed.
#pragma once

#include "front/ast/ast.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class Iface;
class Lexer;

class Mono {
public:
    Mono(AstStore* ast, Interner* interner) : ast(ast), interner(interner) {}
    Mono(const Mono&) = delete;
    Mono& operator=(const Mono&) = delete;

    AstStore* ast;
    Interner* interner;
    // Names the token prescan found after `fn` / `struct` and before '['.
    VecU32 generic_fn_names, generic_struct_names;
    // Generic parameters and their bound runs.
    VecU32 param_name, param_first_bound, param_bound_count;
    VecU32 bound_kind, bound_name;
    Iface* iface = nullptr;
    // Function templates.
    VecU32 fn_name, fn_first_gparam, fn_gparam_count, fn_first_param, fn_param_count;
    VecU32 fn_ret, fn_body;
    // Struct templates.
    VecU32 st_name, st_first_gparam, st_gparam_count, st_first_field, st_field_count;
    // Instances.
    VecU32 inst_name, inst_template, inst_first_arg, inst_arg_count, inst_in_generic, inst_is_fn;
    VecU32 arg_pool;
    // Instantiation state.
    VecU32 work_stack, done_names, bind_param, bind_type;
    u64 depth = 0;
    u64 created = 0;
    u64 errors = 0;
    ByteBuf scratch;
};

// Bound kinds.
inline constexpr u32 kBoundAny = 0;
inline constexpr u32 kBoundInt = 1;
inline constexpr u32 kBoundScalar = 2;
inline constexpr u32 kBoundIface = 3;

void mono_set_iface(Mono* m, Iface* iface);
// Records every identifier between `fn`/`struct` and '[' in the lexer's tokens.
void mono_prescan_generics(Mono* m, const Lexer* lx);

void mono_generic_enter(Mono* m);
void mono_generic_leave(Mono* m);
bool mono_in_generic(const Mono* m);
bool mono_is_generic_fn(const Mono* m, u32 name);
bool mono_is_generic_struct(const Mono* m, u32 name);

u32 mono_bound_kind(const Mono* m, u32 name);
u32 mono_param_count(const Mono* m);
bool mono_param_exists_from(const Mono* m, u32 start, u32 name);
void mono_param_add(Mono* m, u32 name);
bool mono_param_add_bound(Mono* m, u32 kind, u32 name);

void mono_register_fn_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                               u32 first_param, u32 param_count, u32 ret_type, u32 body);
void mono_register_struct_template(Mono* m, u32 name, u32 first_gparam, u32 gparam_count,
                                   u32 first_field, u32 field_count);

// Registers (or finds) the instance of the template for these type arguments
// and returns its interned mangled name.
u32 mono_request_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function);
u32 mono_register_instance(Mono* m, u32 template_name, const VecU32* args, bool is_function,
                           bool push);
// "size_of$" + the mangled text of the type expression.
u32 mono_size_of_name(Mono* m, u32 type_row);

void mono_mangle_type(const Mono* m, ByteBuf* out, u32 type_row);
u32 mono_instance_name(Mono* m, u32 template_name, u32 first_arg, u32 arg_count);

u32 mono_find_fn_template(const Mono* m, u32 name);
u32 mono_find_struct_template(const Mono* m, u32 name);
u32 mono_find_instance(const Mono* m, u32 name);

AstStore* mono_ast(const Mono* m);
Interner* mono_interner(const Mono* m);
u64 mono_error_count(const Mono* m);
u64 mono_fn_template_count(const Mono* m);
u64 mono_struct_template_count(const Mono* m);
u64 mono_instance_count(const Mono* m);
u64 mono_created_count(const Mono* m);

}  // namespace tesk
