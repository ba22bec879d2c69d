/*
 * Each text builder writes its message into the one shared buffer, adds the source position and
 * interns the bytes, so the returned id no longer depends on the buffer that the next builder
 * clears. The steps have a fixed order: clear, operation or type text, then finish, which appends
 * the position and interns. The predicates at the end decide from the checks flag and the types
 * whether an operation gets a check.
 */
#include "lower/panic_text.h"

#include "front/ast/ast.h"
#include "sema/types/types.h"
#include "tir/tir_tables.h"

namespace tesk {
namespace {

// "'<T> <op> <T>'" as the arithmetic texts write the operation.
void append_operation(ByteBuf* out, u32 op, u32 tir_type) {
    out->push('\'');
    tir_type_name(out, tir_type);
    out->push(' ');
    panic_op_text(out, op);
    out->push(' ');
    tir_type_name(out, tir_type);
    out->push('\'');
}

SymbolId finish(PanicTexts* pt, u64 pos) {
    panic_append_position(pt, pos);
    return panic_intern_message(pt);
}

}  // namespace

SymbolId panic_text_overflow(PanicTexts* pt, u64 pos, u32 op, u32 tir_type) {
    pt->message.clear();
    pt->message.append("panic: integer overflow in ");
    append_operation(&pt->message, op, tir_type);
    return finish(pt, pos);
}

SymbolId panic_text_div_zero(PanicTexts* pt, u64 pos, u32 op, u32 tir_type) {
    pt->message.clear();
    pt->message.append("panic: division by zero in ");
    append_operation(&pt->message, op, tir_type);
    return finish(pt, pos);
}

SymbolId panic_text_min_neg1(PanicTexts* pt, u64 pos, u32 op, u32 tir_type) {
    pt->message.clear();
    pt->message.append("panic: integer overflow (");
    tir_type_name(&pt->message, tir_type);
    pt->message.append(" MIN ");
    panic_op_text(&pt->message, op);
    pt->message.append(" -1)");
    return finish(pt, pos);
}

SymbolId panic_text_cast(PanicTexts* pt, u64 pos, u32 from, u32 to) {
    pt->message.clear();
    pt->message.append("panic: integer overflow casting '");
    tir_type_name(&pt->message, from);
    pt->message.append(" as ");
    tir_type_name(&pt->message, to);
    pt->message.push('\'');
    return finish(pt, pos);
}

SymbolId panic_text_index(PanicTexts* pt, u64 pos, TypeId array) {
    pt->message.clear();
    pt->message.append("panic: index out of bounds in '");
    tt_render(pt->types, pt->interner, &pt->message, array);
    pt->message.push('\'');
    return finish(pt, pos);
}

void panic_op_text(ByteBuf* out, u32 op) {
    static constexpr char kSigns[] = "+-*/%";
    // sizeof counts the closing zero byte, hence the minus 1: op 4 writes '%', op 5 and above
    // write nothing.
    if (op < sizeof kSigns - 1) out->push(static_cast<u8>(kSigns[op]));
}

void panic_append_position(PanicTexts* pt, u64 pos) {
    ByteBuf* out = &pt->message;
    out->append(" at ");
    u32 file = ast_pos_file(pos);
    // An unknown file index drops only the name; the colons, line and column still follow, as in "
    // at :3:7".
    if (file < ast_file_count(pt->ast)) out->append(ast_file_name(pt->ast, file), ast_file_name_len(pt->ast, file));
    out->push(':');
    out->append_u64(ast_pos_line(pos));
    out->push(':');
    out->append_u64(ast_pos_col(pos));
}

SymbolId panic_intern_message(PanicTexts* pt) { return intern_or_die(pt->interner, pt->message.view()); }

bool panic_needs_check(u8 checks, u32 tir_type) { return checks != 0 && tir_type_is_integer(tir_type); }

// The widths decide between two different integer types: i64 to u64 is checked (64 <= 64), i32 to
// i64 is not (64 <= 32 fails).
bool panic_cast_needs_check(u8 checks, u32 from, u32 to) {
    return panic_needs_check(checks, from) && panic_needs_check(checks, to) && from != to &&
           tir_type_bits(to) <= tir_type_bits(from);
}

}  // namespace tesk
