// The calls from the type table into the error-set and gc-class modules.
//
// Resolution and compatibility consult these modules only while their records
// are attached to the table (tt_set_err, tt_set_gc). Every call goes through
// this one seam so that the table depends on the modules' checker-side
// operations in a single place.
#pragma once

#include "sema/types/types.h"

namespace tesk {

// The type of error union number n, or kNoId when the module does not
// resolve unions (resolution then goes on with the struct names).
TypeId hook_err_resolve_union(Err* err, TypeTable* t, const AstStore* ast, Interner* in, u64 n);
// Refuses struct values in error unions while set.
void hook_err_set_no_struct_value(Err* err, bool flag);
// The gc module's type for a reserved gc name, or kNoId for any other name.
TypeId hook_gc_resolve_type_name(GcInfo* gc, TypeTable* t, Interner* in, SymbolId name);
// Both are pointers to gc class structs and the value's class is the
// expected class or derives from it.
bool hook_gc_pointer_assignable(GcInfo* gc, const TypeTable* t, TypeId value, TypeId expected);

}  // namespace tesk
