// Helpers shared by the files of the checker.
#pragma once

#include <string_view>

#include "front/ast/ast.h"
#include "sema/check/sema.h"
#include "sema/types/table_util.h"

namespace tesk {

// A row id for a column of length len (the compiler's overflow panic beyond u32).
inline u32 id_of(u64 len) { return next_id(len); }

// Records `row` for `name` in a by-name index unless the name has a row.
void sema_index_first(VecU32* index, SymbolId name, u32 row);

// Entry i of the run [first, first + count) of the expression-list pool.
inline u32 list_at(const AstStore* ast, u32 first, u64 i) {
    return ast_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i));
}

// Argument i of a call (or element i of a list-carrying expression).
inline u32 call_arg(const Sema* s, u32 call, u64 i) {
    return list_at(s->ast, ast_expr_b(s->ast, call), i);
}
inline u32 call_argc(const Sema* s, u32 call) { return ast_expr_c(s->ast, call); }

// Checks arguments [from, count) of a call with i64 expected.
void sema_check_args_i64(Sema* s, u32 call, u32 from);

inline std::string_view name_text(const Sema* s, SymbolId name) { return s->in->text(name); }
inline bool name_is(const Sema* s, SymbolId name, std::string_view text) {
    return name != kNoId && name < s->in->intern_count() && s->in->text(name) == text;
}
inline bool name_starts(const Sema* s, SymbolId name, std::string_view prefix) {
    return name != kNoId && name < s->in->intern_count() && s->in->text(name).starts_with(prefix);
}

// Fresh rows of frequent types.
inline TypeId new_ptr(Sema* s, TypeId pointee, bool mut) {
    return tt_new(&s->types, kTyPtr, pointee, mut ? 1 : 0);
}
inline TypeId new_prim(Sema* s, u32 kind) { return tt_new(&s->types, kind, 0, 0); }

inline u32 kind_of(const Sema* s, TypeId t) { return tt_kind(&s->types, t); }

// The struct index of a struct type, or kNoId.
inline u32 struct_of(const Sema* s, TypeId t) {
    return kind_of(s, t) == kTyStruct ? tt_a(&s->types, t) : kNoId;
}

// Whether the expression is the call that `size_of` with a type becomes.
inline bool is_size_of_call(const Sema* s, u32 e) {
    return ast_expr_kind(s->ast, e) == expr_kind::kCall && ast_expr_value(s->ast, e) != 0;
}

// The interrupt handlers, the panic handler and the entry stub's names
// (handlers.cpp): refusals with one line on standard error each.
void sema_check_handlers(Sema* s);
// A use of function f at expression `expr` in ordinary code, a direct call
// ("is called") or a function value ("is taken as a value"): refused when f
// is an interrupt handler.
void sema_check_interrupt_use(Sema* s, u32 f, u32 expr, std::string_view use);

// Names of the safety checks' and code generator's services that the checker
// calls (see safety.cpp and core_names.cpp).
u64 sema_run_nogc_check(Sema* s);
u64 sema_run_escape_check(Sema* s);

}  // namespace tesk
