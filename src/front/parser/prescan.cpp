// Scans over a module's raw tokens that run before its declarations are
// parsed: the feature scan (may refuse the module as unsupported), the scan
// of top-level names that take the module prefix, and the import scan.
#include "front/parser/parser_internal.h"

namespace tesk {

namespace {

bool sym_is(const Parser* p, u32 sym, std::string_view text) { return parser_sym_text(p, sym) == text; }

// Takes an absolute token index. The kind is tested first because the symbol column means
// something else for other tokens, such as a string index for a string literal.
bool ident_at(const Parser* p, u64 i, std::string_view text) {
    return tok_kind(p, i) == tok::kIdent && sym_is(p, tok_sym(p, i), text);
}

// `#` `[` NAME `]` with one of the attribute names, or
// `#` `[` `link_name` `(` identifier `)` `]`, lying wholly before the last token.
bool known_attribute_at(const Parser* p, u64 i) {
    // These attributes take no argument. `link_name` is kept apart because it needs the longer
    // form with a parenthesised identifier.
    static constexpr std::string_view kNames[] = {"no_gc",        "must_consume", "interrupt",
                                                  "allow_fp",     "allow_escape", "panic_handler",
                                                  "test",         "export_c"};
    u64 n = p->token_count;
    if (tok_kind(p, i + 1) != tok::kLBracket || tok_kind(p, i + 2) != tok::kIdent) return false;
    u32 name = tok_sym(p, i + 2);
    if (i + 3 < n && tok_kind(p, i + 3) == tok::kRBracket) {
        for (std::string_view k : kNames)
            if (sym_is(p, name, k)) return true;
    }
    // Seven tokens are needed, from `#` at i to `]` at i + 6, so the last index is checked against
    // the token count.
    return i + 6 < n && sym_is(p, name, "link_name") && tok_kind(p, i + 3) == tok::kLParen &&
           tok_kind(p, i + 4) == tok::kIdent && tok_kind(p, i + 5) == tok::kRParen &&
           tok_kind(p, i + 6) == tok::kRBracket;
}

// The ids of texts that gate an identifier on the gc context; -1 for a text
// that was never interned and so cannot occur.
struct GcGatedNames {
    // Signed and wider than a symbol id, so that -1 can mean absent without clashing with any u32
    // id.
    i64 ids[4];
    bool has(u32 sym) const {
        for (i64 id : ids)
            if (id >= 0 && static_cast<u32>(id) == sym) return true;
        return false;
    }
};

// `i` must be an identifier token. The neighbouring tokens matter too, since some features show
// only in what stands next to a name.
bool identifier_accepted(const Parser* p, u64 i, const GcGatedNames* gated) {
    u32 sym = tok_sym(p, i);
    if (is_refused_intrinsic_name(p, sym)) return false;
    if (gated->has(sym) && !parser_has_gc(p)) return false;
    // A name directly followed by `!` belongs to the error features, so it needs the errors
    // context.
    if (tok_kind(p, i + 1) == tok::kBang && !parser_has_errors(p)) return false;
    if (!parser_has_generics(p) && i > 0 && i + 1 < p->token_count) {
        u32 before = tok_kind(p, i - 1);
        // `fn f[` and `struct S[` open generic declarations. The keyword before the name is what
        // tells them from plain indexing such as `a[0]`, which stays accepted without generics.
        if ((before == tok::kFn || before == tok::kStruct) && tok_kind(p, i + 1) == tok::kLBracket)
            return false;
    }
    return true;
}

// Ties each gated token to the context that implements it. Tokens without a gate are accepted even
// where they make no sense; wrong syntax is left to the parsing functions, which count errors
// instead of setting the flag.
bool token_accepted(const Parser* p, u64 i, const GcGatedNames* gated) {
    switch (tok_kind(p, i)) {
        case tok::kEnum:
        case tok::kMatch:
            return parser_has_pattern(p);
        case tok::kError:
        case tok::kTry:
        case tok::kCatch:
        case tok::kErrdefer:
            return parser_has_errors(p);
        case tok::kComptime:
            return parser_comptime_allowed(p);
        case tok::kHash:
            return parser_has_gc(p) && known_attribute_at(p, i);
        case tok::kQuestion:
            return parser_has_gc(p);
        case tok::kColon:
            // A single colon, as in `x: T`, needs no context. Only a colon followed by another
            // one, the path separator, needs the pattern context.
            return tok_kind(p, i + 1) != tok::kColon || parser_has_pattern(p);
        case tok::kIdent:
            return identifier_accepted(p, i, gated);
        default:
            return true;
    }
}

}  // namespace

// Depends on the name alone, so no context can enable these. `v128` must match in full, while the
// others match as prefixes: `v128x` passes, but any name that starts with `__aes` is refused.
bool is_refused_intrinsic_name(const Parser* p, u32 sym) {
    std::string_view t = parser_sym_text(p, sym);
    if (t == "v128") return true;
    static constexpr std::string_view kPrefixes[] = {"__v128_",      "__aes",    "__sha256",
                                                     "__pclmulqdq", "__crc32_", "__cpu_features"};
    // substr shortens the view when the name is shorter than the prefix, so short names compare
    // unequal without a length check.
    for (std::string_view pre : kPrefixes)
        if (t.substr(0, pre.size()) == pre) return true;
    return false;
}

void prescan_features(Parser* p) {
    const Interner* in = parser_interner(p);
    // Looked up once without interning them, so the scan compares ids instead of texts for every
    // identifier.
    GcGatedNames gated{{in->intern_find("gc"), in->intern_find("select"), in->intern_find("barrier"),
                        in->intern_find("secure_zero")}};
    for (u64 i = 0; i < p->token_count; ++i) {
        if (!token_accepted(p, i, &gated)) {
            // The first refused token ends the scan. Only the flag is set; the error count stays
            // as it was.
            p->unsupported = 1;
            return;
        }
    }
}

// Runs ahead of the declarations so that a name can be resolved where it is used before it is
// declared. Without a module name there is no prefix to apply, so nothing is collected.
void prescan_module_names(Parser* p) {
    if (p->module_name == kNoId) return;
    u64 n = p->token_count;
    u64 i = 0;
    while (i + 1 < n) {
        // Impl and interface bodies are jumped over as a whole, because their `fn` names are
        // methods and must not be taken for top-level names.
        if (impl_head_at(p, i) || interface_head_at(p, i)) {
            i = skip_braced_block(p, i);
            continue;
        }
        u32 k = tok_kind(p, i);
        if (k == tok::kStatic) {
            // With `static mut X` the name is one token further on than with `static X`.
            u64 j = tok_kind(p, i + 1) == tok::kMut ? i + 2 : i + 1;
            if (j < n && tok_kind(p, j) == tok::kIdent) parser_add_module_name(p, tok_sym(p, j));
        } else if ((k == tok::kFn || k == tok::kStruct || k == tok::kConst) &&
                   tok_kind(p, i + 1) == tok::kIdent) {
            // Generic templates are left out: `fn max(` adds max, `fn max[T](` does not. A const
            // has no generic form, so a `[` after its name is not looked at.
            bool generic = k != tok::kConst && i + 2 < n && tok_kind(p, i + 2) == tok::kLBracket;
            if (!generic) parser_add_module_name(p, tok_sym(p, i + 1));
        }
        i += 1;
    }
}

// Records only the last segment of each import path. For `import a.b.c`, j steps from a to b to c,
// two tokens at a time, and c is added.
void prescan_imports(Parser* p) {
    u64 n = p->token_count;
    for (u64 i = 0; i + 1 < n; ++i) {
        if (tok_kind(p, i) != tok::kImport) continue;
        u64 j = i + 1;
        bool found = false;
        u32 last = 0;
        while (j < n && tok_kind(p, j) == tok::kIdent) {
            last = tok_sym(p, j);
            found = true;
            if (tok_kind(p, j + 1) != tok::kDot) break;
            j += 2;
        }
        if (found) parser_add_imported(p, last);
    }
}

bool at_gc_class_head(const Parser* p) {
    return parser_check_ident(p, 0, "gc") && parser_check_ident(p, 1, "class");
}

// `interface` is not a keyword, so the name and the `{` must follow before it counts as a head.
// Elsewhere the word remains usable as a plain identifier.
bool at_interface_head(const Parser* p) {
    return parser_check_ident(p, 0, "interface") && parser_peek_kind(p, 1) == tok::kIdent &&
           parser_peek_kind(p, 2) == tok::kLBrace;
}

bool at_impl_head(const Parser* p) {
    if (!parser_check_ident(p, 0, "impl") || parser_peek_kind(p, 1) != tok::kIdent) return false;
    if (parser_peek_kind(p, 2) == tok::kLBrace) return true;
    return parser_peek_kind(p, 2) == tok::kFor && parser_peek_kind(p, 3) == tok::kIdent &&
           parser_peek_kind(p, 4) == tok::kLBrace;
}

// The same test as at_interface_head, but at an absolute index. The first comparison keeps i + 2
// from wrapping round to a small index.
bool interface_head_at(const Parser* p, u64 i) {
    if (i > UINT64_MAX - 2 || i + 2 >= p->token_count) return false;
    return ident_at(p, i, "interface") && tok_kind(p, i + 1) == tok::kIdent &&
           tok_kind(p, i + 2) == tok::kLBrace;
}

bool impl_head_at(const Parser* p, u64 i) {
    // The wrap guard covers i + 4, the furthest token of the long form, while the count check asks
    // only for the three tokens of the short form. The long form checks i + 4 itself.
    if (i > UINT64_MAX - 4 || i + 2 >= p->token_count) return false;
    if (!ident_at(p, i, "impl") || tok_kind(p, i + 1) != tok::kIdent) return false;
    if (tok_kind(p, i + 2) == tok::kLBrace) return true;
    return i + 4 < p->token_count && tok_kind(p, i + 2) == tok::kFor &&
           tok_kind(p, i + 3) == tok::kIdent && tok_kind(p, i + 4) == tok::kLBrace;
}

// Returns the index just after the `}` that closes the first block found, or the token count if it
// is never closed, which ends the caller's scan.
u64 skip_braced_block(const Parser* p, u64 i) {
    u64 n = p->token_count;
    // Both heads begin with the word and a name, so the search for `{` can start two tokens in. It
    // also passes over the `for T` of a long impl head.
    u64 j = i > UINT64_MAX - 2 ? n : i + 2;
    while (j < n && tok_kind(p, j) != tok::kLBrace) j += 1;
    // In `impl T { fn f() { } }` the braces at tokens 2 and 7 raise depth to 2, those at 8 and 9
    // bring it back to 0, and the result is 10.
    u64 depth = 0;
    for (; j < n; ++j) {
        u32 k = tok_kind(p, j);
        if (k == tok::kLBrace) depth += 1;
        if (k == tok::kRBrace && depth > 0) {
            depth -= 1;
            if (depth == 0) return j + 1;
        }
    }
    return n;
}

}  // namespace tesk
