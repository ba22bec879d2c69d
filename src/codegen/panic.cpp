// Panic messages and the stubs that the failing check sites jump to:
// application (message and operands to standard error, status 101), kernel
// (nolt_panic) or a declared panic handler.
#include "codegen/cg_internal.h"
#include "features/gc.h"
#include "front/ast/ast.h"
#include "tir/tir.h"

namespace tesk {

namespace {

void emit_store_bytes(CodeGen* cg, std::string_view bytes) {
    for (u64 i = 0; i < bytes.size(); ++i) {
        cg_emit_text(cg, "    mov byte ptr [rbx");
        if (i > 0) {
            cg_emit_text(cg, "+");
            cg_emit_u64(cg, i);
        }
        cg_emit_text(cg, "], ");
        cg_emit_u64(cg, static_cast<u8>(bytes[i]));
        cg_emit_newline(cg);
    }
    cg_emit_text(cg, "    add rbx, ");
    cg_emit_u64(cg, bytes.size());
    cg_emit_newline(cg);
}

// The operands and the line feed are built in a buffer of fixed size on the
// failing thread's stack, the message stays where it is; .Lpanic_write sends
// both with one writev. Only the thread that claims the panic word first gets
// past .Lpanic_claim, so the line is never cut by another thread's exit.
void emit_app_stub(CodeGen* cg, std::string_view label, std::string_view first,
                   std::string_view second) {
    cg_emit_text(cg, label);
    cg_emit_text(cg,
                 ":\n"
                 "    push rbx\n"
                 "    push r12\n"
                 "    push r13\n"
                 "    push r14\n"
                 "    push r15\n"
                 "    mov r12, rdi\n"
                 "    mov r13, rsi\n"
                 "    mov r14, rcx\n"
                 "    mov r15, r9\n"
                 "    call .Lpanic_claim\n"
                 "    sub rsp, 160\n"
                 "    mov rbx, rsp\n");
    emit_store_bytes(cg, first);
    cg_emit_text(cg, "    mov rax, rdx\n    call .Lpanic_i64_dec\n");
    emit_store_bytes(cg, second);
    cg_emit_text(cg, "    mov rax, r14\n    call .Lpanic_i64_dec\n");
    emit_store_bytes(cg, ")\n");
    cg_emit_text(cg, "    jmp .Lpanic_write\n");
}

// The panic word holds 0 until the first failing thread stores its thread id
// there, or until _start stores -1 as main has returned. .Lpanic_claim
// returns 0 to the first failing thread and 1 to that thread again (a check
// failing in the panic handler); every other thread waits in .Lpanic_hold
// until the process ends, neither printing nor holding a collection up.
void emit_claim_routines(CodeGen* cg) {
    cg_emit_text(cg,
                 ".Lpanic_claim:\n"
                 "    mov eax, 186\n"
                 "    syscall\n"
                 "    mov rcx, rax\n"
                 "    xor eax, eax\n"
                 "    lock cmpxchg qword ptr [rip + .Lpanic_state], rcx\n"
                 "    je .Lpanic_claim_first\n"
                 "    cmp rax, rcx\n"
                 "    jne .Lpanic_hold\n"
                 "    mov eax, 1\n"
                 "    ret\n"
                 ".Lpanic_claim_first:\n"
                 "    xor eax, eax\n"
                 "    ret\n"
                 ".Lpanic_hold:\n");
    if (cg->gc != nullptr && gcinfo_runtime_used(cg->gc) != 0)
        cg_emit_text(cg, "    and rsp, -16\n    call _T1.thread_blocking_an\n");
    cg_emit_text(cg,
                 ".Lpanic_hold_wait:\n"
                 "    mov eax, 34\n"
                 "    syscall\n"
                 "    jmp .Lpanic_hold_wait\n");
}

// Writes the message (r12, r13 bytes) and the buffer from rsp to rbx with
// writev, again after a partial write or an interruption, then ends the
// process with status 101. A failing standard error ends it all the same.
void emit_write_routine(CodeGen* cg) {
    cg_emit_text(cg,
                 ".Lpanic_write:\n"
                 "    sub rbx, rsp\n"
                 "    mov r14, rsp\n"
                 "    sub rsp, 32\n"
                 ".Lpanic_write_again:\n"
                 "    mov qword ptr [rsp], r12\n"
                 "    mov qword ptr [rsp+8], r13\n"
                 "    mov qword ptr [rsp+16], r14\n"
                 "    mov qword ptr [rsp+24], rbx\n"
                 "    mov eax, 20\n"
                 "    mov edi, 2\n"
                 "    mov rsi, rsp\n"
                 "    mov edx, 2\n"
                 "    syscall\n"
                 "    cmp rax, -4\n"
                 "    je .Lpanic_write_again\n"
                 "    test rax, rax\n"
                 "    jle .Lpanic_exit\n"
                 "    cmp rax, r13\n"
                 "    jb .Lpanic_write_part\n"
                 "    sub rax, r13\n"
                 "    xor r13d, r13d\n"
                 "    add r14, rax\n"
                 "    sub rbx, rax\n"
                 "    jnz .Lpanic_write_again\n"
                 "    jmp .Lpanic_exit\n"
                 ".Lpanic_write_part:\n"
                 "    add r12, rax\n"
                 "    sub r13, rax\n"
                 "    jmp .Lpanic_write_again\n"
                 ".Lpanic_exit:\n"
                 "    mov eax, 231\n"
                 "    mov edi, 101\n"
                 "    syscall\n"
                 "    hlt\n");
}

void emit_decimal_routine(CodeGen* cg) {
    cg_emit_text(cg,
                 ".Lpanic_i64_dec:\n"
                 "    test r15, r15\n"
                 "    jnz .Lpanic_dec_nonneg\n"
                 "    test rax, rax\n"
                 "    jns .Lpanic_dec_nonneg\n"
                 "    mov byte ptr [rbx], 45\n"
                 "    inc rbx\n"
                 "    neg rax\n"
                 ".Lpanic_dec_nonneg:\n"
                 "    mov r8, rbx\n"
                 "    mov rcx, 10\n"
                 "    test rax, rax\n"
                 "    jnz .Lpanic_dec_loop\n"
                 "    mov byte ptr [rbx], 48\n"
                 "    inc rbx\n"
                 "    jmp .Lpanic_dec_rev\n"
                 ".Lpanic_dec_loop:\n"
                 "    test rax, rax\n"
                 "    jz .Lpanic_dec_rev\n"
                 "    xor rdx, rdx\n"
                 "    div rcx\n"
                 "    add rdx, 48\n"
                 "    mov byte ptr [rbx], dl\n"
                 "    inc rbx\n"
                 "    jmp .Lpanic_dec_loop\n"
                 ".Lpanic_dec_rev:\n"
                 "    mov rcx, rbx\n"
                 "    dec rcx\n"
                 ".Lpanic_dec_revloop:\n"
                 "    cmp r8, rcx\n"
                 "    jge .Lpanic_dec_done\n"
                 "    mov al, byte ptr [r8]\n"
                 "    mov dl, byte ptr [rcx]\n"
                 "    mov byte ptr [r8], dl\n"
                 "    mov byte ptr [rcx], al\n"
                 "    inc r8\n"
                 "    dec rcx\n"
                 "    jmp .Lpanic_dec_revloop\n"
                 ".Lpanic_dec_done:\n"
                 "    ret\n");
}

void emit_kernel_stub(CodeGen* cg, std::string_view label) {
    cg_emit_text(cg, label);
    cg_emit_text(cg,
                 ":\n    call nolt_panic\n"
                 "    # nolt_panic is not supposed to come back; running\n"
                 "    # into .text below would be silently wrong.\n"
                 "    ud2\n");
}

// In the app profile the handler runs once, in the first failing thread: a
// check that fails in the handler takes the default path (the line and
// status 101), and other failing threads wait until the process ends.
void emit_handler_stub(CodeGen* cg, std::string_view label, SymbolId handler) {
    cg_emit_text(cg, label);
    cg_emit_text(cg, ":\n");
    if (!cg->kernel) {
        cg_emit_text(cg, "    mov r10, rcx\n    call .Lpanic_claim\n    mov rcx, r10\n    test eax, eax\n    jnz ");
        cg_emit_text(cg, label);
        cg_emit_text(cg, "_line\n");
    }
    cg_emit_text(cg, "    call ");
    cg_emit_symbol(cg, handler);
    cg_emit_newline(cg);
    if (cg->kernel)
        cg_emit_text(cg, "    ud2\n");
    else
        cg_emit_text(cg, "    mov rax, 231\n    mov rdi, 101\n    syscall\n    hlt\n");
}

void emit_app_stubs(CodeGen* cg, std::string_view arith, std::string_view index) {
    emit_app_stub(cg, arith, " (a=", " b=");
    if (cg->index_used) emit_app_stub(cg, index, " (index=", " len=");
    emit_decimal_routine(cg);
    emit_claim_routines(cg);
    emit_write_routine(cg);
    cg_emit_text(cg, ".section .bss,\"aw\",@nobits\n.balign 8\n.Lpanic_state:\n    .zero 8\n.text\n");
}

}  // namespace

void cg_collect_panic_msgs(CodeGen* cg) {
    for (u32 f = 0; f < tir_function_count(cg->tir); ++f) cg_collect_panic_msgs_of(cg, f);
}

void cg_collect_panic_msgs_of(CodeGen* cg, u32 f) {
    const TirModule* m = cg->tir;
    for (u32 b = 0; b < tir_block_count(m, f); ++b) {
        for (u32 k = 0; k < tir_block_inst_count(m, f, b); ++k) {
            u32 inst = tir_block_inst(m, f, b, k);
            u32 op = tir_inst_op(m, inst);
            u64 imm = tir_inst_imm(m, inst);
            if (op == cgop::kCheckedArith || op == cgop::kCheckedCast || op == cgop::kCheckedIdx) {
                // A wider immediate is no SymbolId; selection refuses it.
                if (imm <= 0xFFFFFFFFu) cg_add_panic_msg(cg, static_cast<SymbolId>(imm));
            } else if (op == cgop::kCheckedDivRem) {
                cg_add_panic_msg(cg, static_cast<SymbolId>(imm & 0xFFFFFFFFu));
                cg_add_panic_msg(cg, static_cast<SymbolId>(imm >> 32));
            }
        }
    }
}

void cg_add_panic_msg(CodeGen* cg, SymbolId msg) {
    if (cg_panic_msg_index(cg, msg) != kNoId) return;
    u32 pos = static_cast<u32>(cg->panic_msgs.len());
    if (!cg->panic_msgs.push(msg)) return;
    // Interned ids are dense: a direct table from id to position + 1 keeps
    // the lookups of large programs linear overall. An id that was never
    // interned is only found by the search below.
    if (msg >= cg->interner->intern_count()) {
        cg->panic_untabled = 1;
        return;
    }
    if (!cg->panic_pos.put(msg, pos + 1)) cg->panic_untabled = 1;
}

u32 cg_panic_msg_index(const CodeGen* cg, SymbolId msg) {
    u32 at = cg->panic_pos.get(msg);
    if (at != 0) return at - 1;
    if (!cg->panic_untabled) return kNoId;
    for (u64 i = 0; i < cg->panic_msgs.len(); ++i)
        if (cg->panic_msgs.get(i) == msg) return static_cast<u32>(i);
    return kNoId;
}

bool cg_has_panic_msgs(const CodeGen* cg) { return cg->panic_msgs.len() > 0; }

void cg_emit_panic_msg_label(CodeGen* cg, u32 k) {
    cg_emit_text(cg, ".Lpanicmsg");
    cg_emit_u64(cg, k);
}

void cg_emit_ascii_escaped(CodeGen* cg, const u8* p, u64 n) {
    for (u64 i = 0; i < n; ++i) {
        switch (p[i]) {
            case '\\': cg_emit_text(cg, "\\\\"); break;
            case '"': cg_emit_text(cg, "\\\""); break;
            case '\n': cg_emit_text(cg, "\\n"); break;
            case '\t': cg_emit_text(cg, "\\t"); break;
            default: cg->out.push(p[i]); break;
        }
    }
}

void cg_emit_panic_msgs(CodeGen* cg) {
    cg_emit_text(cg, ".section .rodata\n");
    for (u64 k = 0; k < cg->panic_msgs.len(); ++k) {
        SymbolId msg = cg->panic_msgs.get(k);
        cg_emit_panic_msg_label(cg, static_cast<u32>(k));
        cg_emit_text(cg, ":\n    .ascii \"");
        if (msg < cg->interner->intern_count())
            cg_emit_ascii_escaped(cg, cg->interner->intern_ptr(msg), cg->interner->intern_len(msg));
        cg_emit_text(cg, "\"\n");
    }
    cg_emit_text(cg, ".text\n");
}

u32 cg_panic_handler(const CodeGen* cg) {
    if (cg->ast == nullptr) return kNoId;
    return ast_panic_handler(cg->ast);
}

bool cg_panic_state_used(const CodeGen* cg) { return !cg->kernel && cg_has_panic_msgs(cg); }

void cg_emit_exit_tail(CodeGen* cg) {
    if (cg_panic_state_used(cg))
        cg_emit_text(cg,
                     "    mov rcx, -1\n"
                     "    xor eax, eax\n"
                     "    lock cmpxchg qword ptr [rip + .Lpanic_state], rcx\n"
                     "    jne .Lpanic_hold\n");
    cg_emit_text(cg,
                 "    mov eax, 231\n"
                 "    syscall\n"
                 "    hlt\n");
}

void cg_emit_panic_stubs(CodeGen* cg) {
    SymbolId handler = cg_panic_handler(cg);
    if (handler != kNoId) {
        emit_handler_stub(cg, ".Lpanic_arith", handler);
        if (cg->index_used) emit_handler_stub(cg, ".Lpanic_index", handler);
        if (cg->kernel) return;
        emit_app_stubs(cg, ".Lpanic_arith_line", ".Lpanic_index_line");
        return;
    }
    if (cg->kernel) {
        emit_kernel_stub(cg, ".Lpanic_arith");
        if (cg->index_used) emit_kernel_stub(cg, ".Lpanic_index");
        return;
    }
    emit_app_stubs(cg, ".Lpanic_arith", ".Lpanic_index");
}

}  // namespace tesk
