/*
 * Turns token kinds into their names and finds the operator that begins with given characters. The
 * names come from expanding the token list through macros. For operators, a table built at compile
 * time groups the spellings by first byte, and the matcher searches one group for the longest fit.
 */
#include "front/lexer/token.h"

namespace tesk {

std::string_view token_kind_name(TokenKind kind) {
    switch (kind) {
#define TESK_TOKEN(name, value) \
    case TokenKind::name:       \
        return #name;
#define TESK_KEYWORD(name, value, word) \
    case TokenKind::name:               \
        return #name;
#define TESK_OP(name, value, spelling) \
    case TokenKind::name:              \
        return #name;
#include "front/lexer/token_kinds.def"
    }
    return "?";
}

namespace {

constexpr u64 kOpCount = std::size(kOpSpellings);

// The spellings grouped by their first byte, so that a match looks at the
// few spellings that can begin with the byte at hand.
struct OpIndex {
    // Positions are stored as u8, so the table holds at most 255 spellings before they would wrap.
    u8 first[128];
    u8 count[128];
    u8 order[kOpCount];
};

constexpr OpIndex make_op_index() {
    OpIndex ix{};
    u32 n = 0;
    for (u32 c = 0; c < 128; ++c) {
        ix.first[c] = static_cast<u8>(n);
        for (u32 i = 0; i < kOpCount; ++i)
            if (static_cast<u8>(kOpSpellings[i].text[0]) == c) ix.order[n++] = static_cast<u8>(i);
        ix.count[c] = static_cast<u8>(n - ix.first[c]);
    }
    return ix;
}

constexpr OpIndex kOpIndex = make_op_index();

}  // namespace

bool match_operator(u32 c0, u32 c1, u32 c2, TokenKind* kind, u32* len) {
    *len = 0;
    // Also refuses the lexer's end marker 256, which would index past the table.
    if (c0 >= 128) return false;
    const u32 at[3] = {c0, c1, c2};
    for (u32 j = 0; j < kOpIndex.count[c0]; ++j) {
        const OpSpelling& op = kOpSpellings[kOpIndex.order[kOpIndex.first[c0] + j]];
        u32 n = static_cast<u32>(op.text.size());
        // The longest match wins whatever the order of the list.
        if (n <= *len) continue;
        bool same = true;
        // The group already settles byte 0. Spellings may have at most three bytes, the size of
        // at.
        for (u32 i = 1; i < n && same; ++i) same = at[i] == static_cast<u8>(op.text[i]);
        if (!same) continue;
        *len = n;
        *kind = op.kind;
    }
    return *len > 0;
}

}  // namespace tesk
