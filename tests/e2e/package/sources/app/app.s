.intel_syntax noprefix
.text
.globl _start
_start:
    xor rbp, rbp
    mov rdi, rsp
    and rsp, -16
    call _T1.main
    mov edi, eax
    mov eax, 60
    syscall
    hlt

.globl _T1.helper__helper
_T1.helper__helper:
    push rbp
    mov rbp, rsp
    sub rsp, 16
.L_T1.helper__helper__bb0:
    movabs rax, 1
    mov qword ptr [rbp-8], rax
    mov rax, qword ptr [rbp-8]
    leave
    ret
.L_T1.helper__helper__bb1:
    movabs rax, 0
    mov qword ptr [rbp-16], rax
    mov rax, qword ptr [rbp-16]
    leave
    ret

.globl _T1.util__util_fn
_T1.util__util_fn:
    push rbp
    mov rbp, rsp
    sub rsp, 16
.L_T1.util__util_fn__bb0:
    movabs rax, 2
    mov qword ptr [rbp-8], rax
    mov rax, qword ptr [rbp-8]
    leave
    ret
.L_T1.util__util_fn__bb1:
    movabs rax, 0
    mov qword ptr [rbp-16], rax
    mov rax, qword ptr [rbp-16]
    leave
    ret

.globl _T1.main
_T1.main:
    push rbp
    mov rbp, rsp
    sub rsp, 48
.L_T1.main__bb0:
    call _T1.helper__helper
    movsx rax, eax
    mov qword ptr [rbp-8], rax
    movabs rax, 10
    mov qword ptr [rbp-16], rax
    mov rax, qword ptr [rbp-8]
    mov rcx, qword ptr [rbp-16]
    push rax
    push rcx
    imul eax, ecx
    jo .Lchksite_T1.main_0
    add rsp, 16
    jmp .Lchkok_T1.main_0
.Lchksite_T1.main_0:
    pop rcx
    pop rdx
    lea rdi, [rip + .Lpanicmsg0]
    mov esi, 62
    mov r8, 3
    mov r9, 0
    jmp .Lpanic_arith
.Lchkok_T1.main_0:
    movsx rax, eax
    mov qword ptr [rbp-24], rax
    call _T1.util__util_fn
    movsx rax, eax
    mov qword ptr [rbp-32], rax
    mov rax, qword ptr [rbp-24]
    mov rcx, qword ptr [rbp-32]
    push rax
    push rcx
    add eax, ecx
    jo .Lchksite_T1.main_1
    add rsp, 16
    jmp .Lchkok_T1.main_1
.Lchksite_T1.main_1:
    pop rcx
    pop rdx
    lea rdi, [rip + .Lpanicmsg1]
    mov esi, 62
    mov r8, 1
    mov r9, 0
    jmp .Lpanic_arith
.Lchkok_T1.main_1:
    movsx rax, eax
    mov qword ptr [rbp-40], rax
    mov rax, qword ptr [rbp-40]
    leave
    ret
.L_T1.main__bb1:
    movabs rax, 0
    mov qword ptr [rbp-48], rax
    mov rax, qword ptr [rbp-48]
    leave
    ret
.section .rodata
.Lpanicmsg0:
    .ascii "panic: integer overflow in 'i32 * i32' at app/src/main.te:5:12"
.Lpanicmsg1:
    .ascii "panic: integer overflow in 'i32 + i32' at app/src/main.te:5:12"
.text
.Lpanic_arith:
    push rbx
    push r12
    push r13
    push r14
    push r15
    mov r12, rdi
    mov r13, rsi
    mov r14, rcx
    mov r15, r9
    sub rsp, 160
    mov rbx, rsp
    mov byte ptr [rbx], 32
    mov byte ptr [rbx+1], 40
    mov byte ptr [rbx+2], 97
    mov byte ptr [rbx+3], 61
    add rbx, 4
    mov rax, rdx
    call .Lpanic_i64_dec
    mov byte ptr [rbx], 32
    mov byte ptr [rbx+1], 98
    mov byte ptr [rbx+2], 61
    add rbx, 3
    mov rax, r14
    call .Lpanic_i64_dec
    mov byte ptr [rbx], 41
    mov byte ptr [rbx+1], 10
    add rbx, 2
    mov rax, 1
    mov rdi, 2
    mov rsi, r12
    mov rdx, r13
    syscall
    mov rax, 1
    mov rdi, 2
    lea rsi, [rsp]
    mov rdx, rbx
    sub rdx, rsp
    syscall
    pop r15
    pop r14
    mov rax, 231
    mov rdi, 101
    syscall
    hlt
.Lpanic_i64_dec:
    test r15, r15
    jnz .Lpanic_dec_nonneg
    test rax, rax
    jns .Lpanic_dec_nonneg
    mov byte ptr [rbx], 45
    inc rbx
    neg rax
.Lpanic_dec_nonneg:
    mov r8, rbx
    mov rcx, 10
    test rax, rax
    jnz .Lpanic_dec_loop
    mov byte ptr [rbx], 48
    inc rbx
    jmp .Lpanic_dec_rev
.Lpanic_dec_loop:
    test rax, rax
    jz .Lpanic_dec_rev
    xor rdx, rdx
    div rcx
    add rdx, 48
    mov byte ptr [rbx], dl
    inc rbx
    jmp .Lpanic_dec_loop
.Lpanic_dec_rev:
    mov rcx, rbx
    dec rcx
.Lpanic_dec_revloop:
    cmp r8, rcx
    jge .Lpanic_dec_done
    mov al, byte ptr [r8]
    mov dl, byte ptr [rcx]
    mov byte ptr [r8], dl
    mov byte ptr [rcx], al
    inc r8
    dec rcx
    jmp .Lpanic_dec_revloop
.Lpanic_dec_done:
    ret
.section .note.GNU-stack,"",@progbits
