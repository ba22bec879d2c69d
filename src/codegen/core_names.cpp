/*
 * Finds an interned name in a '|'-separated word list by comparing it with the list's words in
 * turn; the position of the first match is the result, and the register table needs just the yes
 * or no.
 */
#include "codegen/core_names.h"

#include <string_view>

#include "support/rt.h"

namespace tesk {

namespace {

constexpr std::string_view kCalleeSavedTable =
    "rbx|ebx|bx|bl|rbp|ebp|bp|bpl|rsp|esp|sp|spl|r12|r12d|r12w|r12b|r13|r13d|r13w|r13b|"
    "r14|r14d|r14w|r14b|r15|r15d|r15w|r15b";

u32 word_index(const Interner* in, SymbolId name, std::string_view list) {
    return core_word_index(in, name, list.data(), list.size());
}

}  // namespace

bool core_name_equals(const Interner* in, SymbolId name, const void* p, u64 n) {
    if (name >= in->intern_count()) return n == 0;
    return in->intern_equals(name, p, n);
}

u32 core_word_index(const Interner* in, SymbolId name, const char* list, u64 list_len) {
    u32 index = 0;
    u64 start = 0;
    for (u64 i = 0; i <= list_len; ++i) {
        // The pass at i == list_len closes the last word, which no '|' follows.
        if (i < list_len && list[i] != '|') continue;
        if (core_name_equals(in, name, list + start, i - start)) return index;
        ++index;
        start = i + 1;
    }
    return kNoId;
}

bool asm_is_callee_saved(const Interner* in, SymbolId name) {
    return word_index(in, name, kCalleeSavedTable) != kNoId;
}

}  // namespace tesk
