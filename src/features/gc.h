// GcInfo: the classes that live on the garbage-collected heap, with their
// base names, declared fields and (once the checker lays them out) sizes and
// pointer maps. A class's runtime type id is its row + 1.
//
// The parser declares classes, bases and fields; the checker declares their
// struct types and lays them out.
#pragma once

#include <unordered_set>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

class GcInfo {
public:
    GcInfo() = default;
    GcInfo(const GcInfo&) = delete;
    GcInfo& operator=(const GcInfo&) = delete;

    VecU32 class_names, class_bases, field_first, field_count;
    VecU32 field_names, field_type_exprs;
    VecU32 class_struct, weak_struct;
    VecU64 class_size, parent_id;
    VecU32 alloc_union, laid_out, ptr_first, ptr_count, weak_first, weak_count;
    VecU64 ptr_offsets, weak_offsets;
    VecU32 class_by_name;  // see name_index.h
    // 1 per name of a class some module of the program declares, known
    // before the first module is parsed (a method may come before its class).
    VecU8 class_ahead;
    std::unordered_set<u64> field_keys;  // class << 32 | field name
    ByteBuf scratch;
    u64 error_count = 0;
    u64 runtime_used = 0;
};

u64 gcinfo_error_count(const GcInfo* g);
void gcinfo_set_runtime_used(GcInfo* g, u64 flag);
u64 gcinfo_runtime_used(const GcInfo* g);

bool gc_is_class(const GcInfo* g, u32 name);
// Records a class name found before the class is parsed.
void gc_announce_class(GcInfo* g, u32 name);
// The name is a class declared so far or announced.
bool gc_names_class(const GcInfo* g, u32 name);
u32 gc_find_class(const GcInfo* g, u32 name);
// Records row as the class of name unless an earlier class holds the name.
void gc_index_class_name(GcInfo* g, u32 name, u32 row);
u32 gc_declare_class(GcInfo* g, u32 name);
void gc_set_base(GcInfo* g, u32 cls, u32 base_name);
bool gc_add_field(GcInfo* g, u32 cls, u32 name, u32 type_expr);

u32 gc_class_count(const GcInfo* g);
// The program declares at least one gc class.
bool gc_vec_nonempty(const GcInfo* g);
u32 gc_class_name(const GcInfo* g, u32 cls);
u32 gc_class_base(const GcInfo* g, u32 cls);
u32 gc_class_field_first(const GcInfo* g, u32 cls);
u32 gc_class_field_count(const GcInfo* g, u32 cls);
u32 gc_field_name(const GcInfo* g, u32 index);
u32 gc_field_type_expr(const GcInfo* g, u32 index);
u64 gc_type_id(const GcInfo* g, u32 cls);

// ---- checker side -------------------------------------------------------------

class TypeTable;
class AstStore;

// Declares every class's structs "gc " + name and "GcWeak[" + name + "]" and
// drops (with one error) a missing or cyclic base.
void gc_declare_class_types(GcInfo* g, TypeTable* t, Interner* in);
// Lays out every class, bases first, with its pointer and weak offset lists.
void gc_layout_classes(GcInfo* g, TypeTable* t, const AstStore* ast, Interner* in);
// A laid-out class "gc " + name with __code at 0 and one 8-byte slot per capture.
u32 gc_declare_closure_env(GcInfo* g, TypeTable* t, Interner* in, u32 name, const VecU32* capture_types);
// The type of "__gc#p:" + class or "__gc#w:" + class (the error type,
// counted, for a name that is no class, and for a bare class name); kNoId
// for every other name.
u32 gc_resolve_type_name(GcInfo* g, TypeTable* t, Interner* in, u32 name);

u32 gc_class_struct(const GcInfo* g, u32 cls);
u32 gc_class_weak_struct(const GcInfo* g, u32 cls);
u64 gc_class_size(const GcInfo* g, u32 cls);
u64 gc_class_parent_id(const GcInfo* g, u32 cls);
u32 gc_class_alloc_union(const GcInfo* g, u32 cls);
void gc_set_class_alloc_union(GcInfo* g, u32 cls, u32 row);
u32 gc_class_ptr_count(const GcInfo* g, u32 cls);
u32 gc_class_weak_count(const GcInfo* g, u32 cls);
u64 gc_class_ptr_offset(const GcInfo* g, u32 cls, u32 k);
u64 gc_class_weak_offset(const GcInfo* g, u32 cls, u32 k);
u32 gc_class_of_struct(const GcInfo* g, u32 struct_index);
u32 gc_class_of_weak_struct(const GcInfo* g, u32 struct_index);
// b is a proper ancestor of a.
bool gc_is_ancestor(const GcInfo* g, u32 a, u32 b);
bool gc_base_chain_reaches(const GcInfo* g, u32 start, u32 target);
bool gc_is_gc_pointer(const GcInfo* g, const TypeTable* t, u32 type);
bool gc_is_weak_type(const GcInfo* g, const TypeTable* t, u32 type);
bool gc_is_gc_reference(const GcInfo* g, const TypeTable* t, u32 type);
// A word the collector traces: a gc pointer or a function value (the
// environment of a capturing closure is a gc object).
bool gc_holds_strong_word(const GcInfo* g, const TypeTable* t, u32 type);
// The innermost element type of an array, nested or not (any other type is
// its own element), with the number of such elements in *count (saturated).
u32 gc_array_element(const TypeTable* t, u32 type, u64* count);
// The words a store of a value of the type must shade with the write
// barrier: its gc pointers always, its function values (which may be closure
// environments) only when the program has the runtime; 0 for none.
u64 gc_barrier_words(const GcInfo* g, const TypeTable* t, u32 type);
bool gc_pointer_assignable(const GcInfo* g, const TypeTable* t, u32 value_type, u32 expected_type);
bool gc_pointers_related(const GcInfo* g, const TypeTable* t, u32 a, u32 b);
u32 gc_pointer_class_struct(const GcInfo* g, const TypeTable* t, u32 type);
bool gc_field_type_allowed(const GcInfo* g, const TypeTable* t, u32 type);

// Reserved names of the gc constructs.
bool gc_has_class_prefix(const Interner* in, u32 name);
u32 gc_class_of_prefixed(const GcInfo* g, const Interner* in, u32 name);
bool gc_is_downcast_name(const Interner* in, u32 name);
u32 gc_downcast_class(const GcInfo* g, const Interner* in, u32 name);
bool gc_is_weak_call(const Interner* in, u32 name);
bool gc_is_strong_call(const Interner* in, u32 name);
u32 gc_intrinsic_code(const Interner* in, u32 name);
// The result type of a downcast, `weak` or `strong` call, or kNoId.
u32 gc_special_call_type(const GcInfo* g, TypeTable* t, const Interner* in, u32 callee, u32 arg_type);

}  // namespace tesk
