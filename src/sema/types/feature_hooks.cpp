// The table's calls into the error-set and gc-class modules.
#include "sema/types/feature_hooks.h"

#include "features/err.h"
#include "features/gc.h"

namespace tesk {

// Forwards each call unchanged to the error-set or gc-class module and adds no checks, so callers
// first test that the module's record is attached, as tt_compatible does with t->gc.
TypeId hook_err_resolve_union(Err* err, TypeTable* t, const AstStore* ast, Interner* in, u64 n) {
    return err_resolve_union(err, t, ast, in, n);
}

void hook_err_set_no_struct_value(Err* err, bool flag) { err_set_no_struct_value(err, flag); }

TypeId hook_gc_resolve_type_name(GcInfo* gc, TypeTable* t, Interner* in, SymbolId name) {
    return gc_resolve_type_name(gc, t, in, name);
}

bool hook_gc_pointer_assignable(GcInfo* gc, const TypeTable* t, TypeId value, TypeId expected) {
    return gc_pointer_assignable(gc, t, value, expected);
}

}  // namespace tesk
