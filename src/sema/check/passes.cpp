// The whole-program check: the passes in the order that makes each pass's
// inputs exist.
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/pattern.h"
#include "sema/check/sema_internal.h"

namespace tesk {

namespace {

// Runs the check of a whole program as one fixed sequence over a shared Sema. Feature types are
// declared and the type table is collected, features are laid out, the primitive types and node
// tables are made, constants, statics and bodies are checked, and the safety checks come last. A
// feature whose pointer is null is skipped. Each pass adds its findings to the one error count;
// for the features read both before and after the bodies, only the rise is added the second time.
void declare_feature_types(Sema* s) {
    if (s->pattern != nullptr) pattern_declare_enum_types(s->pattern, &s->types);
    if (s->err != nullptr) {
        err_declare_set_types(s->err, &s->types, s->in);
        tt_set_err(&s->types, s->err);
    }
    if (s->gc != nullptr) {
        if (s->kernel && gc_vec_nonempty(s->gc)) sema_error(s);
        gc_declare_class_types(s->gc, &s->types, s->in);
        tt_set_gc(&s->types, s->gc);
    }
    if (s->iface != nullptr) iface_declare_dyn_types(s->iface, &s->types, s->in);
}

void collect_must_consume(Sema* s) {
    const AstStore* ast = s->ast;
    for (u64 f = 0; f < ast_func_count(ast); ++f) {
        if (ast_func_must_consume(ast, f) == 1) push_or_die(&s->must_consume_fns, ast_func_name(ast, f));
    }
    for (u64 i = 0; i < ast_struct_count(ast); ++i) {
        if (ast_struct_must_consume(ast, i) != 1) continue;
        // Needs the collected type table. A name it does not know gives a negative row and is
        // passed over.
        i64 st = tt_find_struct(&s->types, ast_struct_name(ast, i));
        if (st >= 0) push_or_die(&s->must_consume_structs, static_cast<u32>(st));
    }
}

void make_cached_types(Sema* s) {
    s->ty_bool = new_prim(s, kTyBool);
    s->ty_i64 = new_prim(s, kTyI64);
    s->ty_usize = new_prim(s, kTyUsize);
    s->ty_void = new_prim(s, kTyVoid);
    s->ty_error = new_prim(s, kTyError);
    s->ty_f64 = new_prim(s, kTyF64);
    s->ty_i32 = new_prim(s, kTyI32);
    s->ty_f32 = new_prim(s, kTyF32);
}

// Every expression starts with the error type and not widened, so a node that no pass reaches
// reads as an error. ty_error must have been made before this runs.
void size_node_tables(Sema* s) {
    u64 n = ast_expr_count(s->ast);
    s->node_types.clear();
    s->widened.clear();
    for (u64 i = 0; i < n; ++i) {
        push_or_die(&s->node_types, s->ty_error);
        push_or_die(&s->widened, 0);
    }
}

void check_bodies(Sema* s) {
    const AstStore* ast = s->ast;
    for (u64 f = 0; f < ast_func_count(ast); ++f) {
        SymbolId name = ast_func_name(ast, f);
        // Closure functions and externs are left out here, as are functions without a body.
        if (sema_is_closure_name(s->in, name) || ast_func_is_extern(ast, f) != 0) continue;
        u32 body = ast_func_body(ast, f);
        if (body == kNoId) continue;
        s->current_ret = tt_decl_ret(&s->types, f);
        // The parameters get a scope of their own around the body, and closing it keeps them out
        // of the next function.
        sema_scope_open(s);
        u32 first = ast_func_params_first(ast, f);
        u32 n = ast_func_param_count(ast, f);
        for (u32 j = 0; j < n; ++j) {
            u32 p = ck_cast<u32>(static_cast<u64>(first) + j);
            sema_declare_local(s, ast_param_name(ast, p), tt_decl_param(&s->types, f, j));
        }
        sema_check_block(s, body, false);
        sema_scope_close(s);
    }
}

}  // namespace

void sema_check_program(Sema* s) {
    sema_declare_str(s);
    declare_feature_types(s);
    tt_collect(&s->types, s->ast, s->in);
    if (s->iface != nullptr) sema_add_errors(s, iface_check_all(s->iface, &s->types, s->ast, s->in));
    collect_must_consume(s);
    sema_check_handlers(s);
    // The counts already added, kept for the end. If the error feature stands at 2 here and at 5
    // after the bodies, 2 are added now and 3 later.
    u64 err_seen = 0, gc_seen = 0;
    if (s->err != nullptr) {
        err_seen = err_error_count(s->err);
        sema_add_errors(s, err_seen);
    }
    if (s->pattern != nullptr) {
        // Duplicate enums and variants and struct-name clashes, then the layout.
        sema_add_errors(s, pattern_error_count(s->pattern));
        u64 before = pattern_error_count(s->pattern);
        pattern_layout_enums(s->pattern, &s->types, s->ast, s->in);
        sema_add_errors(s, pattern_error_count(s->pattern) - before);
        // Unions built over enums before their layout take the final one.
        if (s->err != nullptr) err_relayout_unions(s->err, &s->types);
    }
    if (s->gc != nullptr) {
        gc_layout_classes(s->gc, &s->types, s->ast, s->in);
        gc_seen = gcinfo_error_count(s->gc);
        sema_add_errors(s, gc_seen);
    }
    // Must precede size_node_tables, which fills with ty_error, and the checks of constants,
    // statics and bodies, which are given these types.
    make_cached_types(s);
    size_node_tables(s);
    sema_scope_open(s);
    sema_check_constants(s);
    sema_check_statics(s);
    check_bodies(s);
    sema_scope_close(s);
    if (s->err != nullptr) sema_add_errors(s, err_error_count(s->err) - err_seen);
    if (s->gc != nullptr) {
        sema_add_errors(s, gcinfo_error_count(s->gc) - gc_seen);
        sema_add_errors(s, sema_run_nogc_check(s));
    }
    sema_add_errors(s, sema_run_escape_check(s));
    // The type table counts the type names that name nothing, structs that
    // hold themselves and sizes past u64.
    sema_add_errors(s, tt_error_count(&s->types));
}

}  // namespace tesk
