// Resolution of type expressions and the collection pass that declares and
// lays out the program's structs and records every function signature.
#include "features/err.h"
#include "front/ast/ast.h"
#include "sema/types/feature_hooks.h"
#include "sema/types/table_util.h"
#include "sema/types/types.h"

namespace tesk {

// A type that names nothing: counted by the table, so that the checker ends
// with errors however the failing type is used afterwards.
static TypeId unresolved(TypeTable* t) {
    tt_count_error(t);
    return tt_new(t, kTyError, 0, 0);
}

static TypeId resolve_named(TypeTable* t, const AstStore* ast, Interner* in, SymbolId name) {
    i32 prim = tt_primitive_kind(in, name);
    if (prim >= 0) return tt_new(t, static_cast<u32>(prim), 0, 0);
    if (t->err != nullptr) {
        i64 n = err_union_index_of_name(in, name);
        if (n >= 0) {
            TypeId r = hook_err_resolve_union(t->err, t, ast, in, static_cast<u64>(n));
            if (r != kNoId) return r;
        }
    }
    if (t->gc != nullptr) {
        TypeId r = hook_gc_resolve_type_name(t->gc, t, in, name);
        if (r != kNoId) return r;
    }
    i64 s = tt_find_struct(t, tt_canonical_name(in, name));
    if (s >= 0) return tt_new(t, kTyStruct, static_cast<u32>(s), 0);
    return unresolved(t);
}

static TypeId resolve_array(TypeTable* t, const AstStore* ast, Interner* in, u32 node) {
    TypeId elem = tt_resolve(t, ast, in, ast_type_a(ast, node));
    u64 len = ast_type_b(ast, node);
    // A length `_` that no initialiser replaced.
    if (len == kInferredLength) return unresolved(t);
    TypeId arr = tt_new(t, kTyArray, elem, len);
    u64 size;
    if (!tt_size_checked(t, arr, &size)) return unresolved(t);
    return arr;
}

static TypeId resolve_fn(TypeTable* t, const AstStore* ast, Interner* in, u32 node) {
    u64 b = ast_type_b(ast, node);
    u64 start = b >> 32;
    u64 count = b & 0xFFFFFFFFu;
    VecU32 params;
    for (u64 j = 0; j < count; ++j) {
        u32 entry = ast_list_get(ast, ck_cast<u32>(start + j));
        push_or_die(&params, tt_resolve(t, ast, in, entry));
    }
    TypeId ret = tt_resolve(t, ast, in, ast_type_a(ast, node));
    return tt_new_fn_type(t, &params, ret);
}

TypeId tt_resolve(TypeTable* t, const AstStore* ast, Interner* in, u32 node) {
    if (node == kNoId) return tt_new(t, kTyVoid, 0, 0);
    switch (ast_type_kind(ast, node)) {
        case type_kind::kNamed:
            return resolve_named(t, ast, in, ast_type_a(ast, node));
        case type_kind::kPointer: {
            TypeId pointee = tt_resolve(t, ast, in, ast_type_a(ast, node));
            return tt_new(t, kTyPtr, pointee, ast_type_b(ast, node) == 1 ? 1 : 0);
        }
        case type_kind::kArray:
            return resolve_array(t, ast, in, node);
        case type_kind::kFunction:
            return resolve_fn(t, ast, in, node);
        default:
            return unresolved(t);
    }
}

// ---- struct layout -----------------------------------------------------------

namespace {

enum LayoutState : u8 { kNotStarted = 0, kInProgress = 1, kDone = 2 };

// The state of the collection pass's struct layouts. Program struct i of the
// syntax store is struct index base + i. A struct is laid out after every
// struct that it holds by value; the pending layouts form an explicit stack
// (deeply nested structs do not deepen the native stack), and each pending
// struct keeps the field types resolved so far as a run at the end of `types`.
struct Layouts {
    TypeTable* t;
    const AstStore* ast;
    Interner* in;
    u32 base;
    u32 count;
    VecU8 state;
    VecU32 frame_struct;  // syntax-store struct row
    VecU32 frame_cursor;  // next field to resolve
    VecU32 frame_start;   // start of its run in `types`
    VecU32 types;
    VecU32 names;  // scratch of place_fields
    VecU32 field_types;
    VecU64 offsets;
};

// The program struct that a field of type `ty` holds by value (through arrays,
// never through pointers), or kNoId.
u32 held_program_struct(const Layouts* w, TypeId ty) {
    while (tt_kind(w->t, ty) == kTyArray) ty = tt_a(w->t, ty);
    if (tt_kind(w->t, ty) != kTyStruct) return kNoId;
    u32 s = tt_a(w->t, ty);
    if (s < w->base || s - w->base >= w->count) return kNoId;
    return s;
}

void push_frame(Layouts* w, u32 program_struct) {
    w->state.set(w->base + program_struct, kInProgress);
    push_or_die(&w->frame_struct, program_struct);
    push_or_die(&w->frame_cursor, 0);
    push_or_die(&w->frame_start, next_id(w->types.len()));
}

// Places the fields in declaration order. A field whose size, offset or
// end does not fit in u64 (or whose end could no longer be rounded up to the
// struct's alignment) counts an error and stays in the struct as an error
// type of size 0, so the struct's size never wraps.
void place_fields(Layouts* w, u32 program_struct, u32 start) {
    TypeTable* t = w->t;
    u32 first = ast_struct_fields_first(w->ast, program_struct);
    u32 n = ast_struct_field_count(w->ast, program_struct);
    w->names.clear();
    w->offsets.clear();
    u64 offset = 0;
    u64 max_align = 1;
    for (u32 j = 0; j < n; ++j) {
        push_or_die(&w->names, ast_field_name(w->ast, ck_cast<u32>(static_cast<u64>(first) + j)));
        TypeId ty = w->types.get(static_cast<u64>(start) + j);
        u64 align = tt_align_of(t, ty);
        if (align == 0) align = 1;
        u64 size = 0, place = 0, end = 0, rounded = 0;
        u64 new_max = align > max_align ? align : max_align;
        bool fits = tt_size_checked(t, ty, &size) && align_up_checked(offset, align, &place) &&
                    !__builtin_add_overflow(place, size, &end) && align_up_checked(end, new_max, &rounded);
        if (!fits) {
            tt_count_error(t);
            ty = tt_new(t, kTyError, 0, 0);
            w->types.set(static_cast<u64>(start) + j, ty);
            place = end = offset;
            new_max = max_align;
        }
        max_align = new_max;
        push_or_die(&w->offsets, place);
        offset = end;
    }
    w->field_types.clear();
    for (u32 j = 0; j < n; ++j) push_or_die(&w->field_types, w->types.get(static_cast<u64>(start) + j));
    tt_set_struct_layout(t, w->base + program_struct, align_up(offset, max_align), max_align, &w->names,
                         &w->field_types, &w->offsets);
}

// Resolves the next field of the innermost pending struct, or places its
// fields when all are resolved.
void step(Layouts* w) {
    u64 top = w->frame_struct.len() - 1;
    u32 ps = w->frame_struct.get(top);
    u32 k = w->frame_cursor.get(top);
    u32 start = w->frame_start.get(top);
    if (k >= ast_struct_field_count(w->ast, ps)) {
        place_fields(w, ps, start);
        w->state.set(w->base + ps, kDone);
        w->types.truncate(start);
        w->frame_struct.pop();
        w->frame_cursor.pop();
        w->frame_start.pop();
        return;
    }
    w->frame_cursor.set(top, k + 1);
    u32 field = ck_cast<u32>(static_cast<u64>(ast_struct_fields_first(w->ast, ps)) + k);
    TypeId ty = tt_resolve(w->t, w->ast, w->in, ast_field_type(w->ast, field));
    u32 held = held_program_struct(w, ty);
    if (held != kNoId && w->state.get(held) == kInProgress) {
        // The struct holds itself by value (directly, through arrays or
        // through other structs): it has no finite size. The field becomes
        // an error type, which also keeps every later walk over the fields
        // finite.
        tt_count_error(w->t);
        ty = tt_new(w->t, kTyError, 0, 0);
        held = kNoId;
    }
    push_or_die(&w->types, ty);
    if (held != kNoId && w->state.get(held) == kNotStarted) push_frame(w, held - w->base);
}

void layout_program_structs(Layouts* w) {
    for (u32 i = 0; i < w->count; ++i) {
        if (w->state.get(w->base + i) != kNotStarted) continue;
        push_frame(w, i);
        while (w->frame_struct.len() > 0) step(w);
    }
}

}  // namespace

void tt_collect(TypeTable* t, const AstStore* ast, Interner* in) {
    Layouts w{t, ast, in, tt_struct_count(t), 0, {}, {}, {}, {}, {}, {}, {}, {}};
    u64 n = ast_struct_count(ast);
    for (u64 i = 0; i < n; ++i) tt_declare_struct(t, ast_struct_name(ast, i));
    w.count = ck_cast<u32>(n);

    if (t->err != nullptr) hook_err_set_no_struct_value(t->err, true);
    // Structs declared before this pass (built-in and feature-module structs)
    // are laid out by their owners.
    for (u32 s = 0; s < tt_struct_count(t); ++s) {
        push_or_die(&w.state, s < w.base ? kDone : kNotStarted);
    }
    layout_program_structs(&w);
    if (t->err != nullptr) hook_err_set_no_struct_value(t->err, false);

    u64 fns = ast_func_count(ast);
    for (u64 f = 0; f < fns; ++f) {
        push_or_die(&t->decl_start, next_id(t->decl_pool.len()));
        if (ast_func_is_template(ast, f)) {
            // A template's lifted closure: its types may name generic
            // parameters; it keeps an empty signature and is never used.
            push_or_die(&t->decl_count, 0u);
            push_or_die(&t->decl_ret, tt_resolve(t, ast, in, kNoId));
            continue;
        }
        u32 first = ast_func_params_first(ast, f);
        u32 count = ast_func_param_count(ast, f);
        for (u32 j = 0; j < count; ++j) {
            u32 param = ck_cast<u32>(static_cast<u64>(first) + j);
            push_or_die(&t->decl_pool, tt_resolve(t, ast, in, ast_param_type(ast, param)));
        }
        push_or_die(&t->decl_count, count);
        push_or_die(&t->decl_ret, tt_resolve(t, ast, in, ast_func_ret_type(ast, f)));
    }
}

}  // namespace tesk
