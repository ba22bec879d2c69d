/*
 * Stores enums, variants, matches, arms and patterns as rows in parallel columns of Pattern, with
 * row numbers as handles. An enum owns a run of variants and a match a run of arms, kept as first
 * row and count, so one owner's entries must be added before those of another. Payload types and
 * subpatterns go into pools, and the caller passes their start and count. Enum and variant names
 * are found through indexes that keep the first declaration, while duplicates raise a shared error
 * count. The last functions read match numbers and paths from interned names.
 */
#include "features/pattern.h"
#include "features/name_index.h"

namespace tesk {

namespace {
u32 row_of(u64 len) { return ck_cast<u32>(len); }
// Puts the enum in the high 32 bits and the name in the low 32, so equal variant names in
// different enums do not collide: enum 2 with name 5 gives 8589934597.
u64 variant_key(u32 enum_index, u32 name) { return static_cast<u64>(enum_index) << 32 | name; }
}  // namespace

// A repeated enum name is counted as an error but still gets its own row, so the caller can go on
// adding variants to it. Lookups by name keep returning the first.
u32 pattern_declare_enum(Pattern* p, u32 name) {
    if (pattern_find_enum(p, name) != kNoId) p->errors = ck_add(p->errors, 1);
    u32 row = row_of(p->enum_name.len());
    p->enum_name.push(name);
    name_index_add(&p->enum_by_name, name, row);
    p->enum_struct.push(kNoId);
    p->enum_first_variant.push(row_of(p->var_name.len()));
    p->enum_variant_count.push(0);
    p->enum_size.push(0);
    p->enum_align.push(1);
    return row;
}

u32 pattern_payload_count(const Pattern* p) { return row_of(p->payload_type.len()); }
void pattern_push_payload_type(Pattern* p, u32 type_row) { p->payload_type.push(type_row); }

// The ordinal is the number of variants the enum had before, so the third one gets 2. A duplicate
// name is counted as an error, yet it takes a row and an ordinal as well.
void pattern_add_variant(Pattern* p, u32 enum_index, u32 name, u32 payload_start,
                         u32 payload_count) {
    if (pattern_find_variant(p, enum_index, name) != kNoId) p->errors = ck_add(p->errors, 1);
    u32 ordinal = p->enum_variant_count.get(enum_index);
    // emplace leaves an existing key alone, so a duplicate name keeps leading to the first
    // variant. It must run before var_name grows, because the current length is the row of the new
    // variant.
    p->variant_by_key.emplace(variant_key(enum_index, name), row_of(p->var_name.len()));
    p->var_name.push(name);
    p->var_ordinal.push(ordinal);
    p->var_payload_start.push(payload_start);
    p->var_payload_count.push(payload_count);
    p->var_field_start.push(0);
    p->enum_variant_count.set(enum_index, static_cast<u32>(ck_add(ordinal, 1)));
}

u32 pattern_enum_count(const Pattern* p) { return row_of(p->enum_name.len()); }

u32 pattern_find_enum(const Pattern* p, u32 name) { return name_index_find(&p->enum_by_name, name); }

// Through the variant index: every variant declared and every variant named
// in an expression or pattern is looked up, so a scan of the enum's variants
// would make a large enum quadratic.
u32 pattern_find_variant(const Pattern* p, u32 enum_index, u32 name) {
    if (enum_index >= p->enum_name.len()) return kNoId;
    auto it = p->variant_by_key.find(variant_key(enum_index, name));
    return it == p->variant_by_key.end() ? kNoId : it->second;
}

u32 pattern_enum_name(const Pattern* p, u32 e) { return p->enum_name.get(e); }
u32 pattern_enum_type(const Pattern* p, u32 e) { return p->enum_struct.get(e); }
u32 pattern_enum_first_variant(const Pattern* p, u32 e) { return p->enum_first_variant.get(e); }
u32 pattern_enum_variant_count(const Pattern* p, u32 e) { return p->enum_variant_count.get(e); }
u32 pattern_variant_name(const Pattern* p, u32 v) { return p->var_name.get(v); }
u32 pattern_variant_ordinal(const Pattern* p, u32 v) { return p->var_ordinal.get(v); }
u32 pattern_variant_payload_start(const Pattern* p, u32 v) { return p->var_payload_start.get(v); }
u32 pattern_variant_payload_count(const Pattern* p, u32 v) { return p->var_payload_count.get(v); }
u32 pattern_payload_type(const Pattern* p, u32 i) { return p->payload_type.get(i); }
u64 pattern_error_count(const Pattern* p) { return p->errors; }

// A match starts with no arms at the current end of the arm table. Arms of another match, such as
// one nested in an arm's body, must not be added between its own, or the run would take them in.
u32 pattern_new_match(Pattern* p, u32 scrutinee) {
    u32 row = row_of(p->match_scrutinee.len());
    p->match_scrutinee.push(scrutinee);
    p->match_first_arm.push(row_of(p->arm_pattern.len()));
    p->match_arm_count.push(0);
    return row;
}

void pattern_add_arm(Pattern* p, u32 match, u32 pattern, u32 body) {
    p->arm_pattern.push(pattern);
    p->arm_body.push(body);
    p->match_arm_count.set(match, static_cast<u32>(ck_add(p->match_arm_count.get(match), 1)));
}

u32 pattern_new_pattern(Pattern* p, u32 kind, u32 a, u32 b, i64 low, i64 high, u32 first_sub,
                        u32 sub_count) {
    u32 row = row_of(p->pat_kind.len());
    p->pat_kind.push(kind);
    p->pat_a.push(a);
    p->pat_b.push(b);
    p->pat_low.push(low);
    p->pat_high.push(high);
    p->pat_first_sub.push(first_sub);
    p->pat_sub_count.push(sub_count);
    return row;
}

u32 pattern_subpattern_count(const Pattern* p) { return row_of(p->sub_pool.len()); }
// Nested patterns push their children to the same pool, so a pattern's subpatterns have to be
// built first and then pushed together to form one run.
void pattern_push_subpattern(Pattern* p, u32 pattern) { p->sub_pool.push(pattern); }

u32 pattern_match_count(const Pattern* p) { return row_of(p->match_scrutinee.len()); }
u32 pattern_match_scrutinee(const Pattern* p, u32 m) { return p->match_scrutinee.get(m); }
u32 pattern_match_first_arm(const Pattern* p, u32 m) { return p->match_first_arm.get(m); }
u32 pattern_match_arm_count(const Pattern* p, u32 m) { return p->match_arm_count.get(m); }
u32 pattern_arm_pattern(const Pattern* p, u32 arm) { return p->arm_pattern.get(arm); }
u32 pattern_arm_body(const Pattern* p, u32 arm) { return p->arm_body.get(arm); }
u32 pattern_pat_kind(const Pattern* p, u32 pat) { return p->pat_kind.get(pat); }
u32 pattern_pat_name(const Pattern* p, u32 pat) { return p->pat_a.get(pat); }
u32 pattern_pat_variant(const Pattern* p, u32 pat) { return p->pat_b.get(pat); }
i64 pattern_pat_low(const Pattern* p, u32 pat) { return p->pat_low.get(pat); }
i64 pattern_pat_high(const Pattern* p, u32 pat) { return p->pat_high.get(pat); }
u32 pattern_pat_first_sub(const Pattern* p, u32 pat) { return p->pat_first_sub.get(pat); }
u32 pattern_pat_sub_count(const Pattern* p, u32 pat) { return p->pat_sub_count.get(pat); }
u32 pattern_sub_at(const Pattern* p, u32 position) { return p->sub_pool.get(position); }
bool pattern_pat_irrefutable(const Pattern* p, u32 pat) {
    u32 k = p->pat_kind.get(pat);
    return pat < p->pat_kind.len() && (k == kPatWildcard || k == kPatBinding);
}

bool pattern_is_match_name(const Interner* in, u32 name) {
    return in->intern_has_prefix(name, "__match#", 8);
}

u32 pattern_match_index(const Interner* in, u32 name) {
    // Skips the first 8 characters without looking at them, so the caller should have tested
    // pattern_is_match_name. For "__match#12" v goes from 0 to 1 to 12; reading stops at the first
    // character that is not a digit, and without digits the result is 0.
    std::string_view t = in->text(name);
    u64 v = 0;
    for (u64 i = 8; i < t.size(); ++i) {
        char c = t[i];
        if (c < '0' || c > '9') break;
        v = ck_add(ck_mul(v, 10), static_cast<u64>(c - '0'));
    }
    return ck_cast<u32>(v);
}

bool pattern_has_path(const Interner* in, u32 name) {
    return in->text(name).find("::") != std::string_view::npos;
}

}  // namespace tesk
