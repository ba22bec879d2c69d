// Token kinds of the lexer and the tables generated from token_kinds.def.
#pragma once

#include <string_view>

#include "support/rt.h"

namespace tesk {

enum class TokenKind : u32 {
#define TESK_TOKEN(name, value) name = value,
#define TESK_KEYWORD(name, value, word) name = value,
#define TESK_OP(name, value, spelling) name = value,
#include "front/lexer/token_kinds.def"
};

// The name of a kind as written in token_kinds.def ("KwFn", "ShlAssign", ...),
// or "?" for a value that names no kind.
std::string_view token_kind_name(TokenKind kind);

// One punctuation or operator spelling and its kind.
struct OpSpelling {
    std::string_view text;
    TokenKind kind;
};

inline constexpr OpSpelling kOpSpellings[] = {
#define TESK_OP(name, value, spelling) {spelling, TokenKind::name},
#include "front/lexer/token_kinds.def"
};

// The kind of the longest operator spelling that the bytes c0 c1 c2 begin
// with (256 stands for a byte past the end), with its length in `len`;
// false when no spelling matches.
bool match_operator(u32 c0, u32 c1, u32 c2, TokenKind* kind, u32* len);

}  // namespace tesk
