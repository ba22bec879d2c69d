// Token reads shared by the parser's files; the only place besides the text
// literals that reads the lexer's columns.
#pragma once

#include "front/parser/parser.h"
#include "front/parser/token_kinds.h"

namespace tesk {

// Raw reads of token i (0 past the end, the end kind for the kind).
u32 tok_kind(const Parser* p, u64 i);
u32 tok_sym(const Parser* p, u64 i);
u32 tok_line(const Parser* p, u64 i);
u32 tok_col(const Parser* p, u64 i);
u64 tok_value(const Parser* p, u64 i);

// Raises the nesting count for one nested expression or type; false (with one
// error counted) when the input nests deeper than the parser follows.
bool parser_enter_nesting(Parser* p);
void parser_leave_nesting(Parser* p);

}  // namespace tesk
