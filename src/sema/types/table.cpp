// Type rows, struct rows, field rows and signatures of the TypeTable.
#include "sema/types/types.h"

#include "sema/types/table_util.h"

namespace tesk {

// ---- rows --------------------------------------------------------------

TypeId tt_new(TypeTable* t, u32 kind, u32 a, u64 b) {
    // One id serves all three columns, so it is taken from the length of kind before anything is
    // pushed, and each column then gets exactly one entry. The first row of an empty table is id
    // 0.
    TypeId id = next_id(t->kind.len());
    push_or_die(&t->kind, kind);
    push_or_die(&t->a, a);
    push_or_die(&t->b, b);
    return id;
}

// The parameters go into the shared fn_pool, and the signature row records where its run starts
// and how long it is. The start must be read before the parameters are pushed. Two signatures with
// 2 and then 1 parameters give starts 0 and 2 and counts 2 and 1.
TypeId tt_new_fn_type(TypeTable* t, const VecU32* params, TypeId ret) {
    u32 sig = next_id(t->fn_start.len());
    push_or_die(&t->fn_start, next_id(t->fn_pool.len()));
    push_or_die(&t->fn_count, ck_cast<u32>(params->len()));
    for (u64 j = 0; j < params->len(); ++j) push_or_die(&t->fn_pool, params->get(j));
    return tt_new(t, kTyFn, ret, sig);
}

void tt_set_gc(TypeTable* t, GcInfo* gc) { t->gc = gc; }
void tt_set_err(TypeTable* t, Err* err) { t->err = err; }

u64 tt_type_count(const TypeTable* t) { return t->kind.len(); }
u32 tt_kind(const TypeTable* t, TypeId id) { return t->kind.get(id); }
u32 tt_a(const TypeTable* t, TypeId id) { return t->a.get(id); }
u64 tt_b(const TypeTable* t, TypeId id) { return t->b.get(id); }

// The signature index of a function type; any other type reads signature
// 0xFFFFFFFF, past the end of the signature columns.
static u64 signature_of(const TypeTable* t, TypeId fn) {
    return tt_kind(t, fn) == kTyFn ? tt_b(t, fn) : kNoId;
}

// A type that is not a function reads past the end of the column and so has 0 parameters.
u32 tt_fn_param_count(const TypeTable* t, TypeId fn) {
    return t->fn_count.get(signature_of(t, fn));
}

// Callers keep j below tt_fn_param_count: j is not checked here, and the pool runs straight on
// into the next signature's parameters. The sum is done in u64 so that it cannot wrap at 32 bits.
TypeId tt_fn_param(const TypeTable* t, TypeId fn, u32 j) {
    u64 sig = signature_of(t, fn);
    return t->fn_pool.get(static_cast<u64>(t->fn_start.get(sig)) + j);
}

u64 tt_error_count(const TypeTable* t) { return t->errors; }
void tt_count_error(TypeTable* t) { t->errors = ck_add(t->errors, 1); }

// ---- structs and fields --------------------------------------------------

u32 tt_struct_count(const TypeTable* t) { return static_cast<u32>(t->struct_name.len()); }
u32 tt_predeclared_count(const TypeTable* t) { return t->predeclared; }
SymbolId tt_struct_name(const TypeTable* t, u32 s) { return t->struct_name.get(s); }
u64 tt_struct_size(const TypeTable* t, u32 s) { return t->struct_size.get(s); }
u64 tt_struct_align(const TypeTable* t, u32 s) { return t->struct_align.get(s); }
u32 tt_struct_first_field(const TypeTable* t, u32 s) { return t->struct_first_field.get(s); }
u32 tt_struct_field_count(const TypeTable* t, u32 s) { return t->struct_field_count.get(s); }
SymbolId tt_field_name(const TypeTable* t, u32 f) { return t->field_name.get(f); }
TypeId tt_field_type(const TypeTable* t, u32 f) { return t->field_type.get(f); }
u64 tt_field_offset(const TypeTable* t, u32 f) { return t->field_offset.get(f); }

// Through the field index: every field access and struct literal field is
// looked up, so a scan of the fields would make a large struct quadratic.
u32 tt_field_by_name(const TypeTable* t, u32 s, SymbolId name) {
    u64 first = tt_struct_first_field(t, s);
    u64 count = tt_struct_field_count(t, s);
    // Struct 2 with field name 5 has the key 0x200000005, so equal field names in different
    // structs never collide.
    auto it = t->field_by_key.find(static_cast<u64>(s) << 32 | name);
    // The map keeps entries for names that a newer layout of the struct no longer has. Their rows
    // lie outside the current run, and this range test turns them into "not found".
    if (it == t->field_by_key.end() || it->second < first || it->second >= first + count) return kNoId;
    return it->second;
}

TypeId tt_field_type_by_name(const TypeTable* t, u32 s, SymbolId name) {
    u32 f = tt_field_by_name(t, s, name);
    // The test is needed because reading the column at kNoId would give 0, which is the valid type
    // id 0.
    return f == kNoId ? kNoId : t->field_type.get(f);
}

// Makes the row before its fields are known, so that other types can refer to the struct by index;
// tt_set_struct_layout fills in the rest. A name of kNoId gets a row but no index entry, since the
// loop below would otherwise grow struct_by_name to 2^32 entries.
static u32 declare(TypeTable* t, SymbolId name) {
    u32 s = next_id(t->struct_name.len());
    push_or_die(&t->struct_name, name);
    push_or_die(&t->struct_size, 0);
    push_or_die(&t->struct_align, 1);
    push_or_die(&t->struct_first_field, 0);
    push_or_die(&t->struct_field_count, 0);
    // Keep the lowest index per name for tt_find_struct.
    if (name != kNoId) {
        while (t->struct_by_name.len() <= name) push_or_die(&t->struct_by_name, 0);
        // Slots hold the index plus one because 0 means no struct: struct 0 is stored as 1. A
        // second struct of the same name still gets its own row, but the slot keeps the first.
        if (t->struct_by_name.get(name) == 0) t->struct_by_name.set(name, s + 1);
    }
    return s;
}

u32 tt_declare_builtin_struct(TypeTable* t, SymbolId name) {
    u32 s = declare(t, name);
    t->predeclared = ck_cast<u32>(ck_add(t->predeclared, 1));
    return s;
}

u32 tt_declare_struct(TypeTable* t, SymbolId name) { return declare(t, name); }

i64 tt_find_struct(const TypeTable* t, SymbolId name) {
    // A name beyond the end of the index reads as 0 and so gives -1, just like a name with an
    // empty slot.
    u32 slot = t->struct_by_name.get(name);
    return slot == 0 ? -1 : static_cast<i64>(slot) - 1;
}

// A repeated call for the same struct appends a new run and leaves the old field rows in place,
// unreferenced by the struct row.
void tt_set_struct_layout(TypeTable* t, u32 s, u64 size, u64 align, const VecU32* names,
                          const VecU32* types, const VecU64* offsets) {
    if (s >= t->struct_name.len()) return;
    u32 first = next_id(t->field_name.len());
    u64 count = names->len();
    for (u64 j = 0; j < count; ++j) {
        push_or_die(&t->field_name, names->get(j));
        push_or_die(&t->field_type, types->get(j));
        push_or_die(&t->field_offset, offsets->get(j));
        u32 f = static_cast<u32>(first + j);
        auto [it, fresh] = t->field_by_key.try_emplace(static_cast<u64>(s) << 32 | names->get(j), f);
        // With first = 5, an entry at row 1 is replaced, while an entry at row 5 or above came
        // from this same call and stays, so the first of two equal names wins.
        if (!fresh && it->second < first) it->second = f;  // stale: from an earlier layout
    }
    t->struct_first_field.set(s, first);
    t->struct_field_count.set(s, ck_cast<u32>(count));
    t->struct_size.set(s, size);
    t->struct_align.set(s, align);
}

// ---- declaration signatures ------------------------------------------------

u64 tt_decl_count(const TypeTable* t) { return t->decl_ret.len(); }
TypeId tt_decl_ret(const TypeTable* t, u64 fn) { return t->decl_ret.get(fn); }
u32 tt_decl_param_count(const TypeTable* t, u64 fn) { return t->decl_count.get(fn); }

// As with function types, j must be below the declaration's parameter count, because all
// declarations share one pool.
TypeId tt_decl_param(const TypeTable* t, u64 fn, u32 j) {
    return t->decl_pool.get(static_cast<u64>(t->decl_start.get(fn)) + j);
}

}  // namespace tesk
