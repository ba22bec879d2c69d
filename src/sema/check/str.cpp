// The built-in `str` struct, text literals and the runtime hooks that the
// `str` operators need.
#include "sema/check/sema_internal.h"

namespace tesk {

// Gives `str` its layout, a pointer `p` at offset 0 and a usize `n` at offset 8 in 16 bytes, and
// types text literals against it. The struct has to be the first one declared in the table,
// because sema_str_type refers to it as struct index 0 instead of keeping the index returned here.
void sema_declare_str(Sema* s) {
    SymbolId name = intern_or_die(s->in, "str");
    u32 st = tt_declare_builtin_struct(&s->types, name);
    VecU32 names, types;
    VecU64 offsets;
    push_or_die(&names, intern_or_die(s->in, "p"));
    push_or_die(&types, new_ptr(s, new_prim(s, kTyU8), true));
    push_or_die(&offsets, 0);
    push_or_die(&names, intern_or_die(s->in, "n"));
    push_or_die(&types, new_prim(s, kTyUsize));
    push_or_die(&offsets, 8);
    tt_set_struct_layout(&s->types, st, 16, 8, &names, &types, &offsets);
}

TypeId sema_str_type(Sema* s) { return tt_new(&s->types, kTyStruct, 0, 0); }

bool sema_is_str(const Sema* s, TypeId t) { return t != kNoId && tt_is_str(&s->types, t); }

void sema_require_str_hook(Sema* s, u32 which) {
    std::string_view hook = which == 0 ? "__str_eq" : "__str_concat";
    // The lookup only searches the interner. A name that was never interned cannot belong to a
    // declared function, so both cases end in the same error.
    i64 name = s->in->intern_find(hook);
    if (name < 0 || sema_find_function(s, static_cast<SymbolId>(name)) == kNoId) sema_error(s);
}

namespace {

// Checks the literal's byte array with `expected`; the array node gets its type.
TypeId check_bytes(Sema* s, u32 array, TypeId expected) { return sema_check_expr(s, array, expected); }

}  // namespace

TypeId sema_check_text(Sema* s, u32 e, TypeId expected) {
    u32 array = ast_expr_a(s->ast, e);
    u32 n = ast_expr_c(s->ast, array);
    if (expected != kNoId && kind_of(s, expected) == kTyArray) {
        // With an array expected, the literal takes that array type itself, and an empty literal
        // is an error. Without one, an empty literal is a valid `str`.
        if (n == 0) {
            sema_error(s);
            return s->ty_error;
        }
        return check_bytes(s, array, expected);
    }
    if (ast_expr_b(s->ast, e) == 1) {
        sema_error(s);
        return s->ty_error;
    }
    // The result is dropped on purpose: the call is made so that the array node gets its type,
    // [u8; 3] for three bytes, while the literal as a whole is a `str`.
    if (n > 0) check_bytes(s, array, tt_new(&s->types, kTyArray, new_prim(s, kTyU8), n));
    return sema_str_type(s);
}

}  // namespace tesk
