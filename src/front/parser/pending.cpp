// Closures, inline assembly and format strings start inside primary
// expressions but are parsed with the function and text grammars. Until those
// parsers are in place each of these constructs counts one syntax error and
// steps over its first token, so a parse always advances.
#include "front/parser/parser_internal.h"

namespace tesk {

u32 parse_closure(Parser* p, bool gc_flag) {
    (void)gc_flag;
    parser_error(p);
    parser_advance(p);
    return parser_zero_literal(p);
}

u32 parse_inline_asm(Parser* p) {
    parser_error(p);
    parser_advance(p);
    return parser_zero_literal(p);
}

u32 parse_format_string(Parser* p) {
    parser_error(p);
    parser_advance(p);
    return parser_zero_literal(p);
}

}  // namespace tesk
