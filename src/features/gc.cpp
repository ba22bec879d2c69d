/*
 * Records the garbage-collected classes and their fields in columns indexed by class row. Names
 * are known in two ways: an index finds the classes declared so far, and class_ahead marks
 * announced ones, so a name can count as a class before it has a row. Layout columns get only
 * starting values here.
 */
#include "features/gc.h"
#include "features/name_index.h"

namespace tesk {

namespace {
u32 row_of(u64 len) { return ck_cast<u32>(len); }
}  // namespace

u64 gcinfo_error_count(const GcInfo* g) { return g->error_count; }
void gcinfo_set_runtime_used(GcInfo* g, u64 flag) { g->runtime_used = flag; }
u64 gcinfo_runtime_used(const GcInfo* g) { return g->runtime_used; }

u32 gc_find_class(const GcInfo* g, u32 name) { return name_index_find(&g->class_by_name, name); }

void gc_index_class_name(GcInfo* g, u32 name, u32 row) { name_index_add(&g->class_by_name, name, row); }

bool gc_is_class(const GcInfo* g, u32 name) { return gc_find_class(g, name) != kNoId; }

void gc_announce_class(GcInfo* g, u32 name) { g->class_ahead.put(name, 1); }

bool gc_names_class(const GcInfo* g, u32 name) { return g->class_ahead.get(name) != 0 || gc_is_class(g, name); }

// Pushes one entry to every per-class column, so that the row fits them all; a new column needs
// its push here too. An announced name is not a duplicate, since gc_is_class looks only at
// declared classes.
u32 gc_declare_class(GcInfo* g, u32 name) {
    if (gc_is_class(g, name)) return kNoId;
    u32 row = row_of(g->class_names.len());
    g->class_names.push(name);
    gc_index_class_name(g, name, row);
    g->class_bases.push(0);
    // A class's fields form one run from this point, so they must all be added before the next
    // class is declared.
    g->field_first.push(row_of(g->field_names.len()));
    g->field_count.push(0);
    g->class_struct.push(kNoId);
    g->weak_struct.push(kNoId);
    g->class_size.push(0);
    g->parent_id.push(0);
    g->alloc_union.push(0);
    g->laid_out.push(0);
    g->ptr_first.push(row_of(g->ptr_offsets.len()));
    g->ptr_count.push(0);
    g->weak_first.push(row_of(g->weak_offsets.len()));
    g->weak_count.push(0);
    return row;
}

void gc_set_base(GcInfo* g, u32 cls, u32 base_name) { g->class_bases.set(cls, base_name); }

bool gc_add_field(GcInfo* g, u32 cls, u32 name, u32 type_expr) {
    // Turns away a row that was never declared, such as the kNoId returned for a duplicate class.
    if (cls >= g->class_names.len()) return false;
    u64 count = g->field_count.get(cls);
    // A set of (class, name) instead of a scan of the class's fields, which
    // would make a class of many fields quadratic.
    if (!g->field_keys.insert(static_cast<u64>(cls) << 32 | name).second) return false;
    // The key that was just inserted is unique to the pair: class 2 and name 5 give (2 << 32) | 5
    // = 8589934597, and a u32 name cannot spill into the class half.
    g->field_names.push(name);
    g->field_type_exprs.push(type_expr);
    g->field_count.set(cls, static_cast<u32>(ck_add(count, 1)));
    return true;
}

u32 gc_class_count(const GcInfo* g) { return row_of(g->class_names.len()); }
bool gc_vec_nonempty(const GcInfo* g) { return g->class_names.len() > 0; }
u32 gc_class_name(const GcInfo* g, u32 cls) { return g->class_names.get(cls); }
u32 gc_class_base(const GcInfo* g, u32 cls) { return g->class_bases.get(cls); }
u32 gc_class_field_first(const GcInfo* g, u32 cls) { return g->field_first.get(cls); }
u32 gc_class_field_count(const GcInfo* g, u32 cls) { return g->field_count.get(cls); }
u32 gc_field_name(const GcInfo* g, u32 index) { return g->field_names.get(index); }
u32 gc_field_type_expr(const GcInfo* g, u32 index) { return g->field_type_exprs.get(index); }
u64 gc_type_id(const GcInfo* g, u32 cls) { (void)g;
    // Ids start at 1, so the initial parent_id of 0 matches no class.
    return static_cast<u64>(cls) + 1; }

}  // namespace tesk
