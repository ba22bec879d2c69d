// Parsing a piece of text that is not a whole module: one expression or one
// type, for tools and tests that need a parse before the module loop.
#include "front/parser/parser_internal.h"

namespace tesk {

bool parser_begin_snippet(Parser* p) {
    prescan_features(p);
    if (p->unsupported != 0) return false;
    prescan_imports(p);
    prescan_module_names(p);
    if (parser_has_generics(p)) p->size_of_symbol = parser_interner(p)->intern_find("size_of");
    return true;
}

namespace {

// Tokens left over after a parse that met no error count one error.
void require_end(Parser* p) {
    if (p->error_count == 0 && !parser_at_end(p)) parser_error(p);
}

}  // namespace

u32 parse_expr_snippet(Parser* p) {
    if (!parser_begin_snippet(p)) return kNoId;
    u32 e = parse_expr(p);
    require_end(p);
    return e;
}

u32 parse_type_snippet(Parser* p, bool inferred_length_allowed) {
    if (!parser_begin_snippet(p)) return kNoId;
    p->inferred_length_allowed = inferred_length_allowed ? 1 : 0;
    u32 t = parse_type(p);
    p->inferred_length_allowed = 0;
    require_end(p);
    return t;
}

}  // namespace tesk
