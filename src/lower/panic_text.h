// Panic texts of checked operations.
//
// For every checked addition, subtraction, multiplication, division,
// remainder, narrowing or same-width integer cast and fixed-array index,
// lowering builds the complete message that the program prints when the check
// fails and interns it; the checked instruction carries the SymbolId in its
// immediate. Equal texts share one id.
//
//   "panic: integer overflow in '<T> <op> <T>'" POS        (+ - *)
//   "panic: division by zero in '<T> <op> <T>'" POS        (/ %)
//   "panic: integer overflow (<T> MIN <op> -1)" POS        (/ %)
//   "panic: integer overflow casting '<A> as <B>'" POS
//   "panic: index out of bounds in '<array type>'" POS
//
// T, A and B are TIR type names (usize reads u64, isize i64); the array type is
// written by tt_render. POS is " at <file>:<line>:<col>" of the binary
// expression, the cast expression, or the index operand inside the brackets.
#pragma once

#include "support/bytebuf.h"
#include "support/intern.h"

namespace tesk {

class AstStore;
class TypeTable;
using TypeId = u32;

// The message buffer of the builders (each clears it first) with the stores
// they read: the file table of the syntax store, the type table for array
// types, and the one interner that receives the texts.
class PanicTexts {
public:
    PanicTexts(const AstStore* ast, Interner* interner, const TypeTable* types)
        : ast(ast), interner(interner), types(types) {}
    ~PanicTexts() = default;
    PanicTexts(const PanicTexts&) = delete;
    PanicTexts& operator=(const PanicTexts&) = delete;

    const AstStore* ast;
    Interner* interner;
    const TypeTable* types;
    ByteBuf message;
};

// Overflow of + - * (operator code 0-2, the BinOp code), at `pos`.
SymbolId panic_text_overflow(PanicTexts* pt, u64 pos, u32 op, u32 tir_type);
// Division or remainder by zero (operator code 3 or 4).
SymbolId panic_text_div_zero(PanicTexts* pt, u64 pos, u32 op, u32 tir_type);
// Division or remainder of MIN by -1 (operator code 3 or 4); built for
// unsigned types too.
SymbolId panic_text_min_neg1(PanicTexts* pt, u64 pos, u32 op, u32 tir_type);
// A cast from `from` to `to` out of range.
SymbolId panic_text_cast(PanicTexts* pt, u64 pos, u32 from, u32 to);
// An index out of bounds of an array of type `array`.
SymbolId panic_text_index(PanicTexts* pt, u64 pos, TypeId array);

// Appends entry `op` of "+|-|*|/|%"; nothing above 4.
void panic_op_text(ByteBuf* out, u32 op);
// Appends " at <file>:<line>:<col>" to the message buffer. A file index
// outside the syntax store's file table writes no name.
void panic_append_position(PanicTexts* pt, u64 pos);
// Interns the message buffer's bytes.
SymbolId panic_intern_message(PanicTexts* pt);

// Whether an operation of `tir_type` is checked: the checks flag is set and
// the type is an integer type (i8 to u64).
bool panic_needs_check(u8 checks, u32 tir_type);
// Whether a cast from `from` to `to` is checked: both are checked integer
// types, they differ, and `to` is no wider than `from`.
bool panic_cast_needs_check(u8 checks, u32 from, u32 to);

}  // namespace tesk
