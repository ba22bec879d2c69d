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

.globl _T1.main
_T1.main:
    push rbp
    mov rbp, rsp
    sub rsp, 16
.L_T1.main__bb0:
    movabs rax, 3
    mov qword ptr [rbp-8], rax
    mov rax, qword ptr [rbp-8]
    leave
    ret
.L_T1.main__bb1:
    movabs rax, 0
    mov qword ptr [rbp-16], rax
    mov rax, qword ptr [rbp-16]
    leave
    ret
.section .note.GNU-stack,"",@progbits
