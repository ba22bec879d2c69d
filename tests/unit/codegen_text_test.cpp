// Exact texts of the code generator: name tables, emission helpers, symbols,
// frames, the file layout, instruction and data forms.
#include <gtest/gtest.h>

#include "codegen/core_names.h"
#include "codegen_harness.h"

namespace {

using namespace cgtest;

// ---- name tables -------------------------------------------------------------------

TEST(CodegenNames, RegisterAliasesMapToTheir64BitRegister) {
    // Names without a mapping include callee-saved registers, the stack pointer, high-byte names
    // such as ah, upper-case spellings and the empty name.
    Interner in;
    struct Row {
        const char* name;
        const char* full;  // null: not in the table
    } rows[] = {
        {"rax", "rax"}, {"eax", "rax"}, {"ax", "rax"},   {"al", "rax"},   {"r8b", "r8"},
        {"r8w", "r8"},  {"r8d", "r8"},  {"r8", "r8"},    {"sil", "rsi"},  {"dil", "rdi"},
        {"r11d", "r11"}, {"dx", "rdx"}, {"rbx", nullptr}, {"ah", nullptr}, {"RAX", nullptr},
        {"r12", nullptr}, {"", nullptr}, {"rsp", nullptr},
    };
    for (const Row& r : rows) {
        // The result is an id in the same interner, so it is turned back into text for the
        // comparison.
        SymbolId id = asm_register_alias(&in, intern_or_die(&in, r.name));
        if (r.full == nullptr) {
            EXPECT_EQ(id, kNoId) << r.name;
        } else {
            ASSERT_NE(id, kNoId) << r.name;
            EXPECT_EQ(in.text(id), r.full) << r.name;
        }
    }
    // An id that was not handed out by this interner gives kNoId too.
    EXPECT_EQ(asm_register_alias(&in, 999999), kNoId);
}

TEST(CodegenNames, CalleeSavedMmioAndAsmNames) {
    Interner in;
    auto s = [&](const char* t) { return intern_or_die(&in, t); };
    EXPECT_TRUE(asm_is_callee_saved(&in, s("rbx")));
    EXPECT_TRUE(asm_is_callee_saved(&in, s("r15b")));
    EXPECT_TRUE(asm_is_callee_saved(&in, s("spl")));
    EXPECT_FALSE(asm_is_callee_saved(&in, s("rax")));
    // The width comes back as the power of two of the byte count: 8 bits give 0, 32 bits give 2
    // and 64 bits give 3.
    EXPECT_EQ(mmio_read_width(&in, s("__mmio_read8")), 0u);
    EXPECT_EQ(mmio_read_width(&in, s("__mmio_read32")), 2u);
    EXPECT_EQ(mmio_write_width(&in, s("__mmio_write64")), 3u);
    // A name without a width suffix is refused, and the read lookup does not accept a write name.
    EXPECT_EQ(mmio_read_width(&in, s("__mmio_read")), kNoId);
    EXPECT_EQ(mmio_read_width(&in, s("__mmio_write8")), kNoId);
    // The index is the decimal number after the dollar sign. Leading zeros are allowed; no digits,
    // a trailing letter, a minus sign or a number too large give kNoId.
    EXPECT_EQ(asm_block_index(&in, s("asm$0")), 0u);
    EXPECT_EQ(asm_block_index(&in, s("asm$007")), 7u);
    EXPECT_EQ(asm_block_index(&in, s("asm$123456")), 123456u);
    EXPECT_EQ(asm_block_index(&in, s("asm$")), kNoId);
    EXPECT_EQ(asm_block_index(&in, s("asm$1a")), kNoId);
    EXPECT_EQ(asm_block_index(&in, s("asm$-1")), kNoId);
    EXPECT_EQ(asm_block_index(&in, s("asm$99999999999999999999")), kNoId);
    EXPECT_EQ(core_word_index(&in, s("b"), "a|b|c", 5), 1u);
    // Words are matched whole between the bars, so the empty word matches the gap in a||c at
    // position 1. The last argument is the length of the list.
    EXPECT_EQ(core_word_index(&in, s(""), "a||c", 4), 1u);
    EXPECT_EQ(core_word_index(&in, s("d"), "a|b|c", 5), kNoId);
}

// ---- emission helpers ----------------------------------------------------------------

TEST(CodegenEmit, RegistersSizeWordsAndNumbers) {
    Prog p;
    CodeGen cg;
    cg_new(&cg, &p.m, &p.in);
    // Register 1 is printed at each width: cl, cx, ecx, rcx. Width 0 falls back to the 64-bit
    // name.
    cg_emit_reg(&cg, 1, 8);
    cg_emit_text(&cg, " ");
    cg_emit_reg(&cg, 1, 16);
    cg_emit_text(&cg, " ");
    cg_emit_reg(&cg, 1, 32);
    cg_emit_text(&cg, " ");
    cg_emit_reg(&cg, 1, 64);
    cg_emit_text(&cg, " ");
    cg_emit_reg(&cg, 1, 0);
    cg_emit_text(&cg, " ");
    cg_emit_reg(&cg, 7, 64);
    cg_emit_reg(&cg, 8, 64);  // past the list: nothing
    cg_emit_reg(&cg, 3, 8);   // no narrow name: nothing
    cg_emit_newline(&cg);
    // Size words include their trailing space, and width 0 counts as qword here too.
    cg_emit_size_word(&cg, 8);
    cg_emit_size_word(&cg, 16);
    cg_emit_size_word(&cg, 32);
    cg_emit_size_word(&cg, 0);
    cg_emit_newline(&cg);
    // The two extremes show that one helper prints signed and the other unsigned decimals; -2^63
    // has no positive counterpart in i64, so its digits cannot come from a plain negation.
    cg_emit_movabs_i64(&cg, 0, INT64_MIN);
    cg_emit_movabs_u64(&cg, 2, UINT64_MAX);
    cg_emit_op_rr_width(&cg, "add", 0, 1, 16);
    cg_emit_op_r(&cg, "push", 6);
    EXPECT_EQ(cg_output(&cg)->view(),
              "cl cx ecx rcx rcx r10\n"
              "byte word dword qword \n"
              "    movabs rax, -9223372036854775808\n"
              "    movabs rdx, 18446744073709551615\n"
              "    add ax, cx\n"
              "    push r9\n");
    cg_free(&cg);
}

TEST(CodegenEmit, SymbolsFollowExternExportAndPrefixRules) {
    Prog p;
    SymbolId write = p.sym("write");
    SymbolId sys_write = p.sym("sys_write");
    SymbolId plain = p.sym("plain");
    SymbolId exported = p.sym("exported");
    SymbolId closure = p.sym("__closure#3#x");
    // A non-extern function of the same name comes first: the extern one still wins.
    ast_add_func(&p.ast, write, 0, 0, kNoId, kNoId, 0, 0, 0, 0, 0, 0, 0);
    // The extern entry has the link name sys_write, which replaces the source name. The next entry
    // is extern without a link name and keeps its own name unprefixed.
    ast_add_func(&p.ast, write, 0, 0, kNoId, kNoId, 0, 0, 0, 1, sys_write, 1, 0);
    ast_add_func(&p.ast, plain, 0, 0, kNoId, kNoId, 0, 0, 0, 1, 0, 0, 0);
    // An exported function also appears without the prefix, so outside code can refer to it by its
    // plain name.
    ast_add_func(&p.ast, exported, 0, 0, kNoId, 5, 0, 0, 0, 0, 0, 0, 1);
    CodeGen cg;
    cg_new(&cg, &p.m, &p.in);
    cg_set_ast(&cg, &p.ast);
    // The closure and main have no entry in the syntax store, so they take the _T1. prefix; the #
    // characters become dots.
    for (SymbolId s : {write, plain, exported, closure, p.sym("main")}) {
        cg_emit_symbol(&cg, s);
        cg_emit_newline(&cg);
    }
    cg_emit_block_label(&cg, p.sym("main"), 0);
    cg_emit_newline(&cg);
    // Site labels join the kind, the function's symbol and the site number, which keeps them
    // distinct between functions and between the sequences within one.
    cg_emit_check_jump(&cg, "jo", "chksite", p.sym("main"), 2);
    cg_emit_check_label_def(&cg, "chkok", p.sym("f#1"), 0);
    EXPECT_EQ(cg_output(&cg)->view(),
              "sys_write\nplain\nexported\n_T1.__closure.3.x\n_T1.main\n"
              ".L_T1.main__bb0\n"
              "    jo .Lchksite_T1.main_2\n"
              ".Lchkok_T1.f.1_0:\n");
    cg_free(&cg);

    // Without a syntax store every name takes the prefixed form.
    CodeGen bare;
    cg_new(&bare, &p.m, &p.in);
    cg_emit_symbol(&bare, write);
    EXPECT_EQ(cg_output(&bare)->view(), "_T1.write");
    cg_free(&bare);

    // Instance names carry reserved type names; the bytes that a symbol
    // cannot hold are escaped, and names that a plain replacement would
    // merge stay apart.
    CodeGen inst;
    cg_new(&inst, &p.m, &p.in);
    // A # becomes a dot, and other bytes a symbol cannot hold become a dollar sign with two hex
    // digits: a colon is $3a, a space $20. Dots and dollar signs in the source name are escaped
    // too, as $2e and $24, or they could be mistaken for a replaced # or the start of an escape.
    for (const char* n : {"id____gc#p:Box", "id____gc#w:Box", "put__arr3___gc#p:Box", "id__dyn Val", "id__dyn_Val",
                          "f.$"}) {
        cg_emit_symbol(&inst, p.sym(n));
        cg_emit_newline(&inst);
    }
    EXPECT_EQ(cg_output(&inst)->view(),
              "_T1.id____gc.p$3aBox\n_T1.id____gc.w$3aBox\n_T1.put__arr3___gc.p$3aBox\n_T1.id__dyn$20Val\n"
              "_T1.id__dyn_Val\n_T1.f$2e$24\n");
    cg_free(&inst);
}

// ---- frames ------------------------------------------------------------------------

TEST(CodegenFrame, SlotsAllocaAreasAndFrameSize) {
    struct Case {
        u32 values;  // constants besides the allocas
        std::vector<std::pair<u64, u64>> allocas;  // (size, align)
        // Distance of each area's lowest byte below rbp. Slots of 8 bytes, one per value, come
        // first and the areas lie below them. Two one-byte areas after two slots start at 16 + 1 =
        // 17 and 17 + 1 = 18.
        std::vector<u64> offsets;
        // The frame is rounded up to 16: in the first case 24 + 12 = 36 is aligned to 40, and the
        // frame becomes 48. Size 0 with alignment 0 still takes a byte, giving offset 9, and an
        // alignment of 32 does not move the last area beyond 16.
        u64 frame;
    } cases[] = {
        // Two constants plus the alloca value make three slots; the area of 12
        // bytes aligned to 8 ends at 40.
        {2, {{12, 8}}, {40}, 48},
        {0, {{1, 1}, {1, 1}}, {17, 18}, 32},
        {0, {{0, 0}}, {9}, 16},
        {0, {{8, 32}}, {16}, 16},
    };
    for (const Case& c : cases) {
        Prog p;
        p.fn("f", kTirVoid);
        std::vector<u32> vals;
        // The allocas are created before the constants and their value ids kept, since offsets are
        // looked up by value id.
        for (const auto& [size, align] : c.allocas) vals.push_back(p.slot(size, align));
        for (u32 i = 0; i < c.values; ++i) p.k(kTirI64, i);
        CodeGen cg;
        cg_new(&cg, &p.m, &p.in);
        // The layout pass fills the offset table and the frame size, so it has to run before
        // either is read.
        cg_layout_frame(&cg, 0);
        for (size_t i = 0; i < vals.size(); ++i) EXPECT_EQ(cg.alloca_off.get(vals[i]), c.offsets[i]);
        EXPECT_EQ(cg.frame_size, c.frame);
        EXPECT_EQ(cg_slot_offset(&cg, 0), 8u);
        cg_free(&cg);
    }
}

TEST(CodegenFrame, OneValueTwoByteAllocas) {
    Prog p;
    p.fn("f", kTirI64, {kTirI64});
    u32 a = p.slot(1, 1);
    u32 b = p.slot(1, 1);
    CodeGen cg;
    cg_new(&cg, &p.m, &p.in);
    cg_layout_frame(&cg, 0);
    // Three values (the parameter and two alloca results): 24, then 25, 26.
    EXPECT_EQ(cg.alloca_off.get(a), 25u);
    // The parameter occupies a slot like any other value; without it the areas would start 8 bytes
    // higher.
    EXPECT_EQ(cg.alloca_off.get(b), 26u);
    EXPECT_EQ(cg.frame_size, 32u);
    cg_free(&cg);
}

TEST(CodegenFrame, LargestAddressableFrame) {
    // Two slots (the alloca's address and the result) lie above the area;
    // 2^31 - 16 is the largest frame "sub rsp" and [rbp-N] can hold.
    const u64 fits = 0x7FFFFFF0 - 16;
    // With 16 bytes of slots the first size gives a frame of exactly 0x7FFFFFF0. One byte more
    // rounds up to 2^31, which is over the limit.
    for (u64 size : {fits, fits + 1}) {
        Prog p;
        p.fn("main", kTirI32);
        p.slot(size, 1);
        p.ret(p.k(kTirI32, 0));
        bool failed = false;
        // Generation reports failure through the flag and still returns the text produced so far,
        // which the refused case inspects.
        std::string text = generate(&p, GenOptions{}, &failed);
        if (size == fits) {
            EXPECT_FALSE(failed);
            // Reserved a page at a time: 524287 pages and 4080 bytes.
            EXPECT_NE(text.find("    mov r11, 524287\n"), std::string::npos);
            // Or-ing 0 into memory writes to the page without changing its contents. 524287 * 4096
            // + 4080 is 2147483632, the whole frame.
            EXPECT_NE(text.find("    sub rsp, 4080\n    or qword ptr [rsp], 0\n"), std::string::npos);
            EXPECT_NE(text.find("    lea rax, [rbp-2147483632]\n"), std::string::npos);
        } else {
            // Refused before any of the function's text.
            EXPECT_TRUE(failed);
            // Not even the function's label may appear, so the size check has to come before the
            // prologue is written.
            EXPECT_EQ(text.find("_T1.main:"), std::string::npos);
        }
    }
}

// A frame of up to a page is reserved with one "sub rsp"; a larger one a page
// at a time, each page touched before the stack pointer moves on, the last
// (partial) one too. The kernel profile keeps the one "sub rsp".
TEST(CodegenFrame, FramesLargerThanAPageAreProbed) {
    struct Case {
        // 4088 + 8 fills one page exactly and needs no probing. 4089 + 8 is 4097, which alignment
        // to 8 and then to 16 turns into 4112, one page and 16 bytes. In the third row the frame
        // is exactly three pages, so no partial step follows the loop.
        u64 area;  // the alloca; one slot of 8 bytes lies above it
        bool kernel;
        const char* prologue;
    } cases[] = {
        {4088, false, "    sub rsp, 4096\n"},
        {4089, false,
         "    mov r11, 1\n.L_T1.f__probe:\n    sub rsp, 4096\n    or qword ptr [rsp], 0\n"
         "    dec r11\n    jnz .L_T1.f__probe\n    sub rsp, 16\n    or qword ptr [rsp], 0\n"},
        {3 * 4096 - 8, false,
         "    mov r11, 3\n.L_T1.f__probe:\n    sub rsp, 4096\n    or qword ptr [rsp], 0\n"
         "    dec r11\n    jnz .L_T1.f__probe\n"},
        {4089, true, "    sub rsp, 4112\n"},
    };
    for (const Case& c : cases) {
        Prog p;
        p.fn("f", kTirVoid);
        p.slot(c.area, 8);
        p.ret();
        GenOptions o;
        o.kernel = c.kernel;
        std::string text = generate(&p, o);
        // The expected text runs from the function label to the first block label, so an
        // additional instruction anywhere in the prologue makes the search fail.
        std::string want = std::string("_T1.f:\n    push rbp\n    mov rbp, rsp\n") + c.prologue + ".L_T1.f__bb0:\n";
        EXPECT_NE(text.find(want), std::string::npos) << c.area << "\n" << text;
    }
}

TEST(CodegenFrame, ReextensionAndFloatStores) {
    Prog p;
    CodeGen cg;
    cg_new(&cg, &p.m, &p.in);
    // Twelve types produce eight lines: i64, pointer, f64 and void already fill the slot or have
    // no value. For the 32-bit unsigned and f32 cases, mov ecx, ecx is enough because a 32-bit
    // register write clears the upper half.
    for (u32 t : {kTirI8, kTirI16, kTirI32, kTirU8, kTirU16, kTirU32, kTirBool, kTirF32, kTirI64,
                  kTirPtr, kTirF64, kTirVoid})
        cg_reextend(&cg, 1, t);
    // An f32 goes through eax so that the upper half of its slot becomes zero, while an f64 is
    // stored straight from its xmm register.
    cg_store_float(&cg, 16, 0, true);
    cg_store_float(&cg, 24, 1, false);
    // The load takes a value number where the stores take a byte offset: value 2 lives at 8 * (2 +
    // 1) = 24.
    cg_load_float(&cg, 1, 2, true);
    EXPECT_EQ(cg_output(&cg)->view(),
              "    movsx rcx, cl\n"
              "    movsx rcx, cx\n"
              "    movsx rcx, ecx\n"
              "    movzx rcx, cl\n"
              "    movzx rcx, cx\n"
              "    mov ecx, ecx\n"
              "    movzx rcx, cl\n"
              "    mov ecx, ecx\n"
              "    movd eax, xmm0\n"
              "    mov qword ptr [rbp-16], rax\n"
              "    movsd qword ptr [rbp-24], xmm1\n"
              "    movss xmm1, dword ptr [rbp-24]\n");
    cg_free(&cg);
}

// ---- file layout -----------------------------------------------------------------------

TEST(CodegenLayout, AppFileWithOneFunction) {
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    p.ret(p.ki(kTirI32, -1));
    // The stub copies rsp to rdi before aligning it, so main receives the original stack pointer
    // as its parameter. Call 231 is exit_group, which does not return. In main the parameter lies
    // at rbp-8 and the constant at rbp-16, which makes a frame of 16 bytes.
    EXPECT_EQ(generate(&p),
              ".intel_syntax noprefix\n.text\n"
              ".globl _start\n_start:\n    xor rbp, rbp\n"
              "    mov rdi, rsp\n    and rsp, -16\n    call _T1.main\n"
              "    mov edi, eax\n    mov eax, 231\n    syscall\n    hlt\n"
              "\n.globl _T1.main\n_T1.main:\n"
              "    push rbp\n    mov rbp, rsp\n    sub rsp, 16\n"
              "    mov qword ptr [rbp-8], rdi\n"
              ".L_T1.main__bb0:\n"
              "    movabs rax, -1\n"
              "    mov qword ptr [rbp-16], rax\n"
              "    mov rax, qword ptr [rbp-16]\n"
              "    leave\n    ret\n"
              ".section .note.GNU-stack,\"\",@progbits\n");
}

// The whole process ends with main's status; a main declared without a
// result type leaves no status in eax and ends with 0.
TEST(CodegenLayout, EntryStubStatusFollowsMainsResultType) {
    struct Case {
        bool has_result;
        const char* status;
    } cases[] = {{true, "    mov edi, eax\n"}, {false, "    xor edi, edi\n"}};
    for (const Case& c : cases) {
        Prog p;
        // The result type is set both in the syntax store, where kNoId means none, and on the
        // generated function below, so the two agree. In the test above there is no entry for main
        // and the stub takes eax.
        u32 ret = c.has_result ? ast_add_type(&p.ast, type_kind::kNamed, p.sym("i32"), 0) : kNoId;
        ast_add_func(&p.ast, p.sym("main"), 0, 0, ret, kNoId, 0, 0, 0, 0, 0, 0, 0);
        p.fn("main", c.has_result ? kTirI32 : kTirVoid);
        std::string stub_end = std::string("    call _T1.main\n") + c.status + "    mov eax, 231\n    syscall\n    hlt\n";
        EXPECT_NE(generate(&p).find(stub_end), std::string::npos) << c.has_result;
    }
}

TEST(CodegenLayout, KernelProfileGcInitAndEmptyFrames) {
    Prog p;
    p.fn("f", kTirVoid);  // no terminator: leave and ret
    // The kernel profile has no _start. With no values in the function the frame is empty, so no
    // sub rsp follows the prologue.
    GenOptions kernel;
    kernel.kernel = true;
    EXPECT_EQ(generate(&p, kernel),
              ".intel_syntax noprefix\n.text\n"
              "\n.globl _T1.f\n_T1.f:\n    push rbp\n    mov rbp, rsp\n"
              ".L_T1.f__bb0:\n    leave\n    ret\n"
              ".section .note.GNU-stack,\"\",@progbits\n");

    gcinfo_set_runtime_used(&p.gc, 1);
    GenOptions gc;
    gc.attach_gc = true;
    std::string text = generate(&p, gc);
    // gc_init is called before rdi is loaded, because rdi is a caller-saved register and a call
    // may change it.
    EXPECT_NE(text.find("    xor rbp, rbp\n    call _T1.gc_init\n    mov rdi, rsp\n"), std::string::npos);
    // The runtime is in use: the type table (no classes) and the state block follow.
    EXPECT_NE(text.find(".L__gc_typetable:\n    .quad 0\n.section .data\n"), std::string::npos);
    // The runtime is still marked as used in the same Prog, but without attach_gc in the options
    // the init call is left out.
    GenOptions none;
    EXPECT_EQ(generate(&p, none).find("gc_init"), std::string::npos);
}

TEST(CodegenLayout, InterruptHandlerSavesAndRestoresRegisters) {
    Prog p;
    p.fn("isr", kTirVoid);
    tir_set_fn_flags(&p.m, 0, kTirFnInterrupt);
    p.ret();
    GenOptions kernel;
    kernel.kernel = true;
    std::string text = generate(&p, kernel);
    // Interrupted code does not expect any register to change, so fourteen registers are pushed
    // ahead of the normal prologue, which saves rbp itself. The cld is needed because the
    // direction flag may be set on entry, while compiled code assumes it is clear.
    EXPECT_NE(text.find("_T1.isr:\n    # interrupt: save all general purpose registers\n"
                        "    push rax\n    push rcx\n    push rdx\n    push rbx\n    push rsi\n"
                        "    push rdi\n    push r8\n    push r9\n    push r10\n    push r11\n"
                        "    push r12\n    push r13\n    push r14\n    push r15\n"
                        "    cld\n    push rbp\n"),
              std::string::npos);
    // leave puts rsp back just below the saved registers, and the pops must mirror the pushes
    // exactly; iretq then finds the interrupt frame on top of the stack.
    EXPECT_NE(text.find("    leave\n    pop r15\n    pop r14\n    pop r13\n    pop r12\n"
                        "    pop r11\n    pop r10\n    pop r9\n    pop r8\n    pop rdi\n"
                        "    pop rsi\n    pop rbx\n    pop rdx\n    pop rcx\n    pop rax\n"
                        "    iretq\n"),
              std::string::npos);
}

TEST(CodegenLayout, UnassignedOpcodeStopsTheText) {
    // Opcode numbers that the generator has no instruction for. Each must end generation with a
    // failure.
    for (u32 bad : {18u, 19u, 30u, 49u, 54u}) {
        Prog p;
        p.fn("main", kTirI32);
        p.k(kTirI64, 7);
        p.op(bad, kTirI64);
        p.ret(p.k(kTirI32, 0));
        bool failed = false;
        std::string text = generate(&p, GenOptions{}, &failed);
        EXPECT_TRUE(failed) << bad;
        std::string tail = "    movabs rax, 7\n    mov qword ptr [rbp-8], rax\n";
        // The size is asserted first because the subtraction below is unsigned and would wrap for
        // a shorter text. The text must end with the constant that precedes the bad opcode, so
        // nothing after that point is written.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << bad;
    }
}

TEST(CodegenLayout, UnsupportedFloatOperationsAndWideSyscallsFail) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*build)(Prog*);
    } cases[] = {
        {"float rem", [](Prog* p) { p->bin(kTirF64, kBinRem, p->k(kTirF64, 0), p->k(kTirF64, 0)); }},
        {"float shl", [](Prog* p) { p->bin(kTirF32, kBinShl, p->k(kTirF32, 0), p->k(kTirF32, 0)); }},
        {"float not", [](Prog* p) { p->op(kOpUnary, kTirF64, p->k(kTirF64, 0), 0, kUnaryNot); }},
        {"syscall of 8", [](Prog* p) {
             // Eight operands are the call number and seven arguments, one more than a Linux
             // system call accepts.
             u32 v = p->k(kTirI64, 0);
             p->syscall({v, v, v, v, v, v, v, v});
         }},
    };
    for (const Case& c : cases) {
        Prog p;
        p.fn("main", kTirI32);
        c.build(&p);
        p.ret(p.k(kTirI32, 0));
        bool failed = false;
        generate(&p, GenOptions{}, &failed);
        EXPECT_TRUE(failed) << c.what;
    }
    Prog ok;
    ok.fn("main", kTirI32);
    u32 v = ok.k(kTirI64, 0);
    // The call number and six arguments are the largest accepted form, with the sixth argument in
    // r9.
    ok.syscall({v, v, v, v, v, v, v});
    ok.ret(v);
    // The flag starts as true so that the check below proves generate sets it to false on success.
    bool failed = true;
    std::string text = generate(&ok, GenOptions{}, &failed);
    EXPECT_FALSE(failed);
    EXPECT_NE(text.find("    mov r9, qword ptr [rbp-8]\n    syscall\n    mov qword ptr"), std::string::npos);
}

// ---- instruction forms -------------------------------------------------------------------

TEST(CodegenSelect, ConstantComparisonAndMemoryForms) {
    Prog p;
    p.fn("f", kTirVoid, {kTirPtr, kTirU32});
    p.k(kTirU64, UINT64_MAX);
    // A float constant is emitted as the integer value of its bits: 0x3FF0000000000000 is
    // 4607182418800017408, the pattern of 1.0.
    p.k(kTirF64, 0x3FF0000000000000ull);
    // The same comparison code gives setb for pointers and setl for i64, since pointers compare
    // unsigned.
    p.cmp(kTirPtr, kCmpLt, 0, 0);
    p.cmp(kTirI64, kCmpLt, 1, 1);
    // Loading a u32 through eax clears the upper half of rax, so no separate extension is needed.
    p.load(kTirU32, 0);
    p.store(kTirBool, 0, 1);
    p.ret();
    std::string text = generate(&p);
    for (const char* line : {"    movabs rax, 18446744073709551615\n", "    movabs rax, 4607182418800017408\n",
                             "    setb al\n", "    setl al\n", "    mov eax, dword ptr [rax]\n",
                             "    mov byte ptr [rax], cl\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(CodegenSelect, CallOperandPlacement) {
    Prog p;
    p.fn("g", kTirVoid);
    p.ret();
    p.fn("f", kTirVoid);
    u32 i = p.k(kTirI64, 1);                           // slot 8
    u32 d = p.k(kTirF64, 0);                           // slot 16
    u32 s = p.k(kTirF32, 0);                           // slot 24
    // Integer and float registers are counted separately: the first integer goes to rdi, the
    // double to xmm0, and the second integer to rsi, not rdx.
    p.call("g", kTirVoid, {i, d, i});
    // The seventh integer goes on the stack. One pushed word would leave rsp off its 16-byte
    // alignment, so 8 bytes of padding come first and 16 are released after the call.
    p.call("g", kTirVoid, {i, i, i, i, i, i, i});
    p.call("g", kTirVoid, {i, i, i, i, i, i, i, s});
    // Eight doubles fill xmm0 to xmm7, so the f32 goes on the stack as a full 8-byte slot, with
    // the same padding.
    p.call("g", kTirVoid, {d, d, d, d, d, d, d, d, s});
    u32 r = p.call("g", kTirU8, {});
    u32 code = p.k(kTirPtr, 0);
    // The target address is loaded into rax after the arguments are in place, and the f32 result
    // returns in xmm0, from where it is moved to its slot through eax.
    p.op_run(kOpCallI, kTirF32, code, 0, 0, {s}, true);
    (void)r;
    p.ret();
    // Only the text of f is kept, so the searches cannot match instructions from g or the entry
    // stub.
    std::string text = between(generate(&p), "_T1.f:", ".section .note.GNU-stack,\"\",@progbits");
    // The first call has no stack arguments, so nothing is released after it; the sub rsp that
    // follows already belongs to the second call.
    EXPECT_NE(text.find("    movsd xmm0, qword ptr [rbp-16]\n    mov rdi, qword ptr [rbp-8]\n"
                        "    mov rsi, qword ptr [rbp-8]\n    call _T1.g\n    sub rsp, 8\n"),
              std::string::npos);
    EXPECT_NE(text.find("    sub rsp, 8\n    push qword ptr [rbp-8]\n    mov rdi, qword ptr [rbp-8]\n"),
              std::string::npos);
    EXPECT_NE(text.find("    mov r9, qword ptr [rbp-8]\n    call _T1.g\n    add rsp, 16\n"
                        "    sub rsp, 8\n    push qword ptr [rbp-8]\n    movss xmm0"),
              std::string::npos);
    // Seven integers and an f32: the seventh integer on the stack, the f32 in xmm0.
    EXPECT_NE(text.find("    movss xmm0, dword ptr [rbp-24]\n    mov rdi"), std::string::npos);
    EXPECT_NE(text.find("    sub rsp, 8\n    push qword ptr [rbp-24]\n    movsd xmm0"), std::string::npos);
    EXPECT_NE(text.find("    movsd xmm7, qword ptr [rbp-16]\n    call _T1.g\n    add rsp, 16\n"),
              std::string::npos);
    // A u8 result is extended from al before it is stored, since the upper bits of rax are not
    // defined by the calling convention.
    EXPECT_NE(text.find("    call _T1.g\n    movzx rax, al\n    mov qword ptr [rbp-32], rax\n"),
              std::string::npos);
    EXPECT_NE(text.find("    movss xmm0, dword ptr [rbp-24]\n    mov rax, qword ptr [rbp-40]\n"
                        "    call rax\n    movd eax, xmm0\n    mov qword ptr [rbp-48], rax\n"),
              std::string::npos);
}

TEST(CodegenSelect, ParameterReception) {
    Prog p;
    // Ten parameters need 80 bytes of slots. The eight integers exceed the six registers, so the
    // last two are read from the caller's stack, starting at rbp+16, above the saved rbp and the
    // return address.
    p.fn("f", kTirVoid, {kTirF64, kTirI64, kTirF32, kTirI64, kTirI64, kTirI64, kTirI64, kTirI64,
                         kTirI64, kTirI64});
    p.ret();
    std::string text = between(generate(&p), "    sub rsp, 80", ".L_T1.f__bb0:");
    EXPECT_EQ(text,
              "    movsd qword ptr [rbp-8], xmm0\n"
              "    mov qword ptr [rbp-16], rdi\n"
              "    movd eax, xmm1\n    mov qword ptr [rbp-24], rax\n"
              "    mov qword ptr [rbp-32], rsi\n"
              "    mov qword ptr [rbp-40], rdx\n"
              "    mov qword ptr [rbp-48], rcx\n"
              "    mov qword ptr [rbp-56], r8\n"
              "    mov qword ptr [rbp-64], r9\n"
              "    mov rax, qword ptr [rbp+16]\n    mov qword ptr [rbp-72], rax\n"
              "    mov rax, qword ptr [rbp+24]\n    mov qword ptr [rbp-80], rax\n");
}

TEST(CodegenSelect, SwitchChainAndInlineAssembly) {
    Prog p;
    p.fn("f", kTirVoid, {kTirI64});
    u32 b1 = p.block();
    u32 first = tir_case_count(&p.m);
    tir_add_case(&p.m, 1, b1);
    tir_add_case(&p.m, -1, b1);
    // The repeated value 1 points back to block 0. Its comparison is emitted too, but the first
    // one has already taken the jump, so the order of the cases must be kept.
    tir_add_case(&p.m, 1, 0);
    tir_set_switch(&p.m, 0, 0, 0, kTirI64, b1, first, 3);
    p.at(b1);
    SymbolId tmpl = p.sym("nop\nnop\n");
    // The last argument counts one input, and the upper half of the packed word two memory
    // outputs. Both output registers are pushed before any address is loaded, because storing uses
    // rax and rcx as scratch; the pops then serve the outputs in reverse order. The clobber r11
    // emits nothing.
    u32 v = p.op_run(kOpAsm, kTirU64, tmpl, p.sym("eax"), 2ull << 32,
                     {p.sym("edi"), 0, p.sym("rax"), 0, p.sym("cl"), 0, p.sym("r11")}, true, 1);
    (void)v;
    u32 b2 = p.block();
    first = tir_case_count(&p.m);
    // A switch without cases reduces to a jump to its default block.
    tir_set_switch(&p.m, 0, b1, 0, kTirI64, b2, first, 0);
    p.at(b2);
    p.ret();
    std::string text = generate(&p);
    EXPECT_NE(text.find(".L_T1.f__bb0:\n    mov rax, qword ptr [rbp-8]\n"
                        "    cmp rax, 1\n    je .L_T1.f__bb1\n"
                        "    cmp rax, -1\n    je .L_T1.f__bb1\n"
                        "    cmp rax, 1\n    je .L_T1.f__bb0\n"
                        "    jmp .L_T1.f__bb1\n"),
              std::string::npos);
    EXPECT_NE(text.find(".L_T1.f__bb1:\n"
                        "    # asm (volatile): must be neither removed nor moved\n"
                        "    mov rdi, qword ptr [rbp-8]\n"
                        "    nop\n    nop\n    \n"
                        "    mov qword ptr [rbp-16], rax\n"
                        "    push rax\n    push rcx\n"
                        "    pop rax\n    mov rcx, qword ptr [rbp-8]\n    mov qword ptr [rcx], rax\n"
                        "    pop rax\n    mov rcx, qword ptr [rbp-8]\n    mov qword ptr [rcx], rax\n"
                        "    jmp .L_T1.f__bb2\n"),
              std::string::npos);
}

// ---- checked sequences ------------------------------------------------------------------

TEST(CodegenChecked, SiteNumbersAndSequenceTexts) {
    Prog p;
    SymbolId m1 = p.sym("m1");
    SymbolId m2 = p.sym("m2");
    p.fn("f", kTirVoid, {kTirI8, kTirU16});
    // The failing product would overwrite rax, so the operands are pushed before the operation.
    // The failure path pops them into rcx and rdx for the panic stub, and the success path drops
    // them with add rsp, 16.
    p.op(kOpCheckedArith, kTirI8, 0, 0, kBinMul, m1);
    p.op(kOpCheckedArith, kTirU16, 1, 1, kBinMul, m2);
    p.ret();
    p.fn("g", kTirVoid, {kTirI32});
    // Message m1 is used again here. Messages are numbered across the whole text, while site
    // numbers restart in each function, so g has a site 0 as well.
    p.op(kOpCheckedArith, kTirI32, 0, 0, kBinAdd, m1);
    p.ret();
    std::string text = generate(&p);
    EXPECT_NE(text.find("    push rax\n    push rcx\n    imul cl\n    jo .Lchksite_T1.f_0\n"
                        "    add rsp, 16\n    jmp .Lchkok_T1.f_0\n.Lchksite_T1.f_0:\n"
                        "    pop rcx\n    pop rdx\n"
                        "    lea rdi, [rip + .Lpanicmsg0]\n    mov esi, 2\n"
                        "    mov r8, 3\n    mov r9, 0\n    jmp .Lpanic_arith\n"
                        ".Lchkok_T1.f_0:\n    movsx rax, al\n"),
              std::string::npos);
    // Unsigned overflow of mul is tested with jc, where the signed forms use jo. In r9 the
    // sequence passes 1 for the unsigned type and 0 for the signed one.
    EXPECT_NE(text.find("    mul cx\n    jc .Lchksite_T1.f_1\n"), std::string::npos);
    EXPECT_NE(text.find("    lea rdi, [rip + .Lpanicmsg1]\n    mov esi, 2\n    mov r8, 3\n    mov r9, 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("    add eax, ecx\n    jo .Lchksite_T1.g_0\n"), std::string::npos);
    // Checks but no index check: the arithmetic stub alone.
    EXPECT_NE(text.find(".Lpanic_arith:\n"), std::string::npos);
    EXPECT_EQ(text.find(".Lpanic_index"), std::string::npos);
}

TEST(CodegenChecked, MessagesAreSharedEscapedAndCollectedInOrder) {
    Prog p;
    // The name has nine bytes: quote, backslash, tab and newline are escaped in the listing, and
    // 0x80 is written as it is. The length passed in esi below counts the raw bytes, 9, not the
    // longer escaped form.
    SymbolId quoted = p.sym("q\"b\\t\tn\n\x80");
    SymbolId zero = p.sym("zero");
    SymbolId minv = p.sym("min");
    p.fn("f", kTirVoid, {kTirU32});
    // Two messages are packed into one operand: the low half is for a zero divisor, the high half
    // for MIN / -1. Both enter the message table, the low one first, although the unsigned
    // division does not test for the second.
    p.op(kOpCheckedDivRem, kTirU32, 0, 0, kBinDiv, (static_cast<u64>(minv) << 32) | zero);
    p.op(kOpCheckedIdx, kTirU32, 0, 0, 4, quoted);
    // The cast uses the message zero again, so the table still ends at number 2.
    p.op(kOpCheckedCast, kTirU8, 0, 0, kTirU32, zero);
    p.ret();
    std::string text = generate(&p);
    EXPECT_NE(text.find(".section .rodata\n"
                        ".Lpanicmsg0:\n    .ascii \"zero\"\n"
                        ".Lpanicmsg1:\n    .ascii \"min\"\n"
                        ".Lpanicmsg2:\n    .ascii \"q\\\"b\\\\t\\tn\\n\x80\"\n"
                        ".text\n.Lpanic_arith:\n"),
              std::string::npos);
    EXPECT_NE(text.find("    lea rdi, [rip + .Lpanicmsg2]\n    mov esi, 9\n    mov r8, 7\n"),
              std::string::npos);
    EXPECT_NE(text.find(".Lpanic_index:\n"), std::string::npos);
    // Unsigned division has no MIN / -1 test.
    EXPECT_EQ(text.find("chksiter"), std::string::npos);
}

TEST(CodegenChecked, KernelAndHandlerStubs) {
    auto build = [](Prog* p) {
        p->fn("main", kTirI32);
        u32 v = p->k(kTirI64, 0);
        // An index check is the only checked instruction here, yet the text contains both the
        // arithmetic and the index stub.
        p->op(kOpCheckedIdx, kTirI64, v, 0, 3, p->sym("idx"));
        p->ret(p->k(kTirI32, 0));
    };
    Prog k;
    build(&k);
    GenOptions kernel;
    kernel.kernel = true;
    std::string text = generate(&k, kernel);
    const char* stub =
        ":\n    call nolt_panic\n"
        "    # nolt_panic is not supposed to come back; running\n"
        "    # into .text below would be silently wrong.\n    ud2\n";
    EXPECT_NE(text.find(std::string(".Lpanic_arith") + stub + ".Lpanic_index" + stub), std::string::npos);
    // The kernel stubs just call out, so the decimal printing helper is not emitted.
    EXPECT_EQ(text.find(".Lpanic_i64_dec"), std::string::npos);

    Prog h;
    build(&h);
    // With a handler declared, the stubs call it in place of nolt_panic. The ud2 after the call
    // traps if the handler returns.
    ast_set_panic_handler(&h.ast, h.sym("on_panic"));
    std::string htext = generate(&h, kernel);
    EXPECT_NE(htext.find(".Lpanic_arith:\n    call _T1.on_panic\n    ud2\n"
                         ".Lpanic_index:\n    call _T1.on_panic\n    ud2\n"),
              std::string::npos);
    EXPECT_EQ(htext.find("nolt_panic"), std::string::npos);
    // In the app profile a failure while the handler runs takes the default
    // stub of the same kind, which exists beside the handler's.
    std::string app = generate(&h);
    // rcx is parked in r10 across the claim call and put back afterwards. A nonzero result in eax
    // leads to the default stub; otherwise the handler runs, and if it returns the process ends
    // with status 101.
    EXPECT_NE(app.find(".Lpanic_index:\n    mov r10, rcx\n    call .Lpanic_claim\n    mov rcx, r10\n"
                       "    test eax, eax\n    jnz .Lpanic_index_line\n    call _T1.on_panic\n"
                       "    mov rax, 231\n    mov rdi, 101\n    syscall\n    hlt\n"),
              std::string::npos);
    EXPECT_NE(app.find(".Lpanic_arith_line:\n"), std::string::npos);
    EXPECT_NE(app.find(".Lpanic_index_line:\n"), std::string::npos);
    EXPECT_NE(app.find(".section .bss,\"aw\",@nobits\n.balign 8\n.Lpanic_state:\n    .zero 8\n.text\n"),
              std::string::npos);
    // main's return claims the panic word before the process ends; in the
    // kernel profile there is neither _start nor the word.
    EXPECT_NE(app.find("    mov edi, eax\n    mov rcx, -1\n    xor eax, eax\n"
                       "    lock cmpxchg qword ptr [rip + .Lpanic_state], rcx\n    jne .Lpanic_hold\n"
                       "    mov eax, 231\n    syscall\n    hlt\n"),
              std::string::npos);
    EXPECT_EQ(htext.find(".Lpanic_state"), std::string::npos);
}

// Without a checked instruction, _start ends as it always did and nothing
// refers to the panic word.
TEST(CodegenChecked, ExitWithoutChecks) {
    Prog p;
    p.fn("main", kTirI32);
    p.ret(p.k(kTirI32, 3));
    std::string text = generate(&p);
    EXPECT_NE(text.find("    call _T1.main\n    mov edi, eax\n    mov eax, 231\n    syscall\n    hlt\n"),
              std::string::npos);
    // The common prefix covers stubs, message labels and the state word with one search.
    EXPECT_EQ(text.find(".Lpanic"), std::string::npos);
}

}  // namespace

namespace {

using namespace cgtest;

TEST(CodegenChecked, SignedDivisionCastAndSaturationSequences) {
    Prog p;
    SymbolId z = p.sym("z");
    SymbolId mn = p.sym("mn");
    p.fn("f", kTirVoid, {kTirI16, kTirU64});
    // The i16 operands are already sign-extended, so the division runs in 32 bits. Zero is tested
    // first, then -32768 with -1; the operands stay on the stack until both tests have passed.
    // idiv leaves the remainder in edx, from where it moves to rax.
    p.op(kOpCheckedDivRem, kTirI16, 0, 0, kBinRem, (static_cast<u64>(mn) << 32) | z);  // value 2
    // The narrowed value is sign-extended and compared with the source: 300 becomes 44 and fails.
    // The separate sign test is needed because the source is unsigned: 2^64 - 1 narrows to -1,
    // whose 64-bit pattern equals the source. The message is the one the remainder used, so its
    // number is 0 again.
    p.op(kOpCheckedCast, kTirI8, 1, 0, kTirU64, z);                                   // value 3
    // On overflow the sign of the second operand picks the limit. Subtracting a negative number
    // can only overflow upward, so rcx below 0 selects 2147483647; otherwise the result is
    // -2147483648. The operands were saved because the subtraction had already changed eax.
    p.op(kOpWrapSat, kTirI32, 0, 0, kBinSub, kWrapSatSat);                            // value 4
    // Wrapping needs no check or label: the sum is formed in 64 bits and movzx cuts it to 16.
    p.op(kOpWrapSat, kTirU16, 0, 0, kBinAdd, kWrapSatWrap);                           // value 5
    p.ret();
    // The cut begins after the parameters are stored and ends before the epilogue, so the
    // comparison covers the four sequences in full, including the site numbers 0 to 2.
    std::string text = between(generate(&p), "    mov qword ptr [rbp-16], rsi", "    leave");
    EXPECT_EQ(text,
              ".L_T1.f__bb0:\n"
              "    mov rax, qword ptr [rbp-8]\n    mov rcx, qword ptr [rbp-8]\n"
              "    push rax\n    push rcx\n"
              "    test ecx, ecx\n    jz .Lchksitez_T1.f_0\n    jmp .Lchkdivz_T1.f_0\n"
              ".Lchksitez_T1.f_0:\n    pop rcx\n    pop rdx\n"
              "    lea rdi, [rip + .Lpanicmsg0]\n    mov esi, 1\n    mov r8, 4\n    mov r9, 0\n"
              "    jmp .Lpanic_arith\n"
              ".Lchkdivz_T1.f_0:\n"
              "    cmp eax, -32768\n    jne .Lchkdivr_T1.f_0\n"
              "    cmp ecx, -1\n    jne .Lchkdivr_T1.f_0\n    jmp .Lchksiter_T1.f_0\n"
              ".Lchksiter_T1.f_0:\n    pop rcx\n    pop rdx\n"
              "    lea rdi, [rip + .Lpanicmsg1]\n    mov esi, 2\n    mov r8, 5\n    mov r9, 0\n"
              "    jmp .Lpanic_arith\n"
              ".Lchkdivr_T1.f_0:\n    add rsp, 16\n    cdq\n    idiv ecx\n    mov rax, rdx\n"
              "    movsx rax, ax\n    mov qword ptr [rbp-24], rax\n"
              "    mov rax, qword ptr [rbp-16]\n    push rax\n"
              "    movsx rax, al\n    test rax, rax\n    js .Lchksitec_T1.f_1\n"
              "    cmp qword ptr [rsp], rax\n    je .Lchkcastk_T1.f_1\n    jmp .Lchksitec_T1.f_1\n"
              ".Lchksitec_T1.f_1:\n    pop rdx\n    mov rcx, rdx\n"
              "    lea rdi, [rip + .Lpanicmsg0]\n    mov esi, 1\n    mov r8, 6\n    mov r9, 1\n"
              "    jmp .Lpanic_arith\n"
              ".Lchkcastk_T1.f_1:\n    pop rax\n    movsx rax, al\n    mov qword ptr [rbp-32], rax\n"
              "    mov rax, qword ptr [rbp-8]\n    mov rcx, qword ptr [rbp-8]\n"
              "    push rax\n    push rcx\n    sub eax, ecx\n    jo .Lsatclamp_T1.f_2\n"
              "    add rsp, 16\n    jmp .Lsatdone_T1.f_2\n"
              ".Lsatclamp_T1.f_2:\n    pop rcx\n    pop rax\n    cmp rcx, 0\n"
              "    movabs rax, -2147483648\n    movabs rdx, 2147483647\n    cmovl rax, rdx\n"
              ".Lsatdone_T1.f_2:\n    movsx rax, eax\n    mov qword ptr [rbp-40], rax\n"
              "    mov rax, qword ptr [rbp-8]\n    mov rcx, qword ptr [rbp-8]\n    add rax, rcx\n"
              "    movzx rax, ax\n    mov qword ptr [rbp-48], rax\n");
}

}  // namespace
