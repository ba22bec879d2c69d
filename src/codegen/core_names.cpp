#include "codegen/core_names.h"

#include <string_view>

#include "support/rt.h"

namespace tesk {

namespace {

// Pairs of (name, 64-bit register it denotes).
constexpr std::string_view kRegisterAliasTable =
    "rax|rax|eax|rax|ax|rax|al|rax|"
    "rcx|rcx|ecx|rcx|cx|rcx|cl|rcx|"
    "rdx|rdx|edx|rdx|dx|rdx|dl|rdx|"
    "rsi|rsi|esi|rsi|si|rsi|sil|rsi|"
    "rdi|rdi|edi|rdi|di|rdi|dil|rdi|"
    "r8|r8|r8d|r8|r8w|r8|r8b|r8|"
    "r9|r9|r9d|r9|r9w|r9|r9b|r9|"
    "r10|r10|r10d|r10|r10w|r10|r10b|r10|"
    "r11|r11|r11d|r11|r11w|r11|r11b|r11";

constexpr std::string_view kCalleeSavedTable =
    "rbx|ebx|bx|bl|rbp|ebp|bp|bpl|rsp|esp|sp|spl|r12|r12d|r12w|r12b|r13|r13d|r13w|r13b|"
    "r14|r14d|r14w|r14b|r15|r15d|r15w|r15b";

constexpr std::string_view kMmioReadTable = "__mmio_read8|__mmio_read16|__mmio_read32|__mmio_read64";
constexpr std::string_view kMmioWriteTable =
    "__mmio_write8|__mmio_write16|__mmio_write32|__mmio_write64";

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
        if (i < list_len && list[i] != '|') continue;
        if (core_name_equals(in, name, list + start, i - start)) return index;
        ++index;
        start = i + 1;
    }
    return kNoId;
}

SymbolId asm_register_alias(Interner* in, SymbolId name) {
    std::string_view list = kRegisterAliasTable;
    u64 counter = 0;
    bool candidate_matches = false;
    u64 start = 0;
    for (u64 i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != '|') continue;
        std::string_view word = list.substr(start, i - start);
        if (counter % 2 == 0) {
            candidate_matches = core_name_equals(in, name, word.data(), word.size());
        } else if (candidate_matches) {
            return intern_or_die(in, word);
        }
        ++counter;
        start = i + 1;
    }
    return kNoId;
}

bool asm_is_callee_saved(const Interner* in, SymbolId name) {
    return word_index(in, name, kCalleeSavedTable) != kNoId;
}

u32 mmio_read_width(const Interner* in, SymbolId name) { return word_index(in, name, kMmioReadTable); }

u32 mmio_write_width(const Interner* in, SymbolId name) {
    return word_index(in, name, kMmioWriteTable);
}

u32 asm_block_index(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return kNoId;
    std::string_view t = in->text(name);
    if (t.size() < 5 || !t.starts_with("asm$")) return kNoId;
    u64 v = 0;
    for (char c : t.substr(4)) {
        if (c < '0' || c > '9') return kNoId;
        v = ck_add(ck_mul(v, 10), static_cast<u64>(c - '0'));
        // Record numbers are u32 row ids; a longer run of digits names no record.
        if (v >= kNoId) return kNoId;
    }
    return static_cast<u32>(v);
}

}  // namespace tesk
