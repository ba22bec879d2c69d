// The stages of one root module as the driver wires them: lexer, generics
// prescan, a parser with every feature context attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/err.h"
#include "features/gc.h"
#include "features/iface.h"
#include "features/mono.h"
#include "features/pattern.h"
#include "front/lexer/lexer.h"
#include "front/parser/parser.h"
#include "support/intern.h"

namespace tesk::fuzz {

class ModuleSetup {
public:
    explicit ModuleSetup(std::string_view text) : lx(text, kKeywordText, "f.te") {
        lx.set_interner(&in);
        lx.run();
    }
    ModuleSetup(const ModuleSetup&) = delete;
    ModuleSetup& operator=(const ModuleSetup&) = delete;

    // Parses the root module; the number of syntax errors.
    u64 parse() {
        mono_prescan_generics(&mono, &lx);
        Parser p(&lx, &store, kNoId);
        parser_set_generics_ctx(&p, &mono);
        parser_set_pattern_ctx(&p, &pat);
        parser_set_errors_ctx(&p, &err);
        parser_set_gc_ctx(&p, &gc);
        parser_set_iface_ctx(&p, &iface);
        parser_parse_module(&p);
        return parser_error_count(&p) + (parser_unsupported(&p) != 0 ? 1 : 0);
    }

    Interner in;
    Lexer lx;
    AstStore store;
    Mono mono{&store, &in};
    Pattern pat;
    Err err;
    GcInfo gc;
    Iface iface;
};

}  // namespace tesk::fuzz
