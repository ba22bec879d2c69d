// Primitive type names, their aliases, and the name "string".
#include <string_view>

#include "sema/types/types.h"

#include "sema/types/table_util.h"

namespace tesk {

// Entries separated by '|', in the order of their kinds 0 to 12.
static constexpr std::string_view kPrimitiveNames =
    "i8|i16|i32|i64|u8|u16|u32|u64|usize|isize|bool|f64|f32";
static constexpr std::string_view kAliasNames =
    "sbyte|short|int|long|byte|ushort|uint|ulong||||double|float";
static constexpr u32 kPrimitiveCount = 13;

// Entry `index` of a '|'-separated list; empty past the end.
static std::string_view list_entry(std::string_view list, u32 index) {
    for (u32 i = 0; i < index; ++i) {
        size_t bar = list.find('|');
        if (bar == std::string_view::npos) return {};
        list.remove_prefix(bar + 1);
    }
    return list.substr(0, list.find('|'));
}

// Position of `text` in the list; empty entries never match.
static i32 list_position(std::string_view list, std::string_view text) {
    if (text.empty()) return -1;
    for (u32 i = 0; i < kPrimitiveCount; ++i) {
        if (list_entry(list, i) == text) return static_cast<i32>(i);
    }
    return -1;
}

std::string_view primitive_text(u32 kind) {
    return kind < kPrimitiveCount ? list_entry(kPrimitiveNames, kind) : std::string_view();
}

i32 tt_alias_kind(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return -1;
    return list_position(kAliasNames, in->text(name));
}

i32 tt_primitive_kind(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return -1;
    i32 k = list_position(kPrimitiveNames, in->text(name));
    return k >= 0 ? k : tt_alias_kind(in, name);
}

SymbolId tt_primitive_name(Interner* in, u32 kind) {
    if (kind >= kPrimitiveCount) return kNoId;
    i64 id = in->intern_bytes(primitive_text(kind));
    return id < 0 ? kNoId : static_cast<SymbolId>(id);
}

SymbolId tt_canonical_name(Interner* in, SymbolId name) {
    if (name >= in->intern_count() || in->text(name) != "string") return name;
    return intern_or_die(in, "str");
}

}  // namespace tesk
