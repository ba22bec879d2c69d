// Sema: the checker's record.
//
// The checker lays out every type of the program, evaluates constants and
// statics, checks every function body and leaves side tables for lowering,
// code generation and the safety checks: the type of every expression node,
// the f32-to-f64 widening marks, the constants, the statics with their exact
// initial bytes, and the closure and capture tables. It never changes the
// syntax store and reports nothing but a count of errors: a failing
// expression gets the error type, which is compatible with every type, and
// the checking goes on.
//
// The operations are split by topic: the record and its tables (record.cpp),
// the passes (passes.cpp), predicates and inference (infer.cpp), constants
// (consts.cpp), statics (statics.cpp), expressions (expr.cpp), operators and
// places (ops.cpp), calls and built-ins (calls.cpp), methods (methods.cpp),
// statements (stmt.cpp), `str` (str.cpp), closures (closures.cpp) and the
// constructs of the feature modules (features.cpp).
#pragma once

#include "sema/types/types.h"
#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/name_stack.h"
#include "support/vec.h"

namespace tesk {

class AstStore;
class Pattern;
class Err;
class GcInfo;
class Iface;

class Sema {
public:
    Sema() = default;
    ~Sema() = default;
    Sema(const Sema&) = delete;
    Sema& operator=(const Sema&) = delete;

    const AstStore* ast = nullptr;
    Interner* in = nullptr;
    TypeTable types;

    // Per expression node: its checked type and its widening mark.
    VecU32 node_types;
    VecU8 widened;

    // Locals in scope, outermost first, and the local count at each open scope.
    NameStack local_names;
    VecU32 local_types;
    VecU32 scope_starts;

    // Constants in declaration order.
    VecU32 const_names, const_types;
    VecU64 const_values;
    VecU32 str_offsets, str_lengths;  // length kNoId: not a string constant
    ByteBuf str_pool;

    // Statics in declaration order. A static whose whole value is one byte
    // repeated (a repeat `[v; n]` of such a value) holds no bytes in
    // static_data: static_fill is that byte + 1, else 0.
    VecU32 static_names, static_types, static_mut, static_offsets, static_sizes, static_aligns;
    VecU32 static_fill;
    ByteBuf static_data;
    // Bytes of all statics together, those held as one repeated byte included.
    u64 static_bytes = 0;

    // Cached types, made once by the passes.
    TypeId ty_bool = kNoId, ty_i64 = kNoId, ty_usize = kNoId, ty_void = kNoId;
    TypeId ty_error = kNoId, ty_f64 = kNoId, ty_f32 = kNoId, ty_i32 = kNoId;

    // Declared return type of the function or closure being checked.
    TypeId current_ret = kNoId;

    Pattern* pattern = nullptr;
    Err* err = nullptr;
    GcInfo* gc = nullptr;
    Iface* iface = nullptr;

    VecU32 must_consume_fns;
    VecU32 must_consume_structs;

    u64 error_count = 0;
    u8 kernel = 0;
    u8 fatal = 0;

    // Closure table: one row per checked closure expression.
    VecU32 closure_names;
    VecU64 closure_env_types, closure_env_sizes;
    VecU32 closure_first_capture, closure_capture_count;
    VecU32 capture_names, capture_types;
    // Per closure being checked, outermost first: the local count at entry.
    VecU32 closure_stack;
    // Captures noted while bodies are checked (level kNoId once consumed).
    VecU32 pending_names, pending_types, pending_levels;

    ByteBuf scratch;
    VecU32 fmt_int_args;

    // Lookup indexes by SymbolId (first row + 1, 0 for none), built by the
    // passes; the lookups fall back to scans while they are not built.
    VecU32 fn_by_name;
    u64 fn_indexed = 0;
    VecU32 const_by_name;
    VecU32 static_by_name;

    // Nesting of expressions being checked; bounded so that a tree deeper
    // than the later stages follow ends in an error instead of the stack.
    u32 depth = 0;
    // Set once the bound above has been reported.
    u8 depth_reported = 0;
    // Nesting of the constant evaluators, bounded the same way: they also
    // run on trees the expression check refused as too deep.
    u32 eval_depth = 0;
};

// ---- used by the driver ----------------------------------------------------

void sema_init(Sema* s, const AstStore* ast, Interner* in);
void sema_free(Sema* s);
// Releases the per-expression tables (types, widening marks) once lowering,
// their last reader, is done; the declarations stay for code generation.
void sema_release_node_tables(Sema* s);
void sema_set_pattern(Sema* s, Pattern* p);
void sema_set_err(Sema* s, Err* e);
void sema_set_gc(Sema* s, GcInfo* g);
void sema_set_iface(Sema* s, Iface* f);
void sema_set_kernel_profile(Sema* s, bool kernel);
// The whole-program check; runs once.
void sema_check_program(Sema* s);
// A call inside the integer expression of a constant or static initializer.
bool sema_fatal(const Sema* s);
u64 sema_error_count(const Sema* s);

// ---- read by lowering, code generation and the safety checks ----------------

const AstStore* sema_ast(const Sema* s);
TypeTable* sema_types(Sema* s);
const TypeTable* sema_types(const Sema* s);
TypeId sema_node_type(const Sema* s, u32 node);
bool sema_node_widened(const Sema* s, u32 node);
u64 sema_const_value(const Sema* s, SymbolId name);
u32 sema_const_str_len(const Sema* s, SymbolId name);
const u8* sema_const_str_data(const Sema* s, SymbolId name);
u32 sema_static_count(const Sema* s);
u32 sema_static_index(const Sema* s, SymbolId name);
SymbolId sema_static_name(const Sema* s, u32 index);
bool sema_static_is_mut(const Sema* s, u32 index);
u32 sema_static_size(const Sema* s, u32 index);
u32 sema_static_align(const Sema* s, u32 index);
const u8* sema_static_data(const Sema* s, u32 index);
// The byte that every byte of the static holds when it is kept as one
// repeated byte (sema_static_data has none of its bytes then), else -1.
i32 sema_static_fill(const Sema* s, u32 index);

u32 sema_closure_count(const Sema* s);
u32 sema_closure_index(const Sema* s, SymbolId lifted_name);
u64 sema_closure_env_type(const Sema* s, u32 row);
u64 sema_closure_env_size(const Sema* s, u32 row);
u32 sema_closure_capture_count(const Sema* s, u32 row);
SymbolId sema_closure_capture_name(const Sema* s, u32 row, u32 j);
TypeId sema_closure_capture_type(const Sema* s, u32 row, u32 j);

// ---- write barriers (features.cpp) ---------------------------------------------------
// The one decision of which stores get the write barrier, asked by lowering
// (which emits the barrier) and by the checks of code that must not have one.

// The words that the collector traces in a value of type t: 1 for a gc
// pointer, or for a function value (which may be a closure's environment)
// when the program has the runtime; the element count for an array of
// either; else 0.
u64 sema_barrier_words(const Sema* s, TypeId t);
// The words that the write barrier must shade after a store into the place
// x (an assignment target), 0 when the store needs none: x's value holds
// traced words and x lies in memory that may belong to a gc object, that is
// a field or element reached through a pointer, a dereference, a part of a
// struct or array lying there (`(*r).f`, `(*r).slots[i]`, at any depth), or
// a capture, which lives in its closure's environment. A store into a local, a static, or a part of a struct or
// array held by value in the frame needs none. `capture` tells whether x,
// when it is a name, is bound to a capture of the closure whose body holds
// the store.
u64 sema_store_barrier_words(const Sema* s, u32 x, bool capture);
// The same for argument i of the call `call` when the call is an inline-
// assembly block and the argument one of its outputs: the address the block
// writes a register to, which may lie in a gc object (`out("rax") &r.next`);
// the words of its pointee, 0 for every other argument and call.
u64 sema_asm_output_barrier_words(const Sema* s, u32 call, u32 i);

// ---- working operations --------------------------------------------------------

void sema_error(Sema* s);
// Adds n errors one at a time.
void sema_add_errors(Sema* s, u64 n);
void sema_set_node_type(Sema* s, u32 node, TypeId type);
void sema_scope_open(Sema* s);
void sema_scope_close(Sema* s);
void sema_declare_local(Sema* s, SymbolId name, TypeId type);
TypeId sema_lookup_local(const Sema* s, SymbolId name);
// Position of the innermost local of that name, or kNoId.
u32 sema_lookup_local_index(const Sema* s, SymbolId name);
// First constant row of that name, or kNoId.
u32 sema_const_row(const Sema* s, SymbolId name);
TypeId sema_const_type(const Sema* s, SymbolId name);
u32 sema_const_str_index(const Sema* s, SymbolId name);
u32 sema_static_row(const Sema* s, SymbolId name);
TypeId sema_static_type(const Sema* s, SymbolId name);
bool sema_static_is_mut_name(const Sema* s, SymbolId name);
u32 sema_find_function(Sema* s, SymbolId name);
TypeId sema_decl_fn_type(Sema* s, u32 fn);
bool sema_has_pattern(const Sema* s);
bool sema_has_err(const Sema* s);
bool sema_has_gc(const Sema* s);
bool sema_has_iface(const Sema* s);
Pattern* sema_pattern(const Sema* s);
Err* sema_err(const Sema* s);
GcInfo* sema_gc(const Sema* s);
Iface* sema_iface(const Sema* s);
// Interns the scratch buffer's bytes.
SymbolId sema_intern_scratch(Sema* s);

// ---- predicates and inference -----------------------------------------------------

bool sema_is_integer(const Sema* s, TypeId t);
bool sema_is_error(const Sema* s, TypeId t);
bool sema_is_bool(const Sema* s, TypeId t);
bool sema_is_f64(const Sema* s, TypeId t);
bool sema_is_f32(const Sema* s, TypeId t);
bool sema_is_float(const Sema* s, TypeId t);
bool sema_is_scalar(const Sema* s, TypeId t);
TypeId sema_float_join(const Sema* s, TypeId x, TypeId y);
TypeId sema_resolve_type(Sema* s, u32 type_node);
TypeId sema_infer(Sema* s, u32 expr);
TypeId sema_infer_depth(Sema* s, u32 expr, u32 depth);

// ---- constants and statics ----------------------------------------------------------

i64 sema_eval_int_const(Sema* s, u32 expr, u8* ok);
bool sema_eval_float_const(Sema* s, u32 expr, bool single, u64* out);
bool sema_eval_str_const(Sema* s, u32 expr, ByteBuf* out, u32 depth);
// The value with the low bits of `value` that the integer type holds:
// truncated to its width, then sign- or zero-extended.
i64 sema_wrap_to_type(const Sema* s, i64 value, TypeId type);
// The value of an integer literal node: its written value as the checker's
// type of the node holds it (so `300` typed `u8` is 44).
i64 sema_int_literal_value(const Sema* s, u32 literal);
u64 f64_bits(double v);
double f64_from_bits(u64 bits);
u32 f32_bits(float v);
float f32_from_bits(u32 bits);
void sema_check_constants(Sema* s);
void sema_check_statics(Sema* s);
bool sema_holds_gc_ref(Sema* s, TypeId type);
bool sema_is_gc_class_struct(const Sema* s, u32 struct_index);
void sema_serialize_static(Sema* s, u32 init, TypeId type, u8* ok);

// ---- expressions, operators, places --------------------------------------------------

TypeId sema_check_expr(Sema* s, u32 expr, TypeId expected);
TypeId sema_check_expr_i64(Sema* s, u32 expr);
TypeId sema_check_field(Sema* s, TypeId base, SymbolId field);
TypeId sema_check_index(Sema* s, TypeId base, u32 index_expr);
bool sema_const_index(Sema* s, u32 expr, i64* out);
TypeId sema_check_struct_lit(Sema* s, u32 expr);
TypeId sema_check_unary(Sema* s, u32 expr, TypeId expected);
// A binary node and the chain of binary nodes down its left operands, at
// one level of nesting; records the type of every node of the chain.
TypeId sema_check_binary_chain(Sema* s, u32 expr, TypeId expected);
// Records the checked type t of the node against its expectation (the f32
// to f64 widening mark included) and gives the type the node has there.
TypeId sema_expr_result(Sema* s, u32 expr, TypeId expected, TypeId t);
TypeId sema_arith_type(Sema* s, u32 op, TypeId left, TypeId right);
// The place's type, or kNoId when the expression is no place.
TypeId sema_check_place(Sema* s, u32 expr);

// ---- calls ----------------------------------------------------------------------------

TypeId sema_check_call(Sema* s, u32 call);
SymbolId sema_fmt_rewrite(Sema* s, SymbolId callee, u32 call);
bool sema_is_fmt_int_arg(const Sema* s, u32 expr);
TypeId sema_check_asm(Sema* s, u32 block, u32 call);
bool sema_check_asm_reg(Sema* s, SymbolId reg, u32 role);
TypeId sema_check_mmio(Sema* s, u32 width, u32 call, bool write);
// The fixed result type of an undeclared built-in of the thread, atomic and
// MMIO-read family (what inference answers for its call), else 0xFFFFFFFF.
TypeId sema_builtin_result_type(Sema* s, SymbolId callee);
TypeId sema_mmio_type(Sema* s, u32 width);
// Checks argument `arg` against parameter type `param` by the argument rules
// (error-union coercion, then compatibility); `fmt_width` admits widened
// integer formatting arguments.
void sema_check_arg(Sema* s, u32 arg, TypeId param, bool fmt_width);

// ---- methods ----------------------------------------------------------------------------

bool sema_is_method_name(const Interner* in, SymbolId name);
TypeId sema_check_method_call(Sema* s, u32 call);
SymbolId sema_type_name_of(Sema* s, TypeId receiver);
SymbolId sema_method_symbol(Sema* s, SymbolId type_name, SymbolId method);
u32 sema_find_method(Sema* s, SymbolId type_name, SymbolId method, TypeId receiver);
TypeId sema_fn_field(Sema* s, TypeId receiver, SymbolId method);
bool sema_is_place_expr(const Sema* s, u32 expr);
TypeId sema_check_dyn_call(Sema* s, u32 call, u32 iface, SymbolId method, TypeId receiver);

// ---- statements ---------------------------------------------------------------------------

void sema_check_block(Sema* s, u32 block, bool no_scope);
void sema_check_stmt(Sema* s, u32 stmt);
void sema_check_cond(Sema* s, u32 expr);

// ---- str ------------------------------------------------------------------------------------

void sema_declare_str(Sema* s);
TypeId sema_str_type(Sema* s);
bool sema_is_str(const Sema* s, TypeId t);
void sema_require_str_hook(Sema* s, u32 which);
TypeId sema_check_text(Sema* s, u32 expr, TypeId expected);

// ---- closures -------------------------------------------------------------------------------

TypeId sema_check_closure(Sema* s, u32 expr);
void sema_note_capture(Sema* s, SymbolId name);
bool sema_is_closure_name(const Interner* in, SymbolId name);

// ---- constructs of the feature modules ----------------------------------------------------

TypeId sema_check_variant_ctor(Sema* s, SymbolId callee, u32 call);
void sema_check_match(Sema* s, u32 match);
bool sema_int_fits(const Sema* s, i64 value, TypeId type);
TypeId sema_check_try(Sema* s, u32 call);
TypeId sema_check_catch(Sema* s, u32 call);
TypeId sema_check_error_value(Sema* s, u32 set, u32 call);
bool sema_coerce_error_union(Sema* s, u32 expr, TypeId expected);
u32 sema_error_set_of_expr(Sema* s, u32 expr);
TypeId sema_check_gc_alloc(Sema* s, u32 call);
TypeId sema_check_downcast(Sema* s, u32 call);
TypeId sema_check_weak_strong(Sema* s, u32 call, bool weak);
// The error union's row that the type is, or kNoId (no Err record attached
// included).
u32 sema_union_of(const Sema* s, TypeId t);

}  // namespace tesk
