// Test helpers of the lexer tests: the token rows and the rendered
// diagnostics of a lexed source as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "front/lexer/lexer.h"
#include "support/diag.h"

namespace tesk {
namespace {

// Lexes a source and flattens the result into text, so a test can compare a whole token stream at
// once. Building a Lexed runs the lexer; rows() then passes it to dump, which formats through hex,
// and diags() renders the diagnostics. The two expect functions build a fresh Lexed per case, so
// symbol ids and string indices begin at 0 in each. expect_rows also demands zero errors, while
// expect_diags compares the rendered text, empty when nothing is reported.
inline std::string hex(u64 v, int width) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    // Goes from the top digit down and drops bits above the width, so hex(0x1FF, 2) gives "FF". A
    // width over 16 would shift by 64 or more bits, which is undefined for u64.
    for (int i = width - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 0xF]);
    return s;
}

// One line per token: kind line:col len value sym, then for identifiers the
// text and for text literals the flavour and the pool bytes in hex.
inline std::string dump(const Lexer* lx) {
    std::string out;
    for (u64 i = 0; i < lx->token_count(); ++i) {
        TokenKind k = lx->token_kind(i);
        out += token_kind_name(k);
        out += ' ' + std::to_string(lx->token_line(i)) + ':' + std::to_string(lx->token_col(i));
        out += ' ' + std::to_string(lx->token_len(i));
        // Floating values print as fixed-width hex, so a test compares exact bits: 2f gives
        // 0x40000000.
        if (k == TokenKind::Float) {
            out += " 0x" + hex(lx->token_value(i), 16) + " 0x" + hex(lx->token_sym(i), 8);
        } else if (k == TokenKind::F32) {
            out += " 0x" + hex(lx->token_value(i), 8) + ' ' + std::to_string(lx->token_sym(i));
        } else {
            out += ' ' + std::to_string(lx->token_value(i)) + ' ' + std::to_string(lx->token_sym(i));
        }
        if (k == TokenKind::Ident) out += " '" + std::string(lx->symbol(lx->token_sym(i))) + "'";
        if (k == TokenKind::Str || k == TokenKind::FormatStr) {
            u32 s = lx->token_sym(i);
            // Indexed by the numeric flavour, so the names must stay in StrFlavour's order; the
            // mask keeps the index within the four entries.
            static constexpr const char* kFlavour[] = {"Bytes", "Str", "Str16", "Format"};
            out += std::string(" ") + kFlavour[static_cast<u32>(lx->string_flavour(s)) & 3] + '[' +
                   std::to_string(lx->string_len(s)) + ']';
            for (char c : lx->string_bytes(s)) out += ' ' + hex(static_cast<u8>(c), 2);
        }
        out += '\n';
    }
    return out;
}

struct Lexed {
    explicit Lexed(std::string_view src) : lx(src, kKeywordText, "t.te") { lx.run(); }
    std::string rows() const { return dump(&lx); }
    std::string diags() const {
        ByteBuf out;
        diag_render_all(lx.diagnostics(), &out);
        return std::string(out.view());
    }
    Lexer lx;
};

struct Case {
    const char* src;
    const char* rows;
};

inline void expect_rows(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Lexed l(cases[i].src);
        EXPECT_EQ(l.rows(), cases[i].rows) << "source: " << cases[i].src;
        EXPECT_EQ(l.lx.error_count(), 0u) << "source: " << cases[i].src << "\n" << l.diags();
    }
}

struct DiagCase {
    const char* src;
    const char* rows;
    const char* rendered;
};

inline void expect_diags(const DiagCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Lexed l(cases[i].src);
        EXPECT_EQ(l.rows(), cases[i].rows) << "source: " << cases[i].src;
        EXPECT_EQ(l.diags(), cases[i].rendered) << "source: " << cases[i].src;
    }
}

}  // namespace
}  // namespace tesk
