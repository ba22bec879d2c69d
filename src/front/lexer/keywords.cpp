/*
 * Splits a '|'-separated text into words and finds a word through chains keyed by its first byte.
 * fill must run before find can match; keyword_kind then turns the index found into a token kind.
 */
#include "front/lexer/keywords.h"

namespace tesk {

TokenKind keyword_kind(u64 word) {
    u64 kind = word < 30 ? ck_add(4, word) : ck_add(90, word - 30);
    return static_cast<TokenKind>(ck_cast<u32>(kind));
}

void WordTable::clear_chains() {
    for (u32& head : first_) head = kNoId;
    next_.clear();
}

void WordTable::fill(std::string_view text) {
    text_ = text;
    starts_.clear();
    lens_.clear();
    clear_chains();
    u64 start = 0;
    for (u64 i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '|') continue;
        starts_.push(ck_cast<u32>(start));
        lens_.push(ck_cast<u32>(i - start));
        start = i + 1;
    }
    for (u64 i = 0; i < count(); ++i) next_.push(kNoId);
    // Going backwards and inserting at the head leaves each chain in ascending order. An empty
    // word has no first byte and joins no chain, though it keeps its index.
    for (u64 i = count(); i-- > 0;) {
        if (lens_.get(i) == 0) continue;
        u8 first = static_cast<u8>(text_[starts_.get(i)]);
        next_.set(i, first_[first]);
        first_[first] = static_cast<u32>(i);
    }
}

std::string_view WordTable::word(u64 i) const {
    if (i >= count()) return {};
    return text_.substr(starts_.get(i), lens_.get(i));
}

i64 WordTable::find(std::string_view bytes) const {
    if (bytes.empty()) return -1;
    for (u32 i = first_[static_cast<u8>(bytes[0])]; i != kNoId; i = next_.get(i)) {
        if (word(i) == bytes) return static_cast<i64>(i);
    }
    return -1;
}

}  // namespace tesk
