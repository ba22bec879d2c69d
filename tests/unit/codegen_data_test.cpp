// Data parts: statics, interface method tables, the GC type table and state
// block, and threads; their texts and their use by running programs.
#include <gtest/gtest.h>

#include "codegen_harness.h"
#include "sema_harness.h"

namespace {

using namespace cgtest;

// A static table held by the test.
class TestStatics : public CgStatics {
public:
    // One static value. The row owns its bytes and data() hands out a pointer into them, so rows
    // must stay unchanged while a generator reads the table.
    struct Row {
        SymbolId name;
        bool is_mut;
        u32 align;
        std::vector<u8> bytes;
    };
    std::vector<Row> rows;

    // The position in rows is the index for all the other getters, which do no range check: i must
    // be below count().
    u32 count() const override { return static_cast<u32>(rows.size()); }
    SymbolId name(u32 i) const override { return rows[i].name; }
    bool is_mut(u32 i) const override { return rows[i].is_mut; }
    u32 align(u32 i) const override { return rows[i].align; }
    u32 size(u32 i) const override { return static_cast<u32>(rows[i].bytes.size()); }
    const u8* data(u32 i) const override { return rows[i].bytes.data(); }
};

TEST(CodegenData, StaticSectionsAlignmentAndBytes) {
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    // The '#' in the symbol cannot stay in the label; the address is taken through
    // .Lstatic_mod__x.1, and the definition must use the same spelling.
    p.op(kOpGlobalAddr, kTirPtr, p.sym("mod__x#1"));
    p.ret(p.k(kTirI32, 0));
    TestStatics st;
    // Seventeen bytes, one more than a .byte line holds, so the last value, 16 * 15 = 240, must
    // land on a second line.
    std::vector<u8> seventeen(17);
    for (u8 i = 0; i < 17; ++i) seventeen[i] = static_cast<u8>(i * 15);
    // The rows cover the section choice: mutable and all zero goes to .bss, other mutable values
    // to .data, and read-only ones to .rodata even when zero. Alignment 12 rounds up to 16,
    // written as .p2align 4, and 100000 stops at .p2align 16. An empty value still takes one byte,
    // so its label has storage of its own.
    st.rows = {
        {p.sym("zeros"), true, 8, {0, 0, 0, 0}},
        {p.sym("mod__x#1"), true, 16, {0, 1}},
        {p.sym("ro"), false, 1, {0, 0}},
        {p.sym("long"), false, 12, seventeen},
        {p.sym("empty"), false, 0, {}},
        {p.sym("empty_mut"), true, 100000, {}},
    };
    GenOptions o;
    // The options hold only a pointer, so the table must outlive the generate call.
    o.statics = &st;
    std::string text = generate(&p, o);
    EXPECT_NE(text.find("    lea rax, [rip + .Lstatic_mod__x.1]\n"), std::string::npos);
    // Compared as the exact end of the text, which also fixes the order: statics follow the
    // functions in row order, and the section returns to .text afterwards.
    std::string tail =
        ".section .bss,\"aw\",@nobits\n    .p2align 3\n.Lstatic_zeros:\n    .zero 4\n"
        ".section .data\n    .p2align 4\n.Lstatic_mod__x.1:\n    .byte 0, 1\n"
        ".section .rodata\n    .p2align 0\n.Lstatic_ro:\n    .byte 0, 0\n"
        ".section .rodata\n    .p2align 4\n.Lstatic_long:\n"
        "    .byte 0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225\n"
        "    .byte 240\n"
        ".section .rodata\n    .p2align 0\n.Lstatic_empty:\n    .zero 1\n"
        ".section .bss,\"aw\",@nobits\n    .p2align 16\n.Lstatic_empty_mut:\n    .zero 1\n"
        ".text\n"
        ".section .note.GNU-stack,\"\",@progbits\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // No statics: no section lines and no ".text" after the functions.
    GenOptions none;
    TestStatics empty;
    none.statics = &empty;
    EXPECT_EQ(generate(&p, none).find(".Lstatic_zeros"), std::string::npos);
}

// Runs of 4096 equal bytes or more become one directive wherever they stand
// in a value; a run one byte shorter stays in the .byte lines, and the lines
// after a directive start afresh. A value kept as one repeated byte is
// written the same way without its bytes.
TEST(CodegenData, LongRunsOfOneByteAreOneDirective) {
    // Adds values stored as a single repeated byte. A fill of 0 or more is that byte and takes its
    // length from sizes; -1 means the row's own bytes are used.
    class RunStatics : public TestStatics {
    public:
        i32 fill(u32 i) const override { return i < fills.size() ? fills[i] : -1; }
        // Returning null for a filled row makes sure that the generator works from fill() and
        // size() and never reads bytes for it.
        const u8* data(u32 i) const override { return fill(i) >= 0 ? nullptr : TestStatics::data(i); }
        u32 size(u32 i) const override { return fill(i) >= 0 ? sizes[i] : TestStatics::size(i); }
        std::vector<i32> fills;
        std::vector<u32> sizes;
    };
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    p.ret(p.k(kTirI32, 0));
    std::vector<u8> mixed = {1, 2, 3};
    mixed.insert(mixed.end(), 4096, 7);
    // The first 7 here joins the 4096 before it, so the directive must count 4097 and the next
    // .byte line start with 8.
    mixed.insert(mixed.end(), {7, 8, 9});
    mixed.insert(mixed.end(), 5000, 0);
    // One byte below the limit of 4096, so this run has to stay in .byte lines.
    std::vector<u8> short_run(4095, 5);
    RunStatics st;
    st.rows = {
        {p.sym("mixed"), false, 1, mixed},
        {p.sym("short"), false, 1, short_run},
        {p.sym("ones"), false, 1, {}},
        {p.sym("zeros"), false, 8, {}},
        {p.sym("few"), false, 1, {}},
        {p.sym("zeros_mut"), true, 8, {}},
    };
    // Entries match the rows by position. The 2147483647 ones could hardly be built as real bytes,
    // the 17 copies of 200 are too short for a directive, and the last row shows that a mutable
    // zero fill goes to .bss.
    st.fills = {-1, -1, 1, 0, 200, 0};
    st.sizes = {0, 0, 2147483647, 4096, 17, 65536};
    GenOptions o;
    o.statics = &st;
    std::string text = generate(&p, o);
    std::string short_lines;
    // Builds the expected lines of 16 values. 4095 is 255 * 16 + 15, so the last line holds only
    // 15.
    for (u32 k = 0; k < 4095; k += 16) {
        short_lines += "    .byte 5";
        for (u32 j = k + 1; j < 4095 && j < k + 16; ++j) short_lines += ", 5";
        short_lines += "\n";
    }
    std::string tail =
        ".section .rodata\n    .p2align 0\n.Lstatic_mixed:\n    .byte 1, 2, 3\n    .fill 4097, 1, 7\n"
        "    .byte 8, 9\n    .zero 5000\n"
        ".section .rodata\n    .p2align 0\n.Lstatic_short:\n" + short_lines +
        ".section .rodata\n    .p2align 0\n.Lstatic_ones:\n    .fill 2147483647, 1, 1\n"
        ".section .rodata\n    .p2align 3\n.Lstatic_zeros:\n    .zero 4096\n"
        ".section .rodata\n    .p2align 0\n.Lstatic_few:\n"
        "    .byte 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200\n"
        "    .byte 200\n"
        ".section .bss,\"aw\",@nobits\n    .p2align 3\n.Lstatic_zeros_mut:\n    .zero 65536\n"
        ".text\n"
        ".section .note.GNU-stack,\"\",@progbits\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(CodegenData, StaticsAreReadAndWrittenAtRunTime) {
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    // Code refers to statics by symbol only; the rows are supplied later, when the text is
    // generated.
    u32 ro = p.op(kOpGlobalAddr, kTirPtr, p.sym("table"));
    u32 data = p.op(kOpGlobalAddr, kTirPtr, p.sym("counter"));
    u32 bss = p.op(kOpGlobalAddr, kTirPtr, p.sym("big#buf"));
    // x86-64 is little-endian, so the bytes 1 to 8 read as 0x0807060504030201. Bytes 8 and 9, FE
    // FF, give -2 as an i16.
    p.out(p.load(kTirU64, ro));
    p.out(p.load(kTirI16, p.op(kOpPtrAdd, kTirPtr, ro, p.ki(kTirI64, 8))));
    // Load, add and store on the static itself: 41 becomes 42, which needs a writable section.
    p.store(kTirI64, data, p.bin(kTirI64, kBinAdd, p.load(kTirI64, data), p.ki(kTirI64, 1)));
    p.out(p.load(kTirI64, data));
    // 4088 is the offset of the last 8 bytes of the 4096-byte buffer. They read 0 before the store
    // and -9 after it, so the whole .bss size is really there.
    p.out(p.load(kTirI64, p.op(kOpPtrAdd, kTirPtr, bss, p.ki(kTirI64, 4088))));
    p.store(kTirI64, p.op(kOpPtrAdd, kTirPtr, bss, p.ki(kTirI64, 4088)), p.ki(kTirI64, -9));
    p.out(p.load(kTirI64, p.op(kOpPtrAdd, kTirPtr, bss, p.ki(kTirI64, 4088))));
    // Taking the address a second time must give the same place, not a copy.
    p.out(p.op(kOpCmp, kTirBool, p.op(kOpGlobalAddr, kTirPtr, p.sym("big#buf")), bss, kCmpEq, kTirPtr));
    p.ret(p.k(kTirI32, 0));
    TestStatics st;
    st.rows = {
        {p.sym("table"), false, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0xFE, 0xFF}},
        {p.sym("counter"), true, 8, {41, 0, 0, 0, 0, 0, 0, 0}},
        {p.sym("big#buf"), true, 16, std::vector<u8>(4096)},
    };
    GenOptions o;
    o.statics = &st;
    RunResult r = build_and_run(generate(&p, o));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), (std::vector<u64>{0x0807060504030201ull, static_cast<u64>(-2), 42, 0,
                                              static_cast<u64>(-9), 1}));
}

// The checker's own static table: serialised bytes, sections and addresses.
TEST(CodegenData, StaticsOfTheCheckerRecord) {
    tesk::testing::CheckHarness c;
    c.static_("counter", "i64", "41", true);
    c.static_("name", "[u8; 3]", "\"abc\"");
    c.static_("zeros", "[u16; 4]", "[0, 0, 0, 0]", true);
    // The check has to succeed first, since the generator later reads the static values from the
    // checker's record.
    ASSERT_EQ(c.check(), 0u);
    // The TIR must use the checker's interner: statics are found by symbol, and ids from another
    // interner would not match.
    Interner* in = &c.h.in;
    TirModule m;
    tir_module_new(&m);
    u32 first = tir_param_type_count(&m);
    m.param_types.push(kTirPtr);
    u32 fn = tir_add_function(&m, intern_or_die(in, "main"), kTirI32, first, 1);
    u32 counter = tir_emit(&m, fn, 0, kOpGlobalAddr, kTirPtr, intern_or_die(in, "counter"), 0, 0, 0, 0, 0);
    u32 name = tir_emit(&m, fn, 0, kOpGlobalAddr, kTirPtr, intern_or_die(in, "name"), 0, 0, 0, 0, 0);
    u32 v = tir_emit(&m, fn, 0, kOpLoad, kTirI64, counter, 0, 0, 0, 0, 0);
    // Reads the byte at offset 2 of "abc", which is 'c', or 99.
    u32 b = tir_emit(&m, fn, 0, kOpLoad, kTirU8, tir_emit(&m, fn, 0, kOpPtrAdd, kTirPtr, name,
                     tir_emit(&m, fn, 0, kOpConst, kTirI64, 0, 0, 0, 2, 0, 0), 0, 0, 0, 0), 0, 0, 0, 0, 0);
    u32 sum = tir_emit(&m, fn, 0, kOpBinop, kTirI64, v, b, kBinAdd, 0, 0, 0);
    tir_set_terminator(&m, fn, 0, kTermRet, tir_emit(&m, fn, 0, kOpCast, kTirI32, sum, 0, kTirI64, 0, 0, 0), 0, 0);
    CodeGen cg;
    cg_new(&cg, &m, in);
    // Here the statics come from the checker rather than from a CgStatics object as in the tests
    // above.
    cg_set_sema(&cg, c.sema.get());
    cg_generate(&cg);
    ASSERT_FALSE(cg_failed(&cg));
    // Copies the output, because the view points into the generator that is freed next.
    std::string text(cg_output(&cg)->view());
    cg_free(&cg);
    tir_module_free(&m);
    EXPECT_NE(text.find(".section .data\n    .p2align 3\n.Lstatic_counter:\n    .byte 41, 0, 0, 0, 0, 0, 0, 0\n"
                        ".section .rodata\n    .p2align 0\n.Lstatic_name:\n    .byte 97, 98, 99\n"
                        ".section .bss,\"aw\",@nobits\n    .p2align 1\n.Lstatic_zeros:\n    .zero 8\n.text\n"),
              std::string::npos)
        << text;
    RunResult r = build_and_run(text);
    // 41 + 99 = 140, small enough to pass through the 8-bit exit status unchanged.
    EXPECT_EQ(r.status, 41 + 'c');
}

// Texts: one read-only copy per text however often it is addressed, every
// byte written so that the assembler gives it back unchanged, long texts on
// several lines; a write through the address faults.
TEST(CodegenData, TextsLieOnceInReadOnlyData) {
    // The literal is split before "A" because \xffA would be read as one hex escape. The length 7
    // is given because the text starts with a NUL.
    std::string odd("\0\"\\\n\x7f\xff" "A", 7);
    // Sixty-four bytes fill one .ascii line, so "yz" has to go on a second.
    std::string long_text(64, 'x');
    long_text += "yz";
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    u32 hi = p.op(kOpTextAddr, kTirPtr, p.sym("hi"));
    u32 again = p.op(kOpTextAddr, kTirPtr, p.sym("hi"));
    u32 o = p.op(kOpTextAddr, kTirPtr, p.sym(odd));
    u32 lt = p.op(kOpTextAddr, kTirPtr, p.sym(long_text));
    p.out(p.cmp(kTirPtr, kCmpEq, hi, again));
    p.out(p.load(kTirU16, hi));
    for (u32 i = 0; i < 7; ++i) p.out(p.load(kTirU8, p.op(kOpPtrAdd, kTirPtr, o, p.ki(kTirI64, i))));
    // Offset 65 is the 'z' on the second .ascii line; reading it shows that the lines join without
    // a gap or an added NUL.
    p.out(p.load(kTirU8, p.op(kOpPtrAdd, kTirPtr, lt, p.ki(kTirI64, 65))));
    // Stands after the outputs because it ends the program: the text lies in read-only memory.
    p.store(kTirU8, hi, p.k(kTirU8, 0));
    p.ret(p.k(kTirI32, 0));
    std::string text = generate(&p);
    std::vector<std::string> leas;
    // Collects the label number from each text address in code order. The 25 is the length of the
    // searched prefix. Numbers follow first use, so the repeated "hi" gives 0 twice before 1 and
    // 2.
    for (size_t at = text.find("lea rax, [rip + .L__text."); at != std::string::npos;
         at = text.find("lea rax, [rip + .L__text.", at + 1))
        leas.push_back(text.substr(at + 25, text.find(']', at) - at - 25));
    EXPECT_EQ(leas, (std::vector<std::string>{"0", "0", "1", "2"}));
    // Bytes outside the printable range are written as three octal digits, for example \012 for
    // the newline. The fixed width keeps a following character from being read as part of the
    // escape.
    EXPECT_NE(text.find(".section .rodata\n.L__text.0:\n    .ascii \"hi\"\n"
                        ".L__text.1:\n    .ascii \"\\000\\\"\\\\\\012\\177\\377A\"\n"
                        ".L__text.2:\n    .ascii \"" + std::string(64, 'x') + "\"\n    .ascii \"yz\"\n"),
              std::string::npos)
        << text;
    RunResult r = build_and_run(text);
    // 139 is 128 + 11, the usual shell status for a process ended by SIGSEGV. The outputs made
    // before the fault are still checked.
    EXPECT_EQ(r.status, 139);
    EXPECT_EQ(words(r.out), (std::vector<u64>{1, 'h' | ('i' << 8), 0, '"', '\\', '\n', 0x7f, 0xff, 'A', 'z'}));
}

// An id that names no interned text, or the empty text, has no bytes to place.
TEST(CodegenData, TextAddrWithoutBytesFails) {
    for (int empty = 0; empty < 2; ++empty) {
        Prog p;
        p.fn("main", kTirI32);
        // The first round uses an id that was never interned, the second the id of the empty text.
        // Both must be reported through failed.
        p.op(kOpTextAddr, kTirPtr, empty != 0 ? p.sym("") : 999999);
        p.ret(p.k(kTirI32, 0));
        bool failed = false;
        generate(&p, GenOptions{}, &failed);
        EXPECT_TRUE(failed) << empty;
    }
}

// The order of methods fixes their table slots: for Shape, area sits at offset 0 and sides at 8,
// which the dynamic calls below depend on.
void declare_iface(Prog* p, const char* name, std::initializer_list<const char*> methods) {
    u32 i = iface_declare(&p->iface, &p->in, p->sym(name));
    VecU32 none;
    for (const char* m : methods) iface_add_method(&p->iface, i, p->sym(m), &none, kNoId, true);
}

// An impl row as the checker leaves it: valid, by a struct (index) or a primitive (kNoId).
void add_impl(Prog* p, const char* iface, const char* type, u32 struct_index, bool valid = true) {
    iface_add_impl(&p->iface, p->sym(iface), p->sym(type));
    // iface_add_impl appends a row, so the new one is the last; the columns that the checker would
    // fill are then set by hand.
    u64 r = p->iface.impl_iface.len() - 1;
    p->iface.impl_struct.set(r, struct_index);
    p->iface.impl_method_type.set(r, p->sym(type));
    p->iface.impl_valid.set(r, valid ? 1 : 0);
}

TEST(CodegenData, InterfaceMethodTablesAndDynamicCalls) {
    Prog p;
    declare_iface(&p, "Shape", {"area", "sides"});
    declare_iface(&p, "Marker", {});
    declare_iface(&p, "Num", {"get"});
    add_impl(&p, "Shape", "Square", 1);
    add_impl(&p, "Shape", "Tri", 2);
    add_impl(&p, "Num", "i64", kNoId);       // by a primitive type: no table
    add_impl(&p, "Shape", "Bad", 3, false);  // refused by the checker
    add_impl(&p, "Marker", "Square", 1);
    // Square__area(self) = side * side, Square__sides = 4, Tri__sides = 3.
    p.fn("Square__area", kTirI64, {kTirPtr});
    // The receiver arrives as parameter 0, a pointer to the object, so the side has to be loaded
    // through it.
    u32 side = p.load(kTirI64, 0);
    p.ret(p.bin(kTirI64, kBinMul, side, side));
    p.fn("Square__sides", kTirI64, {kTirPtr});
    p.ret(p.ki(kTirI64, 4));
    p.fn("Tri__area", kTirI64, {kTirPtr});
    p.ret(p.ki(kTirI64, 0));
    p.fn("Tri__sides", kTirI64, {kTirPtr});
    p.ret(p.ki(kTirI64, 3));
    p.fn("main", kTirI32, {kTirPtr});
    // One object holding 7 serves for both types, since the Tri methods never read it.
    u32 obj = p.slot(8, 8);
    p.store(kTirI64, obj, p.ki(kTirI64, 7));
    for (const char* type : {"Square", "Tri"}) {
        u32 table = p.op(kOpVtab, kTirPtr, p.sym("Shape"), p.sym(type));
        for (i64 j = 0; j < 2; ++j) {
            // Slot j is at 8 * j and holds the code address itself, so a single load is enough
            // before the indirect call.
            u32 code = p.load(kTirPtr, p.op(kOpPtrAdd, kTirPtr, table, p.ki(kTirI64, 8 * j)));
            p.out(p.op_run(kOpCallI, kTirI64, code, 0, 0, {obj}, true));
        }
    }
    p.ret(p.k(kTirI32, 0));
    GenOptions o;
    o.attach_iface = true;
    std::string text = generate(&p, o);
    // Each table lists the functions in method order under their generated names. Marker has no
    // methods and gets just a label, whereas the primitive and the refused implementation get no
    // table.
    EXPECT_NE(text.find(".section .rodata\n.align 8\n"
                        ".L__iface.Shape.Square:\n    .quad _T1.Square__area\n    .quad _T1.Square__sides\n"
                        ".L__iface.Shape.Tri:\n    .quad _T1.Tri__area\n    .quad _T1.Tri__sides\n"
                        ".L__iface.Marker.Square:\n"),
              std::string::npos);
    EXPECT_EQ(text.find(".L__iface.Num"), std::string::npos);
    EXPECT_EQ(text.find(".L__iface.Shape.Bad"), std::string::npos);
    EXPECT_NE(text.find("    lea rax, [rip + .L__iface.Shape.Tri]\n"), std::string::npos);
    RunResult r = build_and_run(text);
    ASSERT_EQ(r.status, 0) << r.err;
    // 7 * 7 and 4 come through the Square table, 0 and 3 through the Tri table. A wrong slot or
    // table would change the sequence.
    EXPECT_EQ(words(r.out), (std::vector<u64>{49, 4, 0, 3}));

    // Only primitive implementations: no table section at all.
    Prog q;
    declare_iface(&q, "Num", {"get"});
    add_impl(&q, "Num", "i64", kNoId);
    q.fn("main", kTirI32, {kTirPtr});
    q.ret(q.k(kTirI32, 0));
    EXPECT_EQ(generate(&q, o).find(".section .rodata"), std::string::npos);
}

// Classes as the checker lays them out: size, base type id and offset lists.
void add_class(Prog* p, const char* name, u64 size, u64 parent, std::vector<u64> strong,
               std::vector<u64> weak) {
    u32 c = gc_declare_class(&p->gc, p->sym(name));
    p->gc.class_size.set(c, size);
    p->gc.parent_id.set(c, parent);
    // All classes share the two offset pools, and each class keeps a start and a count. The start
    // must be taken before the class's own offsets are pushed.
    p->gc.ptr_first.set(c, static_cast<u32>(p->gc.ptr_offsets.len()));
    for (u64 off : strong) p->gc.ptr_offsets.push(off);
    p->gc.ptr_count.set(c, static_cast<u32>(strong.size()));
    p->gc.weak_first.set(c, static_cast<u32>(p->gc.weak_offsets.len()));
    for (u64 off : weak) p->gc.weak_offsets.push(off);
    p->gc.weak_count.set(c, static_cast<u32>(weak.size()));
}

TEST(CodegenData, GcTypeTableStateBlockAndRegisterSave) {
    Prog p;
    add_class(&p, "Node", 16, 0, {8}, {});
    // Type ids count from 1 in order of declaration, leaving 0 for "no base": Node is 1, and Leaf,
    // with id 2, names it as its base.
    add_class(&p, "Leaf", 40, 1, {8, 16}, {24});
    add_class(&p, "Empty", 0, 0, {}, {});
    p.fn("main", kTirI32, {kTirPtr});
    u32 state = p.op(kOpGcState, kTirPtr, 0, 0, 0, 0);
    // The first word of the state block is the address of the type table.
    u32 table = p.load(kTirPtr, state);
    p.out(p.load(kTirU64, table));  // class count
    auto word = [&](u32 base, i64 off) { return p.load(kTirU64, p.op(kOpPtrAdd, kTirPtr, base, p.ki(kTirI64, off))); };
    // The table starts with an 8-byte count, followed by 64-byte entries from id 1, so id 2 begins
    // at 8 + 64 = 72.
    u32 leaf = 8 + 64;  // entry of type id 2
    // Size, base id, strong count, weak count, own id and a zero word. Offsets 24 and 40 are
    // skipped because they hold list addresses, followed separately below.
    for (i64 k : {0, 8, 16, 32, 48, 56}) p.out(word(table, leaf + k));
    u32 strong = p.load(kTirPtr, p.op(kOpPtrAdd, kTirPtr, table, p.ki(kTirI64, leaf + 24)));
    // Each offset list ends with a zero word, so the third read of the strong list gives 0 after 8
    // and 16.
    p.out(word(strong, 0));
    p.out(word(strong, 8));
    p.out(word(strong, 16));
    u32 weak = p.load(kTirPtr, p.op(kOpPtrAdd, kTirPtr, table, p.ki(kTirI64, leaf + 40)));
    p.out(word(weak, 0));
    p.out(word(weak, 8));
    // The saving form stores rbp at +3976 and yields the block itself.
    u32 saved = p.op(kOpGcState, kTirPtr, 0, 0, 0, 1);
    p.out(p.cmp(kTirPtr, kCmpEq, saved, state));
    // Reads rbp directly through inline assembly. It is the frame pointer and stays the same
    // within main, so it must equal the word saved above.
    u32 rbp = p.op_run(kOpAsm, kTirU64, p.sym("mov rax, rbp"), p.sym("rax"), 0, {}, true, 0);
    p.out(p.cmp(kTirU64, kCmpEq, word(state, 3976), rbp));
    // 4088 is the last word of the 4096-byte block, made of the 8-byte table address and 4088 zero
    // bytes. Reading it shows that the block has its full size.
    p.out(word(state, 4088));
    p.ret(p.k(kTirI32, 0));
    GenOptions o;
    o.attach_gc = true;
    std::string text = generate(&p, o);
    EXPECT_NE(text.find(".section .rodata\n.align 8\n.L__gc_typetable:\n    .quad 3\n"
                        "    .quad 16\n    .quad 0\n    .quad 1\n    .quad .L__gc_typetable.s1\n"
                        "    .quad 0\n    .quad .L__gc_typetable.w1\n    .quad 1\n    .quad 0\n"
                        "    .quad 40\n    .quad 1\n    .quad 2\n    .quad .L__gc_typetable.s2\n"
                        "    .quad 1\n    .quad .L__gc_typetable.w2\n    .quad 2\n    .quad 0\n"
                        "    .quad 0\n    .quad 0\n    .quad 0\n    .quad .L__gc_typetable.s3\n"
                        "    .quad 0\n    .quad .L__gc_typetable.w3\n    .quad 3\n    .quad 0\n"
                        ".L__gc_typetable.s1:\n    .quad 8\n    .quad 0\n"
                        ".L__gc_typetable.w1:\n    .quad 0\n"
                        ".L__gc_typetable.s2:\n    .quad 8\n    .quad 16\n    .quad 0\n"
                        ".L__gc_typetable.w2:\n    .quad 24\n    .quad 0\n"
                        ".L__gc_typetable.s3:\n    .quad 0\n"
                        ".L__gc_typetable.w3:\n    .quad 0\n"
                        ".section .data\n.align 16\n.L__gc_state:\n    .quad .L__gc_typetable\n"
                        "    .zero 4088\n.section .text\n"),
              std::string::npos);
    // The six callee-saved registers of the System V convention go into consecutive words from
    // 3968 to 4008. A load of the plain form would not write them.
    EXPECT_NE(text.find("    lea rax, [rip + .L__gc_state]\n    mov qword ptr [rax+3968], rbx\n"
                        "    mov qword ptr [rax+3976], rbp\n    mov qword ptr [rax+3984], r12\n"
                        "    mov qword ptr [rax+3992], r13\n    mov qword ptr [rax+4000], r14\n"
                        "    mov qword ptr [rax+4008], r15\n"),
              std::string::npos);
    RunResult r = build_and_run(text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), (std::vector<u64>{3, 40, 1, 2, 1, 2, 0, 8, 16, 0, 24, 0, 1, 1, 0}));

    // Neither classes nor the runtime: no table and no block.
    Prog bare;
    bare.fn("main", kTirI32, {kTirPtr});
    bare.ret(bare.k(kTirI32, 0));
    // The GC options stay attached, so it is the program without classes or GC operations that
    // keeps both parts out.
    std::string none = generate(&bare, o);
    EXPECT_EQ(none.find(".L__gc_typetable"), std::string::npos);
    EXPECT_EQ(none.find(".L__gc_state"), std::string::npos);
}

// spawn: the child runs __thread_entry(a) on its own stack; the parent waits
// until the kernel clears the thread-id word.
TEST(CodegenData, SpawnedThreadRunsAndEnds) {
    Prog p;
    p.fn("__thread_entry", kTirI32, {kTirPtr});
    p.store(kTirI64, 0, p.ki(kTirI64, 42));
    // The atomic add on top of the stored 42 makes 43, so the parent can tell that both steps of
    // the child ran.
    p.op(kOpAtomAdd, kTirU64, 0, p.k(kTirU64, 1));
    p.ret(p.ki(kTirI32, 0));
    p.fn("main", kTirI32, {kTirPtr});
    // All three slots lie in main's frame, so main must not return before the child has finished
    // with them.
    u32 shared = p.slot(8, 8);
    u32 tid = p.slot(8, 8);
    u32 stack = p.slot(65536, 16);
    p.store(kTirI64, shared, p.ki(kTirI64, 0));
    // The loop below reads 8 bytes while the kernel's thread id is a 4-byte word, so the upper
    // half has to be zero beforehand.
    p.store(kTirI64, tid, p.ki(kTirI64, 0));
    // Stacks grow downwards on x86-64, so the child is given the end of the slot, 65536 bytes
    // above its start and still 16-byte aligned.
    u32 top = p.op(kOpPtrAdd, kTirPtr, stack, p.ki(kTirI64, 65536));
    // The parent gets a positive thread id here. The tid slot must be filled by then too, or the
    // wait below would end before the child had run.
    u32 made = p.op(kOpSpawn, kTirI64, shared, top, tid);
    p.out(p.cmp(kTirI64, kCmpGt, made, p.ki(kTirI64, 0)));
    u32 wait = p.block(), done = p.block();
    p.br(wait);
    p.at(wait);
    // Spins while the word is nonzero. Only after it turns 0 is the shared value read, so the
    // result does not depend on timing.
    p.brcond(p.cmp(kTirU64, kCmpNe, p.load(kTirU64, tid), p.k(kTirU64, 0)), wait, done);
    p.at(done);
    p.out(p.load(kTirI64, shared));
    p.ret(p.k(kTirI32, 0));
    std::string text = generate(&p);
    // The child is the side that sees 0 and falls through jnz. It takes its argument from the new
    // stack, drops those 16 bytes, and clears ebp so that its frame chain ends there.
    EXPECT_NE(text.find("    jnz 1f\n    mov rdi, qword ptr [rsp]\n    add rsp, 16\n    xor ebp, ebp\n"
                        "    call _T1.__thread_entry\n"),
              std::string::npos);
    RunResult r = build_and_run(text);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), (std::vector<u64>{1, 43}));
}

TEST(CodegenData, ThreadPointerReadsFsZero) {
    Prog p;
    p.fn("f", kTirPtr);
    p.ret(p.op(kOpThreadSelf, kTirPtr));
    // On x86-64 Linux the word at fs:0 holds the thread pointer itself, so one load is enough.
    // This checks the text alone; nothing is run.
    EXPECT_NE(generate(&p).find("    mov rax, qword ptr fs:0\n    mov qword ptr [rbp-8], rax\n"),
              std::string::npos);
}

}  // namespace
