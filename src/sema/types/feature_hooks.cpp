// The table's calls into the error-set module. The gc-class module's type
// names and pointer assignment are not built yet: until they are, gc names
// are left to the struct lookup (which gives the error type and counts it)
// and no gc pointer assignment is accepted beyond equality.
#include "sema/types/feature_hooks.h"

#include "features/err.h"
#include "features/gc.h"

namespace tesk {

TypeId hook_err_resolve_union(Err* err, TypeTable* t, const AstStore* ast, Interner* in, u64 n) {
    return err_resolve_union(err, t, ast, in, n);
}

void hook_err_set_no_struct_value(Err* err, bool flag) { err_set_no_struct_value(err, flag); }

TypeId hook_gc_resolve_type_name(GcInfo*, TypeTable*, Interner*, SymbolId) { return kNoId; }

bool hook_gc_pointer_assignable(GcInfo*, const TypeTable*, TypeId, TypeId) { return false; }

}  // namespace tesk
