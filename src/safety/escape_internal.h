// Helpers shared by the files of the escape analysis.
#pragma once

#include "front/ast/ast.h"
#include "safety/escape.h"
#include "sema/check/sema.h"

namespace tesk {

// Deeper than the checker follows an expression; such trees were refused there.
inline constexpr u32 kEscapeMaxWalkDepth = 4096;
// Statements one analysis of a function transfers before loop bodies are no
// longer transferred a second time (nested loops would otherwise take time
// exponential in their nesting).
inline constexpr u64 kEscapeStmtBudget = u64{1} << 18;

inline const AstStore* esc_ast(const EscapeCheck* c) { return sema_ast(c->sema); }

inline u32 esc_list_entry(const AstStore* ast, u32 first, u64 i) {
    return ast_list_get(ast, ck_cast<u32>(static_cast<u64>(first) + i));
}

// Whether the checker typed the expression as a pointer.
bool esc_has_pointer_type(const EscapeCheck* c, u32 expr);

std::string_view esc_text(const EscapeCheck* c, SymbolId name);

}  // namespace tesk
