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

bool match_operator(u32 c0, u32 c1, u32 c2, TokenKind* kind, u32* len) {
    const u32 at[3] = {c0, c1, c2};
    u32 best = 0;
    for (const OpSpelling& op : kOpSpellings) {
        u32 n = static_cast<u32>(op.text.size());
        if (n <= best) continue;
        bool same = true;
        for (u32 i = 0; i < n && same; ++i) same = at[i] == static_cast<u8>(op.text[i]);
        if (!same) continue;
        best = n;
        *kind = op.kind;
    }
    *len = best;
    return best > 0;
}

}  // namespace tesk
