// Module-level declarations besides functions, enums, error sets and the
// contextual `gc class`, `interface` and `impl`: struct, const, static,
// import, export, profile and the top-level compile-time block.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// The declared name of a const or static after its keyword(s); false with
// one error counted when it is missing.
bool take_decl_name(Parser* p, u32* name) {
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return false;
    }
    *name = parser_module_name(p, parser_peek_sym(p, 0));
    parser_advance(p);
    return true;
}

// `: T = e` of a const or static; false when a part is missing.
bool parse_typed_value(Parser* p, u32* type, u32* value) {
    if (!parser_expect(p, tok::kColon)) return false;
    *type = parse_type(p);
    // The failure is passed on without counting a further error here.
    if (*type == kNoId) return false;
    if (!parser_expect(p, tok::kAssign)) return false;
    *value = parse_expr(p);
    // From here on the declaration is kept: an error inside the value is counted, but the caller
    // still adds its row.
    statement_end(p);
    return true;
}

}  // namespace

// Reads `name: T` entries up to the closing brace, which is left for the caller. Commas and
// semicolons may lead, trail, repeat or be absent, since the loop skips any number of them, zero
// included. A malformed entry ends the list, and the fields read before it stay in the store.
void parse_field_list(Parser* p) {
    AstStore* s = parser_store(p);
    for (;;) {
        while (parser_accept(p, tok::kComma) || parser_accept(p, tok::kSemi)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) return;
        u64 before = p->pos;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            return;
        }
        u32 field = parser_peek_sym(p, 0);
        parser_advance(p);
        if (!parser_expect(p, tok::kColon)) return;
        u32 t = parse_type(p);
        if (t == kNoId) return;
        ast_add_field(s, field, t);
        if (p->pos == before) parser_advance(p);
    }
}

void parse_struct_decl(Parser* p) {
    AstStore* s = parser_store(p);
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    u32 written = parser_peek_sym(p, 0);
    parser_advance(p);
    // The bracket is tested before the name is turned into a module name, because a generic
    // definition is handed on under its written name, with the cursor still on `[`.
    if (parser_check(p, tok::kLBracket)) {
        // As for generic functions, attributes end at a generic definition.
        parser_clear_attributes(p);
        if (parser_has_generics(p))
            parse_generic_struct(p, written);
        else
            parser_unsupported_error(p);
        return;
    }
    u32 name = parser_module_name(p, written);
    if (!parser_expect(p, tok::kLBrace)) return;
    // A struct owns a contiguous run of field rows: with 5 rows before and two fields read, first
    // is 5 and the count is 7 - 5 = 2. Nothing else may add field rows while the list is being
    // parsed.
    u32 first = ast_field_count(s);
    parse_field_list(p);
    // A missing brace is counted, but the struct is still added with the fields that were read.
    parser_expect(p, tok::kRBrace);
    ast_add_struct(s, name, first, ast_field_count(s) - first, p->pending_must_consume);
    // Consumed here so that the attribute does not carry over to the next declaration.
    p->pending_must_consume = 0;
}

void parse_const_decl(Parser* p) {
    parser_advance(p);
    u32 name = 0, type = 0, value = 0;
    if (!take_decl_name(p, &name)) return;
    if (!parse_typed_value(p, &type, &value)) return;
    // Reached only when name, type and value were all there, so a row never holds the 0
    // placeholders above.
    ast_add_const(parser_store(p), name, type, value);
}

void parse_static_decl(Parser* p) {
    parser_advance(p);
    bool is_mut = parser_accept(p, tok::kMut);
    u32 name = 0, type = 0, value = 0;
    if (!take_decl_name(p, &name)) return;
    if (!parse_typed_value(p, &type, &value)) return;
    ast_add_global(parser_store(p), name, type, value, is_mut ? 1 : 0);
}

void parse_import(Parser* p) {
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    Interner* in = parser_interner(p);
    u32 last = parser_peek_sym(p, 0);
    p->scratch.clear();
    p->scratch.append(in->text(last));
    parser_advance(p);
    // A dot is taken only when a name follows. In `import a.` the cursor stays on the dot, and
    // statement_end meets it.
    while (parser_check(p, tok::kDot) && parser_peek_kind(p, 1) == tok::kIdent) {
        parser_advance(p);
        last = parser_peek_sym(p, 0);
        p->scratch.append(".");
        p->scratch.append(in->text(last));
        parser_advance(p);
    }
    // For `import a.b.c` the path is the single symbol "a.b.c" and last is `c`. Both go into the
    // import row, but only `c` is marked as the imported name.
    u32 path = parser_intern_scratch(p);
    ast_add_import(parser_store(p), path, last);
    parser_add_imported(p, last);
    statement_end(p);
}

void parse_export(Parser* p) {
    parser_advance(p);
    if (!parser_expect(p, tok::kLBrace)) return;
    for (;;) {
        while (parser_accept(p, tok::kComma) || parser_accept(p, tok::kSemi)) {
        }
        if (parser_check(p, tok::kRBrace) || parser_at_end(p)) {
            // Consumes the brace, or counts an error when the tokens ran out first.
            parser_expect(p, tok::kRBrace);
            return;
        }
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            parser_expect(p, tok::kRBrace);
            return;
        }
        // The name is stored as written, not as a module name, and is not looked up here, so an
        // export may come before the declaration it names.
        ast_add_export(parser_store(p), parser_peek_sym(p, 0));
        parser_advance(p);
    }
}

void parse_profile(Parser* p) {
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    // Any identifier is accepted here; the symbol is stored without being compared with known
    // profiles.
    ast_set_profile(parser_store(p), parser_peek_sym(p, 0));
    parser_advance(p);
    statement_end(p);
}

void parse_comptime_block(Parser* p) {
    parser_advance(p);
    // The block's nodes are in the store before the row that refers to them is added.
    u32 b = parse_block(p);
    ast_add_comptime_block(parser_store(p), b);
}

}  // namespace tesk
