// Test harness: lexes a text, runs a Parser over it into a fresh AstStore with
// the chosen feature contexts, and prints what was parsed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ast_printer.h"
#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"
#include "front/parser/token_kinds.h"

namespace tesk::testing {

struct Contexts {
    bool generics = true;
    bool pattern = true;
    bool errors = true;
    bool gc = true;
    bool iface = true;
    bool comptime = false;
};

inline Contexts no_contexts() { return Contexts{false, false, false, false, false, false}; }

class ParseHarness {
public:
    Interner in;
    AstStore store;
    Mono mono{&store, &in};
    Pattern pat;
    Err err;
    GcInfo gc;
    Iface iface;
    std::vector<std::unique_ptr<std::string>> texts;
    std::vector<std::unique_ptr<Lexer>> lexers;
    std::unique_ptr<Parser> p;

    u32 sym(std::string_view s) { return intern_or_die(&in, s); }

    Lexer* lex(std::string_view text) {
        texts.push_back(std::make_unique<std::string>(text));
        lexers.push_back(std::make_unique<Lexer>(*texts.back(), kKeywordText, "t.te"));
        Lexer* lx = lexers.back().get();
        lx->set_interner(&in);
        lx->run();
        return lx;
    }

    // Lets the generics module know the templates declared in `decls`.
    void declare_generics(std::string_view decls) { mono_prescan_generics(&mono, lex(decls)); }

    // A fresh parser over `text` in the module `module` ("" for the root).
    Parser* load(std::string_view text, Contexts c = {}, std::string_view module = "") {
        Lexer* lx = lex(text);
        mono_prescan_generics(&mono, lx);
        p = std::make_unique<Parser>(lx, &store, module.empty() ? kNoId : sym(module));
        if (c.generics) parser_set_generics_ctx(p.get(), &mono);
        if (c.pattern) parser_set_pattern_ctx(p.get(), &pat);
        if (c.errors) parser_set_errors_ctx(p.get(), &err);
        if (c.gc) parser_set_gc_ctx(p.get(), &gc);
        if (c.iface) parser_set_iface_ctx(p.get(), &iface);
        if (c.comptime) parser_allow_comptime(p.get());
        return p.get();
    }

    AstPrinter printer(bool positions = false) const { return AstPrinter{&store, &in, positions}; }

    // The whole text as one expression, printed; "<refused>" when the
    // feature scan refused it.
    std::string expr(std::string_view text, Contexts c = {}, bool positions = false) {
        load(text, c);
        u32 e = parse_expr_snippet(p.get());
        return e == kNoId ? "<refused>" : printer(positions).expr(e);
    }

    // One expression from the start of the text, without requiring the end.
    std::string expr_prefix(std::string_view text, Contexts c = {}) {
        load(text, c);
        parser_begin_snippet(p.get());
        return printer().expr(parse_expr(p.get()));
    }

    std::string type(std::string_view text, Contexts c = {}, bool inferred = false) {
        load(text, c);
        u32 t = parse_type_snippet(p.get(), inferred);
        return t == kNoId ? "<none>" : printer().type(t);
    }

    // The whole text as a module (module "" is the root), printed as the
    // declaration tables.
    std::string module(std::string_view text, Contexts c = {}, std::string_view module = "") {
        load(text, c, module);
        parser_parse_module(p.get());
        return printer().decls();
    }

    u64 errors() const { return parser_error_count(p.get()); }
    bool unsupported() const { return parser_unsupported(p.get()) != 0; }
    u32 next_kind() const { return parser_peek_kind(p.get(), 0); }
};

}  // namespace tesk::testing
