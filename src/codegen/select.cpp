// Instruction selection for the core opcodes and the dispatch to the
// emitters of the other opcodes.
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// The type decides only how the immediate is passed on: all ones goes out as -1 for a signed type
// and as 18446744073709551615 otherwise. The 64 bits that land in rax are the same.
void cg_const(CodeGen* cg, u32 type, u64 imm, u32 result) {
    if (cg_type_signed(type))
        cg_emit_movabs_i64(cg, kRax, static_cast<i64>(imm));
    else
        cg_emit_movabs_u64(cg, kRax, imm);
    cg_store_result(cg, result);
}

void cg_float_binop(CodeGen* cg, u32 type, u32 sub_op, u32 a, u32 b, u32 result) {
    // The list below has four entries, 0 to 3. A higher number marks the run as failed before any
    // text is emitted.
    if (sub_op > 3) {
        cg->failed = 1;
        return;
    }
    bool f32 = type == kTF32;
    // The order of the two loads matters for subtraction and division: a must be in xmm0, since
    // the instruction computes xmm0 op xmm1 and leaves the result in xmm0.
    cg_load_float(cg, 0, a, f32);
    cg_load_float(cg, 1, b, f32);
    cg_emit_indent(cg);
    cg_emit_list_item(cg, f32 ? "addss|subss|mulss|divss" : "addsd|subsd|mulsd|divsd", sub_op);
    cg_emit_text(cg, " xmm0, xmm1\n");
    if (result != kNoId) cg_store_float(cg, cg_slot_offset(cg, result), 0, f32);
}

void cg_binop(CodeGen* cg, u32 type, u32 sub_op, u32 a, u32 b, u32 result) {
    if (cg_type_float(type)) {
        cg_float_binop(cg, type, sub_op, a, b, result);
        return;
    }
    // cg_int_binop_body expects a in rax and b in rcx and works on all 64 bits, so its result may
    // overflow a narrow type. The re-extension afterwards brings it back to the type's width: for
    // u8, 200 + 100 gives 300 in rax and 44 in the slot.
    cg_load_value(cg, kRax, a);
    cg_load_value(cg, kRcx, b);
    cg_int_binop_body(cg, type, sub_op);
    cg_reextend(cg, kRax, type);
    cg_store_result(cg, result);
}

void cg_cmp(CodeGen* cg, u32 operand_type, u32 pred, u32 a, u32 b, u32 result) {
    if (cg_type_float(operand_type)) {
        bool f32 = operand_type == kTF32;
        cg_load_float(cg, 0, a, f32);
        cg_load_float(cg, 1, b, f32);
        // These compares report through the carry and zero flags, as an unsigned integer compare
        // does, so the list below uses b and a where a signed integer compare uses l and g.
        cg_emit_line(cg, f32 ? "comiss xmm0, xmm1" : "comisd xmm0, xmm1");
        cg_emit_text(cg, "    set");
        cg_emit_list_item(cg, "e|ne|b|be|a|ae", pred);
        cg_emit_text(cg, " al\n");
        // If either operand is NaN, the compare sets zero, parity and carry together, so sete,
        // setb and setbe would yield 1. Masking with "not parity" turns these into 0, while "ne"
        // must be true for NaN and therefore ors parity in. The set instructions leave the flags
        // alone, so the parity flag is still that of the compare.
        if (pred == 1) {
            cg_emit_line(cg, "setp cl");
            cg_emit_line(cg, "or al, cl");
        } else {
            cg_emit_line(cg, "setnp cl");
            cg_emit_line(cg, "and al, cl");
        }
    } else {
        // The compare covers 64 bits for every integer type, so it relies on slots holding narrow
        // values already extended according to their type. Signedness then picks the condition: -1
        // < 1 holds with setl, but with setb the same bits are the largest u64 and it does not.
        cg_load_value(cg, kRax, a);
        cg_load_value(cg, kRcx, b);
        cg_emit_line(cg, "cmp rax, rcx");
        cg_emit_text(cg, "    set");
        cg_emit_list_item(cg, cg_type_signed(operand_type) ? "e|ne|l|le|g|ge" : "e|ne|b|be|a|ae", pred);
        cg_emit_text(cg, " al\n");
    }
    // The set instructions write al only; the upper bits of rax still hold an operand and must be
    // cleared before the whole register is stored.
    cg_emit_line(cg, "movzx rax, al");
    cg_store_result(cg, result);
}

void cg_unary(CodeGen* cg, u32 type, u32 sub_op, u32 a, u32 result) {
    if (cg_type_float(type)) {
        if (sub_op != 0) {
            cg->failed = 1;
            return;
        }
        // Negation flips the sign bit in an integer register, as the two constants have only the
        // top bit of 32 or 64 set. Unlike 0 - x, this also turns +0 into -0.
        cg_load_value(cg, kRax, a);
        if (type == kTF32) {
            cg_emit_line(cg, "mov ecx, -2147483648");
            cg_emit_line(cg, "xor eax, ecx");
        } else {
            cg_emit_line(cg, "mov rcx, -9223372036854775808");
            cg_emit_line(cg, "xor rax, rcx");
        }
        cg_store_result(cg, result);
        return;
    }
    cg_load_value(cg, kRax, a);
    if (sub_op == 0)
        cg_emit_line(cg, "neg rax");
    else
        cg_emit_line(cg, type == kTBool ? "xor eax, 1" : "not rax");
    cg_reextend(cg, kRax, type);
    cg_store_result(cg, result);
}

// Float counterpart of cg_store_result: takes the value from xmm0, and asks for a slot only when
// the instruction has a result.
void cg_store_float_result(CodeGen* cg, u32 result, bool f32) {
    if (result != kNoId) cg_store_float(cg, cg_slot_offset(cg, result), 0, f32);
}

namespace {

// u64 in rax to a float in xmm0, rounded once: from 2^63 up, the value is
// halved with its lost bit kept as a sticky bit (so the rounding stays
// correct), converted, and doubled again.
void u64_to_float(CodeGen* cg, bool f32) {
    // Here rcx becomes (rax >> 1) | (rax & 1). Take 2^63 + 1025 to f64, where neighbours are 2048
    // apart: it halves to 2^62 + 512, and the kept bit makes that 2^62 + 513, just over the
    // midpoint, so it rounds up and doubles to 2^63 + 2048. Without the bit it would be a tie and
    // round down to 2^63.
    cg_emit_line(cg, "mov rcx, rax");
    cg_emit_line(cg, "shr rcx, 1");
    cg_emit_line(cg, "mov edx, eax");
    cg_emit_line(cg, "and edx, 1");
    cg_emit_line(cg, "or rcx, rdx");
    // The sign flag set here serves both conditional moves, this one and the one that picks the
    // factor. The conversion and the moves between them leave flags unchanged; an instruction that
    // alters them must not be put in between.
    cg_emit_line(cg, "test rax, rax");
    cg_emit_line(cg, "cmovs rax, rcx");
    if (f32) {
        cg_emit_line(cg, "cvtsi2ss xmm0, rax");
        // The factor is 1.0 for a value that was not halved and 2.0 for one that was, so the
        // multiplication is exact and no branch is needed.
        cg_emit_line(cg, "mov ecx, 1065353216");  // 1.0f
        cg_emit_line(cg, "mov edx, 1073741824");  // 2.0f
        cg_emit_line(cg, "cmovs ecx, edx");
        cg_emit_line(cg, "movd xmm1, ecx");
        cg_emit_line(cg, "mulss xmm0, xmm1");
    } else {
        cg_emit_line(cg, "cvtsi2sd xmm0, rax");
        cg_emit_line(cg, "movabs rcx, 4607182418800017408");  // 1.0
        cg_emit_line(cg, "movabs rdx, 4611686018427387904");  // 2.0
        cg_emit_line(cg, "cmovs rcx, rdx");
        cg_emit_line(cg, "movq xmm1, rcx");
        cg_emit_line(cg, "mulsd xmm0, xmm1");
    }
}

// The float in xmm0 to u64 in rax. Below 2^63 it is the signed truncation;
// from 2^63 up to below 2^64 the truncation of the value less 2^63 with bit
// 63 set again, chosen when that bit was clear before (every other value,
// NaN and the out-of-range ones included, gives a set bit there or the
// indefinite pattern, and keeps the signed result).
void float_to_u64(CodeGen* cg, bool f32) {
    if (f32) {
        cg_emit_line(cg, "cvttss2si rax, xmm0");
        cg_emit_line(cg, "mov ecx, 1593835520");  // 2^63 as f32
        cg_emit_line(cg, "movd xmm1, ecx");
        cg_emit_line(cg, "subss xmm0, xmm1");
        cg_emit_line(cg, "cvttss2si rcx, xmm0");
    } else {
        cg_emit_line(cg, "cvttsd2si rax, xmm0");
        cg_emit_line(cg, "movabs rcx, 4890909195324358656");  // 2^63 as f64
        cg_emit_line(cg, "movq xmm1, rcx");
        cg_emit_line(cg, "subsd xmm0, xmm1");
        cg_emit_line(cg, "cvttsd2si rcx, xmm0");
    }
    // btc copies the old bit 63 to the carry flag and then flips it, and cmovae moves when carry
    // is clear. For 2^63 + 2048, rcx holds 2048, becomes 2^63 + 2048 and replaces rax. For 5.0 the
    // difference is negative, bit 63 was set, and rax keeps 5.
    cg_emit_line(cg, "btc rcx, 63");
    cg_emit_line(cg, "cmovae rax, rcx");
}

}  // namespace

// The branches run from special to general: float to float, then the two u64 cases, then the
// remaining float conversions, and last integer to integer. The later float tests look at one side
// only and rely on the earlier ones having taken the pairs that need other code.
void cg_cast(CodeGen* cg, u32 src, u32 dst, u32 a, u32 result) {
    if (cg_type_float(src) && cg_type_float(dst)) {
        if (src == dst) {
            // A cast to the same float type copies the bits through rax, with no conversion that
            // could change them.
            cg_load_value(cg, kRax, a);
            cg_store_result(cg, result);
            return;
        }
        cg_load_float(cg, 0, a, src == kTF32);
        cg_emit_line(cg, dst == kTF64 ? "cvtss2sd xmm0, xmm0" : "cvtsd2ss xmm0, xmm0");
        cg_store_float_result(cg, result, dst == kTF32);
    } else if (cg_type_float(dst) && src == kTU64) {
        // cvtsi2ss and cvtsi2sd read rax as signed, so a u64 of 2^63 would come out as -2^63 in
        // the general branches below. This test must stay ahead of them.
        cg_load_value(cg, kRax, a);
        u64_to_float(cg, dst == kTF32);
        cg_store_float_result(cg, result, dst == kTF32);
    } else if (cg_type_float(src) && dst == kTU64) {
        cg_load_float(cg, 0, a, src == kTF32);
        float_to_u64(cg, src == kTF32);
        cg_store_result(cg, result);
    } else if (dst == kTF32) {
        // The signed 64-bit conversion also suits narrower unsigned types: a zero-extended u32 of
        // 4294967295 is a positive number in rax.
        cg_load_value(cg, kRax, a);
        cg_emit_line(cg, "cvtsi2ss xmm0, rax");
        cg_store_float_result(cg, result, true);
    } else if (src == kTF32) {
        cg_load_float(cg, 0, a, true);
        cg_emit_line(cg, "cvttss2si rax, xmm0");
        // The truncation yields a 64-bit integer, which is then cut to the target type: 300.0 cast
        // to u8 goes through 300 to 44.
        cg_reextend(cg, kRax, dst);
        cg_store_result(cg, result);
    } else if (dst == kTF64) {
        cg_load_value(cg, kRax, a);
        cg_emit_line(cg, "cvtsi2sd xmm0, rax");
        cg_store_float_result(cg, result, false);
    } else if (src == kTF64) {
        cg_load_float(cg, 0, a, false);
        cg_emit_line(cg, "cvttsd2si rax, xmm0");
        cg_reextend(cg, kRax, dst);
        cg_store_result(cg, result);
    } else {
        cg_load_value(cg, kRax, a);
        cg_reextend(cg, kRax, dst);
        cg_store_result(cg, result);
    }
}

void cg_alloca(CodeGen* cg, u32 result) {
    if (result == kNoId) return;
    // Only an address is computed, alloca_off bytes below rbp. The stack pointer is not moved, so
    // the space must already be part of the frame.
    cg_emit_text(cg, "    lea rax, [rbp-");
    cg_emit_u64(cg, cg->alloca_off.get(result));
    cg_emit_text(cg, "]\n");
    cg_store_result(cg, result);
}

void cg_load(CodeGen* cg, u32 type, u32 a, u32 result) {
    cg_load_value(cg, kRax, a);
    // Each narrow load widens to all of rax, with the sign for signed types and with zeros
    // otherwise, because cg_cmp and the right shifts work on the full register.
    switch (type) {
        case kTI8: cg_emit_line(cg, "movsx rax, byte ptr [rax]"); break;
        case kTI16: cg_emit_line(cg, "movsx rax, word ptr [rax]"); break;
        case kTI32: cg_emit_line(cg, "movsx rax, dword ptr [rax]"); break;
        case kTU32:
        // Writing eax clears the upper half of rax, so no separate zero extension is needed. An
        // f32 travels as its bit pattern.
        case kTF32: cg_emit_line(cg, "mov eax, dword ptr [rax]"); break;
        case kTU8:
        case kTBool: cg_emit_line(cg, "movzx rax, byte ptr [rax]"); break;
        case kTU16: cg_emit_line(cg, "movzx rax, word ptr [rax]"); break;
        default: cg_emit_line(cg, "mov rax, qword ptr [rax]"); break;
    }
    cg_store_result(cg, result);
}

void cg_store(CodeGen* cg, u32 type, u32 a, u32 b) {
    cg_load_value(cg, kRax, a);
    cg_load_value(cg, kRcx, b);
    // The size word and the register name both come from this one width and so agree; the bits of
    // rcx above it are not written.
    u32 bits = tir_type_bits(type);
    cg_emit_text(cg, "    mov ");
    cg_emit_size_word(cg, bits);
    cg_emit_text(cg, "ptr [rax], ");
    cg_emit_reg(cg, kRcx, bits);
    cg_emit_newline(cg);
}

void cg_ptradd(CodeGen* cg, u32 a, u32 b, u32 result) {
    cg_load_value(cg, kRax, a);
    cg_load_value(cg, kRcx, b);
    // The offset is added unscaled, so b counts bytes, not elements.
    cg_emit_line(cg, "add rax, rcx");
    cg_store_result(cg, result);
}

}  // namespace

// The common last step of the emitters that leave their value in rax. An instruction without a
// result id has no slot, so nothing is stored.
void cg_store_result(CodeGen* cg, u32 result) {
    if (result != kNoId) cg_store_slot(cg, cg_slot_offset(cg, result), kRax);
}

// Takes the operands in rax and rcx and leaves the full 64-bit result in rax; division also
// overwrites rdx. Cutting the result to the type is left to the caller, as cg_binop does. An
// unknown sub_op emits nothing and sets failed.
void cg_int_binop_body(CodeGen* cg, u32 type, u32 sub_op) {
    bool sign = cg_type_signed(type);
    switch (sub_op) {
        case 0: cg_emit_line(cg, "add rax, rcx"); break;
        case 1: cg_emit_line(cg, "sub rax, rcx"); break;
        case 2: cg_emit_line(cg, "imul rax, rcx"); break;
        case 3:
        case 4:
            // The dividend is the pair rdx:rax, so rdx must hold the sign copies of rax for idiv
            // and zero for div; a leftover value would change the quotient. The remainder arrives
            // in rdx: -7 by 2 gives -3 in rax and -1 in rdx.
            cg_emit_line(cg, sign ? "cqo" : "xor edx, edx");
            cg_emit_line(cg, sign ? "idiv rcx" : "div rcx");
            if (sub_op == 4) cg_emit_line(cg, "mov rax, rdx");
            break;
        case 5: cg_emit_line(cg, "and rax, rcx"); break;
        case 6: cg_emit_line(cg, "or rax, rcx"); break;
        case 7: cg_emit_line(cg, "xor rax, rcx"); break;
        case 8: cg_emit_line(cg, "shl rax, cl"); break;
        // sar keeps the sign and shr brings in zeros; on an extended operand this is also right
        // for narrow types, so an i8 of -8 shifted by 1 gives -4.
        case 9: cg_emit_line(cg, sign ? "sar rax, cl" : "shr rax, cl"); break;
        default: cg->failed = 1; break;
    }
}

// Reads all fields first, though their meaning depends on the opcode: c is the operation number
// for binop and unary, the predicate for cmp and the source type for cast. An unknown opcode sets
// failed and emits nothing.
void cg_select_inst(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    u32 op = tir_inst_op(m, inst);
    u32 type = tir_inst_type(m, inst);
    u32 result = tir_inst_result(m, inst);
    u32 a = tir_inst_a(m, inst);
    u32 b = tir_inst_b(m, inst);
    u32 c = tir_inst_c(m, inst);
    u64 imm = tir_inst_imm(m, inst);
    switch (op) {
        case cgop::kConst: cg_const(cg, type, imm, result); break;
        case cgop::kBinop: cg_binop(cg, type, c, a, b, result); break;
        case cgop::kCmp:
            // The operand type lives in the immediate; a wider one is no TirType.
            if (imm > 0xFFFFFFFFu) {
                // Without this test the cast below would cut 0x100000003 to 3 and compare as type
                // number 3.
                cg->failed = 1;
                break;
            }
            cg_cmp(cg, static_cast<u32>(imm), c, a, b, result);
            break;
        case cgop::kUnary: cg_unary(cg, type, c, a, result); break;
        case cgop::kCast: cg_cast(cg, c, type, a, result); break;
        case cgop::kAlloca: cg_alloca(cg, result); break;
        case cgop::kLoad: cg_load(cg, type, a, result); break;
        case cgop::kStore: cg_store(cg, type, a, b); break;
        case cgop::kPtradd: cg_ptradd(cg, a, b, result); break;
        case cgop::kCall: cg_emit_call(cg, fn, inst); break;
        case cgop::kCalli: cg_emit_calli(cg, fn, inst); break;
        // cg_system_op reads the opcode again and has its own switch, so an opcode added to this
        // group needs a case there too, or it ends in failed.
        case cgop::kSyscall:
        case cgop::kCopymem:
        case cgop::kGcState:
        case cgop::kSelect:
        case cgop::kSecureZero:
        case cgop::kAtomAdd:
        case cgop::kSpawn:
        case cgop::kThreadSelf:
        case cgop::kAtomCas:
        case cgop::kMmioLoad:
        case cgop::kMmioStore: cg_system_op(cg, fn, inst); break;
        case cgop::kVtab: cg_vtab(cg, a, b, result); break;
        case cgop::kGlobalAddr: cg_globaladdr(cg, a, result); break;
        case cgop::kTextAddr: cg_textaddr(cg, a, result); break;
        case cgop::kFnRef: cg_fnref(cg, a, result); break;
        case cgop::kAsm: cg_inline_asm(cg, inst); break;
        case cgop::kWrapSat: cg_wrap_sat(cg, fn, inst); break;
        case cgop::kCheckedArith: cg_checked_arith(cg, fn, inst); break;
        case cgop::kCheckedDivRem: cg_checked_divrem(cg, fn, inst); break;
        case cgop::kCheckedCast: cg_checked_cast(cg, fn, inst); break;
        case cgop::kCheckedIdx: cg_checked_index(cg, fn, inst); break;
        default: cg->failed = 1; break;
    }
}

}  // namespace tesk
