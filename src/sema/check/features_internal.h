// The checker's questions to the feature modules (enums, error sets, gc
// classes, interfaces). Each answers "none" when its record is not attached.
#pragma once

#include "sema/check/sema.h"

namespace tesk {

// The struct index of the gc class struct a pointer type points to, or kNoId.
u32 sema_gc_pointer_class_struct(const Sema* s, TypeId t);
// Both are pointers to gc class structs of classes related by inheritance.
bool sema_gc_pointers_related(const Sema* s, TypeId x, TypeId y);
// The result type of a special gc call (downcast, weak, strong), or kNoId.
TypeId sema_gc_special_call_type(Sema* s, SymbolId callee, TypeId first);
// Declares the environment class of a capturing gc closure; returns the
// closure expression's type and fills the environment's type id and size.
TypeId sema_closure_env(Sema* s, SymbolId name, const VecU32* capture_types, TypeId fn,
                        u64* env_type, u64* env_size);

// The value type of built error union u.
TypeId sema_union_value_type(const Sema* s, u32 u);
// The error set whose value struct the type is, or kNoId.
u32 sema_set_of(const Sema* s, TypeId t);
// The error set named by the part before "::" of a callee, or kNoId.
u32 sema_error_set_of_path(Sema* s, SymbolId callee);

bool sema_iface_has_valid_impl(const Sema* s, u32 iface, u32 struct_index);
TypeId sema_iface_method_return_type(Sema* s, u32 iface, u32 j);
TypeId sema_iface_method_param_type(Sema* s, u32 iface, u32 j, u32 k);

}  // namespace tesk
