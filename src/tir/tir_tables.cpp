/*
 * Expands the X-macro lists of the header into constant arrays and switches, so lookups by number
 * read the same rows that define the enums. Opcode numbers have gaps, so they go through an index
 * built at compile time, while terminator kinds are dense and subscript their array directly. A
 * number outside its list gives null, an empty text or, for widths, 64.
 */
#include "tir/tir_tables.h"

namespace tesk {
namespace {

#define TESK_TIR_OP_ROW(name, num, text, type, a, b, c, imm, list, result)                 \
    TirOpInfo{num,          text,           type,          TirRole::a, TirRole::b, TirRole::c, \
              TirRole::imm, TirRole::list, TirRole::result},
constexpr TirOpInfo kOps[] = {TESK_TIR_OPCODES(TESK_TIR_OP_ROW)};
#undef TESK_TIR_OP_ROW

#define TESK_TIR_TERM_ROW(name, num, text, a, b, c, d, type) \
    TirTermInfo{num, text, TirRole::a, TirRole::b, TirRole::c, TirRole::d, TirRole::type},
constexpr TirTermInfo kTerms[] = {TESK_TIR_TERMS(TESK_TIR_TERM_ROW)};
#undef TESK_TIR_TERM_ROW

// Row index of each opcode number 0-53 in kOps, -1 for unassigned numbers.
constexpr u32 kOpLimit = 54;
struct OpIndex {
    i32 row[kOpLimit];
};
// Rows are packed while opcode numbers are not: spawn is opcode 20 but row 18, because 18 and 19
// are unassigned. The fill with -1 has to come first, since 0 is the valid row of const.
constexpr OpIndex make_op_index() {
    OpIndex ix{};
    for (u32 i = 0; i < kOpLimit; ++i) ix.row[i] = -1;
    // An opcode of 54 or more would write outside the array, which constant evaluation rejects, so
    // kOpLimit must grow with the list.
    for (u32 r = 0; r < sizeof(kOps) / sizeof(kOps[0]); ++r) ix.row[kOps[r].op] = static_cast<i32>(r);
    return ix;
}
constexpr OpIndex kOpIndex = make_op_index();

}  // namespace

const TirOpInfo* tir_op_info(u32 op) {
    if (op >= kOpLimit || kOpIndex.row[op] < 0) return nullptr;
    return &kOps[kOpIndex.row[op]];
}

bool tir_op_is_assigned(u32 op) { return tir_op_info(op) != nullptr; }

// Correct only while TESK_TIR_TERMS lists its rows in number order from 0 without gaps.
const TirTermInfo* tir_term_info(u32 kind) {
    return kind < kTermCount ? &kTerms[kind] : nullptr;
}

#define TESK_TIR_CODE_CASE(name, num, text) \
    case num:                               \
        return text;

std::string_view tir_bin_code_text(u32 code) {
    switch (code) { TESK_TIR_BIN_CODES(TESK_TIR_CODE_CASE) default: return {}; }
}
std::string_view tir_cmp_code_text(u32 code) {
    switch (code) { TESK_TIR_CMP_CODES(TESK_TIR_CODE_CASE) default: return {}; }
}
std::string_view tir_unary_code_text(u32 code) {
    switch (code) { TESK_TIR_UNARY_CODES(TESK_TIR_CODE_CASE) default: return {}; }
}

#undef TESK_TIR_CODE_CASE

u32 tir_type_bits(u32 type) {
    switch (type) {
#define TESK_TIR_TYPE_BITS(name, num, text, bits) \
    case num:                                     \
        return bits;
        TESK_TIR_TYPES(TESK_TIR_TYPE_BITS)
#undef TESK_TIR_TYPE_BITS
        default:
            return 64;
    }
}

u32 tir_type_bytes(u32 type) { return tir_type_bits(type) / 8; }

bool tir_type_is_float(u32 type) { return type == kTirF64 || type == kTirF32; }

// Relies on the numbering: signed types are 0-3, unsigned 4-7, and bool is 8, so it counts as
// neither.
bool tir_type_is_integer(u32 type) { return type <= kTirU64; }

bool tir_type_is_signed(u32 type) { return type <= kTirI64; }

std::string_view tir_type_text(u32 type) {
    switch (type) {
#define TESK_TIR_TYPE_TEXT(name, num, text, bits) \
    case num:                                     \
        return text;
        TESK_TIR_TYPES(TESK_TIR_TYPE_TEXT)
#undef TESK_TIR_TYPE_TEXT
        default:
            return {};
    }
}

void tir_type_name(ByteBuf* out, u32 type) { out->append(tir_type_text(type)); }

}  // namespace tesk
