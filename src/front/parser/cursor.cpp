// Parser record, configuration and the token cursor.
#include "front/lexer/lexer.h"
#include "front/parser/parser_internal.h"
#include "front/parser/text.h"

namespace tesk {

// Sets up a parser over one lexer's tokens and gives the grammar code its cursor: peek, accept,
// expect and advance. Lookups by index go through the tok_ readers, which give an end token past
// the last one, so callers may look ahead freely. Errors are only counted and nothing is skipped,
// so a caller that meets one must move on or stop by itself. A parser with a shared store can be
// restarted for another module; the restart drops every context, the file and the environment
// settings, so the setters must run after it.
Parser::Parser(Lexer* lexer, AstStore* shared_store, u32 module_name)
    : lexer(lexer), module_name(module_name), shared_store(shared_store) {
    token_count = lexer->token_count();
    ByteBuf name;
    lexer->file_name(&name);
    // The row is added to own_store even when a shared store is given; parser_set_file then
    // replaces the number with another one.
    file = ast_add_file(&own_store, name.data(), name.len());
}

Parser::~Parser() { format_parts_free(this); }

// ---- configuration ---------------------------------------------------------------

namespace {

// Zeroes the mark of every name of the list, then empties the list.
void unmark_names(VecU32* names, VecU8* marks) {
    for (u64 i = 0; i < names->len(); ++i) {
        u32 name = names->get(i);
        // The list may hold kNoId, which has no mark in the table.
        if (name != kNoId) marks->set(name, 0);
    }
    // The list is emptied only after the loop, because it is the sole record of which marks are
    // set.
    names->clear();
}

}  // namespace

void parser_restart(Parser* p, Lexer* lexer, u32 module_name) {
    // Rows of the last module stay in own_store, so only a parser that writes to a shared store
    // can go on to another module.
    if (p->shared_store == nullptr) panic("parser restarted over its own store", 0, 0);
    p->lexer = lexer;
    p->pos = 0;
    p->token_count = lexer->token_count();
    p->module_name = module_name;
    // The mark tables keep their length (up to the highest symbol seen so
    // far): only the marks of the last module's names are taken back, so
    // that a restart costs that module's names, not every symbol again.
    unmark_names(&p->module_names, &p->module_name_marks);
    unmark_names(&p->imported_modules, &p->imported_marks);
    p->name_source = nullptr;
    p->scratch.clear();
    p->bracket_depth = 0;
    p->no_struct_depth = 0;
    p->error_count = 0;
    p->unsupported = 0;
    p->mono = nullptr;
    p->pattern = nullptr;
    p->errs = nullptr;
    p->comptime_allowed = 0;
    p->gc = nullptr;
    p->iface = nullptr;
    parser_clear_attributes(p);
    p->generic_param_start = 0;
    p->size_of_symbol = -1;
    p->local_names.clear();
    p->scope_marks.clear();
    p->pending_stmts.clear();
    p->in_format_expr = 0;
    // The file row from the constructor is not kept; positions are packed with file 0 until
    // parser_set_file is called.
    p->file = 0;
    p->inferred_length_allowed = 0;
    p->start_block = nullptr;
    p->env_allow = nullptr;
    p->env_allow_len = 0;
    p->env_log = nullptr;
    p->nesting = 0;
}

void parser_set_file(Parser* p, u32 file) { p->file = file; }
void parser_set_generics_ctx(Parser* p, Mono* m) { p->mono = m; }
void parser_set_pattern_ctx(Parser* p, Pattern* pat) { p->pattern = pat; }
void parser_set_errors_ctx(Parser* p, Err* e) { p->errs = e; }
void parser_set_gc_ctx(Parser* p, GcInfo* g) { p->gc = g; }
void parser_set_iface_ctx(Parser* p, Iface* f) { p->iface = f; }
void parser_allow_comptime(Parser* p) { p->comptime_allowed = 1; }
void parser_set_env(Parser* p, const StartBlock* sb, const u8* allow, u64 allow_len, ByteBuf* log) {
    p->start_block = sb;
    p->env_allow = allow;
    p->env_allow_len = allow_len;
    p->env_log = log;
}
u64 parser_error_count(const Parser* p) { return p->error_count; }
u8 parser_unsupported(const Parser* p) { return p->unsupported; }

Lexer* parser_lexer(const Parser* p) { return p->lexer; }
// Grammar code must reach the store through this call, since own_store is used only when no shared
// store was given.
AstStore* parser_store(Parser* p) { return p->shared_store != nullptr ? p->shared_store : &p->own_store; }
Interner* parser_interner(const Parser* p) { return p->lexer->interner(); }
Mono* parser_generics_ctx(const Parser* p) { return p->mono; }
Pattern* parser_pattern_ctx(const Parser* p) { return p->pattern; }
Err* parser_errors_ctx(const Parser* p) { return p->errs; }
GcInfo* parser_gc_ctx(const Parser* p) { return p->gc; }
Iface* parser_iface_ctx(const Parser* p) { return p->iface; }
bool parser_has_generics(const Parser* p) { return p->mono != nullptr; }
bool parser_has_pattern(const Parser* p) { return p->pattern != nullptr; }
bool parser_has_errors(const Parser* p) { return p->errs != nullptr; }
bool parser_has_gc(const Parser* p) { return p->gc != nullptr; }
bool parser_has_iface(const Parser* p) { return p->iface != nullptr; }
bool parser_comptime_allowed(const Parser* p) { return p->comptime_allowed != 0; }

// ---- raw token reads -----------------------------------------------------------------

u32 tok_kind(const Parser* p, u64 i) {
    // Past the last token every kind reads as kEnd, while the readers below give 0. Loops that
    // stop at parser_at_end therefore also stop on an empty token list.
    return i < p->token_count ? static_cast<u32>(p->lexer->token_kind(i)) : tok::kEnd;
}
u32 tok_sym(const Parser* p, u64 i) { return i < p->token_count ? p->lexer->token_sym(i) : 0; }
u32 tok_line(const Parser* p, u64 i) { return i < p->token_count ? p->lexer->token_line(i) : 0; }
u32 tok_col(const Parser* p, u64 i) { return i < p->token_count ? p->lexer->token_col(i) : 0; }
u64 tok_value(const Parser* p, u64 i) { return i < p->token_count ? p->lexer->token_value(i) : 0; }

// Limits recursion so that deeply nested source counts an error instead of exhausting the stack. A
// refused call leaves the depth as it was, so only a call that returned true may be paired with
// parser_leave_nesting.
bool parser_enter_nesting(Parser* p) {
    if (p->nesting >= kMaxNesting) {
        parser_error(p);
        return false;
    }
    p->nesting += 1;
    return true;
}

void parser_leave_nesting(Parser* p) {
    if (p->nesting > 0) p->nesting -= 1;
}

// ---- cursor ---------------------------------------------------------------------------

namespace {

// Index of token pos + k, saturated so that it never wraps.
u64 ahead(const Parser* p, u64 k) {
    u64 i;
    // A wrapped sum would be a small index and would read an earlier token; UINT64_MAX lies past
    // the end and reads as kEnd.
    return __builtin_add_overflow(p->pos, k, &i) ? UINT64_MAX : i;
}

}  // namespace

u32 parser_peek_kind(const Parser* p, u64 k) { return tok_kind(p, ahead(p, k)); }
u32 parser_peek_sym(const Parser* p, u64 k) { return tok_sym(p, ahead(p, k)); }
u64 parser_cur_value(const Parser* p) { return tok_value(p, p->pos); }
u32 parser_token_line(const Parser* p, u64 i) { return tok_line(p, i); }
bool parser_check(const Parser* p, u32 kind) { return parser_peek_kind(p, 0) == kind; }
bool parser_at_end(const Parser* p) { return parser_check(p, tok::kEnd); }

void parser_advance(Parser* p) {
    // At the end the cursor stays at token_count, so repeated calls do no harm but also make no
    // progress; a loop needs its own test for the end.
    if (p->pos < p->token_count) p->pos += 1;
}

bool parser_accept(Parser* p, u32 kind) {
    if (!parser_check(p, kind)) return false;
    parser_advance(p);
    return true;
}

// On a mismatch the token is left in place, so the caller can still test it or use it as the point
// to resume from.
bool parser_expect(Parser* p, u32 kind) {
    if (parser_accept(p, kind)) return true;
    parser_error(p);
    return false;
}

void parser_error(Parser* p) { p->error_count = ck_add(p->error_count, 1); }

// Marks source that needs a feature this parser was not given, such as a generic struct without a
// generics context. The flag comes on top of the counted error and stays set until a restart.
void parser_unsupported_error(Parser* p) {
    p->unsupported = 1;
    parser_error(p);
}

bool parser_newline_before(const Parser* p) {
    // The first token and the end count as being on a new line, which also keeps pos - 1 from
    // wrapping at 0.
    if (p->pos == 0 || p->pos >= p->token_count) return true;
    return tok_line(p, p->pos) > tok_line(p, p->pos - 1);
}

namespace {

// Operators that continue an expression from the start of a new line.
bool is_continuation_token(u32 kind) {
    // Star, `(` and `[` are absent, so a line that begins with one of them starts something new:
    // `a` followed by a line `*p = 1` is two statements. A line that begins with `-` or `&` does
    // continue the line before. The wrapping and saturating operators are absent too and must end
    // a line to continue it.
    switch (kind) {
        case tok::kDot: case tok::kAs: case tok::kPlus: case tok::kMinus: case tok::kSlash:
        case tok::kPercent: case tok::kAmp: case tok::kPipe: case tok::kCaret: case tok::kShl:
        case tok::kShr: case tok::kAndAnd: case tok::kOrOr: case tok::kEqEq: case tok::kNe:
        case tok::kLt: case tok::kLe: case tok::kGt: case tok::kGe:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool parser_may_continue(const Parser* p) {
    // Inside brackets a line break has no meaning, so this test comes first. It also holds at the
    // end of the tokens, so callers still have to look at the kind.
    if (p->bracket_depth > 0) return true;
    if (!parser_newline_before(p)) return true;
    return is_continuation_token(parser_peek_kind(p, 0));
}

u64 parser_pos_at(const Parser* p, u64 k) {
    u64 i = ahead(p, k);
    if (p->token_count == 0) return ast_pos_pack(p->file, 1, 1);
    // Past the end the last token stands in, so an error at the end of the file still has a real
    // line.
    if (i >= p->token_count) i = p->token_count - 1;
    return ast_pos_pack(p->file, tok_line(p, i), tok_col(p, i));
}

u64 parser_cur_pos(const Parser* p) { return parser_pos_at(p, 0); }

void parser_set_pos_if_unset(Parser* p, u32 e, u64 pos) {
    AstStore* s = parser_store(p);
    if (e == kNoId || e >= ast_expr_count(s)) return;
    if (ast_pos_line(ast_expr_pos(s, e)) != 0) return;
    ast_expr_set_pos(s, e, pos);
}

void parser_copy_pos(Parser* p, u32 dst, u32 src) {
    AstStore* s = parser_store(p);
    u64 n = ast_expr_count(s);
    if (dst == kNoId || src == kNoId || dst >= n || src >= n) return;
    ast_expr_set_pos(s, dst, ast_expr_pos(s, src));
}

bool parser_check_ident(const Parser* p, u64 k, std::string_view text) {
    // The kind must be tested first: the symbol of a string token refers to the lexer's string
    // pool, not to a name in the interner.
    if (parser_peek_kind(p, k) != tok::kIdent) return false;
    return parser_sym_text(p, parser_peek_sym(p, k)) == text;
}

// The view points into the interner's storage and may move when another name is interned, so
// compare or copy it at once.
std::string_view parser_sym_text(const Parser* p, u32 sym) { return parser_interner(p)->text(sym); }

u32 parser_intern(Parser* p, std::string_view text) {
    return intern_or_die(parser_interner(p), text);
}

u32 parser_intern_scratch(Parser* p) { return intern_or_die(parser_interner(p), p->scratch.view()); }

}  // namespace tesk
