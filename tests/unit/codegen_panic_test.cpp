// Checked sequences at run time: passing values, and every panic kind with
// its exact message, operands and status 101 in the three stub variants.
#include <gtest/gtest.h>

#include "codegen_harness.h"
#include "lower/panic_text.h"

namespace {

using namespace cgtest;

// Turns a signed value into the 64-bit pattern the tables and output words use: -1 becomes
// 18446744073709551615.
u64 s64(i64 v) { return static_cast<u64>(v); }

struct PanicCase {
    // More than a label: the first test looks for "MIN" in it to choose the expected message and
    // kind, so renaming a case can change what is expected.
    const char* what;
    u32 op, type, code;  // code: sub-operation, or the source type of a cast, or the length
    // Operand patterns, signed ones widened with s64. For an index check b is the length and code
    // is not used; for a cast only a is used.
    u64 a, b;
    const char* expect_suffix;
};

// Builds main with one checked instruction on constants; the message is
// "M" + its position in the table so that each case can be told apart.
std::string build_checked(Prog* p, const PanicCase& c, const std::string& msg) {
    // main takes one pointer, which becomes value 0; the constants below get later ids.
    p->fn("main", kTirI32, {kTirPtr});
    SymbolId m = p->sym(msg);
    switch (c.op) {
        case kOpCheckedArith:
            // The result is printed on purpose. If the check wrongly passed, the word would appear
            // on standard output and the status would be 0, so an empty output shows that the
            // program stopped at the check.
            p->out(p->op(kOpCheckedArith, c.type, p->k(c.type, c.a), p->k(c.type, c.b), c.code, m));
            break;
        case kOpCheckedDivRem: {
            // This instruction can fail in two ways and carries two messages in one immediate:
            // division by zero in the low 32 bits, MIN / -1 in the high 32. The " MIN" ending lets
            // the test see which one was taken.
            SymbolId m2 = p->sym(msg + " MIN");
            p->out(p->op(kOpCheckedDivRem, c.type, p->k(c.type, c.a), p->k(c.type, c.b), c.code,
                         (static_cast<u64>(m2) << 32) | m));
            break;
        }
        case kOpCheckedCast:
            // The constant has the source type c.code, while c.type is the target of the cast.
            p->out(p->op(kOpCheckedCast, c.type, p->k(c.code, c.a), 0, c.code, m));
            break;
        case kOpCheckedIdx:
            // The length is passed as a plain number in the third operand, not as a value id.
            p->out(p->op(kOpCheckedIdx, c.type, p->k(c.type, c.a), 0, static_cast<u32>(c.b), m));
            break;
    }
    p->ret(p->k(kTirI32, 0));
    return generate(p);
}

TEST(CodegenPanic, EveryKindPrintsItsMessageAndOperands) {
    // Most cases sit just past a limit: i8 16 * 8 = 128 against 127, and the i64 product is 2
    // below the minimum. A failed cast prints its source value as both a and b. A negative index
    // prints as its 64-bit unsigned pattern, even from i8. The value 65408 is 0xFF80, which is
    // also -128 sign-extended to 16 bits, so a round trip compared at that width would wrongly
    // accept it.
    const PanicCase cases[] = {
        {"i32 add", kOpCheckedArith, kTirI32, kBinAdd, 2147483647, 1, " (a=2147483647 b=1)\n"},
        {"u8 add", kOpCheckedArith, kTirU8, kBinAdd, 200, 100, " (a=200 b=100)\n"},
        {"u64 sub", kOpCheckedArith, kTirU64, kBinSub, 0, 1, " (a=0 b=1)\n"},
        {"i64 sub", kOpCheckedArith, kTirI64, kBinSub, s64(INT64_MIN), 1,
         " (a=-9223372036854775808 b=1)\n"},
        {"i8 mul", kOpCheckedArith, kTirI8, kBinMul, 16, 8, " (a=16 b=8)\n"},
        {"u16 mul", kOpCheckedArith, kTirU16, kBinMul, 300, 300, " (a=300 b=300)\n"},
        {"i64 mul", kOpCheckedArith, kTirI64, kBinMul, s64(-4611686018427387905LL), 2,
         " (a=-4611686018427387905 b=2)\n"},
        {"i32 div 0", kOpCheckedDivRem, kTirI32, kBinDiv, s64(-7), 0, " (a=-7 b=0)\n"},
        {"u32 rem 0", kOpCheckedDivRem, kTirU32, kBinRem, 4000000000ull, 0, " (a=4000000000 b=0)\n"},
        {"u64 div 0", kOpCheckedDivRem, kTirU64, kBinDiv, ~0ull, 0, " (a=18446744073709551615 b=0)\n"},
        {"i32 MIN/-1", kOpCheckedDivRem, kTirI32, kBinDiv, s64(INT32_MIN), s64(-1),
         " (a=-2147483648 b=-1)\n"},
        {"i8 MIN%-1", kOpCheckedDivRem, kTirI8, kBinRem, s64(-128), s64(-1), " (a=-128 b=-1)\n"},
        {"i64 MIN/-1", kOpCheckedDivRem, kTirI64, kBinDiv, s64(INT64_MIN), s64(-1),
         " (a=-9223372036854775808 b=-1)\n"},
        {"i64 as u8", kOpCheckedCast, kTirU8, kTirI64, 300, 0, " (a=300 b=300)\n"},
        {"i32 as u32", kOpCheckedCast, kTirU32, kTirI32, s64(-1), 0, " (a=-1 b=-1)\n"},
        {"u64 as i8", kOpCheckedCast, kTirI8, kTirU64, ~0ull - 200, 0,
         " (a=18446744073709551415 b=18446744073709551415)\n"},
        {"u32 as i32", kOpCheckedCast, kTirI32, kTirU32, 0x80000000ull, 0,
         " (a=2147483648 b=2147483648)\n"},
        {"u16 as i8", kOpCheckedCast, kTirI8, kTirU16, 200, 0, " (a=200 b=200)\n"},
        {"u16 as i8 low bits negative", kOpCheckedCast, kTirI8, kTirU16, 65408, 0, " (a=65408 b=65408)\n"},
        {"u64 as i32 max", kOpCheckedCast, kTirI32, kTirU64, ~0ull, 0,
         " (a=18446744073709551615 b=18446744073709551615)\n"},
        {"index 5 of 5", kOpCheckedIdx, kTirU64, 0, 5, 5, " (index=5 len=5)\n"},
        {"index -1", kOpCheckedIdx, kTirI64, 0, s64(-1), 3, " (index=18446744073709551615 len=3)\n"},
        {"index i8 -1", kOpCheckedIdx, kTirI8, 0, s64(-1), 200, " (index=18446744073709551615 len=200)\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PanicCase& c = cases[i];
        // Each case needs its own program, because the first panic ends the process.
        Prog p;
        std::string msg = "panic: case " + std::to_string(i) + " at main.te:1:" + std::to_string(i + 1);
        // Only the rows for the smallest value divided by -1 have "MIN" in their label; they
        // expect the message from the high half of the immediate.
        bool min_case = std::string_view(c.what).find("MIN") != std::string_view::npos;
        RunResult r = build_and_run(build_checked(&p, c, msg));
        EXPECT_EQ(r.status, 101) << c.what;
        // The whole of standard error is compared, so extra or missing text fails as well as a
        // wrong operand.
        EXPECT_EQ(r.err, (min_case ? msg + " MIN" : msg) + c.expect_suffix) << c.what;
        EXPECT_EQ(r.out, "") << c.what;

        // The same failure through a handler shows the kind and the unsigned flag.
        Prog h;
        // The handler is added to the module before build_checked adds main, and build_checked
        // also generates the text, so everything about the handler must be in place before that
        // call.
        h.fn("on_panic", kTirVoid, {kTirPtr, kTirI64, kTirI64, kTirI64, kTirI64, kTirI64});
        // 4 and 5 are not constants but the value ids of the last two parameters, the kind and the
        // unsigned flag.
        for (u32 k = 4; k < 6; ++k) h.out(k);
        h.ret();
        ast_set_panic_handler(&h.ast, h.sym("on_panic"));
        RunResult hr = build_and_run(build_checked(&h, c, msg));
        // Arithmetic kinds follow the operation code plus one, so add is 1 and sub is 2. Division
        // by zero is 4, MIN / -1 is 5, a cast is 6 and an index is 7.
        u64 kind = c.op == kOpCheckedArith ? c.code + 1
                   : c.op == kOpCheckedDivRem ? (min_case ? 5 : 4)
                   : c.op == kOpCheckedCast   ? 6
                                              : 7;
        // A cast reports its source value, so the source type decides the sign: i32 as u32 gives
        // flag 0, u64 as i8 gives flag 1.
        u32 signed_type = c.op == kOpCheckedCast ? c.code : c.type;
        // An index is reported as unsigned whatever its type, and MIN / -1 can only happen in a
        // signed type.
        u64 uns = c.op == kOpCheckedIdx ? 1 : min_case ? 0 : !tir_type_is_signed(signed_type);
        // The handler returns normally, yet the process must still end with 101.
        EXPECT_EQ(hr.status, 101) << c.what;
        EXPECT_EQ(words(hr.out), (std::vector<u64>{kind, uns})) << c.what;
    }
}

TEST(CodegenPanic, PassingChecksYieldTheirValues) {
    // Many rows land exactly on a limit, so a check that is off by one would fire: u8 200 + 55 =
    // 255, u32 65535 * 65537 = 4294967295, i16 -32767 - 1 = -32768. No suffix is needed since
    // nothing should panic.
    const PanicCase cases[] = {
        {"i32 add", kOpCheckedArith, kTirI32, kBinAdd, s64(-5), 3, nullptr},
        {"u8 add", kOpCheckedArith, kTirU8, kBinAdd, 200, 55, nullptr},
        {"i8 mul", kOpCheckedArith, kTirI8, kBinMul, s64(-16), 8, nullptr},
        {"u32 mul", kOpCheckedArith, kTirU32, kBinMul, 65535, 65537, nullptr},
        {"i16 sub", kOpCheckedArith, kTirI16, kBinSub, s64(-32767), 1, nullptr},
        {"i32 div", kOpCheckedDivRem, kTirI32, kBinDiv, s64(-7), 2, nullptr},
        {"i32 rem", kOpCheckedDivRem, kTirI32, kBinRem, s64(-7), 2, nullptr},
        {"i8 div", kOpCheckedDivRem, kTirI8, kBinDiv, s64(-128), 2, nullptr},
        {"u64 rem", kOpCheckedDivRem, kTirU64, kBinRem, ~0ull, 10, nullptr},
        {"u8 div", kOpCheckedDivRem, kTirU8, kBinDiv, 255, 2, nullptr},
        {"i64 as u64", kOpCheckedCast, kTirU64, kTirI64, s64(-1), 0, nullptr},
        {"u64 as i64", kOpCheckedCast, kTirI64, kTirU64, 1ull << 63, 0, nullptr},
        {"u64 as u8", kOpCheckedCast, kTirU8, kTirU64, 255, 0, nullptr},
        {"i32 as i8", kOpCheckedCast, kTirI8, kTirI32, s64(-128), 0, nullptr},
        {"u16 as i8", kOpCheckedCast, kTirI8, kTirU16, 127, 0, nullptr},
        {"index 4 of 5", kOpCheckedIdx, kTirU64, 0, 4, 5, nullptr},
    };
    // Matched to cases by position, so a row added to one table needs an entry at the same place
    // in the other. Words are extended by type: i8 -128 is sign-extended, u8 255 is not. Division
    // truncates toward zero: -7 / 2 is -3 with remainder -1.
    const u64 expect[] = {
        s64(-2), 255, s64(-128), 0xFFFFFFFFull, s64(-32768), s64(-3), s64(-1), s64(-64), 5, 127,
        ~0ull, 1ull << 63, 255, s64(-128), 127, 4,
    };
    // One program can hold all the cases, because none of them should stop it.
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PanicCase& c = cases[i];
        // If a check fires after all, this text reaches standard error and the assertion on the
        // status prints it, naming the row.
        SymbolId m = p.sym("fail " + std::to_string(i));
        switch (c.op) {
            case kOpCheckedArith:
                p.out(p.op(kOpCheckedArith, c.type, p.k(c.type, c.a), p.k(c.type, c.b), c.code, m));
                break;
            case kOpCheckedDivRem:
                // Both halves carry the same symbol, since either failure should point to the same
                // row.
                p.out(p.op(kOpCheckedDivRem, c.type, p.k(c.type, c.a), p.k(c.type, c.b), c.code,
                           (static_cast<u64>(m) << 32) | m));
                break;
            case kOpCheckedCast:
                p.out(p.op(kOpCheckedCast, c.type, p.k(c.code, c.a), 0, c.code, m));
                break;
            default:
                p.out(p.op(kOpCheckedIdx, c.type, p.k(c.type, c.a), 0, static_cast<u32>(c.b), m));
                break;
        }
    }
    p.ret(p.k(kTirI32, 0));
    RunResult r = build_and_run(generate(&p));
    // Stops the test here, because a panic would cut the output short and the value comparisons
    // would only add noise.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<u64> got = words(r.out);
    // Must hold before the loop, which uses the size of got to index expect and cases.
    ASSERT_EQ(got.size(), std::size(expect));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expect[i]) << cases[i].what;
}

// The failing check happens after output was written and inside a callee:
// the stack and the earlier output stay intact.
TEST(CodegenPanic, FailureInsideACalleeAfterOutput) {
    Prog p;
    p.fn("idx", kTirU32, {kTirU32});
    // The first 0 is the value id of the parameter, and 10 is the length.
    p.ret(p.op(kOpCheckedIdx, kTirU32, 0, 0, 10, p.sym("panic: index out of bounds in '[u8; 10]' at m.te:2:9")));
    p.fn("main", kTirI32, {kTirPtr});
    // Index 9 is the last valid one, so this call returns and its word is written. The next call
    // fails inside idx before its own out runs, leaving exactly one word.
    p.out(p.call("idx", kTirU32, {p.k(kTirU32, 9)}));
    p.out(p.call("idx", kTirU32, {p.k(kTirU32, 10)}));
    p.ret(p.k(kTirI32, 0));
    RunResult r = build_and_run(generate(&p));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(words(r.out), std::vector<u64>{9});
    EXPECT_EQ(r.err, "panic: index out of bounds in '[u8; 10]' at m.te:2:9 (index=10 len=10)\n");
}

// The line is built on the failing thread's stack whatever the message's
// length (a long file name or array type): every byte arrives, in order.
TEST(CodegenPanic, LongMessageArrivesWhole) {
    std::string msg = "panic: index out of bounds in '[u8; 4]' at ";
    // The letters cycle through the alphabet, so a piece that is lost, repeated or moved changes
    // the text and the comparison below catches it.
    for (u32 i = 0; msg.size() < 5000; ++i) msg += static_cast<char>('a' + i % 26);
    msg += ".te:1:2";
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    // Index 4 of length 4 is the smallest that fails. The result is not printed because only the
    // message matters here.
    p.op(kOpCheckedIdx, kTirU64, p.k(kTirU64, 4), 0, 4, p.sym(msg));
    p.ret(p.k(kTirI32, 0));
    RunResult r = build_and_run(generate(&p));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, msg + " (index=4 len=4)\n");
}

TEST(CodegenPanic, HandlerReceivesTheSixValuesThenStatus101) {
    // The two rounds cover both values of the unsigned flag: an index check gives 1, an i16
    // subtraction gives 0.
    for (bool index : {false, true}) {
        Prog p;
        // on_panic(msg, len, a, b, kind, unsigned): writes the message and the four numbers.
        p.fn("on_panic", kTirVoid, {kTirPtr, kTirI64, kTirI64, kTirI64, kTirI64, kTirI64});
        // Calls write on descriptor 2. The last two numbers are value ids, the message pointer and
        // its length, whereas ki makes constants.
        p.syscall({p.ki(kTirI64, 1), p.ki(kTirI64, 2), 0, 1}, false);
        // Values 2 to 5 are a, b, the kind and the unsigned flag; they go to standard output,
        // apart from the message.
        for (u32 k = 2; k < 6; ++k) p.out(k);
        p.ret();
        p.fn("main", kTirI32, {kTirPtr});
        SymbolId m = p.sym("handled");
        if (index)
            p.op(kOpCheckedIdx, kTirI64, p.ki(kTirI64, 8), 0, 8, m);
        else
            p.op(kOpCheckedArith, kTirI16, p.ki(kTirI16, -32768), p.ki(kTirI16, 1), kBinSub, m);
        p.ret(p.k(kTirI32, 0));
        // The handler may be registered after the functions are built, but it has to be there
        // before generate() runs.
        ast_set_panic_handler(&p.ast, p.sym("on_panic"));
        RunResult r = build_and_run(generate(&p));
        EXPECT_EQ(r.status, 101);
        // Nothing follows the message: with a handler the operands are not printed as text, only
        // passed as numbers.
        EXPECT_EQ(r.err, "handled");
        if (index)
            EXPECT_EQ(words(r.out), (std::vector<u64>{8, 8, 7, 1}));
        else
            EXPECT_EQ(words(r.out), (std::vector<u64>{s64(-32768), 1, 2, 0}));
    }
}

// Kernel profile: the object has no _start; a test entry point and a C
// nolt_panic that exits with 100 + kind * 2 + unsigned flag stand in for the kernel.
TEST(CodegenPanic, KernelStubCallsNoltPanic) {
    // Passes the initial stack pointer as main's pointer argument, so rdi is loaded before rsp is
    // rounded down to a multiple of 16 for the call. If main returned, its result would become the
    // exit status.
    const char* entry =
        ".intel_syntax noprefix\n.text\n.globl _start\n_start:\n"
        "    mov rdi, rsp\n    and rsp, -16\n    call _T1.main\n"
        "    mov edi, eax\n    mov eax, 60\n    syscall\n";
    // There is no C library in this link, so system calls are made directly; the instruction
    // overwrites rcx and r11, hence the clobbers. Wrong operands exit with 1, which can't be
    // confused with the statuses from 100 up. nolt_panic ends the process itself and does not
    // return to the stub.
    const char* c_source =
        "static long sys3(long n, long a, long b, long c) {\n"
        "    long r;\n"
        "    __asm__ volatile(\"syscall\" : \"=a\"(r) : \"a\"(n), \"D\"(a), \"S\"(b), \"d\"(c)\n"
        "                     : \"rcx\", \"r11\", \"memory\");\n"
        "    return r;\n"
        "}\n"
        "void nolt_panic(const char* msg, long len, long a, long b, long kind, long uns) {\n"
        "    sys3(1, 2, (long)msg, len);\n"
        "    if (a != 250 || b != 6) sys3(60, 1, 0, 0);\n"
        "    sys3(60, 100 + kind * 2 + uns, 0, 0);\n"
        "}\n";
    Prog p;
    p.fn("main", kTirI32, {kTirPtr});
    // 250 + 6 = 256 is one more than u8 can hold, and the C side checks for exactly these two
    // operands.
    p.op(kOpCheckedArith, kTirU8, p.k(kTirU8, 250), p.k(kTirU8, 6), kBinAdd, p.sym("kernel panic"));
    p.ret(p.k(kTirI32, 0));
    GenOptions o;
    o.kernel = true;
    RunResult r = build_and_run_with_c(generate(&p, o), c_source, entry);
    // Without a successful link there is no status to judge; err then holds the build log.
    ASSERT_EQ(r.build, 0) << r.err;
    // 100 + 1 * 2 + 1: kind 1 is an addition and the flag is 1 for u8.
    EXPECT_EQ(r.status, 103);
    EXPECT_EQ(r.err, "kernel panic");
}

}  // namespace


namespace {

using namespace cgtest;

// Messages built by lowering's text builders, as a compiled program prints them.
TEST(CodegenPanic, LoweringTextsReachStandardError) {
    struct Case {
        // For a cast, type is the target and op holds the source type instead of an operation.
        int kind;  // 0 overflow, 1 division by zero, 2 MIN / -1, 3 cast
        u32 type, op;
        u64 a, b;
        const char* expect;
    } cases[] = {
        {0, kTirI32, kBinMul, 65536, 65536,
         "panic: integer overflow in 'i32 * i32' at src/main.te:3:14 (a=65536 b=65536)\n"},
        {1, kTirU64, kBinRem, 9, 0, "panic: division by zero in 'u64 % u64' at src/main.te:3:14 (a=9 b=0)\n"},
        {2, kTirI16, kBinDiv, static_cast<u64>(-32768), static_cast<u64>(-1),
         "panic: integer overflow (i16 MIN / -1) at src/main.te:3:14 (a=-32768 b=-1)\n"},
        {3, kTirU8, kTirI64, static_cast<u64>(-1), 0,
         "panic: integer overflow casting 'i64 as u8' at src/main.te:3:14 (a=-1 b=-1)\n"},
    };
    for (const Case& c : cases) {
        Prog p;
        // The texts name the source file, so it must be registered; 11 is the length of the name.
        ast_add_file(&p.ast, "src/main.te", 11);
        u64 pos = (0ull << 48) | (3ull << 24) | 14;
        // Works on this program's AST store and interner, so the symbols it returns can be used
        // directly as immediates below.
        PanicTexts pt(&p.ast, &p.in, nullptr);
        p.fn("main", kTirI32, {kTirPtr});
        switch (c.kind) {
            case 0:
                p.op(kOpCheckedArith, c.type, p.k(c.type, c.a), p.k(c.type, c.b), c.op,
                     panic_text_overflow(&pt, pos, c.op, c.type));
                break;
            case 1:
            case 2: {
                // Both texts are built for either case because the instruction carries both, and
                // the operands decide at run time: 9 % 0 must pick the low half, -32768 / -1 the
                // high half.
                u64 imm = panic_text_div_zero(&pt, pos, c.op, c.type) |
                          (static_cast<u64>(panic_text_min_neg1(&pt, pos, c.op, c.type)) << 32);
                p.op(kOpCheckedDivRem, c.type, p.k(c.type, c.a), p.k(c.type, c.b), c.op, imm);
                break;
            }
            default:
                // The constant takes the source type c.op, and the text builder is given source
                // then target, which yields 'i64 as u8'.
                p.op(kOpCheckedCast, c.type, p.k(c.op, c.a), 0, c.op, panic_text_cast(&pt, pos, c.op, c.type));
                break;
        }
        p.ret(p.k(kTirI32, 0));
        RunResult r = build_and_run(generate(&p));
        EXPECT_EQ(r.status, 101);
        // Checks the text from the builder and the operands added at run time as one line, so a
        // change in either wording shows up here.
        EXPECT_EQ(r.err, c.expect);
    }
}

}  // namespace
