/*
 * Turns kind and operator numbers into text through switches expanded from the header's lists, so
 * a new list entry needs no edit here.
 */
#include "front/ast/ast_kinds.h"

namespace tesk {

// Two entries sharing a number in one list become duplicate case labels and fail to compile.
#define TESK_KIND_CASE(name, num, text) \
    case num:                           \
        return text;

std::string_view type_kind_text(u32 kind) {
    switch (kind) { TESK_TYPE_EXPR_KINDS(TESK_KIND_CASE) default: return "?"; }
}
std::string_view expr_kind_text(u32 kind) {
    switch (kind) { TESK_EXPR_KINDS(TESK_KIND_CASE) default: return "?"; }
}
std::string_view stmt_kind_text(u32 kind) {
    switch (kind) { TESK_STMT_KINDS(TESK_KIND_CASE) default: return "?"; }
}
std::string_view unary_op_text(u32 op) {
    switch (op) { TESK_UNARY_OPS(TESK_KIND_CASE) default: return "?"; }
}
// The view refers to a string literal and never dangles; 18 gives "+%", 24 gives "?".
std::string_view bin_op_text(u32 op) {
    switch (op) { TESK_BIN_OPS(TESK_KIND_CASE) default: return "?"; }
}

#undef TESK_KIND_CASE

}  // namespace tesk
