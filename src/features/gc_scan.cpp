/*
 * Finds gc features in a module's tokens alone, without a syntax tree. gc_scan_names has to run
 * first, because both scans compare tokens with the symbols it interns. One scan ORs together the
 * bits that each token gives with its direct neighbours; the other follows bracket depth and hands
 * top-level class names to GcInfo. Matching is by spelling, so a variable called thread_count sets
 * the runtime bit just as a call would.
 */
#include "features/gc_scan.h"

#include <string_view>

#include "features/gc.h"
#include "front/lexer/lexer.h"

namespace tesk {

namespace {

bool is_ident(const Lexer* lx, u64 i, i64 sym) {
    // The sign is tested before the cast, since -1 would otherwise become the largest u64.
    return sym >= 0 && lx->token_kind(i) == TokenKind::Ident &&
           lx->token_sym(i) == static_cast<u64>(sym);
}

bool is_text_operator(TokenKind k) {
    return k == TokenKind::Plus || k == TokenKind::EqEq || k == TokenKind::NotEq;
}

// The bits one token adds, with its neighbours i - 1 and i + 1.
GcFeatures scan_token(const Lexer* lx, const Interner* in, const GcScanNames* nm, i64 str_sym,
                      i64 string_sym, u64 i) {
    GcFeatures bits = 0;
    TokenKind kind = lx->token_kind(i);
    // Reading i + 1 is valid because gc_scan_features stops before the last token. The previous
    // token has no such guarantee, hence has_prev.
    TokenKind next = lx->token_kind(i + 1);
    bool has_prev = i > 0;
    TokenKind prev = has_prev ? lx->token_kind(i - 1) : TokenKind::Eof;
    std::string_view text = kind == TokenKind::Ident ? in->text(lx->token_sym(i)) : "";

    // `str` and `string` as type names, not as members (`s.str`, `str.len`).
    if (is_ident(lx, i, str_sym) || is_ident(lx, i, string_sym)) {
        if (next != TokenKind::Dot && (!has_prev || prev != TokenKind::Dot)) bits |= kGcNeedsRuntime;
    }
    // Text operators compile to runtime calls.
    if (kind == TokenKind::Str) {
        // Both sides are checked: `"x" + a` matches through the next token and `a + "x"` through
        // the previous one.
        if (is_text_operator(next)) bits |= kGcNeedsRuntime;
        if (has_prev && is_text_operator(prev)) bits |= kGcNeedsRuntime;
    }
    if (text.starts_with("GcVec") || text.starts_with("GcMap") || text.starts_with("gcvec_") ||
        text.starts_with("gcmap_")) {
        bits |= kGcNamesVecOrMap;
    }
    if (is_ident(lx, i, nm->gc)) {
        // `class` is an ordinary identifier to the lexer and is compared by symbol, while `fn` is
        // a keyword with its own token kind.
        if (is_ident(lx, i + 1, nm->class_name) || next == TokenKind::KwFn) bits |= kGcNeedsRuntime;
    }
    if (kind == TokenKind::KwError && is_ident(lx, i + 1, nm->alloc_error)) {
        bits |= kGcDeclaresAllocError;
    }
    if (kind == TokenKind::KwFn) {
        if (is_ident(lx, i + 1, nm->finalize)) bits |= kGcDeclaresFinalize;
        if (is_ident(lx, i + 1, nm->thread_work)) bits |= kGcDeclaresThreadWork;
    }
    if (text.starts_with("thread_") || text.starts_with("__thread")) bits |= kGcNeedsRuntime;
    return bits;
}

}  // namespace

GcScanNames gc_scan_names(Interner* in) {
    GcScanNames n;
    n.gc = in->intern_bytes("gc");
    n.class_name = in->intern_bytes("class");
    n.alloc_error = in->intern_bytes("AllocError");
    n.finalize = in->intern_bytes("__gc_finalize");
    n.thread_work = in->intern_bytes("__thread_work");
    return n;
}

GcFeatures gc_scan_features(const Lexer* lx, Interner* in, const GcScanNames* names) {
    i64 str_sym = in->intern_bytes("str");
    i64 string_sym = in->intern_bytes("string");
    GcFeatures bits = 0;
    // The last token (end of input) is only ever a neighbour.
    for (u64 i = 0; i + 1 < lx->token_count(); ++i) {
        bits |= scan_token(lx, in, names, str_sym, string_sym, i);
    }
    return bits;
}

void gc_scan_class_names(const Lexer* lx, const GcScanNames* names, GcInfo* g) {
    u64 depth = 0;
    u64 n = lx->token_count();
    for (u64 i = 0; i < n; ++i) {
        TokenKind k = lx->token_kind(i);
        if (k == TokenKind::LBrace || k == TokenKind::LParen || k == TokenKind::LBracket) {
            depth += 1;
        } else if (k == TokenKind::RBrace || k == TokenKind::RParen || k == TokenKind::RBracket) {
            // A stray closing bracket leaves the depth at 0; wrapping below it would hide every
            // later class.
            if (depth > 0) depth -= 1;
        } else if (depth == 0 && i + 2 < n && is_ident(lx, i, names->gc) && is_ident(lx, i + 1, names->class_name) &&
                   lx->token_kind(i + 2) == TokenKind::Ident) {
            gc_announce_class(g, static_cast<u32>(lx->token_sym(i + 2)));
        }
    }
}

}  // namespace tesk
