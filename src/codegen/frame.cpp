// Frames and value slots: one 8-byte slot per value at rbp - 8(v + 1), the
// entry block's alloca areas below them, and the slot invariant (every slot
// holds its value extended to 64 bits by its type).
#include "codegen/codegen.h"
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

// Works for every nonzero a, not only powers of two: for n = 20 and a = 16 the remainder is 4, so
// 12 is added and the result is 32. An alignment of 0 leaves n as it is.
u64 cg_align_up(u64 n, u64 a) {
    if (a == 0 || n % a == 0) return n;
    return ck_add(n, a - n % a);
}

void cg_layout_frame(CodeGen* cg, u32 fn) {
    const TirModule* m = cg->tir;
    u64 n = tir_value_count(m, fn);
    cg->slot_off.clear();
    cg->alloca_off.clear();
    for (u64 v = 0; v < n; ++v) {
        cg->slot_off.push(ck_mul(8, ck_add(v, 1)));
        cg->alloca_off.push(0);
    }
    // From here on end is the distance from rbp down to the lowest byte in use, starting just
    // below the last value slot.
    u64 end = ck_mul(8, n);
    u32 count = tir_block_inst_count(m, fn, 0);
    for (u32 k = 0; k < count; ++k) {
        u32 inst = tir_block_inst(m, fn, 0, k);
        if (tir_inst_op(m, inst) != cgop::kAlloca) continue;
        // For an alloca the operand count field carries the alignment. It is capped at 16 because
        // rbp itself is aligned no further than that.
        u64 align = tir_inst_operand_count(m, inst);
        if (align == 0) align = 1;
        if (align > 16) align = 16;
        u64 size = tir_inst_imm(m, inst);
        // An empty area still takes a byte, or it would share its offset with whatever was placed
        // before it.
        if (size == 0) size = 1;
        // Areas are addressed by their lowest byte, so the size is added first and the sum is then
        // aligned. With three values end is 24; 10 bytes aligned to 8 give 34, then 40, and the
        // area starts at rbp-40.
        end = cg_align_up(ck_add(end, size), align);
        cg->alloca_off.set(tir_inst_result(m, inst), end);
    }
    // A multiple of 16 keeps rsp as aligned after the frame is reserved as it was before, which
    // calls from the body rely on.
    cg->frame_size = cg_align_up(end, 16);
}

u64 cg_slot_offset(const CodeGen* cg, u32 value) {
    // A value id past the laid-out table still gets its fixed place.
    if (value < cg->slot_off.len()) return cg->slot_off.get(value);
    return ck_mul(8, ck_add(value, 1));
}

void cg_load_slot(CodeGen* cg, u32 reg, u64 offset) {
    cg_emit_text(cg, "    mov ");
    cg_emit_reg64(cg, reg);
    cg_emit_text(cg, ", qword ptr [rbp-");
    cg_emit_u64(cg, offset);
    cg_emit_text(cg, "]\n");
}

void cg_store_slot(CodeGen* cg, u64 offset, u32 reg) {
    cg_emit_text(cg, "    mov qword ptr [rbp-");
    cg_emit_u64(cg, offset);
    cg_emit_text(cg, "], ");
    cg_emit_reg64(cg, reg);
    cg_emit_newline(cg);
}

void cg_load_value(CodeGen* cg, u32 reg, u32 value) { cg_load_slot(cg, reg, cg_slot_offset(cg, value)); }

// Restores the slot invariant in a register after an operation that may have left stray upper
// bits. Types of 64 bits, or of no width, need nothing. Narrower names exist only for registers 0
// to 2, so reg must be one of these.
void cg_reextend(CodeGen* cg, u32 reg, u32 tir_type) {
    u32 bits = tir_type_bits(tir_type);
    if (bits == 0 || bits >= 64) return;
    if (cg_type_signed(tir_type)) {
        cg_emit_indent(cg);
        cg_emit_text(cg, "movsx ");
        cg_emit_reg64(cg, reg);
        cg_emit_text(cg, ", ");
        cg_emit_reg(cg, reg, bits);
        cg_emit_newline(cg);
    } else if (bits == 32) {
        // Writing a 32-bit register clears the upper half of the 64-bit one, and movzx has no form
        // with a 32-bit source.
        cg_emit_op_rr_width(cg, "mov", reg, reg, 32);
    } else {
        cg_emit_indent(cg);
        cg_emit_text(cg, "movzx ");
        cg_emit_reg64(cg, reg);
        cg_emit_text(cg, ", ");
        cg_emit_reg(cg, reg, bits);
        cg_emit_newline(cg);
    }
}

void cg_load_float(CodeGen* cg, u32 xmm, u32 value, bool f32) {
    cg_emit_text(cg, f32 ? "    movss xmm" : "    movsd xmm");
    cg_emit_u64(cg, xmm);
    cg_emit_text(cg, f32 ? ", dword ptr [rbp-" : ", qword ptr [rbp-");
    cg_emit_u64(cg, cg_slot_offset(cg, value));
    cg_emit_text(cg, "]\n");
}

void cg_load_f64(CodeGen* cg, u32 xmm, u32 value) { cg_load_float(cg, xmm, value, false); }

void cg_store_float(CodeGen* cg, u64 offset, u32 xmm, bool f32) {
    if (f32) {
        // Going through eax zeroes the upper half of rax, so the full slot is written without
        // stale bytes. This overwrites rax.
        cg_emit_text(cg, "    movd eax, xmm");
        cg_emit_u64(cg, xmm);
        cg_emit_newline(cg);
        cg_store_slot(cg, offset, kRax);
        return;
    }
    cg_emit_text(cg, "    movsd qword ptr [rbp-");
    cg_emit_u64(cg, offset);
    cg_emit_text(cg, "], xmm");
    cg_emit_u64(cg, xmm);
    cg_emit_newline(cg);
}

void cg_store_f64(CodeGen* cg, u64 offset, u32 xmm) { cg_store_float(cg, offset, xmm, false); }

}  // namespace tesk
