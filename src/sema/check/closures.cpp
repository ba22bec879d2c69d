// Closures: the lifted body is checked where the closure expression stands,
// the enclosing locals it uses become its captures, and the environment
// that carries them decides the closure's type.
#include "features/err.h"
#include "sema/check/features_internal.h"
#include "sema/check/sema_internal.h"

namespace tesk {

// The range check comes first, so an id past the interner's count answers false without reaching
// text().
bool sema_is_closure_name(const Interner* in, SymbolId name) {
    return name < in->intern_count() && in->text(name).starts_with("__closure#");
}

// Each entry of closure_stack is the number of locals that existed when that closure opened, so a
// local with a smaller index lies outside it. With the stack at 3, 5, local 4 is captured by the
// inner closure alone, while local 1 is captured by both, because the outer one must carry it to
// the inner. Names that are not locals are ignored.
void sema_note_capture(Sema* s, SymbolId name) {
    if (s->closure_stack.len() == 0) return;
    u32 local = sema_lookup_local_index(s, name);
    if (local == kNoId) return;
    TypeId t = s->local_types.get(local);
    for (u64 j = 0; j < s->closure_stack.len(); ++j) {
        if (s->closure_stack.get(j) <= local) continue;
        bool noted = false;
        for (u64 k = 0; k < s->pending_names.len() && !noted; ++k) {
            noted = s->pending_names.get(k) == name && s->pending_levels.get(k) == j;
        }
        if (noted) continue;
        push_or_die(&s->pending_names, name);
        push_or_die(&s->pending_types, t);
        push_or_die(&s->pending_levels, id_of(j));
    }
}

namespace {

// Moves the pending captures of level `level` into the capture pools.
u32 collect_captures(Sema* s, u32 level) {
    u32 count = 0;
    for (u64 k = 0; k < s->pending_names.len(); ++k) {
        if (s->pending_levels.get(k) != level) continue;
        // The row is consumed even when the capture is refused below, so no later closure at the
        // same level picks it up.
        s->pending_levels.set(k, kNoId);
        TypeId t = s->pending_types.get(k);
        u32 kind = kind_of(s, t);
        // A capture must fit in 8 bytes, and arrays and structs are refused even when they are
        // that small. A refused capture counts an error and is left out of the count.
        if (tt_size_of(&s->types, t) > 8 || kind == kTyArray || kind == kTyStruct) {
            sema_error(s);
            continue;
        }
        push_or_die(&s->capture_names, s->pending_names.get(k));
        push_or_die(&s->capture_types, t);
        count += 1;
    }
    // Consumed rows at the end are dropped so the list does not grow without bound.
    while (s->pending_levels.len() > 0 && s->pending_levels.last() == kNoId) {
        // The three columns are popped together to stay parallel. A consumed row below a still
        // pending one remains, and its kNoId level matches no closure.
        s->pending_names.pop();
        s->pending_types.pop();
        s->pending_levels.pop();
    }
    return count;
}

}  // namespace

TypeId sema_check_closure(Sema* s, u32 e) {
    const AstStore* ast = s->ast;
    SymbolId lifted = ast_expr_a(ast, e);
    u32 first_param = ast_expr_b(ast, e);
    u32 nparams = ast_expr_c(ast, e);
    u64 value = ast_expr_value(ast, e);
    // Bit 0 is the mark and the rest is the return type node plus one, with 0 for void. A value of
    // 7 means marked, with type node 2.
    bool gc_mark = (value & 1) != 0;
    u64 ret_part = value >> 1;
    TypeId ret = ret_part == 0 ? s->ty_void : sema_resolve_type(s, ck_cast<u32>(ret_part - 1));
    VecU32 params;
    for (u32 j = 0; j < nparams; ++j) {
        u32 p = ck_cast<u32>(static_cast<u64>(first_param) + j);
        push_or_die(&params, sema_resolve_type(s, ast_param_type(ast, p)));
    }
    TypeId fn = tt_new_fn_type(&s->types, &params, ret);

    u32 level = id_of(s->closure_stack.len());
    // The local count is recorded before the parameters are declared, so they get indexes at or
    // above it and are not taken for captures of this closure.
    push_or_die(&s->closure_stack, id_of(s->local_names.len()));
    sema_scope_open(s);
    for (u32 j = 0; j < nparams; ++j) {
        u32 p = ck_cast<u32>(static_cast<u64>(first_param) + j);
        sema_declare_local(s, ast_param_name(ast, p), params.get(j));
    }
    TypeId saved = s->current_ret;
    // The body is checked in the middle of the enclosing function, whose return type has to be put
    // back afterwards.
    s->current_ret = ret;
    u32 f = sema_find_function(s, lifted);
    if (f != kNoId && ast_func_body(ast, f) != kNoId) sema_check_block(s, ast_func_body(ast, f), false);
    s->current_ret = saved;
    sema_scope_close(s);
    s->closure_stack.pop();

    // Read after the body is checked, since nested closures have appended their own captures by
    // then. This keeps the captures of one closure contiguous.
    u32 first_capture = id_of(s->capture_names.len());
    u32 count = collect_captures(s, level);
    u32 row = id_of(s->closure_names.len());
    push_or_die(&s->closure_names, lifted);
    push_or_die(&s->closure_first_capture, first_capture);
    push_or_die(&s->closure_capture_count, count);

    u64 env_type = 0, env_size = 0;
    TypeId result;
    if (count == 0) {
        // Without captures the closure is a plain function value with no environment type, and the
        // mark is then an error.
        env_size = 8;
        result = fn;
        if (gc_mark) {
            sema_error(s);
            result = s->ty_error;
        }
    } else if (!gc_mark || s->gc == nullptr) {
        sema_error(s);
        result = s->ty_error;
    } else {
        // The row number makes the environment's name distinct: row 4 gives "__capture#4".
        s->scratch.clear();
        s->scratch.append("__capture#");
        s->scratch.append_u64(row);
        SymbolId env_name = sema_intern_scratch(s);
        VecU32 types;
        for (u32 j = 0; j < count; ++j) push_or_die(&types, s->capture_types.get(static_cast<u64>(first_capture) + j));
        result = sema_closure_env(s, env_name, &types, fn, &env_type, &env_size);
    }
    // Every path reaches these pushes, errors included, so the environment columns stay aligned
    // with the closure rows.
    push_or_die(&s->closure_env_types, env_type);
    push_or_die(&s->closure_env_sizes, env_size);
    return result;
}

}  // namespace tesk
