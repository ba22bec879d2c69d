// Mono: generic parameters with their bounds, generic function and struct
// templates, and the instances requested with explicit type arguments.
//
// The parser declares into it while it reads the program; the instantiation
// that turns requested instances into ordinary functions and structs of the
// AstStore runs after every module is parsed.
#pragma once

#include "features/name_index.h"
#include "front/ast/ast.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class Err;
class Iface;
class Lexer;

class Mono {
public:
    Mono(AstStore* ast, Interner* interner);
    Mono(const Mono&) = delete;
    Mono& operator=(const Mono&) = delete;

    AstStore* ast;
    Interner* interner;
    // Names the token prescan found after `fn` / `struct` and before '['.
    VecU32 generic_fn_names, generic_struct_names;
    // Per name (a symbol id) 1 when it is in the list above.
    VecU8 generic_fn_marks, generic_struct_marks;
    // By name the first function and struct template (see name_index.h),
    // and the first AST function.
    VecU32 fn_by_name, st_by_name;
    AstFnIndex ast_fns;
    // Generic parameters and their bound runs.
    VecU32 param_name, param_first_bound, param_bound_count;
    VecU32 bound_kind, bound_name;
    Iface* iface = nullptr;
    // When set, clones of `catch |e|` calls keep their binding here and error
    // unions over a generic parameter get a declaration per instance.
    Err* err = nullptr;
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
    // Lookup indices by SymbolId: instance row + 1 (0 for none), and 1 for a
    // name already taken from the work stack. They keep registration and the
    // work loop linear in the number of requests.
    VecU32 inst_by_name;
    Vec<u8> done_by_name;
    // Set when an index could not grow: lookups then scan the columns.
    u8 index_incomplete = 0;
    // Set once an instance or "size_of$" name would exceed its size limit or
    // instance names nest too deep; the one error is counted and the work
    // loop stops.
    u8 halted = 0;
    // Bytes of all interned instance names, held under kMonoMaxNameBytes.
    u64 name_bytes = 0;
    // Nesting of instance-name re-registrations in progress.
    u32 subst_depth = 0;
    // Nesting of expressions being cloned (a chain of binary operators is
    // one level).
    u32 clone_depth = 0;
    // Type, expression and statement rows that instantiation may append in
    // all (kMonoMaxClonedRows; lower in tests).
    u64 max_cloned_rows;
    // Working stacks reused by every mangling and every clone, so that no
    // step maps memory of its own: the pending parts of a mangled type, and
    // the new ids of a run being cloned (each step pops what it pushed).
    VecU64 mangle_stack;
    VecU32 clone_stack;
    // Function rows the parser added inside generic definitions (the lifted
    // functions of closures in template bodies), as runs; they belong to the
    // templates and are cloned per instance.
    VecU32 tmpl_fn_first, tmpl_fn_count;
    u64 enter_func_count = 0;
};

// Limits that keep a runaway recursion of generics finite: instances taken
// from the work stack, the length of one instance or "size_of$" name, the
// total length of all instance names, and the nesting of re-registrations.
inline constexpr u64 kMonoMaxInstances = 4096;
inline constexpr u64 kMonoMaxNameLen = 65536;
inline constexpr u64 kMonoMaxNameBytes = 64ull << 20;
inline constexpr u32 kMonoMaxSubstDepth = 1024;
// Deeper than the checker follows an expression: a template expression
// nested deeper (a chain of thousands of casts or field steps) counts one
// error instead of exhausting the stack.
inline constexpr u32 kMonoMaxCloneDepth = 4096;
// Instances are clones of their templates, so the instance limit alone lets
// a runaway recursion over a large body fill memory; this bounds the clones.
inline constexpr u64 kMonoMaxClonedRows = 1ull << 23;

// Bound kinds.
inline constexpr u32 kBoundAny = 0;
inline constexpr u32 kBoundInt = 1;
inline constexpr u32 kBoundScalar = 2;
inline constexpr u32 kBoundIface = 3;

void mono_set_iface(Mono* m, Iface* iface);
// Lets clones of `x catch |e| y` keep their binding and error unions E!T
// over a generic parameter get their own declaration per instance; without
// it both stay as the template wrote them.
void mono_set_err(Mono* m, Err* err);
// Records every identifier between `fn`/`struct` and '[' in the lexer's tokens.
void mono_prescan_generics(Mono* m, const Lexer* lx);

void mono_generic_enter(Mono* m);
void mono_generic_leave(Mono* m);
bool mono_in_generic(const Mono* m);
// Whether function row `row` was added inside a generic definition: the
// lifted function of a closure in a template, whose types may name generic
// parameters. Such rows belong to the template: a stage after instantiation
// is to pass over them as it passes over templates (every instance has its
// own copy).
bool mono_is_template_fn(const Mono* m, u64 row);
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
// The same for arguments already appended to the argument pool as one run.
u32 mono_register_instance_run(Mono* m, u32 template_name, u32 first_arg, u32 arg_count,
                               bool is_function, bool push);
// "size_of$" + the mangled text of the type expression.
u32 mono_size_of_name(Mono* m, u32 type_row);

// Appends the mangled text of a type expression. Returns false, with at most
// kMonoMaxNameLen bytes appended, when the text would be longer than that.
bool mono_mangle_type(const Mono* m, ByteBuf* out, u32 type_row);
// The template's name, "__" and the mangled arguments joined by "_", interned;
// an over-long name counts the module's one size error and gives the
// template's name.
u32 mono_instance_name(Mono* m, u32 template_name, u32 first_arg, u32 arg_count);

u32 mono_find_fn_template(const Mono* m, u32 name);
u32 mono_find_struct_template(const Mono* m, u32 name);
u32 mono_find_instance(const Mono* m, u32 name);

// ---- instantiation ----------------------------------------------------------

// Creates every needed instance as an ordinary function or struct of the
// AstStore, depth first from the instances the parser requested outside
// generic definitions; errors are counted in the record.
void mono_instantiate_all(Mono* m);

bool mono_is_done(const Mono* m, u32 name);
void mono_instantiate_fn(Mono* m, u32 row);
void mono_instantiate_struct(Mono* m, u32 row);
// Checks arity and bounds and fills the binding map; false (one error
// counted) when either fails.
bool mono_bind_args(Mono* m, u32 first_gparam, u32 gparam_count, u32 first_arg, u32 arg_count);
bool mono_check_param_bounds(const Mono* m, u32 type_arg, u32 gparam);
bool mono_check_kind_bound(const Mono* m, u32 type_arg, u32 kind);
bool mono_check_iface_bound(const Mono* m, u32 type_arg, u32 iface_name);
u32 mono_binding_of(const Mono* m, u32 name);
u32 mono_subst_type(Mono* m, u32 type_row);
u32 mono_subst_gc_name(Mono* m, u32 name);
u32 mono_subst_instance_name(Mono* m, u32 name);
u32 mono_clone_block(Mono* m, u32 block);
u32 mono_clone_stmt(Mono* m, u32 stmt);
u32 mono_clone_expr(Mono* m, u32 expr);
u32 mono_clone_expr_list(Mono* m, u32 first, u32 count);
u32 mono_clone_field_inits(Mono* m, u32 first, u32 pair_count);

// Counts the one error of an exceeded size limit (only the first time) and
// stops the work loop.
void mono_halt(Mono* m);

AstStore* mono_ast(const Mono* m);
Interner* mono_interner(const Mono* m);
u64 mono_error_count(const Mono* m);
u64 mono_fn_template_count(const Mono* m);
u64 mono_struct_template_count(const Mono* m);
u64 mono_instance_count(const Mono* m);
u64 mono_created_count(const Mono* m);

}  // namespace tesk
