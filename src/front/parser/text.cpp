// Format strings: f"x={x}" becomes
//     io__fmt_value(io__fmt_text(io__fmt_new(), &_fsegK[0] as u64, 2), x)
// with the hidden statement `let _fsegK: [u8; 2] = [120, 61]` pushed onto the
// parser's pending statements, which the block parser places ahead of the
// statement that uses them.
//
// The lexer keeps a format text raw. Each literal segment is re-lexed as a
// quoted text literal by a sub-lexer named "<segment>" (so escapes mean what
// they mean in any text literal) and each embedded expression by a sub-lexer
// named "<expression>", parsed by a temporary parser record that sees the
// enclosing parser's locals, imports and contexts. One sub-lexer and one
// temporary record per parser serve every segment: each is restarted as a
// new one would start, keeping the blocks of its columns, so that a program
// of many format strings does not map and unmap them for every segment.
#include "front/parser/text.h"

#include "front/lexer/lexer.h"
#include "front/parser/parser_internal.h"

namespace tesk {

// The parts a parser keeps for its format strings: the sub-lexer, the
// temporary record over it (on the parser's store) and the quoted text of a
// literal segment.
struct FormatParts {
    FormatParts(std::string_view keyword_text, AstStore* store)
        : lexer(std::string_view{}, keyword_text, std::string_view{}), temp(&lexer, store, kNoId) {}
    Lexer lexer;
    Parser temp;
    ByteBuf quoted;
};

void format_parts_free(Parser* p) {
    delete p->format_parts;
    p->format_parts = nullptr;
}

namespace {

// The parser's format-string parts, made at the first use; made anew when
// the parser's lexer has another keyword text than the sub-lexer's.
FormatParts* format_parts(Parser* p) {
    std::string_view kw = parser_lexer(p)->keyword_text();
    FormatParts* f = p->format_parts;
    if (f != nullptr) {
        std::string_view had = f->lexer.keyword_text();
        if (had.data() != kw.data() || had.size() != kw.size()) format_parts_free(p);
    }
    if (p->format_parts == nullptr) p->format_parts = new FormatParts(kw, parser_store(p));
    f = p->format_parts;
    f->lexer.set_interner(parser_interner(p));
    return f;
}

// Lexes the bytes with the parser's sub-lexer, started over under the name.
Lexer* sub_lex(Parser* p, std::string_view bytes, std::string_view name) {
    Lexer* sub = &format_parts(p)->lexer;
    sub->restart(bytes, name);
    sub->run();
    return sub;
}

u32 add_expr(Parser* p, u32 kind, u32 a, u32 b, u32 c, u64 value) {
    return ast_add_expr(parser_store(p), kind, a, b, c, value);
}

// The call io__<fn>(args...), the name qualified like any reference to the
// `io` module's top-level functions.
u32 io_call(Parser* p, std::string_view fn, const VecU32* args) {
    u32 callee = parser_qualified_name(p, parser_intern(p, "io"), parser_intern(p, fn));
    u32 first = parser_list_from_vec(p, args);
    return add_expr(p, expr_kind::kCall, callee, first, ck_cast<u32>(args->len()), 0);
}

// Gives every expression row from `from` on that has no position yet the
// position `pos`: the rows a format string synthesises stand at its token.
void stamp_rows(Parser* p, u64 from, u64 pos) {
    AstStore* s = parser_store(p);
    for (u64 r = from; r < ast_expr_count(s); ++r) parser_set_pos_if_unset(p, static_cast<u32>(r), pos);
}

// Columns of the characters of raw[0, upto): UTF-8 continuation bytes add
// none. Counted on from the previous segment, so that a format text with
// many segments is walked once.
struct ColumnCount {
    u64 upto = 0;
    u32 cols = 0;
};

u32 char_columns(std::string_view raw, u64 n, ColumnCount* cc) {
    for (; cc->upto < n && cc->upto < raw.size(); ++cc->upto) {
        u8 c = static_cast<u8>(raw[cc->upto]);
        if (c < 0x80 || c > 0xBF) cc->cols = ck_cast<u32>(ck_add(cc->cols, 1));
    }
    return cc->cols;
}

// The position of the current token (the format text) and the column of its
// first raw byte, after the prefix `f` and the quotation mark.
struct FormatToken {
    std::string_view raw;
    u64 pos;
    u32 line;
    u32 raw_col;
};

// Moves the positions of the rows [from, end) that the temporary record
// packed in the sub-lexer's coordinates (always line 1: a format text holds
// no line feed) to where the expression stands in the source.
void shift_rows(Parser* p, u64 from, const FormatToken* ft, u64 raw_from, ColumnCount* cc) {
    AstStore* s = parser_store(p);
    u64 base = ck_add(ft->raw_col, char_columns(ft->raw, raw_from, cc));
    for (u64 r = from; r < ast_expr_count(s); ++r) {
        u32 row = static_cast<u32>(r);
        u64 pos = ast_expr_pos(s, row);
        if (ast_pos_line(pos) == 0) continue;
        u32 col = ck_cast<u32>(ck_add(base, ast_pos_col(pos) - 1));
        ast_expr_set_pos(s, row, ast_pos_pack(ast_pos_file(pos), ft->line, col));
    }
}

// The temporary record that parses one embedded expression: the parser's
// names, imports, contexts and settings, its own cursor and depths, and the
// in-format flag that refuses a nested format string. Its vectors are its
// own, so nothing it declares or hoists reaches the parser.
void copy_into_temporary(const Parser* p, Parser* t) {
    auto copy = [](const VecU32* from, VecU32* to) {
        for (u64 i = 0; i < from->len(); ++i) to->push(from->get(i));
    };
    t->name_source = p->name_source != nullptr ? p->name_source : p;
    for (u64 i = 0; i < p->local_names.len(); ++i) t->local_names.push(p->local_names.get(i));
    copy(&p->scope_marks, &t->scope_marks);
    t->error_count = p->error_count;
    t->unsupported = p->unsupported;
    t->mono = p->mono;
    t->pattern = p->pattern;
    t->errs = p->errs;
    t->comptime_allowed = p->comptime_allowed;
    t->gc = p->gc;
    t->iface = p->iface;
    t->pending_no_gc = p->pending_no_gc;
    t->pending_interrupt = p->pending_interrupt;
    t->pending_panic_handler = p->pending_panic_handler;
    t->pending_must_consume = p->pending_must_consume;
    t->pending_link_name = p->pending_link_name;
    t->link_name_given = p->link_name_given;
    t->pending_export_c = p->pending_export_c;
    t->generic_param_start = p->generic_param_start;
    t->size_of_symbol = p->size_of_symbol;
    t->in_format_expr = 1;
    t->file = p->file;
    t->pending_allow_escape = p->pending_allow_escape;
    t->inferred_length_allowed = p->inferred_length_allowed;
    t->start_block = p->start_block;
    t->env_allow = p->env_allow;
    t->env_allow_len = p->env_allow_len;
    t->env_log = p->env_log;
    // The nesting bound holds across the embedded expression too.
    t->nesting = p->nesting;
}

}  // namespace

u32 bytes_array_literal(Parser* p, std::string_view bytes) {
    Scratch<VecU32> elems(&p->vecs);
    for (char c : bytes) elems->push(add_expr(p, expr_kind::kInt, 0, 0, 0, static_cast<u8>(c)));
    u32 first = parser_list_from_vec(p, elems.vec());
    return add_expr(p, expr_kind::kArrayLit, 0, first, ck_cast<u32>(elems->len()), 0);
}

u32 text_literal_expr(Parser* p, std::string_view bytes) {
    u32 array = bytes_array_literal(p, bytes);
    return add_expr(p, expr_kind::kText, array, 0, 0, 0);
}

bool literal_text_bytes(Parser* p, u32 e, ByteBuf* out) {
    const AstStore* s = parser_store(p);
    if (e >= ast_expr_count(s) || ast_expr_kind(s, e) != expr_kind::kText || ast_expr_b(s, e) != 0) return false;
    u32 array = ast_expr_a(s, e);
    if (ast_expr_kind(s, array) != expr_kind::kArrayLit) return false;
    u32 first = ast_expr_b(s, array);
    u32 count = ast_expr_c(s, array);
    u64 start = out->len();
    for (u32 k = 0; k < count; ++k) {
        u32 elem = ast_list_get(s, ck_cast<u32>(ck_add(first, k)));
        u64 v = ast_expr_value(s, elem);
        if (ast_expr_kind(s, elem) != expr_kind::kInt || v >= 256) {
            out->set_len(start);
            return false;
        }
        out->push(static_cast<u8>(v));
    }
    return true;
}

u32 fseg_name(Parser* p, u64 k) {
    p->scratch.clear();
    p->scratch.append("_fseg");
    p->scratch.append_u64(k);
    return parser_intern_scratch(p);
}

u32 fmt_text_segment(Parser* p, u32 b, std::string_view raw, u64 from, u64 to) {
    ByteBuf* quoted = &format_parts(p)->quoted;
    quoted->clear();
    quoted->push('"');
    quoted->append(raw.data() + from, to - from);
    quoted->push('"');
    u32 array;
    u32 n;
    u64 k;
    {
        const Lexer* sub = sub_lex(p, quoted->view(), "<segment>");
        // A segment holds no unescaped quotation mark (the lexer ended the
        // format text there), so it lexes as exactly one text literal; the
        // check keeps any other outcome from being read as one.
        bool one_text = sub->token_count() == 2 && sub->token_kind(0) == TokenKind::Str &&
                        sub->string_flavour(sub->token_sym(0)) == StrFlavour::Str;
        if (sub->error_count() > 0 || !one_text) {
            parser_error(p);
            return b;
        }
        k = ast_expr_count(parser_store(p));
        std::string_view bytes = sub->string_bytes(sub->token_sym(0));
        n = ck_cast<u32>(bytes.size());
        array = bytes_array_literal(p, bytes);
    }
    if (n == 0) return b;
    AstStore* s = parser_store(p);
    u32 name = fseg_name(p, k);
    u32 u8_type = ast_add_type(s, type_kind::kNamed, parser_intern(p, "u8"), 0);
    u32 array_type = ast_add_type(s, type_kind::kArray, u8_type, n);
    u32 let = ast_add_stmt(s, stmt_kind::kLet, name, array_type, array, 0);
    // The cursor still stands at the format text: the hidden statement takes
    // its position.
    ast_stmt_set_pos(s, let, parser_cur_pos(p));
    p->pending_stmts.push(let);
    // &_fsegK[0] as u64
    u32 elem0 = add_expr(p, expr_kind::kIndex, add_expr(p, expr_kind::kName, name, 0, 0, 0),
                         add_expr(p, expr_kind::kInt, 0, 0, 0, 0), 0, 0);
    u32 addr = add_expr(p, expr_kind::kUnary, unary_op::kAddr, elem0, 0, 0);
    u32 u64_type = ast_add_type(s, type_kind::kNamed, parser_intern(p, "u64"), 0);
    Scratch<VecU32> args(&p->vecs);
    args->push(b);
    args->push(add_expr(p, expr_kind::kCast, addr, u64_type, 0, 0));
    args->push(add_expr(p, expr_kind::kInt, 0, 0, 0, n));
    return io_call(p, "fmt_text", args.vec());
}

u32 fmt_value_segment(Parser* p, u32 b, std::string_view raw, u64 from, u64 to) {
    Lexer* sub = sub_lex(p, raw.substr(from, to - from), "<expression>");
    if (sub->error_count() > 0) {
        parser_error(p);
        return b;
    }
    Parser* t = &p->format_parts->temp;
    parser_restart(t, sub, p->module_name);
    copy_into_temporary(p, t);
    u32 e = parse_expr_in_brackets(t);
    p->error_count = t->error_count;
    if (t->unsupported != 0) p->unsupported = 1;
    if (!parser_at_end(t)) {
        parser_error(p);
        return b;
    }
    Scratch<VecU32> args(&p->vecs);
    args->push(b);
    args->push(e);
    return io_call(p, "fmt_value", args.vec());
}

u32 parse_format_string(Parser* p) {
    if (p->in_format_expr != 0) {
        // Format strings do not nest.
        parser_error(p);
        parser_advance(p);
        return parser_zero_literal(p);
    }
    if (!parser_is_imported(p, parser_intern(p, "io"))) parser_error(p);
    FormatToken ft{parser_lexer(p)->string_bytes(parser_peek_sym(p, 0)), parser_cur_pos(p),
                   tok_line(p, p->pos), ck_cast<u32>(ck_add(tok_col(p, p->pos), 2))};
    std::string_view raw = ft.raw;
    u64 first_row = ast_expr_count(parser_store(p));
    Scratch<VecU32> none(&p->vecs);
    u32 b = io_call(p, "fmt_new", none.vec());
    u64 len = raw.size();
    u64 i = 0;
    u64 seg = 0;  // start of the literal segment being gathered
    ColumnCount columns;
    while (i < len) {
        char c = raw[i];
        if (c == '}') {
            parser_error(p);
            break;
        }
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c != '{') {
            i += 1;
            continue;
        }
        if (seg < i) b = fmt_text_segment(p, b, raw, seg, i);
        u64 j = i + 1;
        while (j < len && raw[j] != '}' && raw[j] != '{') ++j;
        if (j < len && raw[j] == '{') {
            parser_error(p);
            parser_error(p);
            break;
        }
        if (j >= len) {
            parser_error(p);
            break;
        }
        u64 before = ast_expr_count(parser_store(p));
        b = fmt_value_segment(p, b, raw, i + 1, j);
        shift_rows(p, before, &ft, i + 1, &columns);
        i = j + 1;
        seg = i;
    }
    if (seg < len) b = fmt_text_segment(p, b, raw, seg, len);
    stamp_rows(p, first_row, ft.pos);
    parser_advance(p);
    return b;
}

}  // namespace tesk
