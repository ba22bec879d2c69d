// Shared helpers of the code generator's parts (not used outside it).
#pragma once

#include "codegen/codegen.h"

namespace tesk {

// Scratch register indexes of the emission helpers.
inline constexpr u32 kRax = 0;
inline constexpr u32 kRcx = 1;
inline constexpr u32 kRdx = 2;

// The largest byte count an instruction can hold as a sign-extended 32-bit
// immediate or displacement: the frame offsets in [rbp-N], the frame in
// "sub rsp, N" and the pushed arguments in "add rsp, N".
inline constexpr u64 kMaxImm32 = 0x7FFFFFFF;

// TirType numbers.
inline constexpr u32 kTI8 = 0, kTI16 = 1, kTI32 = 2, kTI64 = 3;
inline constexpr u32 kTU8 = 4, kTU16 = 5, kTU32 = 6, kTU64 = 7;
inline constexpr u32 kTBool = 8, kTF64 = 9, kTF32 = 10, kTPtr = 11, kTVoid = 12;

// TIR opcodes and terminator kinds as the generator dispatches on them.
namespace cgop {
inline constexpr u32 kConst = 0, kBinop = 1, kCmp = 2, kUnary = 3, kCast = 4, kAlloca = 5;
inline constexpr u32 kLoad = 6, kStore = 7, kPtradd = 8, kCall = 9, kSyscall = 10, kCopymem = 11;
inline constexpr u32 kGcState = 12, kSelect = 13, kSecureZero = 14, kAtomAdd = 15, kCalli = 16;
inline constexpr u32 kVtab = 17, kSpawn = 20, kThreadSelf = 21, kAtomCas = 22, kWrapSat = 23;
inline constexpr u32 kCheckedArith = 24, kCheckedDivRem = 25, kCheckedCast = 26, kCheckedIdx = 27;
inline constexpr u32 kGlobalAddr = 28, kTextAddr = 29, kAsm = 50, kMmioLoad = 51, kMmioStore = 52;
inline constexpr u32 kFnRef = 53;
inline constexpr u32 kTermNone = 0, kTermBr = 1, kTermBrCond = 2, kTermRet = 3, kTermSwitch = 4;
}  // namespace cgop

inline bool cg_type_signed(u32 t) { return t <= kTI64; }
inline bool cg_type_float(u32 t) { return t == kTF64 || t == kTF32; }

// Stores rax into the slot of `result` (nothing for kNoId).
void cg_store_result(CodeGen* cg, u32 result);
// The emitters of the checked sequences, system operations, calls, inline
// assembly and data addresses; each takes the function and the instruction.
void cg_checked_arith(CodeGen* cg, u32 fn, u32 inst);
void cg_checked_divrem(CodeGen* cg, u32 fn, u32 inst);
void cg_checked_cast(CodeGen* cg, u32 fn, u32 inst);
void cg_checked_index(CodeGen* cg, u32 fn, u32 inst);
void cg_wrap_sat(CodeGen* cg, u32 fn, u32 inst);
void cg_emit_call(CodeGen* cg, u32 fn, u32 inst);
void cg_emit_calli(CodeGen* cg, u32 fn, u32 inst);
void cg_system_op(CodeGen* cg, u32 fn, u32 inst);
void cg_inline_asm(CodeGen* cg, u32 inst);
void cg_globaladdr(CodeGen* cg, SymbolId name, u32 result);
void cg_textaddr(CodeGen* cg, SymbolId text, u32 result);
void cg_fnref(CodeGen* cg, SymbolId name, u32 result);
void cg_vtab(CodeGen* cg, SymbolId iface, SymbolId type, u32 result);
// The integer binop body (operands in rax and rcx, result left in rax).
void cg_int_binop_body(CodeGen* cg, u32 type, u32 sub_op);

}  // namespace tesk
