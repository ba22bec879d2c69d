// Functions, closures and generic templates: top-level `fn` and `extern fn`
// declarations with their pending attributes, parameter lists, closures
// lifted into top-level functions, and generic definitions registered with
// the generics context instead of being stored as functions or structs.
#include "features/mono.h"
#include "front/parser/parser_internal.h"

namespace tesk {

void parser_clear_attributes(Parser* p) {
    p->pending_link_name = 0;
    p->link_name_given = 0;
    p->pending_no_gc = 0;
    p->pending_must_consume = 0;
    p->pending_interrupt = 0;
    p->pending_panic_handler = 0;
    p->pending_export_c = 0;
    p->pending_allow_escape = 0;
}

namespace {

// `-> T` when present: the return type, kNoId without one. `failed` is set
// when the arrow is there but the type is not.
u32 parse_return_type(Parser* p, bool* failed) {
    *failed = false;
    if (!parser_accept(p, tok::kArrow)) return kNoId;
    u32 t = parse_type(p);
    if (t == kNoId) *failed = true;
    return t;
}

// A function's signature after its opening parenthesis: the parameter run,
// the closing parenthesis and the return type. The parameters enter a new
// scope, which the caller closes; false when the return type is malformed.
struct Signature {
    u32 first = 0;
    u32 count = 0;
    u32 ret = kNoId;
};

bool parse_signature(Parser* p, Signature* sig) {
    parser_scope_push(p);
    sig->first = parse_params(p);
    parser_expect(p, tok::kRParen);
    sig->count = ast_param_count(parser_store(p)) - sig->first;
    bool failed = false;
    sig->ret = parse_return_type(p, &failed);
    return !failed;
}

// An extern function of an imported module carries the module prefix in its
// name, so that the module's own calls and qualified calls from elsewhere
// find it; its symbol stays the name as written (or its link_name).
void finish_extern(Parser* p, u32 name, u32 written, u32 first, u32 count, u32 ret) {
    AstStore* s = parser_store(p);
    parser_expect(p, tok::kSemi);
    u32 body = ast_add_block(s, 0, 0);
    bool linked = p->link_name_given != 0 || name != written;
    u32 link = p->link_name_given != 0 ? p->pending_link_name : (name != written ? written : 0);
    ast_add_func(s, name, first, count, ret, body, 0, 0, 0, 1, link, linked ? 1 : 0, 0);
    parser_clear_attributes(p);
}

// An exported function of an imported module is named with the module prefix
// like its neighbours; the symbol that C code links against is the name as
// written, kept as its link name.
void finish_with_body(Parser* p, u32 name, u32 written, u32 first, u32 count, u32 ret) {
    AstStore* s = parser_store(p);
    u32 body = parse_block(p);
    parser_scope_pop(p);
    bool exported_plain = p->pending_export_c != 0 && name != written;
    ast_add_func(s, name, first, count, ret, body, p->pending_no_gc, p->pending_must_consume,
                 p->pending_interrupt, 0, exported_plain ? written : 0, exported_plain ? 1 : 0,
                 p->pending_export_c);
    if (p->pending_panic_handler != 0) ast_set_panic_handler(s, name);
    u64 row = ast_func_count(s) - 1;
    ast_func_set_allow_escape(s, row, p->pending_allow_escape);
    ast_func_set_pos(s, row, ast_block_pos(s, body));
    bool link_name_misplaced = p->link_name_given != 0;
    parser_clear_attributes(p);
    // `link_name` belongs to extern functions only.
    if (link_name_misplaced) parser_error(p);
}

}  // namespace

u32 parse_params(Parser* p) {
    AstStore* s = parser_store(p);
    u32 first = ast_param_count(s);
    while (!parser_check(p, tok::kRParen) && !parser_at_end(p)) {
        u64 before = p->pos;
        if (!parser_check(p, tok::kIdent)) {
            parser_error(p);
            break;
        }
        u32 name = parser_peek_sym(p, 0);
        u64 pos = parser_cur_pos(p);
        parser_advance(p);
        if (!parser_expect(p, tok::kColon)) break;
        u32 t = parse_type(p);
        if (t == kNoId) break;
        u32 row = ast_add_param(s, name, t);
        ast_param_set_pos(s, row, pos);
        parser_declare_local(p, name);
        if (!parser_accept(p, tok::kComma)) break;
        if (p->pos == before) parser_advance(p);
    }
    return first;
}

void parse_fn_decl(Parser* p) {
    bool is_extern = parser_accept(p, tok::kExtern);
    if (!parser_expect(p, tok::kFn)) return;
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return;
    }
    u32 written = parser_peek_sym(p, 0);
    parser_advance(p);
    if (parser_check(p, tok::kLBracket)) {
        // Attributes apply to ordinary functions only: those written before
        // a generic definition end there instead of reaching the next
        // function.
        parser_clear_attributes(p);
        if (!parser_has_generics(p)) {
            parser_unsupported_error(p);
        } else if (is_extern) {
            parser_error(p);
        } else {
            parse_generic_fn(p, written);
        }
        return;
    }
    u32 name = parser_module_name(p, written);
    if (!parser_expect(p, tok::kLParen)) return;
    Signature sig;
    if (!parse_signature(p, &sig)) {
        parser_scope_pop(p);
        return;
    }
    if (is_extern) {
        parser_scope_pop(p);
        finish_extern(p, name, written, sig.first, sig.count, sig.ret);
        return;
    }
    finish_with_body(p, name, written, sig.first, sig.count, sig.ret);
}

u32 parse_closure(Parser* p, bool gc_flag) {
    AstStore* s = parser_store(p);
    parser_advance(p);
    if (!parser_expect(p, tok::kLParen)) return parser_zero_literal(p);
    Signature sig;
    if (!parse_signature(p, &sig)) {
        parser_scope_pop(p);
        return parser_zero_literal(p);
    }
    if (!parser_check(p, tok::kLBrace)) {
        parser_error(p);
        parser_scope_pop(p);
        return parser_zero_literal(p);
    }
    // The hidden environment pointer is always the last parameter.
    u32 u8_type = ast_add_type(s, type_kind::kNamed, parser_intern(p, "u8"), 0);
    u32 env_type = ast_add_type(s, type_kind::kPointer, u8_type, 1);
    u32 env = parser_intern(p, "__env#");
    ast_add_param(s, env, env_type);
    parser_declare_local(p, env);
    // A closure written inside a condition may hold struct literals.
    u64 saved_depth = p->no_struct_depth;
    p->no_struct_depth = 0;
    u32 body = parse_block(p);
    p->no_struct_depth = saved_depth;
    parser_scope_pop(p);
    // The name comes from the row the lifted function receives, which is
    // only known after the body: closures nested in the body are stored
    // first, so each closure's name stays its own.
    p->scratch.clear();
    p->scratch.append("__closure#");
    p->scratch.append_u64(ast_func_count(s));
    u32 name = parser_intern_scratch(p);
    ast_add_func(s, name, sig.first, sig.count + 1, sig.ret, body, 0, 0, 0, 0, 0, 0, 0);
    u64 ret_term = sig.ret == kNoId ? 0 : static_cast<u64>(sig.ret) + 1;
    u64 value = (ret_term << 1) | (gc_flag ? 1 : 0);
    return ast_add_expr(s, expr_kind::kClosure, name, sig.first, sig.count, value);
}

void parse_generic_fn(Parser* p, u32 name) {
    Mono* m = parser_generics_ctx(p);
    if (!parse_generic_params(p)) return;
    u32 gfirst = p->generic_param_start;
    u32 gcount = mono_param_count(m) - gfirst;
    if (!parser_expect(p, tok::kLParen)) return;
    mono_generic_enter(m);
    Signature sig;
    if (!parse_signature(p, &sig)) {
        parser_scope_pop(p);
        mono_generic_leave(m);
        return;
    }
    u32 body = parse_block(p);
    parser_scope_pop(p);
    mono_generic_leave(m);
    mono_register_fn_template(m, name, gfirst, gcount, sig.first, sig.count, sig.ret, body);
}

void parse_generic_struct(Parser* p, u32 name) {
    AstStore* s = parser_store(p);
    Mono* m = parser_generics_ctx(p);
    if (!parse_generic_params(p)) return;
    u32 gfirst = p->generic_param_start;
    u32 gcount = mono_param_count(m) - gfirst;
    if (!parser_expect(p, tok::kLBrace)) return;
    mono_generic_enter(m);
    u32 ffirst = ast_field_count(s);
    parse_field_list(p);
    parser_expect(p, tok::kRBrace);
    mono_generic_leave(m);
    mono_register_struct_template(m, name, gfirst, gcount, ffirst, ast_field_count(s) - ffirst);
}

}  // namespace tesk
