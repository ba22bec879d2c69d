// The fixed numberings of TIR: value types, opcodes with the meaning of every
// operand field, terminator kinds, and the operation codes carried in field c.
//
// Lowering writes these numbers and code generation reads them; nothing checks
// a module in between, so the tables below are the contract between the two.
// Each list is an X-macro; the includer defines X to expand the rows it needs.
#pragma once

#include <string_view>

#include "support/bytebuf.h"
#include "support/rt.h"

namespace tesk {

// ---- value types --------------------------------------------------------------
//
//   X(Name, number, "text", bits)
#define TESK_TIR_TYPES(X)   \
    X(I8, 0, "i8", 8)       \
    X(I16, 1, "i16", 16)    \
    X(I32, 2, "i32", 32)    \
    X(I64, 3, "i64", 64)    \
    X(U8, 4, "u8", 8)       \
    X(U16, 5, "u16", 16)    \
    X(U32, 6, "u32", 32)    \
    X(U64, 7, "u64", 64)    \
    X(Bool, 8, "bool", 8)   \
    X(F64, 9, "f64", 64)    \
    X(F32, 10, "f32", 32)   \
    X(Ptr, 11, "ptr", 64)   \
    X(Void, 12, "void", 0)

// TirType: numbered on its own, apart from the type table's TypeKind.
enum TirType : u32 {
#define TESK_TIR_TYPE_ENUM(name, num, text, bits) kTir##name = num,
    TESK_TIR_TYPES(TESK_TIR_TYPE_ENUM)
#undef TESK_TIR_TYPE_ENUM
};
inline constexpr u32 kTirTypeCount = 13;

// ---- operand roles ------------------------------------------------------------
//
// What an instruction or terminator field holds. Every field whose role is
// None is 0 as emitted; Absent fields hold 0xFFFFFFFF.
enum class TirRole : u8 {
    None,        // 0
    Absent,      // 0xFFFFFFFF
    Value,       // a value id of the function
    ValueOrNone, // a value id, or 0xFFFFFFFF
    Sym,         // a SymbolId
    SymOrNone,   // a SymbolId, or 0xFFFFFFFF
    Block,       // a function-local block id
    Type,        // a TirType
    BinCode,     // TESK_TIR_BIN_CODES 0-9
    ArithCode,   // TESK_TIR_BIN_CODES 0-2 (add, sub, mul)
    DivRemCode,  // TESK_TIR_BIN_CODES 3-4 (div, rem)
    CmpCode,     // TESK_TIR_CMP_CODES 0-5
    UnaryCode,   // 0 negate, 1 complement
    Length,      // an array length (u32)
    CaseStart,   // index of the first case in the case table
    CaseCount,   // number of cases
    Bits,        // imm: a constant's bit pattern as its value slot keeps it
    Size,        // imm: a byte count
    Flag,        // imm: 0 or 1
    SymPair,     // imm: low 32 bits and high 32 bits are SymbolIds
    AsmCounts,   // imm: low 32 bits clobber count, high 32 bits memory-output count
    Values,      // operand list: value ids in order
    AsmRun,      // operand list: (register, value) per input, (register, address)
                 // per memory output, then one register per clobber; count = inputs
    Align,       // operand count: the slot's alignment; no list (start 0)
    Result,      // result: always a new value
    ResultUnlessVoid,  // result: a new value unless the type is void
};

// ---- opcodes --------------------------------------------------------------------
//
//   X(Name, number, "text", type, a, b, c, imm, operand list, result)
//
// type is the fixed TirType of the instruction, or kTirAnyType when the
// instruction carries the type of its operands, result or target.
inline constexpr u32 kTirAnyType = 0xFFFFFFFFu;

#define TESK_TIR_OPCODES(X)                                                                      \
    X(Const, 0, "const", kTirAnyType, None, None, None, Bits, None, Result)                      \
    X(Binop, 1, "binop", kTirAnyType, Value, Value, BinCode, None, None, Result)                 \
    X(Cmp, 2, "cmp", kTirBool, Value, Value, CmpCode, Type, None, Result)                        \
    X(Unary, 3, "unary", kTirAnyType, Value, None, UnaryCode, None, None, Result)                \
    X(Cast, 4, "cast", kTirAnyType, Value, None, Type, None, None, Result)                       \
    X(Alloca, 5, "alloca", kTirPtr, None, None, None, Size, Align, Result)                       \
    X(Load, 6, "load", kTirAnyType, Value, None, None, None, None, Result)                       \
    X(Store, 7, "store", kTirAnyType, Value, Value, None, None, None, None)                      \
    X(PtrAdd, 8, "ptradd", kTirPtr, Value, Value, None, None, None, Result)                      \
    X(Call, 9, "call", kTirAnyType, Sym, None, None, None, Values, ResultUnlessVoid)             \
    X(Syscall, 10, "syscall", kTirI64, None, None, None, None, Values, Result)                   \
    X(CopyMem, 11, "copymem", kTirVoid, Value, Value, None, Size, None, None)                    \
    X(GcState, 12, "gc_state", kTirPtr, None, None, None, Flag, None, Result)                    \
    X(Select, 13, "select", kTirAnyType, Value, Value, Value, None, None, Result)                \
    X(SecureZero, 14, "secure_zero", kTirVoid, Value, Value, None, None, None, None)             \
    X(AtomAdd, 15, "atomadd", kTirU64, Value, Value, None, None, None, Result)                   \
    X(CallI, 16, "calli", kTirAnyType, Value, None, None, None, Values, ResultUnlessVoid)        \
    X(Vtab, 17, "vtab", kTirPtr, Sym, Sym, None, None, None, Result)                             \
    X(Spawn, 20, "spawn", kTirI64, Value, Value, Value, None, None, Result)                      \
    X(ThreadSelf, 21, "threadself", kTirPtr, None, None, None, None, None, Result)               \
    X(AtomCas, 22, "atomcas", kTirU64, Value, Value, Value, None, None, Result)                  \
    X(WrapSat, 23, "wrapsat", kTirAnyType, Value, Value, ArithCode, Flag, None, Result)          \
    X(CheckedArith, 24, "checked_arith", kTirAnyType, Value, Value, ArithCode, Sym, None, Result) \
    X(CheckedDivRem, 25, "checked_divrem", kTirAnyType, Value, Value, DivRemCode, SymPair, None, \
      Result)                                                                                    \
    X(CheckedCast, 26, "checked_cast", kTirAnyType, Value, None, Type, Sym, None, Result)        \
    X(CheckedIdx, 27, "checked_idx", kTirAnyType, Value, None, Length, Sym, None, Result)        \
    X(GlobalAddr, 28, "globaladdr", kTirPtr, Sym, None, None, None, None, Result)                \
    X(TextAddr, 29, "textaddr", kTirPtr, Sym, None, None, None, None, Result)                    \
    X(Asm, 50, "asm", kTirAnyType, Sym, SymOrNone, None, AsmCounts, AsmRun, ResultUnlessVoid)    \
    X(MmioLoad, 51, "mmio_load", kTirAnyType, Value, None, None, None, None, Result)             \
    X(MmioStore, 52, "mmio_store", kTirAnyType, Value, Value, None, None, None, None)            \
    X(FnRef, 53, "fnref", kTirPtr, Sym, None, None, None, None, Result)

// TirOpcode: 0-17, 20-29 and 50-53; every other number is unassigned.
enum TirOpcode : u32 {
#define TESK_TIR_OP_ENUM(name, num, text, type, a, b, c, imm, list, result) kOp##name = num,
    TESK_TIR_OPCODES(TESK_TIR_OP_ENUM)
#undef TESK_TIR_OP_ENUM
};

// ---- terminators ----------------------------------------------------------------
//
//   X(Name, number, "text", a, b, c, d, type)
#define TESK_TIR_TERMS(X)                                                          \
    X(None, 0, "none", Absent, Absent, Absent, Absent, Absent)                     \
    X(Br, 1, "br", Block, None, None, Absent, Absent)                              \
    X(BrCond, 2, "brcond", Value, Block, Block, Absent, Absent)                    \
    X(Ret, 3, "ret", ValueOrNone, None, None, Absent, Absent)                      \
    X(Switch, 4, "switch", Value, Block, CaseStart, CaseCount, Type)

// TermKind. A brcond takes b when bit 0 of its condition is 1, else c; case
// entry i of a switch is (case value i64, target block).
enum TermKind : u32 {
#define TESK_TIR_TERM_ENUM(name, num, text, a, b, c, d, type) kTerm##name = num,
    TESK_TIR_TERMS(TESK_TIR_TERM_ENUM)
#undef TESK_TIR_TERM_ENUM
};
inline constexpr u32 kTermCount = 5;

// ---- operation codes in field c -------------------------------------------------
//
// binop (0-9), wrapsat and checked_arith (0-2), checked_divrem (3-4).
#define TESK_TIR_BIN_CODES(X) \
    X(Add, 0, "add")          \
    X(Sub, 1, "sub")          \
    X(Mul, 2, "mul")          \
    X(Div, 3, "div")          \
    X(Rem, 4, "rem")          \
    X(And, 5, "and")          \
    X(Or, 6, "or")            \
    X(Xor, 7, "xor")          \
    X(Shl, 8, "shl")          \
    X(Shr, 9, "shr")

#define TESK_TIR_CMP_CODES(X) \
    X(Eq, 0, "eq")            \
    X(Ne, 1, "ne")            \
    X(Lt, 2, "lt")            \
    X(Le, 3, "le")            \
    X(Gt, 4, "gt")            \
    X(Ge, 5, "ge")

#define TESK_TIR_UNARY_CODES(X) \
    X(Neg, 0, "neg")            \
    X(Not, 1, "not")

enum TirBinCode : u32 {
#define TESK_TIR_CODE_ENUM(name, num, text) kBin##name = num,
    TESK_TIR_BIN_CODES(TESK_TIR_CODE_ENUM)
#undef TESK_TIR_CODE_ENUM
};
enum TirCmpCode : u32 {
#define TESK_TIR_CODE_ENUM(name, num, text) kCmp##name = num,
    TESK_TIR_CMP_CODES(TESK_TIR_CODE_ENUM)
#undef TESK_TIR_CODE_ENUM
};
enum TirUnaryCode : u32 {
#define TESK_TIR_CODE_ENUM(name, num, text) kUnary##name = num,
    TESK_TIR_UNARY_CODES(TESK_TIR_CODE_ENUM)
#undef TESK_TIR_CODE_ENUM
};

// textaddr: the address of the bytes of the interned text a, which code
// generation places once in read-only data (equal texts share one copy).
// wrapsat imm: 0 wrapping, 1 saturating. gc_state imm: 1 also saves the
// callee-saved registers. Function flags: 1 interrupt handler.
inline constexpr u64 kWrapSatWrap = 0;
inline constexpr u64 kWrapSatSat = 1;
inline constexpr u32 kTirFnInterrupt = 1;

// ---- table lookups ------------------------------------------------------------------

// One row of TESK_TIR_OPCODES.
struct TirOpInfo {
    u32 op;
    std::string_view name;
    u32 type;  // fixed TirType, or kTirAnyType
    TirRole a, b, c, imm, list, result;
};

// One row of TESK_TIR_TERMS.
struct TirTermInfo {
    u32 kind;
    std::string_view name;
    TirRole a, b, c, d, type;
};

// The row of an assigned opcode; null for an unassigned number.
const TirOpInfo* tir_op_info(u32 op);
bool tir_op_is_assigned(u32 op);
// The row of a terminator kind 0-4; null for any other number.
const TirTermInfo* tir_term_info(u32 kind);

// Texts of the code lists; empty for a number outside the list.
std::string_view tir_bin_code_text(u32 code);
std::string_view tir_cmp_code_text(u32 code);
std::string_view tir_unary_code_text(u32 code);

// TirType properties. Bits: i8, u8, bool 8; i16, u16 16; i32, u32, f32 32;
// void 0; i64, u64, f64, ptr and every number above 12: 64. Bytes = bits / 8.
u32 tir_type_bits(u32 type);
u32 tir_type_bytes(u32 type);
bool tir_type_is_float(u32 type);
// i8 to u64 (the types that integer checks apply to).
bool tir_type_is_integer(u32 type);
// i8, i16, i32, i64.
bool tir_type_is_signed(u32 type);
// "i8" .. "void"; empty for a number above 12.
std::string_view tir_type_text(u32 type);
// Appends the type's name; nothing for a number above 12.
void tir_type_name(ByteBuf* out, u32 type);

}  // namespace tesk
