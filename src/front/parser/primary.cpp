// Primary expressions: literals, parentheses, arrays, syscall, try, names,
// struct literals and the forms that become reserved-name calls and casts.
#include "features/mono.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

u32 add_expr(Parser* p, u32 kind, u32 a, u32 b, u32 c, u64 value) {
    return ast_add_expr(parser_store(p), kind, a, b, c, value);
}

// Takes arguments that are already parsed and writes them to the store's list in one go, so they
// form one run whatever lists their own parsing added.
u32 call_of(Parser* p, u32 callee, const VecU32* args) {
    u32 first = parser_list_from_vec(p, args);
    return add_expr(p, expr_kind::kCall, callee, first, ck_cast<u32>(args->len()), 0);
}

// Interns prefix + text(sym) + suffix.
u32 wrap_name(Parser* p, std::string_view prefix, u32 sym, std::string_view suffix) {
    // Overwrites the shared scratch buffer, so a caller must not have a half-built name in it. For
    // example, `GcWeak[`, Node and `]` give `GcWeak[Node]`.
    p->scratch.clear();
    p->scratch.append(prefix);
    p->scratch.append(parser_sym_text(p, sym));
    p->scratch.append(suffix);
    return parser_intern_scratch(p);
}

// Expects `]`, `(` and `)` in turn; false at the first one missing.
bool expect_close_and_empty_call(Parser* p) {
    return parser_expect(p, tok::kRBracket) && parser_expect(p, tok::kLParen) &&
           parser_expect(p, tok::kRParen);
}

// `try e`, at `try`. A prefix like the unary operators, it counts one level
// of nesting.
u32 parse_try(Parser* p) {
    // Chains such as `try try x` recurse through the unary level, so each `try` has to count. A
    // refusal has already counted its error and returns without leaving the level.
    if (!parser_enter_nesting(p)) return parser_zero_literal(p);
    parser_advance(p);
    Scratch<VecU32> args(&p->vecs);
    // The operand is read at the unary level, so `try a + b` groups as `(try a) + b`.
    args->push(parse_unary_positioned(p));
    u32 e = call_of(p, parser_intern(p, "__try#"), args.vec());
    parser_leave_nesting(p);
    return e;
}

// `[]`, `[e; n]`, `[e1, ..., en]`, at `[`.
u32 parse_array_primary(Parser* p) {
    parser_advance(p);
    // An empty array still gets a valid position in the list: the current end, with a count of 0.
    if (parser_accept(p, tok::kRBracket)) return add_expr(p, expr_kind::kArrayLit, 0, ast_list_len(parser_store(p)), 0, 0);
    u32 first_elem = parse_expr_in_brackets(p);
    // The forms differ only after the first element: `;` makes a repeat row holding two
    // expressions, the element and the count, and uses no list.
    if (parser_accept(p, tok::kSemi)) {
        u32 count = parse_expr_in_brackets(p);
        parser_expect(p, tok::kRBracket);
        return add_expr(p, expr_kind::kRepeat, first_elem, count, 0, 0);
    }
    // Elements are collected aside because nested arrays and calls write to the same store list
    // while they are parsed. Writing them at the end keeps this array's elements adjacent.
    Scratch<VecU32> elems(&p->vecs);
    elems->push(first_elem);
    while (parser_accept(p, tok::kComma)) {
        // Allows a trailing comma, as in `[1, 2, ]`.
        if (parser_check(p, tok::kRBracket) || parser_at_end(p)) break;
        u64 before = p->pos;
        elems->push(parse_expr_in_brackets(p));
        if (p->pos == before) parser_advance(p);
    }
    parser_expect(p, tok::kRBracket);
    u32 first = parser_list_from_vec(p, elems.vec());
    return add_expr(p, expr_kind::kArrayLit, 0, first, ck_cast<u32>(elems->len()), 0);
}

// `syscall(a1, ..., an)`, at `syscall`.
u32 parse_syscall(Parser* p) {
    parser_advance(p);
    parser_expect(p, tok::kLParen);
    u32 first = parse_call_args(p);
    // The arguments are the last run in the list once they are parsed, so its length gives their
    // number: with first at 10 and the list ending at 13, count is 3. No other row list may be
    // added in between.
    u32 count = ast_list_len(parser_store(p)) - first;
    return add_expr(p, expr_kind::kSyscall, 0, first, count, 0);
}

// `gc C { ... }`: the call "gc C" of a struct literal of the same name; the
// name `gc` is consumed, C is current.
u32 parse_gc_alloc(Parser* p) {
    u32 cls = parser_peek_sym(p, 0);
    parser_advance(p);
    // The joined name, such as `gc Node`, serves both as the struct literal's type name and as the
    // callee that wraps it.
    u32 name = parser_join_names(p, parser_intern(p, "gc"), " ", cls);
    Scratch<VecU32> args(&p->vecs);
    args->push(parse_struct_literal(p, name));
    return call_of(p, name, args.vec());
}

// `gc_null[C]()` and `weak_null[C]()`, at `[`.
u32 parse_gc_null(Parser* p, bool weak) {
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return parser_zero_literal(p);
    }
    u32 cls = parser_peek_sym(p, 0);
    parser_advance(p);
    if (!expect_close_and_empty_call(p)) return parser_zero_literal(p);
    AstStore* s = parser_store(p);
    // A strong null is just 0 cast to a type named `__gc#p:` plus the class name, so it needs no
    // struct.
    if (!weak) {
        u32 t = ast_add_type(s, type_kind::kNamed, wrap_name(p, "__gc#p:", cls, ""), 0);
        return add_expr(p, expr_kind::kCast, parser_zero_literal(p), t, 0, 0);
    }
    u32 name = wrap_name(p, "GcWeak[", cls, "]");
    // The list alternates field names and values: `__p`, 0, `__s`, 0. The literal's count is
    // therefore 2, the number of fields, although four entries are stored.
    Scratch<VecU32> entries(&p->vecs);
    entries->push(parser_intern(p, "__p"));
    entries->push(parser_zero_literal(p));
    entries->push(parser_intern(p, "__s"));
    entries->push(parser_zero_literal(p));
    u32 first = parser_list_from_vec(p, entries.vec());
    return add_expr(p, expr_kind::kStructLit, name, first, 2, 0);
}

// `N[T, ...] { ... }` for a generic struct N, at `[`.
u32 parse_generic_struct_literal(Parser* p, u32 name) {
    Scratch<VecU32> args(&p->vecs);
    if (!parse_type_args(p, args.vec())) return parser_zero_literal(p);
    // The instance is requested before the `{` is checked, and the id returned stands in for the
    // struct's name in the literal.
    u32 inst = mono_request_instance(parser_generics_ctx(p), name, args.vec(), false);
    // Where struct literals are off, the `{` belongs to the enclosing statement, so the form
    // counts an error here and leaves the brace unread.
    if (parser_check(p, tok::kLBrace) && p->no_struct_depth == 0) return parse_struct_literal(p, inst);
    parser_error(p);
    return parser_zero_literal(p);
}

// `N::M` and `N::M(...)`, at the first `:`.
u32 parse_path_call(Parser* p, u32 name) {
    if (!parser_has_pattern(p)) {
        parser_unsupported_error(p);
        return parser_zero_literal(p);
    }
    parser_advance(p);
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return parser_zero_literal(p);
    }
    u32 member = parser_peek_sym(p, 0);
    parser_advance(p);
    // The two parts are joined as written, for example `Shape::Circle`, without resolving the
    // first one against locals or the module.
    u32 callee = parser_join_names(p, name, "::", member);
    if (parser_accept(p, tok::kLParen)) {
        u32 first = parse_call_args(p);
        u32 count = ast_list_len(parser_store(p)) - first;
        return add_expr(p, expr_kind::kCall, callee, first, count, 0);
    }
    // A path without parentheses also becomes a call, with no arguments, so `N::M` and `N::M()`
    // give rows with the same callee and a count of 0.
    return add_expr(p, expr_kind::kCall, callee, 0, 0, 0);
}

// Tries the special forms before the plain name, and their order matters: each one is recognised
// by the token after the name, and the plain name at the end accepts anything.
u32 parse_identifier(Parser* p) {
    u32 name = parser_peek_sym(p, 0);
    // The text is compared at once: interning further names may move it.
    std::string_view text = parser_sym_text(p, name);
    bool is_asm = text == "asm";
    bool is_gc = text == "gc";
    bool is_gc_null = text == "gc_null";
    bool is_weak_null = text == "weak_null";
    // Tested before the name is consumed because parse_inline_asm starts at `asm` itself. Without
    // `(` and a string behind it, `asm` is an ordinary name.
    if (is_asm && parser_peek_kind(p, 1) == tok::kLParen && parser_peek_kind(p, 2) == tok::kString)
        return parse_inline_asm(p);
    parser_advance(p);
    if (parser_has_gc(p)) {
        if (is_gc) {
            if (parser_check(p, tok::kFn)) return parse_closure(p, true);
            // `gc class` is the head of a declaration, so `class` is not taken for the name of a
            // class to allocate.
            if (parser_check(p, tok::kIdent) && !parser_check_ident(p, 0, "class") &&
                parser_peek_kind(p, 1) == tok::kLBrace)
                return parse_gc_alloc(p);
        } else if ((is_gc_null || is_weak_null) && parser_check(p, tok::kLBracket)) {
            return parse_gc_null(p, is_weak_null);
        }
    }
    // size_of_symbol is -1 when unset, and the sign test keeps that from being converted into a
    // large unsigned value.
    if (p->size_of_symbol >= 0 && name == static_cast<u64>(p->size_of_symbol) &&
        parser_check(p, tok::kLBracket))
        return parse_size_of(p);
    // Only a known generic struct takes the `[` as type arguments. After any other name the
    // bracket is left unread, so that it can be an index.
    if (parser_has_generics(p) && parser_check(p, tok::kLBracket) &&
        mono_is_generic_struct(parser_generics_ctx(p), name))
        return parse_generic_struct_literal(p, name);
    if (parser_check(p, tok::kColon) && parser_peek_kind(p, 1) == tok::kColon) return parse_path_call(p, name);
    // A name directly before `(` is a callee and is resolved without the locals, so a local of the
    // same name does not hide a function there.
    bool consult_locals = !parser_check(p, tok::kLParen);
    u32 resolved = parser_resolve_path(p, name, consult_locals);
    // In a condition or a match head no_struct_depth is above 0, so the name ends here and the `{`
    // stays for the statement's block.
    if (parser_check(p, tok::kLBrace) && p->no_struct_depth == 0) return parse_struct_literal(p, resolved);
    return add_expr(p, expr_kind::kName, resolved, 0, 0, 0);
}

}  // namespace

// Dispatches on the current token without consuming it; the helpers start at that token. A `try`
// without the errors context leaves the switch and ends as a syntax error like any unknown token.
u32 parse_primary(Parser* p) {
    switch (parser_peek_kind(p, 0)) {
        case tok::kTry:
            if (parser_has_errors(p)) return parse_try(p);
            break;
        case tok::kInt: {
            u64 v = parser_cur_value(p);
            parser_advance(p);
            return add_expr(p, expr_kind::kInt, 0, 0, 0, v);
        }
        case tok::kFloat: {
            u64 v = parser_cur_value(p);
            // A float token also carries 32-bit data in its symbol column, so the row keeps both
            // that and the 64-bit value. Both must be read before the cursor moves.
            u32 f32_bits = parser_peek_sym(p, 0);
            parser_advance(p);
            return add_expr(p, expr_kind::kFloat, f32_bits, 0, 0, v);
        }
        case tok::kF32: {
            u64 v = parser_cur_value(p);
            parser_advance(p);
            return add_expr(p, expr_kind::kF32, 0, 0, 0, v);
        }
        case tok::kString:
            return parse_text_literal(p);
        case tok::kFormat:
            return parse_format_string(p);
        case tok::kTrue:
        case tok::kFalse: {
            u32 value = parser_check(p, tok::kTrue) ? 1 : 0;
            parser_advance(p);
            return add_expr(p, expr_kind::kBool, value, 0, 0, 0);
        }
        case tok::kLParen: {
            parser_advance(p);
            u32 e = parse_expr_in_brackets(p);
            parser_expect(p, tok::kRParen);
            // Parentheses leave no row of their own; the grouping survives only in the shape of
            // the tree.
            return e;
        }
        case tok::kLBracket:
            return parse_array_primary(p);
        case tok::kFn:
            return parse_closure(p, false);
        case tok::kSyscall:
            return parse_syscall(p);
        case tok::kIdent:
            return parse_identifier(p);
        default:
            break;
    }
    parser_error(p);
    // Stepping over the offending token guarantees progress, so loops that keep asking for
    // expressions cannot stall on it. The zero literal gives the caller a valid row to go on with.
    parser_advance(p);
    return parser_zero_literal(p);
}

u32 parse_primary_positioned(Parser* p) {
    // Taken before parsing because the cursor has moved on afterwards. A row that already has a
    // position keeps it, so for `(a)` the inner row's own position is not replaced by that of the
    // parenthesis.
    u64 pos = parser_cur_pos(p);
    u32 e = parse_primary(p);
    parser_set_pos_if_unset(p, e, pos);
    return e;
}

// Starts at the `[` of `size_of[T]()`. T must be a single identifier and the call must be empty;
// anything else yields a zero literal and an error.
u32 parse_size_of(Parser* p) {
    parser_advance(p);
    if (!parser_check(p, tok::kIdent)) {
        parser_error(p);
        return parser_zero_literal(p);
    }
    u32 t_name = parser_peek_sym(p, 0);
    parser_advance(p);
    if (!expect_close_and_empty_call(p)) return parser_zero_literal(p);
    u32 t = ast_add_type(parser_store(p), type_kind::kNamed, t_name, 0);
    u32 callee = mono_size_of_name(parser_generics_ctx(p), t);
    // The value holds the type row plus one, so type row 0 can be told from the 0 that other calls
    // carry: row 4 is stored as 5.
    return add_expr(p, expr_kind::kCall, callee, 0, 0, static_cast<u64>(t) + 1);
}

// ---- text literals ---------------------------------------------------------------

u32 text_to_array_literal(Parser* p, u32 string_index) {
    const Lexer* lx = parser_lexer(p);
    bool wide = lx->string_flavour(string_index) == StrFlavour::Str16;
    u32 units = lx->string_len(string_index);
    Scratch<VecU32> elems(&p->vecs);
    for (u32 k = 0; k < units; ++k) {
        // Wide strings are read by 16-bit unit and the others by byte, so the array length is a
        // number of units, not of characters.
        u64 v = wide ? lx->string_unit(string_index, k) : lx->string_byte(string_index, k);
        elems->push(add_expr(p, expr_kind::kInt, 0, 0, 0, v));
    }
    u32 first = parser_list_from_vec(p, elems.vec());
    return add_expr(p, expr_kind::kArrayLit, 0, first, ck_cast<u32>(elems->len()), 0);
}

u32 parse_text_literal(Parser* p) {
    // For a string token the symbol column is an index into the lexer's strings, not an interned
    // name, so it must not be passed to parser_sym_text.
    u32 index = parser_peek_sym(p, 0);
    bool wide = parser_lexer(p)->string_flavour(index) == StrFlavour::Str16;
    parser_advance(p);
    u32 array = text_to_array_literal(p, index);
    // The text row wraps the array and records the width, which the plain integer elements do not
    // show.
    return add_expr(p, expr_kind::kText, array, wide ? 1 : 0, 0, 0);
}

}  // namespace tesk
