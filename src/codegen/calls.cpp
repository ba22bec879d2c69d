// Calls, indirect calls and the reception of parameters: integer operands in
// rdi, rsi, rdx, rcx, r8, r9, floats in xmm0 to xmm7 (each class counted on
// its own), the rest pushed last first with 8 bytes of padding for an odd
// count; results in rax or xmm0.
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

namespace {

constexpr std::string_view kArgRegs = "rdi|rsi|rdx|rcx|r8|r9";
constexpr u32 kIntArgRegs = 6;
constexpr u32 kFloatArgRegs = 8;

u32 operand_value(const TirModule* m, u32 start, u32 k) {
    return tir_operand(m, static_cast<u32>(ck_add(start, k)));
}

void emit_arg_reg(CodeGen* cg, u32 k) { cg_emit_list_item(cg, kArgRegs, k); }

// The register number of position k given its class and the floats before it.
u32 reg_of(bool is_float, u32 k, u32 floats_before) {
    if (is_float) return floats_before < kFloatArgRegs ? floats_before : kNoId;
    u32 ints_before = k - floats_before;
    return ints_before < kIntArgRegs ? ints_before : kNoId;
}

// The register of each operand (kNoId: passed on the stack) into
// cg->arg_regs, in one pass; returns the number passed on the stack.
u32 assign_arg_regs(CodeGen* cg, u32 fn, u32 start, u32 count) {
    const TirModule* m = cg->tir;
    cg->arg_regs.clear();
    u32 floats = 0, stack_n = 0;
    for (u32 k = 0; k < count; ++k) {
        bool is_float = cg_operand_is_float(m, fn, start, k);
        u32 reg = reg_of(is_float, k, floats);
        if (is_float) ++floats;
        if (reg == kNoId) ++stack_n;
        if (!cg->arg_regs.push(reg)) cg->failed = 1;
    }
    return stack_n;
}

// Argument set-up shared by call and calli; returns the bytes to pop after.
u64 emit_call_args(CodeGen* cg, u32 fn, u32 start, u32 count) {
    const TirModule* m = cg->tir;
    u32 stack_n = assign_arg_regs(cg, fn, start, count);
    u32 pad = stack_n % 2;
    if (pad) cg_emit_line(cg, "sub rsp, 8");
    for (u32 k = count; k-- > 0;) {
        if (cg->arg_regs.get(k) != kNoId) continue;
        cg_emit_text(cg, "    push qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, operand_value(m, start, k)));
        cg_emit_text(cg, "]\n");
    }
    for (u32 k = 0; k < count; ++k) {
        u32 reg = cg->arg_regs.get(k);
        if (reg == kNoId || !cg_operand_is_float(m, fn, start, k)) continue;
        cg_load_float(cg, reg, operand_value(m, start, k), cg_operand_is_f32(m, fn, start, k));
    }
    for (u32 k = 0; k < count; ++k) {
        u32 reg = cg->arg_regs.get(k);
        if (reg == kNoId || cg_operand_is_float(m, fn, start, k)) continue;
        cg_emit_text(cg, "    mov ");
        emit_arg_reg(cg, reg);
        cg_emit_text(cg, ", qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, operand_value(m, start, k)));
        cg_emit_text(cg, "]\n");
    }
    u64 pop_bytes = ck_mul(8, ck_add(stack_n, pad));
    if (pop_bytes > kMaxImm32) cg->failed = 1;
    return pop_bytes;
}

void emit_call_tail(CodeGen* cg, u64 pop_bytes, u32 type, u32 result) {
    if (pop_bytes > 0) {
        cg_emit_text(cg, "    add rsp, ");
        cg_emit_u64(cg, pop_bytes);
        cg_emit_newline(cg);
    }
    if (result == kNoId) return;
    u64 off = cg_slot_offset(cg, result);
    if (type == kTF64) {
        cg_store_f64(cg, off, 0);
    } else if (type == kTF32) {
        cg_store_float(cg, off, 0, true);
    } else {
        cg_reextend(cg, kRax, type);
        cg_store_slot(cg, off, kRax);
    }
}

}  // namespace

bool cg_operand_is_float(const TirModule* m, u32 fn, u32 start, u32 k) {
    return cg_type_float(tir_value_type(m, fn, operand_value(m, start, k)));
}

bool cg_operand_is_f32(const TirModule* m, u32 fn, u32 start, u32 k) {
    return tir_value_type(m, fn, operand_value(m, start, k)) == kTF32;
}

void cg_emit_call(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    u64 pop_bytes =
        emit_call_args(cg, fn, tir_inst_operand_start(m, inst), tir_inst_operand_count(m, inst));
    cg_emit_text(cg, "    call ");
    cg_emit_symbol(cg, tir_inst_a(m, inst));
    cg_emit_newline(cg);
    emit_call_tail(cg, pop_bytes, tir_inst_type(m, inst), tir_inst_result(m, inst));
}

void cg_emit_calli(CodeGen* cg, u32 fn, u32 inst) {
    const TirModule* m = cg->tir;
    u64 pop_bytes =
        emit_call_args(cg, fn, tir_inst_operand_start(m, inst), tir_inst_operand_count(m, inst));
    cg_load_value(cg, kRax, tir_inst_a(m, inst));
    cg_emit_line(cg, "call rax");
    emit_call_tail(cg, pop_bytes, tir_inst_type(m, inst), tir_inst_result(m, inst));
}

void cg_receive_params(CodeGen* cg, u32 fn) {
    const TirModule* m = cg->tir;
    u32 n = tir_fn_param_count(m, fn);
    u32 first = tir_fn_first_param(m, fn);
    // Generated callers pass every operand extended to 64 bits, C callers do
    // not: an exported function brings its narrow integer parameters into
    // slot form itself.
    bool from_c = cg_lookup_export_c(cg, tir_fn_name(m, fn));
    u32 floats = 0;
    u64 stack_params = 0;
    for (u32 k = 0; k < n; ++k) {
        u32 type = tir_param_type(m, static_cast<u32>(ck_add(first, k)));
        bool is_float = cg_type_float(type);
        u32 reg = reg_of(is_float, k, floats);
        u64 off = cg_slot_offset(cg, k);
        if (is_float) ++floats;
        bool narrow = !is_float && tir_type_bits(type) < 64;
        if (reg == kNoId) {
            cg_emit_text(cg, "    mov rax, qword ptr [rbp+");
            cg_emit_u64(cg, ck_add(16, ck_mul(8, stack_params)));
            cg_emit_text(cg, "]\n");
            if (from_c && narrow) cg_reextend(cg, kRax, type);
            cg_store_slot(cg, off, kRax);
            ++stack_params;
        } else if (from_c && narrow) {
            cg_emit_text(cg, "    mov rax, ");
            emit_arg_reg(cg, reg);
            cg_emit_newline(cg);
            cg_reextend(cg, kRax, type);
            cg_store_slot(cg, off, kRax);
        } else if (type == kTF64) {
            cg_store_f64(cg, off, reg);
        } else if (type == kTF32) {
            cg_store_float(cg, off, reg, true);
        } else {
            cg_emit_text(cg, "    mov qword ptr [rbp-");
            cg_emit_u64(cg, off);
            cg_emit_text(cg, "], ");
            emit_arg_reg(cg, reg);
            cg_emit_newline(cg);
        }
    }
}

}  // namespace tesk
