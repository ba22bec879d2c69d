// System calls, memory copies, select, atomics, memory-mapped I/O, the
// thread pointer, thread creation and the GC state block address.
#include "codegen/cg_internal.h"
#include "tir/tir.h"

namespace tesk {

namespace {

// The Linux x86-64 order: the call number in rax, then up to six arguments. The fourth goes in
// r10, not rcx, because the syscall instruction overwrites rcx and r11.
constexpr std::string_view kSyscallRegs = "rax|rdi|rsi|rdx|r10|r8|r9";
constexpr u32 kSyscallMaxOperands = 7;

// Loads the whole 8-byte slot and changes only the named register, so several loads in a row can
// stand in any order.
void load_named(CodeGen* cg, std::string_view reg, u32 value) {
    cg_emit_text(cg, "    mov ");
    cg_emit_text(cg, reg);
    cg_emit_text(cg, ", qword ptr [rbp-");
    cg_emit_u64(cg, cg_slot_offset(cg, value));
    cg_emit_text(cg, "]\n");
}

void cg_syscall(CodeGen* cg, u32 inst) {
    const TirModule* m = cg->tir;
    u32 start = tir_inst_operand_start(m, inst);
    u32 n = tir_inst_operand_count(m, inst);
    if (n > kSyscallMaxOperands) {
        cg->failed = 1;
        return;
    }
    for (u32 i = 0; i < n; ++i) {
        cg_emit_text(cg, "    mov ");
        cg_emit_list_item(cg, kSyscallRegs, i);
        cg_emit_text(cg, ", qword ptr [rbp-");
        cg_emit_u64(cg, cg_slot_offset(cg, tir_operand(m, static_cast<u32>(ck_add(start, i)))));
        cg_emit_text(cg, "]\n");
    }
    // The kernel answers in rax. An error comes back as a small negative number and is stored as
    // it is.
    cg_emit_line(cg, "syscall");
    cg_store_result(cg, tir_inst_result(m, inst));
}

void cg_gc_state(CodeGen* cg, u64 imm, u32 result) {
    cg_emit_line(cg, "lea rax, [rip + .L__gc_state]");
    if (imm == 1) {
        // These are the registers a callee must preserve under the System V ABI, so they can still
        // hold values of calling functions. They are stored at offsets 3968 (rbx) to 4008 (r15).
        // rax stays the base throughout and is then the result.
        static constexpr std::string_view kRegs[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
        u64 off = 3968;
        for (std::string_view r : kRegs) {
            cg_emit_text(cg, "    mov qword ptr [rax+");
            cg_emit_u64(cg, off);
            cg_emit_text(cg, "], ");
            cg_emit_text(cg, r);
            cg_emit_newline(cg);
            off += 8;
        }
    }
    cg_store_result(cg, result);
}

void cg_mmio_load(CodeGen* cg, u32 type, u32 a, u32 result) {
    load_named(cg, "rcx", a);
    // The access is a single mov of exactly the type's width, as a device register can react to
    // the size and number of accesses. Writing eax clears the upper half of rax.
    switch (tir_type_bits(type)) {
        case 32: cg_emit_line(cg, "mov eax, dword ptr [rcx]"); break;
        case 16: cg_emit_line(cg, "movzx eax, word ptr [rcx]"); break;
        case 8: cg_emit_line(cg, "movzx eax, byte ptr [rcx]"); break;
        default: cg_emit_line(cg, "mov rax, qword ptr [rcx]"); break;
    }
    cg_store_result(cg, result);
}

void cg_mmio_store(CodeGen* cg, u32 type, u32 a, u32 b) {
    load_named(cg, "rcx", a);
    load_named(cg, "rax", b);
    u32 bits = tir_type_bits(type);
    cg_emit_text(cg, "    mov ");
    cg_emit_size_word(cg, bits);
    cg_emit_text(cg, "ptr [rcx], ");
    cg_emit_reg(cg, kRax, bits);
    cg_emit_newline(cg);
}

void cg_spawn(CodeGen* cg, u32 a, u32 b, u32 c, u32 result) {
    load_named(cg, "rdi", a);
    load_named(cg, "rsi", b);
    load_named(cg, "rdx", c);
    // The start argument (a) is put 16 bytes below the given stack top (b), where the new thread
    // reads it back. With b = 0x8000 it lies at 0x7FF0, and add rsp, 16 returns rsp to 0x8000, so
    // b should be a multiple of 16 for the call. A zero in rax marks the new thread, which leaves
    // through the last syscall and never reaches label 1.
    cg_emit_text(cg,
                 "    sub rsi, 16\n"
                 "    mov qword ptr [rsi], rdi\n"
                 "    mov r10, rdx\n"
                 "    mov rdi, 3477248\n"
                 "    xor r8d, r8d\n"
                 "    mov eax, 56\n"
                 "    syscall\n"
                 "    test rax, rax\n"
                 "    jnz 1f\n"
                 "    mov rdi, qword ptr [rsp]\n"
                 "    add rsp, 16\n"
                 "    xor ebp, ebp\n"
                 "    call _T1.__thread_entry\n"
                 "    mov edi, eax\n"
                 "    mov eax, 60\n"
                 "    syscall\n"
                 "    ud2\n"
                 "1:\n");
    // Only the creating thread gets here. rax holds the new thread's id or, as a negative value
    // also takes the jump, the error code.
    cg_store_result(cg, result);
}

}  // namespace

void cg_system_op(CodeGen* cg, u32 fn, u32 inst) {
    (void)fn;
    const TirModule* m = cg->tir;
    u32 type = tir_inst_type(m, inst);
    u32 result = tir_inst_result(m, inst);
    u32 a = tir_inst_a(m, inst);
    u32 b = tir_inst_b(m, inst);
    u32 c = tir_inst_c(m, inst);
    switch (tir_inst_op(m, inst)) {
        case cgop::kSyscall: cg_syscall(cg, inst); break;
        case cgop::kCopymem:
            // rep movsb copies upward byte by byte, with the count fixed in the immediate; a count
            // of 0 copies nothing.
            load_named(cg, "rdi", a);
            load_named(cg, "rsi", b);
            cg_emit_text(cg, "    mov rcx, ");
            cg_emit_u64(cg, tir_inst_imm(m, inst));
            cg_emit_text(cg, "\n    rep movsb\n");
            break;
        case cgop::kGcState: cg_gc_state(cg, tir_inst_imm(m, inst), result); break;
        case cgop::kSelect:
            // The value for a false condition (c) is loaded first and replaced by b if a is
            // nonzero in any of its 64 bits. Both values are read and no branch is emitted.
            load_named(cg, "rax", c);
            load_named(cg, "rdx", b);
            load_named(cg, "rcx", a);
            cg_emit_line(cg, "test rcx, rcx");
            cg_emit_line(cg, "cmovne rax, rdx");
            cg_store_result(cg, result);
            break;
        case cgop::kSecureZero:
            load_named(cg, "rdi", a);
            load_named(cg, "rcx", b);
            // stosb writes al, so it must be zero here; rcx holds the byte count.
            cg_emit_line(cg, "xor eax, eax");
            cg_emit_line(cg, "rep stosb");
            break;
        case cgop::kAtomAdd:
            load_named(cg, "rcx", a);
            load_named(cg, "rax", b);
            // xadd leaves the old memory value in rax, so the result is the value before the
            // addition: 5 in memory plus 3 stores 8 and yields 5.
            cg_emit_line(cg, "lock xadd qword ptr [rcx], rax");
            cg_store_result(cg, result);
            break;
        case cgop::kAtomCas:
            load_named(cg, "rcx", a);
            load_named(cg, "rdx", c);
            // cmpxchg compares memory with rax, so the expected value (b) must be there and the
            // new one (c) in rdx. rax ends with the old memory value either way; the exchange took
            // place exactly if the result equals b.
            load_named(cg, "rax", b);
            cg_emit_line(cg, "lock cmpxchg qword ptr [rcx], rdx");
            cg_store_result(cg, result);
            break;
        case cgop::kMmioLoad: cg_mmio_load(cg, type, a, result); break;
        case cgop::kMmioStore: cg_mmio_store(cg, type, a, b); break;
        case cgop::kThreadSelf:
            // Under the x86-64 thread-local storage ABI the word at fs:0 holds the thread pointer
            // itself, so a plain load obtains it.
            cg_emit_line(cg, "mov rax, qword ptr fs:0");
            cg_store_result(cg, result);
            break;
        case cgop::kSpawn: cg_spawn(cg, a, b, c, result); break;
        default: cg->failed = 1; break;
    }
}

}  // namespace tesk
