// Kernel objects linked with a harness compiled by gcc: an interrupt
// handler entered the way the processor enters it, through an interrupt
// frame that its iretq pops, with the interrupted code's flags.
#include <gtest/gtest.h>

#include <string>

#include "codegen_harness.h"

namespace {

// The handler copies an array and a struct (string copies) into statics.
constexpr const char* kKernel =
    "profile kernel\n"
    "\n"
    "struct Quad { a: u64, b: u64, c: u64, d: u64 }\n"
    "\n"
    "static mut OUT: [u64; 4] = [0; 4]\n"
    "static mut Q: Quad = Quad { a: 0, b: 0, c: 0, d: 0 }\n"
    "\n"
    "#[interrupt]\n"
    "fn on_irq() {\n"
    "    let src: [u64; 4] = [1, 2, 3, 4]\n"
    "    OUT = src\n"
    "    let q = Quad { a: 10, b: 20, c: 30, d: 45 }\n"
    "    Q = q\n"
    "}\n"
    "\n"
    "#[export_c]\n"
    "fn irq_result() -> u64 {\n"
    "    return OUT[0] + OUT[1] + OUT[2] + OUT[3] + Q.a + Q.b + Q.c + Q.d\n"
    "}\n";

// The interrupted code has set the direction flag; the harness checks the
// copies (1 + 2 + 3 + 4 + 10 + 20 + 30 + 45 = 115) and that the flag is set
// again after iretq. Status 0 when both hold.
constexpr const char* kHarness =
    "unsigned long irq_result(void);\n"
    "/* Enters the handler as the CPU would: with the direction flag set by the\n"
    "   interrupted code, through an interrupt frame (ss, rsp, rflags, cs, rip)\n"
    "   that iretq pops; the flag is still set after the return. */\n"
    "static unsigned long enter(void) {\n"
    "    unsigned long flags;\n"
    "    __asm__ volatile(\n"
    "        \"std\\n\"\n"
    "        \"mov %%rsp, %%rcx\\n\"\n"
    "        \"xor %%eax, %%eax\\n\"\n"
    "        \"mov %%ss, %%ax\\n\"\n"
    "        \"push %%rax\\n\"\n"
    "        \"push %%rcx\\n\"\n"
    "        \"pushfq\\n\"\n"
    "        \"mov %%cs, %%ax\\n\"\n"
    "        \"push %%rax\\n\"\n"
    "        \"lea 1f(%%rip), %%rax\\n\"\n"
    "        \"push %%rax\\n\"\n"
    "        \"jmp _T1.on_irq\\n\"\n"
    "        \"1:\\n\"\n"
    "        \"pushfq\\n\"\n"
    "        \"pop %0\\n\"\n"
    "        \"cld\\n\"\n"
    "        : \"=r\"(flags) : : \"rax\", \"rcx\", \"memory\", \"cc\");\n"
    "    return flags;\n"
    "}\n"
    "void _start(void) {\n"
    "    unsigned long flags = enter();\n"
    "    unsigned long r = irq_result();\n"
    "    int status = r == 115 ? 0 : (int)(r & 0x7f);\n"
    "    if (!(flags & 0x400)) status = 120;\n"
    "    __asm__ volatile(\"mov $60, %%eax\\nsyscall\" : : \"D\"(status) : \"rax\");\n"
    "    for (;;) {}\n"
    "}\n"
    "void nolt_panic(void) {\n"
    "    __asm__ volatile(\"mov $60, %%eax\\nsyscall\" : : \"D\"(121) : \"rax\");\n"
    "    for (;;) {}\n"
    "}\n";

TEST(KernelInterrupt, HandlerCopiesForwardsWhateverTheDirectionFlagOfTheInterruptedCode) {
    cgtest::TempDir dir;
    cgtest::spit(dir.file("k.te"), kKernel);
    cgtest::spit(dir.file("h.c"), kHarness);
    std::string cmd = cgtest::quoted(TESK_TESKC1) + " --profile=kernel -c -o " + cgtest::quoted(dir.file("k.o")) +
                      " " + cgtest::quoted(dir.file("k.te"));
    cmd += " && gcc -c -O2 -fno-pic -fno-stack-protector -ffreestanding -mno-red-zone " +
           cgtest::quoted(dir.file("h.c")) + " -o " + cgtest::quoted(dir.file("h.o"));
    cmd += " && /usr/bin/ld -static " + cgtest::quoted(dir.file("k.o")) + " " + cgtest::quoted(dir.file("h.o")) +
           " -o " + cgtest::quoted(dir.file("prog"));
    ASSERT_EQ(cgtest::shell(cmd + " 2>" + cgtest::quoted(dir.file("build.log"))), 0)
        << cgtest::slurp(dir.file("build.log"));
    EXPECT_EQ(cgtest::shell(cgtest::quoted(dir.file("prog")) + " 2>/dev/null"), 0);
}

}  // namespace
