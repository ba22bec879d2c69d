// Block terminators: jumps, switch chains and the epilogue.
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// rbp and rsp are absent because leave restores them in emit_return. The count below must match
// the number of names.
constexpr std::string_view kSavedRegs = "rax|rcx|rdx|rbx|rsi|rdi|r8|r9|r10|r11|r12|r13|r14|r15";
constexpr u32 kSavedRegCount = 14;

void jump_to_block(CodeGen* cg, std::string_view jump, SymbolId fn_name, u32 block) {
    cg_emit_indent(cg);
    cg_emit_text(cg, jump);
    cg_emit_text(cg, " ");
    cg_emit_block_label(cg, fn_name, block);
    cg_emit_newline(cg);
}

bool fits_i32(i64 v) { return v >= -2147483648LL && v <= 2147483647LL; }

void emit_switch(CodeGen* cg, u32 fn, u32 block, SymbolId fn_name) {
    const TirModule* m = cg->tir;
    u32 value = tir_term_a(m, fn, block);
    u32 default_block = tir_term_b(m, fn, block);
    u32 first = tir_term_c(m, fn, block);
    u32 count = tir_term_d(m, fn, block);
    if (count != 0) {
        // The value stays in rax for the whole chain, as the compares change only flags and, for
        // wide cases, rcx. With no cases it is not loaded and only the jump to the default is
        // emitted.
        cg_load_value(cg, kRax, value);
        // The counter is 64 bits wide so that first + count cannot wrap. Cases are tested in table
        // order, so with equal values the first one wins.
        for (u64 i = first; i < static_cast<u64>(first) + count; ++i) {
            i64 v = tir_case_value(m, static_cast<u32>(i));
            if (fits_i32(v)) {
                cg_emit_text(cg, "    cmp rax, ");
                cg_emit_i64(cg, v);
                cg_emit_newline(cg);
            } else {
                // cmp takes a sign-extended 32-bit immediate only; a wider case
                // value goes through rcx.
                cg_emit_movabs_i64(cg, kRcx, v);
                cg_emit_line(cg, "cmp rax, rcx");
            }
            jump_to_block(cg, "je", fn_name, tir_case_target(m, static_cast<u32>(i)));
        }
    }
    jump_to_block(cg, "jmp", fn_name, default_block);
}

void emit_return(CodeGen* cg, u32 fn, u32 value) {
    const TirModule* m = cg->tir;
    if (value != kNoId) {
        u32 ret = tir_fn_ret_type(m, fn);
        if (cg_type_float(ret))
            cg_load_float(cg, 0, value, ret == kTF32);
        else
            cg_load_value(cg, kRax, value);
    }
    // Drops the frame and restores rbp without touching rax or xmm0, where the return value
    // already is.
    cg_emit_line(cg, "leave");
    if (tir_fn_flags(m, fn) == 1) {
        // After leave, rsp must point at the 14 saved registers, so they have to be pushed before
        // the frame is set up. The pops also overwrite rax, and iretq needs the interrupt frame
        // directly above them.
        cg_save_restore_regs(cg, true);
        cg_emit_line(cg, "iretq");
    } else {
        cg_emit_line(cg, "ret");
    }
}

}  // namespace

void cg_save_restore_regs(CodeGen* cg, bool pop) {
    for (u32 k = 0; k < kSavedRegCount; ++k) {
        cg_emit_text(cg, pop ? "    pop " : "    push ");
        // Pops run backwards through the list: the pushes end with r15, so the first pop is entry
        // 13, r15, and the last is rax.
        cg_emit_list_item(cg, kSavedRegs, pop ? kSavedRegCount - 1 - k : k);
        cg_emit_newline(cg);
    }
}

void cg_terminator(CodeGen* cg, u32 fn, u32 block) {
    const TirModule* m = cg->tir;
    SymbolId fn_name = tir_fn_name(m, fn);
    switch (tir_term_kind(m, fn, block)) {
        case cgop::kTermBr: jump_to_block(cg, "jmp", fn_name, tir_term_a(m, fn, block)); break;
        case cgop::kTermBrCond:
            cg_load_value(cg, kRax, tir_term_a(m, fn, block));
            // Only bit 0 of the condition counts. If it is set, control goes to b, otherwise the
            // second jump goes to c.
            cg_emit_line(cg, "test eax, 1");
            jump_to_block(cg, "jne", fn_name, tir_term_b(m, fn, block));
            jump_to_block(cg, "jmp", fn_name, tir_term_c(m, fn, block));
            break;
        case cgop::kTermSwitch: emit_switch(cg, fn, block, fn_name); break;
        case cgop::kTermRet: emit_return(cg, fn, tir_term_a(m, fn, block)); break;
        // Any other kind of terminator is emitted as a return without a value.
        default: emit_return(cg, fn, kNoId); break;
    }
}

}  // namespace tesk
