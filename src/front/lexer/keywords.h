// The keyword table: the '|'-separated keyword text that the creator of a
// lexer passes, split once into words. A word's position alone fixes the
// token kind of an identifier that equals it.
#pragma once

#include <string_view>

#include "front/lexer/token.h"
#include "support/vec.h"

namespace tesk {

// The compiler's keyword text, 31 words. Word i becomes kind 4 + i, and word
// 30 (`static`) kind 90; the parser and the token scans rely on exactly this.
inline constexpr std::string_view kKeywordText =
    "fn|let|var|if|else|while|return|struct|const|profile|as|mut|true|false|syscall|extern|"
    "break|continue|defer|errdefer|comptime|for|in|import|export|enum|match|error|try|catch|"
    "static";

// The token kind of keyword word i: 4 + i below 30, then 90 + (i - 30).
TokenKind keyword_kind(u64 word);

class WordTable {
public:
    WordTable() { clear_chains(); }
    WordTable(const WordTable&) = delete;
    WordTable& operator=(const WordTable&) = delete;

    // Records the text (referenced, not copied) and splits it at every '|':
    // n separators give n + 1 words, empty ones included.
    void fill(std::string_view text);

    u64 count() const { return starts_.len(); }
    // Word i as a view into the text; empty past the end.
    std::string_view word(u64 i) const;
    u64 word_len(u64 i) const { return lens_.get(i); }
    // The index of the first word equal to the bytes, or -1.
    i64 find(std::string_view bytes) const;

private:
    void clear_chains();

    std::string_view text_;
    VecU32 starts_;
    VecU32 lens_;
    // Words chained by first byte in ascending index order, so that find
    // compares only the words that can match.
    u32 first_[256];
    VecU32 next_;
};

}  // namespace tesk
