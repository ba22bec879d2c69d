// Inline assembly: inputs loaded into their registers, the template copied
// line by line, the value register and the memory outputs stored back.
#include "codegen/cg_internal.h"
#include "codegen/core_names.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// The 64-bit name of a register written in any width (empty when unknown).
void emit_reg64_of(CodeGen* cg, SymbolId reg) {
    SymbolId full = asm_register_alias(cg->interner, reg);
    if (full != kNoId) cg_emit_name(cg, full);
}

}  // namespace

// The operands are n pairs of register and input value, followed by one pair per memory output of
// register and the value holding the target address. With n = 2 and one output, entries 0 to 3 are
// inputs, 4 is the output register and 5 its address.
void cg_inline_asm(CodeGen* cg, u32 inst) {
    const TirModule* m = cg->tir;
    u32 start = tir_inst_operand_start(m, inst);
    u64 n = tir_inst_operand_count(m, inst);
    u64 mem_outputs = tir_inst_imm(m, inst) >> 32;
    auto entry = [&](u64 i) { return tir_operand(m, static_cast<u32>(ck_add(start, i))); };

    cg_emit_line(cg, "# asm (volatile): must be neither removed nor moved");
    for (u64 i = 0; i < n; ++i) {
        cg_emit_text(cg, "    mov ");
        emit_reg64_of(cg, entry(2 * i));
        cg_emit_text(cg, ", qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, entry(2 * i + 1)));
        cg_emit_text(cg, "]\n");
    }

    SymbolId tmpl = tir_inst_a(m, inst);
    std::string_view text =
        tmpl < cg->interner->intern_count() ? cg->interner->text(tmpl) : std::string_view{};
    u64 piece = 0;
    // The index runs one past the end so that a last line without a line feed is emitted too.
    for (u64 i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        cg_emit_line(cg, text.substr(piece, i - piece));
        piece = i + 1;
    }

    // This store must come before the memory outputs, which overwrite rax and rcx. It changes no
    // register itself.
    SymbolId value_reg = tir_inst_b(m, inst);
    if (value_reg != kNoId) {
        cg_emit_text(cg, "    mov qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, tir_inst_result(m, inst)));
        cg_emit_text(cg, "], ");
        emit_reg64_of(cg, value_reg);
        cg_emit_newline(cg);
    }

    // All output registers are pushed before anything is stored, since rax or rcx may be among
    // them. The slots are addressed from rbp, so the pushes do not shift them.
    u64 outs = ck_mul(2, n);
    for (u64 i = 0; i < mem_outputs; ++i) {
        cg_emit_text(cg, "    push ");
        emit_reg64_of(cg, entry(outs + 2 * i));
        cg_emit_newline(cg);
    }
    // The last register pushed is popped first, so the pairs are walked backwards.
    for (u64 j = mem_outputs; j-- > 0;) {
        cg_emit_line(cg, "pop rax");
        cg_emit_text(cg, "    mov rcx, qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, entry(outs + 2 * j + 1)));
        cg_emit_text(cg, "]\n");
        cg_emit_line(cg, "mov qword ptr [rcx], rax");
    }
}

}  // namespace tesk
