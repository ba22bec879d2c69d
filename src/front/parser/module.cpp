// The module parse: the three token scans, then top-level declarations until
// the end of the module or the first error.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// A token that starts no declaration. The words that do start one in some
// configuration (and the contextual identifiers) are refused as unsupported
// in this one; everything else is a syntax error.
void refuse_declaration(Parser* p, u32 kind) {
    if (kind == tok::kEnum || kind == tok::kError || kind == tok::kComptime || kind == tok::kHash ||
        kind == tok::kIdent)
        p->unsupported = 1;
    parser_error(p);
}

// Parses the declaration at the cursor; false when the token starts none.
bool parse_declaration(Parser* p, u32 kind) {
    switch (kind) {
        case tok::kHash:
            if (!parser_has_gc(p)) return false;
            parse_attribute(p);
            return true;
        case tok::kIdent:
            if (parser_has_gc(p) && at_gc_class_head(p)) {
                parse_gc_class(p);
                return true;
            }
            if (at_interface_head(p)) {
                parse_interface(p);
                return true;
            }
            if (at_impl_head(p)) {
                parse_impl(p);
                return true;
            }
            return false;
        case tok::kFn:
        case tok::kExtern:
            parse_fn_decl(p);
            return true;
        case tok::kStruct:
            parse_struct_decl(p);
            return true;
        case tok::kEnum:
            if (!parser_has_pattern(p)) return false;
            parse_enum_decl(p);
            return true;
        case tok::kError:
            if (!parser_has_errors(p)) return false;
            parse_error_set(p);
            return true;
        case tok::kComptime:
            if (!parser_comptime_allowed(p)) return false;
            parse_comptime_block(p);
            return true;
        case tok::kConst:
            parse_const_decl(p);
            return true;
        case tok::kStatic:
            parse_static_decl(p);
            return true;
        case tok::kProfile:
            parse_profile(p);
            return true;
        case tok::kImport:
            parse_import(p);
            return true;
        case tok::kExport:
            parse_export(p);
            return true;
        default:
            return false;
    }
}

}  // namespace

void parser_parse_module(Parser* p) {
    if (parser_has_generics(p)) p->size_of_symbol = parser_interner(p)->intern_find("size_of");
    prescan_features(p);
    prescan_module_names(p);
    if (p->unsupported != 0) return;
    prescan_imports(p);
    for (;;) {
        while (parser_accept(p, tok::kSemi)) {
        }
        if (parser_at_end(p) || p->error_count != 0) break;
        u64 before = p->pos;
        u32 kind = parser_peek_kind(p, 0);
        check_attribute_placement(p, kind);
        if (!parse_declaration(p, kind)) {
            refuse_declaration(p, kind);
            break;
        }
        if (p->pos == before) parser_advance(p);
    }
    // Statements hoisted by an expression outside any block have no block
    // to go into.
    if (p->pending_stmts.len() != 0) parser_error(p);
}

}  // namespace tesk
