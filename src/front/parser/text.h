// Text literals and format strings: the nodes a text becomes and the
// expansion of `f"..."` into calls of the `io` module's formatting functions.
#pragma once

#include <string_view>

#include "front/parser/parser.h"

namespace tesk {

class Lexer;

// Interns the bytes of the text literal at the current token (its units as
// stored by the lexer) and consumes the token.
u32 parse_string_symbol(Parser* p);

// An array literal (kind 12) of one integer literal per byte.
u32 bytes_array_literal(Parser* p, std::string_view bytes);
// A text node (kind 15, flag 0) over bytes_array_literal.
u32 text_literal_expr(Parser* p, std::string_view bytes);
// True, with the bytes appended to `out`, when `e` is a text node of flag 0
// whose array literal holds only integer literals below 256.
bool literal_text_bytes(Parser* p, u32 e, ByteBuf* out);

// Interns "_fseg" + k.
u32 fseg_name(Parser* p, u64 k);
// One literal segment (raw bytes [from, to) of the format text `raw`) and
// one embedded expression, each appended to the builder call b; the new
// builder, or b when the piece fails (one error counted).
u32 fmt_text_segment(Parser* p, u32 b, std::string_view raw, u64 from, u64 to);
u32 fmt_value_segment(Parser* p, u32 b, std::string_view raw, u64 from, u64 to);

// Frees the parser's format-string parts (nothing when it has none).
void format_parts_free(Parser* p);

}  // namespace tesk
