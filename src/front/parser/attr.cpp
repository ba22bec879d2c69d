// Attributes: `#[name]` and `#[link_name(symbol)]` set a pending flag that the
// next declaration able to carry it consumes; the placement checks drop a
// pending attribute that meets a declaration which cannot carry it.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

// The pending field an attribute name sets; null for `test` and `allow_fp`,
// which set nothing, and for `link_name`, which has its own form.
u32* attribute_field(Parser* p, std::string_view name) {
    if (name == "no_gc") return &p->pending_no_gc;
    if (name == "must_consume") return &p->pending_must_consume;
    if (name == "interrupt") return &p->pending_interrupt;
    if (name == "panic_handler") return &p->pending_panic_handler;
    if (name == "export_c") return &p->pending_export_c;
    if (name == "allow_escape") return &p->pending_allow_escape;
    return nullptr;
}

bool is_attribute_name(std::string_view name) {
    return name == "no_gc" || name == "must_consume" || name == "interrupt" || name == "allow_fp" ||
           name == "link_name" || name == "export_c" || name == "allow_escape" ||
           name == "panic_handler" || name == "test";
}

}  // namespace

void parse_attribute(Parser* p) {
    parser_advance(p);
    if (!parser_expect(p, tok::kLBracket)) return;
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    // The text is compared at once: interning further names may move it.
    std::string_view text = parser_sym_text(p, parser_peek_sym(p, 0));
    if (!is_attribute_name(text)) {
        parser_error(p);
        return;
    }
    bool is_link_name = text == "link_name";
    u32* field = attribute_field(p, text);
    parser_advance(p);
    if (is_link_name) {
        if (!parser_expect(p, tok::kLParen)) return;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            return;
        }
        p->pending_link_name = parser_peek_sym(p, 0);
        p->link_name_given = 1;
        parser_advance(p);
        if (!parser_expect(p, tok::kRParen)) return;
    } else if (parser_check(p, tok::kLParen)) {
        parser_error(p);
        return;
    }
    if (!parser_expect(p, tok::kRBracket)) return;
    if (field != nullptr) *field = 1;
}

void check_attribute_placement(Parser* p, u32 kind) {
    bool fn_like = kind == tok::kFn || kind == tok::kExtern || kind == tok::kHash;
    if (p->pending_no_gc != 0 && !fn_like) {
        parser_error(p);
        p->pending_no_gc = 0;
    }
    if (p->pending_must_consume != 0 && !fn_like && kind != tok::kStruct) {
        parser_error(p);
        p->pending_must_consume = 0;
    }
    if (p->link_name_given != 0 && !fn_like) {
        parser_error(p);
        p->pending_link_name = 0;
        p->link_name_given = 0;
    }
    if (p->pending_export_c != 0 && !fn_like) {
        parser_error(p);
        p->pending_export_c = 0;
    }
}

}  // namespace tesk
