// TypeTable: the one store of all types of a compilation.
//
// A type is a row (kind, a, b) named by its u32 index, the TypeId. Rows are
// only appended and never shared: every construction of a type makes a new
// row, so one type has many ids and every comparison is structural. Besides
// the type rows the table holds the struct rows with their laid-out fields,
// the parameter lists of function types, and the resolved signature of every
// function declaration of the syntax store.
//
// An id outside a column reads as 0: a TypeId past the end of the table is
// kind 0 (i8) with operands 0, a struct index past the end has size 0.
#pragma once

#include <unordered_map>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class AstStore;
class Err;
class GcInfo;

using TypeId = u32;

// Kinds of type rows. For a pointer a = pointee and b = 1 for `*mut`; for an
// array a = element and b = length; for a struct a = struct index; for a
// function a = return type and b = index of its function-type signature.
// Every other kind has a = b = 0.
enum TypeKind : u32 {
    kTyI8 = 0,
    kTyI16 = 1,
    kTyI32 = 2,
    kTyI64 = 3,
    kTyU8 = 4,
    kTyU16 = 5,
    kTyU32 = 6,
    kTyU64 = 7,
    kTyUsize = 8,
    kTyIsize = 9,
    kTyBool = 10,
    kTyF64 = 11,
    kTyF32 = 12,
    kTyPtr = 13,
    kTyArray = 14,
    kTyStruct = 15,
    kTyVoid = 16,
    kTyError = 17,
    kTyFn = 18,
};

// Class of one eightbyte of a value under the System V x86-64 convention.
enum EightbyteClass : u32 {
    kEbInteger = 0,
    kEbSse = 1,
    kEbNone = 2,  // no scalar touches the eightbyte
};

// abi_eightbyte_count of an aggregate that travels in memory.
inline constexpr u32 kEbMemory = 255;

class TypeTable {
public:
    TypeTable() = default;
    ~TypeTable() = default;
    TypeTable(const TypeTable&) = delete;
    TypeTable& operator=(const TypeTable&) = delete;

    // The columns below are written only by the operations of this module;
    // every other stage reads them through the tt_ accessors.

    // Type rows.
    VecU32 kind;
    VecU32 a;
    VecU64 b;

    // Struct rows.
    VecU32 struct_name;
    VecU64 struct_size;
    VecU64 struct_align;
    VecU32 struct_first_field;
    VecU32 struct_field_count;

    // Field rows; the fields of one struct are contiguous.
    VecU32 field_name;
    VecU32 field_type;
    VecU64 field_offset;

    // Number of structs declared before the program's own structs.
    u32 predeclared = 0;

    // Feature-module records consulted by resolution and compatibility once
    // attached; the table does not own them.
    GcInfo* gc = nullptr;
    Err* err = nullptr;

    // Function-type signatures: runs of parameter TypeIds in fn_pool.
    VecU32 fn_start;
    VecU32 fn_count;
    VecU32 fn_pool;

    // Declaration signatures, one per function declaration of the syntax
    // store, recorded by tt_collect.
    VecU32 decl_start;
    VecU32 decl_count;
    VecU32 decl_pool;
    VecU32 decl_ret;

    // First struct index + 1 of each name, indexed by SymbolId (0: none),
    // so that tt_find_struct does not scan the struct rows.
    VecU32 struct_by_name;
    // (struct << 32 | field name) to the first field of that name in the
    // struct's latest layout; entries below the layout's first field are stale.
    std::unordered_map<u64, u32> field_by_key;

    // Errors found by the table itself: type names that name nothing, structs
    // that contain themselves by value, sizes and offsets that do not fit in
    // u64. The checker adds them to its own count.
    u64 errors = 0;
};

// ---- rows --------------------------------------------------------------

// Appends a type row and returns its id.
TypeId tt_new(TypeTable* t, u32 kind, u32 a, u64 b);
// Appends a function-type signature holding the parameters in order and
// returns a new row of kind kTyFn with a = ret and b = the signature index.
TypeId tt_new_fn_type(TypeTable* t, const VecU32* params, TypeId ret);
void tt_set_gc(TypeTable* t, GcInfo* gc);
void tt_set_err(TypeTable* t, Err* err);

u64 tt_type_count(const TypeTable* t);
u32 tt_kind(const TypeTable* t, TypeId id);
u32 tt_a(const TypeTable* t, TypeId id);
u64 tt_b(const TypeTable* t, TypeId id);
u32 tt_fn_param_count(const TypeTable* t, TypeId fn);
TypeId tt_fn_param(const TypeTable* t, TypeId fn, u32 j);

// Errors counted by the table (see TypeTable::errors); the count only grows.
u64 tt_error_count(const TypeTable* t);

// ---- structs and fields --------------------------------------------------

u32 tt_struct_count(const TypeTable* t);
u32 tt_predeclared_count(const TypeTable* t);
SymbolId tt_struct_name(const TypeTable* t, u32 s);
u64 tt_struct_size(const TypeTable* t, u32 s);
u64 tt_struct_align(const TypeTable* t, u32 s);
u32 tt_struct_first_field(const TypeTable* t, u32 s);
u32 tt_struct_field_count(const TypeTable* t, u32 s);
SymbolId tt_field_name(const TypeTable* t, u32 f);
TypeId tt_field_type(const TypeTable* t, u32 f);
u64 tt_field_offset(const TypeTable* t, u32 f);
// TypeId of the first field of struct s named `name`, or kNoId.
TypeId tt_field_type_by_name(const TypeTable* t, u32 s, SymbolId name);
// Field row of the first field of struct s named `name`, or kNoId.
u32 tt_field_by_name(const TypeTable* t, u32 s, SymbolId name);

// A struct row with size 0, alignment 1 and no fields, counted among the
// predeclared structs (the built-in and feature-module structs).
u32 tt_declare_builtin_struct(TypeTable* t, SymbolId name);
// The same without counting it as predeclared.
u32 tt_declare_struct(TypeTable* t, SymbolId name);
// Lowest struct index with that name, or -1.
i64 tt_find_struct(const TypeTable* t, SymbolId name);
// Appends one field row per entry of the three parallel vectors, points
// struct s at them and stores its size and alignment.
void tt_set_struct_layout(TypeTable* t, u32 s, u64 size, u64 align, const VecU32* names,
                          const VecU32* types, const VecU64* offsets);

// ---- declaration signatures (recorded by tt_collect) ---------------------

u64 tt_decl_count(const TypeTable* t);
TypeId tt_decl_ret(const TypeTable* t, u64 fn);
u32 tt_decl_param_count(const TypeTable* t, u64 fn);
TypeId tt_decl_param(const TypeTable* t, u64 fn, u32 j);

// ---- layout and eightbyte classes ------------------------------------------

// Size in bytes. A type whose size does not fit in u64 (only rows built
// directly with tt_new can be such, resolution refuses them) gives
// 0xFFFFFFFFFFFFFFFF, never a wrapped value.
u64 tt_size_of(const TypeTable* t, TypeId id);
// The size in *out and true, or false when it does not fit in u64.
bool tt_size_checked(const TypeTable* t, TypeId id, u64* out);
u64 tt_align_of(const TypeTable* t, TypeId id);
// value rounded up to a multiple of align (unchanged for align 0); any
// alignment works. Panics (status 101) when the result does not fit in u64.
u64 align_up(u64 value, u64 align);
// The same reporting overflow through the result.
bool align_up_checked(u64 value, u64 align, u64* out);
bool tt_is_aggregate(const TypeTable* t, TypeId id);

// 0 for void and the error type, 1 for every other non-aggregate; for an
// aggregate 0 when empty, (size + 7) / 8 up to 16 bytes, kEbMemory above.
u32 abi_eightbyte_count(const TypeTable* t, TypeId id);
// f32 and f64 are SSE; an aggregate's eightbyte i is SSE when it classifies
// so; everything else is not.
bool abi_eightbyte_is_sse(const TypeTable* t, TypeId id, u32 i);
// An aggregate of more than 8 bytes (returned through a hidden pointer).
bool abi_is_large_aggregate(const TypeTable* t, TypeId id);
// The class of eightbyte i after merging in the scalars of a value of type id
// placed at `offset` inside the whole value, starting from class `so_far`.
u32 abi_classify(const TypeTable* t, TypeId id, u64 offset, u32 i, u32 so_far);

// ---- names -----------------------------------------------------------------

// Kind 0 to 12 of a primitive name, else of an alias name, else -1.
i32 tt_primitive_kind(const Interner* in, SymbolId name);
// Kind 0 to 12 of an alias name ("int", "byte", "double", ...), else -1.
i32 tt_alias_kind(const Interner* in, SymbolId name);
// The interned primitive name of kind 0 to 12; kNoId for other kinds.
SymbolId tt_primitive_name(Interner* in, u32 kind);
// The interned "str" for the name "string", else the name itself.
SymbolId tt_canonical_name(Interner* in, SymbolId name);

// ---- predicates, equality, compatibility, text --------------------------

bool tt_is_integer(const TypeTable* t, TypeId id);
bool tt_is_signed(const TypeTable* t, TypeId id);
bool tt_is_pointer(const TypeTable* t, TypeId id);
// Width of a value handled as an integer: 8, 16, 32 or 64; 64 for pointers
// and functions, 8 for bool, 0 for floats, aggregates, void and <error>.
u32 tt_int_bits(const TypeTable* t, TypeId id);

bool tt_equal(const TypeTable* t, TypeId x, TypeId y);
// Whether a value of type `value` may stand where `expected` is expected.
bool tt_compatible(const TypeTable* t, TypeId value, TypeId expected);
// Exactly two fields: a pointer to u8 at 0 and a usize at 8.
bool tt_struct_is_str_shaped(const TypeTable* t, u32 s);
bool tt_is_str(const TypeTable* t, TypeId id);
bool tt_is_str_exact(const TypeTable* t, TypeId id);
bool tt_str_compatible(const TypeTable* t, TypeId x, TypeId y);
// Appends the source form of a type ("*mut [u8; 16]", "fn(i32) -> bool").
void tt_render(const TypeTable* t, const Interner* in, ByteBuf* out, TypeId id);

// ---- resolution --------------------------------------------------------

// The TypeId of a type-expression row (kNoId: a new void row). A name that
// names no type gives the error type and counts a table error.
TypeId tt_resolve(TypeTable* t, const AstStore* ast, Interner* in, u32 node);
// Declares and lays out every struct of the syntax store, then records the
// resolved signature of every function declaration.
void tt_collect(TypeTable* t, const AstStore* ast, Interner* in);

}  // namespace tesk
