// The checker's record: attachments, scopes and locals, the constant and
// static tables, and the accessors that the later stages read.
#include "front/ast/ast.h"
#include "sema/check/sema.h"
#include "sema/check/sema_internal.h"

namespace tesk {

// Keeps the checker's state and answers questions about it for the other stages. The AST, the
// interner and the feature objects are attached by pointer and are not freed here. Locals live in
// two parallel vectors that are cut back when a scope closes. Constants, statics and functions are
// found through indexes by name, in which the first declaration of a name wins, and the row found
// then selects entries in parallel tables. Closures share flat capture tables, addressed by a
// first entry and a count.
void sema_init(Sema* s, const AstStore* ast, Interner* in) {
    s->ast = ast;
    s->in = in;
}

// Frees only the two tables with an entry per expression; constants, statics and closures can
// still be read afterwards.
void sema_release_node_tables(Sema* s) {
    s->node_types.free();
    s->widened.free();
}

void sema_free(Sema* s) {
    // The vectors of u32 are freed through this list, and those freed one by one follow it. A new
    // vector in Sema needs an entry in one of the two places.
    VecU32* u32s[] = {&s->node_types, &s->local_types, &s->scope_starts,
                      &s->const_names, &s->const_types, &s->str_offsets, &s->str_lengths,
                      &s->static_names, &s->static_types, &s->static_mut, &s->static_offsets,
                      &s->static_sizes, &s->static_aligns, &s->static_fill, &s->must_consume_fns,
                      &s->must_consume_structs, &s->closure_names, &s->closure_first_capture,
                      &s->closure_capture_count, &s->capture_names, &s->capture_types,
                      &s->closure_stack, &s->pending_names, &s->pending_types,
                      &s->pending_levels, &s->fmt_int_args, &s->fn_by_name, &s->const_by_name,
                      &s->static_by_name};
    for (VecU32* v : u32s) v->free();
    s->local_names.free();
    s->widened.free();
    s->const_values.free();
    s->closure_env_types.free();
    s->closure_env_sizes.free();
    s->str_pool.free();
    s->static_data.free();
    s->static_bytes = 0;
    s->scratch.free();
    // Must go back to 0 together with the freed fn_by_name. A count left over would make
    // sema_find_function pass over the first functions of the next AST as if they were indexed.
    s->fn_indexed = 0;
}

void sema_set_pattern(Sema* s, Pattern* p) { s->pattern = p; }
void sema_set_err(Sema* s, Err* e) { s->err = e; }
void sema_set_gc(Sema* s, GcInfo* g) { s->gc = g; }
void sema_set_iface(Sema* s, Iface* f) { s->iface = f; }
void sema_set_kernel_profile(Sema* s, bool kernel) { s->kernel = kernel ? 1 : 0; }
bool sema_fatal(const Sema* s) { return s->fatal != 0; }
u64 sema_error_count(const Sema* s) { return s->error_count; }

const AstStore* sema_ast(const Sema* s) { return s->ast; }
TypeTable* sema_types(Sema* s) { return &s->types; }
const TypeTable* sema_types(const Sema* s) { return &s->types; }

TypeId sema_node_type(const Sema* s, u32 node) {
    // A node past the end of the table reads as the error type, so callers need no range test of
    // their own.
    if (node >= s->node_types.len()) return s->ty_error;
    return s->node_types.get(node);
}

bool sema_node_widened(const Sema* s, u32 node) { return s->widened.get(node) == 1; }

// ---- working operations ------------------------------------------------------

void sema_error(Sema* s) { s->error_count = ck_add(s->error_count, 1); }

void sema_add_errors(Sema* s, u64 n) {
    for (u64 i = 0; i < n; ++i) sema_error(s);
}

void sema_set_node_type(Sema* s, u32 node, TypeId type) { s->node_types.set(node, type); }

// Remembers how many locals exist now, which is the length sema_scope_close returns to.
void sema_scope_open(Sema* s) { push_or_die(&s->scope_starts, id_of(s->local_names.len())); }

void sema_scope_close(Sema* s) {
    if (s->scope_starts.len() == 0) return;
    // With 3 locals at the opening and 5 now, both vectors go back to 3. They must be cut to the
    // same length, since a local's name and type share one index. Scopes close in the reverse
    // order of opening.
    u32 start = s->scope_starts.pop();
    s->local_names.truncate(start);
    s->local_types.truncate(start);
}

// Name and type are pushed as a pair to keep the indexes equal. A name that is already declared is
// not refused here.
void sema_declare_local(Sema* s, SymbolId name, TypeId type) {
    push_or_die(&s->local_names, name);
    push_or_die(&s->local_types, type);
}

u32 sema_lookup_local_index(const Sema* s, SymbolId name) { return s->local_names.find(name); }

TypeId sema_lookup_local(const Sema* s, SymbolId name) {
    u32 i = sema_lookup_local_index(s, name);
    return i == kNoId ? kNoId : s->local_types.get(i);
}

namespace {

// The first row of a name in a by-name index (row + 1 stored, 0 for none).
u32 first_row(const VecU32* index, SymbolId name) {
    u32 v = index->get(name);
    return v == 0 ? kNoId : v - 1;
}

}  // namespace

// Grows the index with zeros until the name has a slot: name 7 on an index of length 3 brings it
// to 8 entries. A filled slot is left alone, so a later duplicate does not replace the first row.
// kNoId is turned away because it is no real name and would drive the growth.
void sema_index_first(VecU32* index, SymbolId name, u32 row) {
    if (name == kNoId) return;
    while (index->len() <= name) push_or_die(index, 0);
    if (index->get(name) == 0) index->set(name, ck_cast<u32>(static_cast<u64>(row) + 1));
}

u32 sema_const_row(const Sema* s, SymbolId name) { return first_row(&s->const_by_name, name); }

TypeId sema_const_type(const Sema* s, SymbolId name) {
    u32 r = sema_const_row(s, name);
    return r == kNoId ? kNoId : s->const_types.get(r);
}

u32 sema_const_str_index(const Sema* s, SymbolId name) {
    u32 r = sema_const_row(s, name);
    // A length of kNoId marks a constant that is not a string. An empty string has length 0 and
    // passes.
    if (r == kNoId || s->str_lengths.get(r) == kNoId) return kNoId;
    return r;
}

// Gives 0 for an unknown name as well as for a constant of value 0; sema_const_row tells the two
// apart.
u64 sema_const_value(const Sema* s, SymbolId name) {
    u32 r = sema_const_row(s, name);
    return r == kNoId ? 0 : s->const_values.get(r);
}

// kNoId stands both for an unknown name and for a constant that is not a string.
u32 sema_const_str_len(const Sema* s, SymbolId name) {
    u32 r = sema_const_row(s, name);
    return r == kNoId ? kNoId : s->str_lengths.get(r);
}

// The strings of all constants share one pool, so the bytes must be read with the length from
// sema_const_str_len.
const u8* sema_const_str_data(const Sema* s, SymbolId name) {
    u32 r = sema_const_str_index(s, name);
    if (r == kNoId || s->str_pool.data() == nullptr) return nullptr;
    return s->str_pool.data() + s->str_offsets.get(r);
}

u32 sema_static_row(const Sema* s, SymbolId name) { return first_row(&s->static_by_name, name); }
u32 sema_static_count(const Sema* s) { return id_of(s->static_names.len()); }
u32 sema_static_index(const Sema* s, SymbolId name) { return sema_static_row(s, name); }

TypeId sema_static_type(const Sema* s, SymbolId name) {
    u32 r = sema_static_row(s, name);
    return r == kNoId ? kNoId : s->static_types.get(r);
}

// False for an unknown name too, so false alone does not show that the static exists.
bool sema_static_is_mut_name(const Sema* s, SymbolId name) {
    u32 r = sema_static_row(s, name);
    return r != kNoId && s->static_mut.get(r) == 1;
}

SymbolId sema_static_name(const Sema* s, u32 i) { return s->static_names.get(i); }
bool sema_static_is_mut(const Sema* s, u32 i) { return s->static_mut.get(i) == 1; }
u32 sema_static_size(const Sema* s, u32 i) { return s->static_sizes.get(i); }
u32 sema_static_align(const Sema* s, u32 i) { return s->static_aligns.get(i); }

// The fill is stored plus one so that 0 can mean none: 0 gives -1, 1 gives fill 0, and 256 gives
// fill 255.
i32 sema_static_fill(const Sema* s, u32 i) {
    u32 f = s->static_fill.get(i);
    return f == 0 ? -1 : static_cast<i32>(f - 1);
}

// The statics share one data block, each starting at its own offset. Null means the row is out of
// range or the block has no storage.
const u8* sema_static_data(const Sema* s, u32 i) {
    if (i >= s->static_names.len() || s->static_data.data() == nullptr) return nullptr;
    return s->static_data.data() + s->static_offsets.get(i);
}

// Brings the index up to date before looking: with 10 functions indexed and 12 in the AST, only
// rows 10 and 11 are added. Functions appended to the AST between calls are therefore found, and
// the AST is not rescanned for each lookup.
u32 sema_find_function(Sema* s, SymbolId name) {
    u64 n = ast_func_count(s->ast);
    for (; s->fn_indexed < n; ++s->fn_indexed) {
        sema_index_first(&s->fn_by_name, ast_func_name(s->ast, s->fn_indexed), id_of(s->fn_indexed));
    }
    return first_row(&s->fn_by_name, name);
}

// Builds the function type from the declared parameters in order, a method's receiver included,
// and the declared return type.
TypeId sema_decl_fn_type(Sema* s, u32 fn) {
    VecU32 params;
    u32 n = tt_decl_param_count(&s->types, fn);
    for (u32 j = 0; j < n; ++j) push_or_die(&params, tt_decl_param(&s->types, fn, j));
    return tt_new_fn_type(&s->types, &params, tt_decl_ret(&s->types, fn));
}

bool sema_has_pattern(const Sema* s) { return s->pattern != nullptr; }
bool sema_has_err(const Sema* s) { return s->err != nullptr; }
bool sema_has_gc(const Sema* s) { return s->gc != nullptr; }
bool sema_has_iface(const Sema* s) { return s->iface != nullptr; }
Pattern* sema_pattern(const Sema* s) { return s->pattern; }
Err* sema_err(const Sema* s) { return s->err; }
GcInfo* sema_gc(const Sema* s) { return s->gc; }
Iface* sema_iface(const Sema* s) { return s->iface; }

SymbolId sema_intern_scratch(Sema* s) {
    // The scratch buffer never lies inside the interner's pool.
    i64 id = s->in->intern_bytes(s->scratch.data(), s->scratch.len());
    // A negative id means the first attempt gave no symbol; intern_or_die then takes the same
    // text.
    if (id < 0) return intern_or_die(s->in, s->scratch.view());
    return static_cast<SymbolId>(id);
}

// ---- closure tables ------------------------------------------------------------

u32 sema_closure_count(const Sema* s) { return id_of(s->closure_names.len()); }

// Searches the rows one by one, as closures have no index by name. The row returned is what the
// accessors below take.
u32 sema_closure_index(const Sema* s, SymbolId lifted) {
    for (u64 i = 0; i < s->closure_names.len(); ++i)
        if (s->closure_names.get(i) == lifted) return static_cast<u32>(i);
    return kNoId;
}

u64 sema_closure_env_type(const Sema* s, u32 row) { return s->closure_env_types.get(row); }
u64 sema_closure_env_size(const Sema* s, u32 row) { return s->closure_env_sizes.get(row); }
u32 sema_closure_capture_count(const Sema* s, u32 row) { return s->closure_capture_count.get(row); }

SymbolId sema_closure_capture_name(const Sema* s, u32 row, u32 j) {
    // The test against the count keeps j inside this closure's run of the shared table. With first
    // entry 4 and count 3, j = 2 reads entry 6, while j = 3 gives kNoId and not the next closure's
    // capture. The sum is taken in u64 so it cannot wrap.
    if (j >= s->closure_capture_count.get(row)) return kNoId;
    return s->capture_names.get(static_cast<u64>(s->closure_first_capture.get(row)) + j);
}

// Uses the same position as the capture's name, so the name and type tables must be filled in
// step.
TypeId sema_closure_capture_type(const Sema* s, u32 row, u32 j) {
    if (j >= s->closure_capture_count.get(row)) return kNoId;
    return s->capture_types.get(static_cast<u64>(s->closure_first_capture.get(row)) + j);
}

}  // namespace tesk
