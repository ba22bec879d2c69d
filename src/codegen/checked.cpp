// Checked add/sub/mul, div/rem, casts and index checks, and the wrapping and
// saturating forms. A failing check loads the PanicAbi registers (rdi message,
// esi length, rdx a, rcx b, r8 kind, r9 unsigned flag) and jumps to a stub.
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

namespace {

constexpr u32 kPanicIndex = 7;

// Labels of one instruction share this number and differ by their prefix. A second call within the
// same instruction would break the pairing of its jumps with its labels.
u64 next_site(CodeGen* cg) { return cg->check_seq++; }

void emit_msg_address(CodeGen* cg, SymbolId msg) {
    cg_emit_text(cg, "    lea rdi, [rip + ");
    cg_emit_panic_msg_label(cg, cg_panic_msg_index(cg, msg));
    cg_emit_text(cg, "]\n    mov esi, ");
    cg_emit_u64(cg, cg->interner->intern_len(msg));
    cg_emit_newline(cg);
}

// Expects the operands in rdx and rcx already, with the pushed copies popped, so the stub is
// entered at the stack level the function had before the check. It ends in a jump, so the label
// emitted next is not reached by falling through.
void emit_arith_panic_site(CodeGen* cg, u32 kind, SymbolId msg, bool unsigned_flag) {
    emit_msg_address(cg, msg);
    cg_emit_text(cg, "    mov r8, ");
    cg_emit_u64(cg, kind);
    cg_emit_text(cg, unsigned_flag ? "\n    mov r9, 1\n" : "\n    mov r9, 0\n");
    cg_emit_line(cg, "jmp .Lpanic_arith");
}

// Expects the index in rdx and the length in rcx. The unsigned flag is set for signed index types
// too, matching the unsigned comparison made by cg_checked_index.
void emit_index_panic_site(CodeGen* cg, SymbolId msg) {
    emit_msg_address(cg, msg);
    cg_emit_line(cg, "mov r8, 7");
    cg_emit_line(cg, "mov r9, 1");
    cg_emit_line(cg, "jmp .Lpanic_index");
}

// One operand register of the operation at width W.
void emit_op_width(CodeGen* cg, std::string_view text, u32 reg, u32 bits) {
    cg_emit_indent(cg);
    cg_emit_text(cg, text);
    cg_emit_text(cg, " ");
    cg_emit_reg(cg, reg, bits);
    cg_emit_newline(cg);
}

// The operation of a checked or saturating add/sub/mul at the type's width,
// leaving the flags that tell overflow.
void emit_flagged_op(CodeGen* cg, u32 type, u32 sub_op) {
    u32 bits = tir_type_bits(type);
    if (sub_op == 0) {
        cg_emit_op_rr_width(cg, "add", kRax, kRcx, bits);
    } else if (sub_op == 1) {
        cg_emit_op_rr_width(cg, "sub", kRax, kRcx, bits);
    } else if (cg_type_signed(type)) {
        // The two-operand imul has no 8-bit form. The one-operand form multiplies al by cl into ax
        // and sets the overflow flag when the product does not fit al.
        if (bits == 8)
            cg_emit_line(cg, "imul cl");
        else
            cg_emit_op_rr_width(cg, "imul", kRax, kRcx, bits);
    } else {
        // One-operand mul takes rax as the implied factor and sets carry when the upper half of
        // the product is nonzero. From 16 bits up that half goes to rdx, which is therefore lost.
        emit_op_width(cg, "mul", kRcx, bits);
    }
}

// Signed overflow shows in the overflow flag, unsigned carry or borrow in the carry flag. This
// jump must directly follow the operation, before anything that rewrites the flags.
void emit_overflow_jump(CodeGen* cg, u32 type, std::string_view prefix, SymbolId fn_name, u64 site) {
    cg_emit_check_jump(cg, cg_type_signed(type) ? "jo" : "jc", prefix, fn_name, site);
}

// The operation overwrites rax, so the operands are kept on the stack for the failure path. They
// come back in reverse: b is popped first, then a. Each path must drop these 16 bytes.
void load_pair_and_push(CodeGen* cg, u32 a, u32 b) {
    cg_load_value(cg, kRax, a);
    cg_load_value(cg, kRcx, b);
    cg_emit_line(cg, "push rax");
    cg_emit_line(cg, "push rcx");
}

// A u32 SymbolId in an immediate; anything wider is malformed TIR.
bool msg_of(CodeGen* cg, u64 imm, SymbolId* out) {
    // On failure *out stays unset, so callers must return at once, before they take a site number
    // or emit anything.
    if (imm > 0xFFFFFFFFu) {
        cg->failed = 1;
        return false;
    }
    *out = static_cast<SymbolId>(imm);
    return true;
}

}  // namespace

i64 cg_type_min(u32 t) {
    switch (t) {
        case kTI8: return -128;
        case kTI16: return -32768;
        case kTI32: return -2147483648LL;
        // The literal 9223372036854775808 does not fit i64, so the minimum is made from its bit
        // pattern.
        case kTI64: return static_cast<i64>(0x8000000000000000ull);
        default: return 0;
    }
}

u64 cg_type_max(u32 t) {
    switch (t) {
        case kTI8: return 127;
        case kTI16: return 32767;
        case kTI32: return 2147483647;
        case kTI64: return 9223372036854775807ull;
        case kTU8: return 255;
        case kTU16: return 65535;
        case kTU32: return 4294967295ull;
        default: return ~0ull;
    }
}

// Add, sub and mul give kinds 1, 2 and 3. The other sites use 4 for a zero divisor, 5 for minimum
// by -1, 6 for a cast and 7 for an index.
u32 cg_panic_kind_of_op(u32 sub_op) { return sub_op == 0 ? 1 : sub_op == 1 ? 2 : 3; }

void cg_checked_arith(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    SymbolId msg;
    if (!msg_of(cg, tir_inst_imm(m, inst), &msg)) return;
    u32 type = tir_inst_type(m, inst);
    u32 sub_op = tir_inst_c(m, inst);
    SymbolId fn_name = tir_fn_name(m, fn);
    u64 site = next_site(cg);
    load_pair_and_push(cg, tir_inst_a(m, inst), tir_inst_b(m, inst));
    emit_flagged_op(cg, type, sub_op);
    // The jump comes before "add rsp, 16" because that add sets the flags itself. For u8 200 + 100
    // the sum wraps to 44 with carry set, and the site reports 200 in rdx and 100 in rcx.
    emit_overflow_jump(cg, type, "chksite", fn_name, site);
    cg_emit_line(cg, "add rsp, 16");
    cg_emit_check_jump(cg, "jmp", "chkok", fn_name, site);
    cg_emit_check_label_def(cg, "chksite", fn_name, site);
    cg_emit_line(cg, "pop rcx");
    cg_emit_line(cg, "pop rdx");
    emit_arith_panic_site(cg, cg_panic_kind_of_op(sub_op), msg, !cg_type_signed(type));
    cg_emit_check_label_def(cg, "chkok", fn_name, site);
    cg_reextend(cg, kRax, type);
    cg_store_result(cg, tir_inst_result(m, inst));
}

void cg_checked_divrem(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    u64 imm = tir_inst_imm(m, inst);
    // Two message ids share the immediate: the low half for a zero divisor, the high half for
    // minimum by -1. Both halves fit a SymbolId, so no range check is needed.
    SymbolId zero_msg = static_cast<SymbolId>(imm & 0xFFFFFFFFu);
    SymbolId min_msg = static_cast<SymbolId>(imm >> 32);
    u32 type = tir_inst_type(m, inst);
    bool sign = cg_type_signed(type);
    bool wide = tir_type_bits(type) == 64;
    SymbolId fn_name = tir_fn_name(m, fn);
    u64 site = next_site(cg);
    load_pair_and_push(cg, tir_inst_a(m, inst), tir_inst_b(m, inst));
    // The processor faults on a zero divisor, so this test must precede the division.
    cg_emit_line(cg, wide ? "test rcx, rcx" : "test ecx, ecx");
    cg_emit_check_jump(cg, "jz", "chksitez", fn_name, site);
    cg_emit_check_jump(cg, "jmp", "chkdivz", fn_name, site);
    cg_emit_check_label_def(cg, "chksitez", fn_name, site);
    cg_emit_line(cg, "pop rcx");
    cg_emit_line(cg, "pop rdx");
    emit_arith_panic_site(cg, 4, zero_msg, !sign);
    cg_emit_check_label_def(cg, "chkdivz", fn_name, site);
    if (sign) {
        if (wide) {
            // cmp takes no 64-bit immediate, so the minimum goes through rdx. That is free here: a
            // is still in rax and on the stack, and rdx is set again before the division.
            cg_emit_line(cg, "movabs rdx, -9223372036854775808");
            cg_emit_line(cg, "cmp rax, rdx");
        } else {
            cg_emit_text(cg, "    cmp eax, ");
            cg_emit_i64(cg, cg_type_min(type));
            cg_emit_newline(cg);
        }
        cg_emit_check_jump(cg, "jne", "chkdivr", fn_name, site);
        // Minimum by -1 has no representable quotient: idiv faults on it at 32 and 64 bits, while
        // i8 -128 / -1 would give 128 in eax. The check applies to remainders as well.
        cg_emit_line(cg, wide ? "cmp rcx, -1" : "cmp ecx, -1");
        cg_emit_check_jump(cg, "jne", "chkdivr", fn_name, site);
        cg_emit_check_jump(cg, "jmp", "chksiter", fn_name, site);
        cg_emit_check_label_def(cg, "chksiter", fn_name, site);
        cg_emit_line(cg, "pop rcx");
        cg_emit_line(cg, "pop rdx");
        emit_arith_panic_site(cg, 5, min_msg, false);
    }
    cg_emit_check_label_def(cg, "chkdivr", fn_name, site);
    cg_emit_line(cg, "add rsp, 16");
    if (sign) {
        // idiv divides the double-width rdx:rax or edx:eax, so the upper half must hold copies of
        // the dividend's sign. The unsigned form needs zero there instead.
        cg_emit_line(cg, wide ? "cqo" : "cdq");
        cg_emit_line(cg, wide ? "idiv rcx" : "idiv ecx");
    } else {
        cg_emit_line(cg, "xor edx, edx");
        cg_emit_line(cg, wide ? "div rcx" : "div ecx");
    }
    // Division leaves the quotient in rax and the remainder in rdx; operation 4 asks for the
    // remainder.
    if (tir_inst_c(m, inst) == 4) cg_emit_line(cg, "mov rax, rdx");
    cg_reextend(cg, kRax, type);
    cg_store_result(cg, tir_inst_result(m, inst));
}

void cg_checked_cast(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    SymbolId msg;
    if (!msg_of(cg, tir_inst_imm(m, inst), &msg)) return;
    u32 src = tir_inst_c(m, inst);
    u32 dst = tir_inst_type(m, inst);
    SymbolId fn_name = tir_fn_name(m, fn);
    u64 site = next_site(cg);
    cg_load_value(cg, kRax, tir_inst_a(m, inst));
    cg_emit_line(cg, "push rax");
    // The value passes when it reads the same in T as it did in S. Slot forms
    // of u8 to u32 values never have bit 63 set, so their patterns compare
    // as the values; a u64 value from 2^63 up matches a negative T value in
    // the pattern only, so a negative T value fails first.
    cg_reextend(cg, kRax, dst);
    bool wide_unsigned_src = !cg_type_signed(src) && tir_type_bits(src) == 64;
    if (wide_unsigned_src && cg_type_signed(dst) && tir_type_bits(dst) < 64) {
        cg_emit_line(cg, "test rax, rax");
        cg_emit_check_jump(cg, "js", "chksitec", fn_name, site);
    }
    // The stack holds the source's slot form, rax the value re-extended from the target width. For
    // u16 300 to u8 that is 300 against 44, so the cast fails.
    cg_emit_line(cg, "cmp qword ptr [rsp], rax");
    cg_emit_check_jump(cg, "je", "chkcastk", fn_name, site);
    cg_emit_check_jump(cg, "jmp", "chksitec", fn_name, site);
    cg_emit_check_label_def(cg, "chksitec", fn_name, site);
    cg_emit_line(cg, "pop rdx");
    // A cast has one operand, so the original value fills both panic operand registers.
    cg_emit_line(cg, "mov rcx, rdx");
    emit_arith_panic_site(cg, 6, msg, !cg_type_signed(src));
    cg_emit_check_label_def(cg, "chkcastk", fn_name, site);
    cg_emit_line(cg, "pop rax");
    cg_reextend(cg, kRax, dst);
    cg_store_result(cg, tir_inst_result(m, inst));
}

void cg_checked_index(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    SymbolId msg;
    if (!msg_of(cg, tir_inst_imm(m, inst), &msg)) return;
    SymbolId fn_name = tir_fn_name(m, fn);
    cg->index_used = 1;
    u64 site = next_site(cg);
    cg_load_value(cg, kRax, tir_inst_a(m, inst));
    // Extending to 64 bits lets one unsigned comparison cover both bounds: an i32 index of -1
    // becomes 2^64 - 1, above any 32-bit length. A length of 0 rejects every index.
    cg_reextend(cg, kRax, tir_inst_type(m, inst));
    cg_emit_text(cg, "    mov rcx, ");
    cg_emit_u64(cg, tir_inst_c(m, inst));
    cg_emit_newline(cg);
    cg_emit_line(cg, "cmp rax, rcx");
    cg_emit_check_jump(cg, "jb", "chkidx", fn_name, site);
    cg_emit_line(cg, "mov rdx, rax");
    emit_index_panic_site(cg, msg);
    cg_emit_check_label_def(cg, "chkidx", fn_name, site);
    cg_store_result(cg, tir_inst_result(m, inst));
}

void cg_wrap_sat(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    u32 type = tir_inst_type(m, inst);
    u32 sub_op = tir_inst_c(m, inst);
    if (sub_op > 2) sub_op = 2;
    u32 a = tir_inst_a(m, inst);
    u32 b = tir_inst_b(m, inst);
    u32 result = tir_inst_result(m, inst);
    // An immediate of 0 selects wrapping: the result is cut to the type's width with no check and
    // no site number. Other values select saturation.
    if (tir_inst_imm(m, inst) == 0) {
        cg_load_value(cg, kRax, a);
        cg_load_value(cg, kRcx, b);
        cg_int_binop_body(cg, type, sub_op);
        cg_reextend(cg, kRax, type);
        cg_store_result(cg, result);
        return;
    }
    SymbolId fn_name = tir_fn_name(m, fn);
    u64 site = next_site(cg);
    load_pair_and_push(cg, a, b);
    emit_flagged_op(cg, type, sub_op);
    emit_overflow_jump(cg, type, "satclamp", fn_name, site);
    cg_emit_line(cg, "add rsp, 16");
    cg_emit_check_jump(cg, "jmp", "satdone", fn_name, site);
    cg_emit_check_label_def(cg, "satclamp", fn_name, site);
    cg_emit_line(cg, "pop rcx");
    cg_emit_line(cg, "pop rax");
    if (cg_type_signed(type)) {
        // The operands are sign-extended slot forms, so 64-bit signs are valid. Overflowing
        // addition has operands of one sign, so a's sign gives the direction; for a product it is
        // the sign of a xor b.
        if (sub_op == 2) cg_emit_line(cg, "xor rax, rcx");
        cg_emit_line(cg, sub_op == 1 ? "cmp rcx, 0" : "cmp rax, 0");
        if (sub_op == 1) {
            // Overflowing subtraction goes opposite to b's sign: i8 -100 - 100 clamps to -128, and
            // 100 - (-100) to 127. The loads between the comparison and cmovl must not touch the
            // flags.
            cg_emit_movabs_i64(cg, kRax, cg_type_min(type));
            cg_emit_movabs_u64(cg, kRdx, cg_type_max(type));
        } else {
            cg_emit_movabs_u64(cg, kRax, cg_type_max(type));
            cg_emit_movabs_i64(cg, kRdx, cg_type_min(type));
        }
        cg_emit_line(cg, "cmovl rax, rdx");
    } else {
        // Unsigned subtraction can only pass below zero, so u8 5 - 10 gives 0. Addition and
        // multiplication can only pass the top, so 200 + 100 gives 255.
        if (sub_op == 1)
            cg_emit_movabs_u64(cg, kRax, 0);
        else
            cg_emit_movabs_u64(cg, kRax, cg_type_max(type));
    }
    cg_emit_check_label_def(cg, "satdone", fn_name, site);
    cg_reextend(cg, kRax, type);
    cg_store_result(cg, result);
}

}  // namespace tesk
