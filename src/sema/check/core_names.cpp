/*
 * Recognises registers, memory-mapped I/O builtins and inline-assembly calls by the spelling of an
 * interned name. Each lookup first tests the id against the interner's count, then matches the
 * text, and answers kNoId for anything else. The register lookup can add to the interner, since
 * the full name may not be there yet; the others only read it.
 */
#include "sema/check/core_names.h"

#include <string_view>

namespace tesk {

namespace {

struct RegAlias {
    std::string_view name;
    std::string_view full;
};

constexpr RegAlias kRegs[] = {
    {"rax", "rax"}, {"eax", "rax"}, {"ax", "rax"},   {"al", "rax"},
    {"rcx", "rcx"}, {"ecx", "rcx"}, {"cx", "rcx"},   {"cl", "rcx"},
    {"rdx", "rdx"}, {"edx", "rdx"}, {"dx", "rdx"},   {"dl", "rdx"},
    {"rsi", "rsi"}, {"esi", "rsi"}, {"si", "rsi"},   {"sil", "rsi"},
    {"rdi", "rdi"}, {"edi", "rdi"}, {"di", "rdi"},   {"dil", "rdi"},
    {"r8", "r8"},   {"r8d", "r8"},  {"r8w", "r8"},   {"r8b", "r8"},
    {"r9", "r9"},   {"r9d", "r9"},  {"r9w", "r9"},   {"r9b", "r9"},
    {"r10", "r10"}, {"r10d", "r10"}, {"r10w", "r10"}, {"r10b", "r10"},
    {"r11", "r11"}, {"r11d", "r11"}, {"r11w", "r11"}, {"r11b", "r11"},
};

u32 width_of(const Interner* in, SymbolId name, std::string_view prefix) {
    if (name >= in->intern_count()) return kNoId;
    std::string_view t = in->text(name);
    if (!t.starts_with(prefix)) return kNoId;
    std::string_view w = t.substr(prefix.size());
    // The rest of the name must match exactly, so a suffix such as "128" or an empty one gives
    // kNoId.
    if (w == "8") return 0;
    if (w == "16") return 1;
    if (w == "32") return 2;
    if (w == "64") return 3;
    return kNoId;
}

}  // namespace

SymbolId asm_register_alias(Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return kNoId;
    std::string_view t = in->text(name);
    for (const RegAlias& r : kRegs) {
        if (r.name == t) return intern_or_die(in, r.full);
    }
    return kNoId;
}

u32 mmio_read_width(const Interner* in, SymbolId name) { return width_of(in, name, "__mmio_read"); }
u32 mmio_write_width(const Interner* in, SymbolId name) { return width_of(in, name, "__mmio_write"); }

u32 asm_block_index(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return kNoId;
    std::string_view t = in->text(name);
    // At least one digit is required; "asm$" alone would otherwise read as block 0.
    if (t.size() < 5 || !t.starts_with("asm$")) return kNoId;
    u64 v = 0;
    for (char c : t.substr(4)) {
        if (c < '0' || c > '9') return kNoId;
        // The value is below kNoId before each step, so the product cannot overflow u64.
        v = v * 10 + static_cast<u64>(c - '0');
        if (v >= kNoId) return kNoId;  // no such record
    }
    return static_cast<u32>(v);
}

}  // namespace tesk
