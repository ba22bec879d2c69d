// Inline assembly: the record written for each `asm(...)` and the call that
// replaces it.
#include <gtest/gtest.h>

#include "parse_harness.h"

namespace tesk::testing {
namespace {

struct AsmCase {
    const char* src;
    const char* call;    // the expression printed
    const char* record;  // record 0 printed
    u64 errors;
};

TEST(ParserAsm, RecordsAndCalls) {
    const AsmCase cases[] = {
        {R"(asm("nop"))", "(call asm$0)", R"((asm "nop" value=- in=[] out=[] clobber=[]))", 0},
        {R"(asm("rdtsc", out("rax")))", "(call asm$0)",
         R"((asm "rdtsc" value=rax in=[] out=[] clobber=[]))", 0},
        {R"(asm("add rdi, rsi", in("rdi") a, in("rsi") b, out("rdi") r))", "(call asm$0 a b r)",
         R"((asm "add rdi, rsi" value=- in=[rdi rsi] out=[rdi] clobber=[]))", 0},
        // Places come after every input, whatever the order in the source.
        {R"(asm("t", out("rax") *p, in("rdi") x + 1, clobber("rcx"), out("rdx") q.f, in("rsi") y))",
         "(call asm$0 (+ x 1) y (* p) (. q f))",
         R"((asm "t" value=- in=[rdi rsi] out=[rax rdx] clobber=[rcx]))", 0},
        // Two outs without a place: one error, the last one is the value.
        {R"(asm("t", out("rax"), out("rdx")))", "(call asm$0)",
         R"((asm "t" value=rdx in=[] out=[] clobber=[]))", 1},
        {R"(asm("t", in("rdi") a, out("eax"),))", "(call asm$0 a)",
         R"((asm "t" value=eax in=[rdi] out=[] clobber=[]))", 0},
        {R"(asm("t", clobber("rcx"), clobber("r11")))", "(call asm$0)",
         R"((asm "t" value=- in=[] out=[] clobber=[rcx r11]))", 0},
        // Operands parse inside brackets: line breaks do not end them.
        {"asm(\"t\",\n in(\"rdi\") a\n * b,\n out(\"rax\"))", "(call asm$0 (* a b))",
         R"((asm "t" value=rax in=[rdi] out=[] clobber=[]))", 0},
        // Escapes in the template and the registers are resolved by the lexer.
        {R"(asm("mov rax, 1\n\tsyscall", in("r\x38") a))", "(call asm$0 a)",
         R"((asm "mov rax, 1\x0a\x09syscall" value=- in=[r8] out=[] clobber=[]))", 0},
        // A malformed operand ends the list; what was read is kept.
        {R"(asm("t", in("rdi") a, bogus("rsi") b))", "(call asm$0 a)",
         R"((asm "t" value=- in=[rdi] out=[] clobber=[]))", 2},
        {R"(asm("t", in(rdi) a))", "(call asm$0)", R"((asm "t" value=- in=[] out=[] clobber=[]))", 2},
        {R"(asm("t", in("rdi" a))", "(call asm$0)", R"((asm "t" value=- in=[] out=[] clobber=[]))", 2},
        {R"(asm("t", clobber("rcx") x))", "(call asm$0)",
         R"((asm "t" value=- in=[] out=[] clobber=[rcx]))", 1},
        {R"(asm("t" in("rdi") a))", "(call asm$0)", R"((asm "t" value=- in=[] out=[] clobber=[]))", 1},
        {R"(asm("t", in("rdi") a)", "(call asm$0 a)", R"((asm "t" value=- in=[rdi] out=[] clobber=[]))", 1},
    };
    for (const AsmCase& k : cases) {
        ParseHarness h;
        Parser* p = h.load(k.src);
        ASSERT_TRUE(parser_begin_snippet(p)) << k.src;
        u32 e = parse_expr(p);
        EXPECT_EQ(h.printer().expr(e), k.call) << k.src;
        EXPECT_EQ(h.errors(), k.errors) << k.src;
        ASSERT_EQ(ast_asm_count(&h.store), 1u) << k.src;
        EXPECT_EQ(asm_record_text(h.printer(), 0), k.record) << k.src;
        EXPECT_EQ(check_list_runs(&h.store, &e, 1), "") << k.src;
    }
}

TEST(ParserAsm, NotInlineAssembly) {
    // `asm` without `(` and a text literal is an ordinary name.
    ParseHarness h;
    EXPECT_EQ(h.expr("asm"), "asm");
    EXPECT_EQ(h.expr("asm(x)"), "(call asm x)");
    EXPECT_EQ(h.expr("asm + 1"), "(+ asm 1)");
    EXPECT_EQ(h.expr("asm(1, 2)"), "(call asm 1 2)");
    EXPECT_EQ(ast_asm_count(&h.store), 0u);
}

TEST(ParserAsm, RowsAreSharedAcrossModules) {
    // Every module parses into the one store, so record rows and call names
    // go on counting; a malformed record still takes its row.
    ParseHarness h;
    EXPECT_EQ(h.expr(R"(asm("a"))"), "(call asm$0)");
    EXPECT_EQ(h.expr(R"(asm("b", bad))", {}), "(call asm$1)");
    EXPECT_EQ(h.errors(), 2u);  // `bad` and the missing `)`
    h.load(R"(asm("c", in("rdi") x))", {}, "m");
    ASSERT_TRUE(parser_begin_snippet(h.p.get()));
    EXPECT_EQ(h.printer().expr(parse_expr(h.p.get())), "(call asm$2 x)");
    ASSERT_EQ(ast_asm_count(&h.store), 3u);
    EXPECT_EQ(asm_record_text(h.printer(), 1), R"((asm "b" value=- in=[] out=[] clobber=[]))");
    EXPECT_EQ(asm_record_text(h.printer(), 2), R"((asm "c" value=- in=[rdi] out=[] clobber=[]))");
}

TEST(ParserAsm, PositionOfTheCall) {
    ParseHarness h;
    EXPECT_EQ(h.expr(R"(1 + asm("t", in("rdi") a))", {}, true), "(+@1:1 1@1:1 (call@1:5 asm$0 a@1:24))");
}

}  // namespace
}  // namespace tesk::testing
