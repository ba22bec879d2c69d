// The checker-side operations of the error-set and gc-class modules that the
// table calls are not part of those modules yet: until they are, unions and
// gc names are left to the struct lookup (which gives the error type and
// counts it) and no gc pointer assignment is accepted beyond equality.
#include "sema/types/feature_hooks.h"

#include "features/err.h"
#include "features/gc.h"

namespace tesk {

TypeId hook_err_resolve_union(Err*, TypeTable*, const AstStore*, Interner*, u64) { return kNoId; }

void hook_err_set_no_struct_value(Err* err, bool flag) { err->no_struct_value = flag ? 1 : 0; }

TypeId hook_gc_resolve_type_name(GcInfo*, TypeTable*, Interner*, SymbolId) { return kNoId; }

bool hook_gc_pointer_assignable(GcInfo*, const TypeTable*, TypeId, TypeId) { return false; }

}  // namespace tesk
