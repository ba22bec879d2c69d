// Pattern: enums with their variants and payload types, and the match, arm,
// pattern and sub-pattern tables of every `match` statement.
//
// The parser declares enums and records each match after its closing brace;
// the checker lays the enums out later.
#pragma once

#include <unordered_map>

#include "support/bytebuf.h"
#include "support/intern.h"
#include "support/vec.h"

namespace tesk {

// Pattern kinds.
inline constexpr u32 kPatWildcard = 0;
inline constexpr u32 kPatBinding = 1;
inline constexpr u32 kPatInt = 2;
inline constexpr u32 kPatBool = 3;
inline constexpr u32 kPatRange = 4;
inline constexpr u32 kPatVariant = 5;

class Pattern {
public:
    Pattern() = default;
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Enums.
    VecU32 enum_name, enum_struct, enum_first_variant, enum_variant_count;
    VecU64 enum_size, enum_align;
    VecU32 enum_by_name;  // see name_index.h
    // Variants.
    VecU32 var_name, var_ordinal, var_payload_start, var_payload_count, var_field_start;
    // (enum << 32 | name) to the first variant row of that name in the enum.
    std::unordered_map<u64, u32> variant_by_key;
    // Payload type expressions, and the resolved fields of laid-out enums.
    VecU32 payload_type;
    VecU32 field_type;
    VecU64 field_offset;
    // Matches and arms.
    VecU32 match_scrutinee, match_first_arm, match_arm_count;
    VecU32 arm_pattern, arm_body;
    // Patterns.
    VecU32 pat_kind, pat_a, pat_b;
    VecI64 pat_low, pat_high;
    VecU32 pat_first_sub, pat_sub_count;
    VecU32 sub_pool;
    ByteBuf scratch;
    u64 errors = 0;
};

// Declaration of enums.
u32 pattern_declare_enum(Pattern* p, u32 name);
u32 pattern_payload_count(const Pattern* p);
void pattern_push_payload_type(Pattern* p, u32 type_row);
void pattern_add_variant(Pattern* p, u32 enum_index, u32 name, u32 payload_start,
                         u32 payload_count);

// Enum lookups and accessors.
u32 pattern_enum_count(const Pattern* p);
u32 pattern_find_enum(const Pattern* p, u32 name);
u32 pattern_find_variant(const Pattern* p, u32 enum_index, u32 name);
u32 pattern_enum_name(const Pattern* p, u32 enum_index);
// Struct index of the enum's layout struct; 0xFFFFFFFF until declared.
u32 pattern_enum_type(const Pattern* p, u32 enum_index);
u32 pattern_enum_first_variant(const Pattern* p, u32 enum_index);
u32 pattern_enum_variant_count(const Pattern* p, u32 enum_index);
u32 pattern_variant_name(const Pattern* p, u32 variant);
u32 pattern_variant_ordinal(const Pattern* p, u32 variant);
u32 pattern_variant_payload_start(const Pattern* p, u32 variant);
u32 pattern_variant_payload_count(const Pattern* p, u32 variant);
u32 pattern_payload_type(const Pattern* p, u32 index);
u64 pattern_error_count(const Pattern* p);

// Matches and patterns.
u32 pattern_new_match(Pattern* p, u32 scrutinee);
void pattern_add_arm(Pattern* p, u32 match, u32 pattern, u32 body);
u32 pattern_new_pattern(Pattern* p, u32 kind, u32 a, u32 b, i64 low, i64 high, u32 first_sub,
                        u32 sub_count);
u32 pattern_subpattern_count(const Pattern* p);
void pattern_push_subpattern(Pattern* p, u32 pattern);

u32 pattern_match_count(const Pattern* p);
u32 pattern_match_scrutinee(const Pattern* p, u32 match);
u32 pattern_match_first_arm(const Pattern* p, u32 match);
u32 pattern_match_arm_count(const Pattern* p, u32 match);
u32 pattern_arm_pattern(const Pattern* p, u32 arm);
u32 pattern_arm_body(const Pattern* p, u32 arm);
u32 pattern_pat_kind(const Pattern* p, u32 pat);
u32 pattern_pat_name(const Pattern* p, u32 pat);
u32 pattern_pat_variant(const Pattern* p, u32 pat);
i64 pattern_pat_low(const Pattern* p, u32 pat);
i64 pattern_pat_high(const Pattern* p, u32 pat);
u32 pattern_pat_first_sub(const Pattern* p, u32 pat);
u32 pattern_pat_sub_count(const Pattern* p, u32 pat);
u32 pattern_sub_at(const Pattern* p, u32 position);
bool pattern_pat_irrefutable(const Pattern* p, u32 pat);

// Name tests.
bool pattern_is_match_name(const Interner* in, u32 name);
u32 pattern_match_index(const Interner* in, u32 name);
bool pattern_has_path(const Interner* in, u32 name);


// ---- checker side -------------------------------------------------------------

class TypeTable;
class AstStore;

// Declares, for every enum in order, a predeclared struct named like it and
// records the struct index; a name that already names a struct counts an error.
void pattern_declare_enum_types(Pattern* p, TypeTable* t);
// Refuses enums held by struct fields and enums on payload cycles, then lays
// every other enum out as tag + overlaid payloads; returns the errors counted.
u32 pattern_layout_enums(Pattern* p, TypeTable* t, const AstStore* ast, Interner* in);
// The enum whose layout struct has that index, or kNoId.
u32 pattern_enum_of_type(const Pattern* p, u32 struct_index);
u64 pattern_enum_size(const Pattern* p, u32 enum_index);
u64 pattern_enum_align(const Pattern* p, u32 enum_index);
u32 pattern_variant_tag(const Pattern* p, u32 variant);
u32 pattern_variant_field_start(const Pattern* p, u32 variant);
// TypeId and offset of a laid-out payload field.
u32 pattern_field_type(const Pattern* p, u32 field);
u64 pattern_field_offset(const Pattern* p, u32 field);

}  // namespace tesk
