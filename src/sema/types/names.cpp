// Primitive type names, their aliases, and the name "string".
#include <string_view>

#include "sema/types/types.h"

#include "sema/types/table_util.h"

namespace tesk {

// Entries separated by '|', in the order of their kinds 0 to 12.
static constexpr std::string_view kPrimitiveNames =
    "i8|i16|i32|i64|u8|u16|u32|u64|usize|isize|bool|f64|f32";
// Positions must line up with kPrimitiveNames. The four bars after `ulong` leave entries 8 to 10
// empty, since usize, isize and bool have no alias, and put `double` at 11.
static constexpr std::string_view kAliasNames =
    "sbyte|short|int|long|byte|ushort|uint|ulong||||double|float";
static constexpr u32 kPrimitiveCount = 13;

// The entries of a '|'-separated list, split once at compile time.
struct NameList {
    std::string_view entry[kPrimitiveCount];
};

static constexpr NameList split_names(std::string_view list) {
    NameList names{};
    for (u32 i = 0; i < kPrimitiveCount; ++i) {
        size_t bar = list.find('|');
        // For the last entry `bar` is npos, and substr then takes the whole rest.
        names.entry[i] = list.substr(0, bar);
        list = bar == std::string_view::npos ? std::string_view() : list.substr(bar + 1);
    }
    return names;
}

static constexpr NameList kPrimitives = split_names(kPrimitiveNames);
static constexpr NameList kAliases = split_names(kAliasNames);
// Checks the last entry of both lists, so a lost or extra separator that shifts it stops the
// build.
static_assert(kPrimitives.entry[kTyF32] == "f32" && kAliases.entry[kTyF32] == "float");

// Position of `text` in the list; empty entries never match.
static i32 list_position(const NameList& list, std::string_view text) {
    // Without this test, empty text would match the first empty alias entry, 8, and pass for
    // usize.
    if (text.empty()) return -1;
    for (u32 i = 0; i < kPrimitiveCount; ++i) {
        if (list.entry[i] == text) return static_cast<i32>(i);
    }
    return -1;
}

std::string_view primitive_text(u32 kind) {
    return kind < kPrimitiveCount ? kPrimitives.entry[kind] : std::string_view();
}

i32 tt_alias_kind(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return -1;
    return list_position(kAliases, in->text(name));
}

// The result doubles as the type kind. `long` is no primitive name but is alias entry 3, so it
// yields the kind of i64; -1 means neither list has the name.
i32 tt_primitive_kind(const Interner* in, SymbolId name) {
    if (name >= in->intern_count()) return -1;
    i32 k = list_position(kPrimitives, in->text(name));
    return k >= 0 ? k : tt_alias_kind(in, name);
}

SymbolId tt_primitive_name(Interner* in, u32 kind) {
    if (kind >= kPrimitiveCount) return kNoId;
    // Interning can fail, which is reported as kNoId just like an unknown kind.
    i64 id = in->intern_bytes(primitive_text(kind));
    return id < 0 ? kNoId : static_cast<SymbolId>(id);
}

// Maps `string` to `str` before a struct lookup, so both spellings reach the same struct; other
// names come back unchanged.
SymbolId tt_canonical_name(Interner* in, SymbolId name) {
    if (name >= in->intern_count() || in->text(name) != "string") return name;
    return intern_or_die(in, "str");
}

}  // namespace tesk
