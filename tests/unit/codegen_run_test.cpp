// Generated programs assembled, linked and run: every opcode class and
// terminator, checked sequences with their panics, statics, threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codegen_harness.h"

namespace {

using namespace cgtest;

// Gives the two's complement pattern of a signed value, so -1 becomes 0xFFFFFFFFFFFFFFFF. Expected
// words for signed types use it because a slot holds them sign-extended to 64 bits.
u64 s64(i64 v) { return static_cast<u64>(v); }

// v in the form a slot of the type keeps it.
u64 slot_form(u32 type, i64 v) {
    // A width of 0 or of 64 bits and more returns early, since a shift by 64 in the mask below
    // would be undefined behaviour.
    u32 bits = tir_type_bits(type);
    if (bits == 0 || bits >= 64) return s64(v);
    u64 low = s64(v) & ((1ull << bits) - 1);
    // The type's top bit decides the extension. For kTirI8 and -100 the low byte is 0x9C, bit 7 is
    // set, and the result is 0xFFFFFFFFFFFFFF9C; for kTirU8 and 200 the byte 0xC8 stays 200.
    if (tir_type_is_signed(type) && (low >> (bits - 1)) != 0) low |= ~0ull << bits;
    return low;
}

// main(start block) -> i32 with the given body; returns the run.
template <typename Body>
RunResult run_main(Body body, GenOptions o = GenOptions{}, Prog* keep = nullptr) {
    // The program lives in the local Prog unless the caller passes one to keep. The main opened
    // here has one pointer parameter, which is value 0, so constants made by the body are numbered
    // from 1. The body must set the final terminator itself.
    Prog local;
    Prog* p = keep != nullptr ? keep : &local;
    p->fn("main", kTirI32, {kTirPtr});
    // The body runs once, here, before the text is generated. Callers rely on this: their lambdas
    // fill the expected vector by reference, and it is complete by the time they compare it with
    // the output.
    body(p);
    std::string text = generate(p, o);
    RunResult r = build_and_run(text);
    // A failed build is recorded together with the generated text but does not stop the test, so
    // callers still have to assert on the status before they read the output words.
    if (r.build != 0) ADD_FAILURE() << "build failed:\n" << text;
    return r;
}

// Operands and result are raw slot patterns: a negative value of a narrow signed type must already
// be sign-extended, which the rows do with s64.
struct BinCase {
    u32 type, code;
    u64 a, b, expect;
};

TEST(CodegenRun, IntegerBinops) {
    // Rows sit on the edges of their types. 200 + 100 is 300, which wraps in u8 to 300 - 256 = 44;
    // 1 << 7 is 128, which reads as -128 in i8; signed division truncates toward zero, so -7 / 2
    // is -3 with remainder -1.
    BinCase cases[] = {
        {kTirU8, kBinAdd, 200, 100, 44},
        {kTirI8, kBinAdd, 100, 100, s64(-56)},
        {kTirU16, kBinSub, 0, 1, 65535},
        {kTirI32, kBinMul, 65536, 65536, 0},
        {kTirI32, kBinMul, s64(-3), 7, s64(-21)},
        {kTirI64, kBinDiv, s64(-7), 2, s64(-3)},
        {kTirI64, kBinRem, s64(-7), 2, s64(-1)},
        {kTirU64, kBinDiv, ~0ull, 2, 0x7FFFFFFFFFFFFFFFull},
        {kTirU32, kBinRem, 4000000000ull, 7, 4000000000ull % 7},
        {kTirI8, kBinShl, 1, 7, s64(-128)},
        {kTirI32, kBinShr, s64(-16), 2, s64(-4)},
        {kTirU32, kBinShr, 0x80000000ull, 4, 0x08000000ull},
        {kTirU64, kBinAnd, 0xF0F0, 0xFF00, 0xF000},
        {kTirU64, kBinOr, 0xF0F0, 0x0F00, 0xFFF0},
        {kTirI16, kBinXor, s64(-1), 0x00FF, s64(-256)},
        {kTirU32, kBinAdd, 0xFFFFFFFFull, 1, 0},
    };
    RunResult r = run_main([&](Prog* p) {
        // One word is written per row, in row order, so the index of an output word is also the
        // index of its case.
        for (const BinCase& c : cases) p->out(p->bin(c.type, c.code, p->k(c.type, c.a), p->k(c.type, c.b)));
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<u64> got = words(r.out);
    // The count is asserted first because the loop below indexes the output and the table with the
    // same i.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expect) << "case " << i;
}

// Floats travel through slots and output words as bit patterns, so results are compared exactly,
// including the sign of zero. Each output is paired with a push to the expected vector; keep the
// two together when adding a line.
TEST(CodegenRun, FloatArithmeticComparisonsNegationAndCasts) {
    double nan = std::nan("");
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        u32 a = p->k(kTirF64, f64_bits(1.5));
        u32 b = p->k(kTirF64, f64_bits(2.25));
        u32 n = p->k(kTirF64, f64_bits(nan));
        p->out(p->bin(kTirF64, kBinAdd, a, b));
        expect.push_back(f64_bits(3.75));
        p->out(p->bin(kTirF64, kBinSub, a, b));
        expect.push_back(f64_bits(-0.75));
        p->out(p->bin(kTirF64, kBinDiv, a, b));
        // The quotient is not exact in binary. The host expression rounds the same double
        // division, so both sides yield the same bits.
        expect.push_back(f64_bits(1.5 / 2.25));
        u32 fa = p->k(kTirF32, f32_bits(1.5f));
        u32 fb = p->k(kTirF32, f32_bits(-4.0f));
        p->out(p->bin(kTirF32, kBinMul, fa, fb));
        expect.push_back(f32_bits(-6.0f));
        // eq ne lt le gt ge on (1.5, 2.25), on (NaN, 1.5), and f32 (1.5, -4).
        for (u32 c = 0; c < 6; ++c) {
            p->out(p->cmp(kTirF64, c, a, b));
            expect.push_back(c == 1 || c == 2 || c == 3);
        }
        // NaN is unordered, so ne (code 1) is the one comparison that holds. x86 float compares
        // set the zero and carry flags for unordered operands, so code that read those flags alone
        // would report eq, lt and le as true.
        for (u32 c = 0; c < 6; ++c) {
            p->out(p->cmp(kTirF64, c, n, a));
            expect.push_back(c == 1);
        }
        for (u32 c = 0; c < 6; ++c) {
            p->out(p->cmp(kTirF32, c, fa, fb));
            expect.push_back(c == 1 || c == 4 || c == 5);
        }
        // Negation has to flip the sign bit: computing 0 - x for x = +0.0 would give +0.0 and miss
        // the expected -0.0.
        p->out(p->op(kOpUnary, kTirF64, p->k(kTirF64, 0), 0, kUnaryNeg));
        expect.push_back(f64_bits(-0.0));
        p->out(p->op(kOpUnary, kTirF32, fa, 0, kUnaryNeg));
        expect.push_back(f32_bits(-1.5f));
        // The conversion truncates toward zero, so -3.9 becomes -3 and not -4; the i32 result is
        // then sign-extended in its slot.
        p->out(p->cast(kTirF64, kTirI32, p->k(kTirF64, f64_bits(-3.9))));
        expect.push_back(s64(-3));
        // 2^63 has the top bit set, so a plain signed 64-bit conversion would produce -2^63 here.
        p->out(p->cast(kTirU64, kTirF64, p->k(kTirU64, 1ull << 63)));
        expect.push_back(f64_bits(9223372036854775808.0));
        // 2^64 - 1 needs 64 significant bits and f32 has 24, so the value rounds up to 2^64.
        p->out(p->cast(kTirU64, kTirF32, p->k(kTirU64, ~0ull)));
        expect.push_back(f32_bits(18446744073709551616.0f));
        // 1.0e19 lies above INT64_MAX (about 9.22e18) and below 2^64, so a signed conversion alone
        // cannot represent the result. The f32 case after it sits exactly on the 2^63 boundary.
        p->out(p->cast(kTirF64, kTirU64, p->k(kTirF64, f64_bits(1.0e19))));
        expect.push_back(10000000000000000000ull);
        p->out(p->cast(kTirF32, kTirU64, p->k(kTirF32, f32_bits(9223372036854775808.0f))));
        expect.push_back(1ull << 63);
        p->out(p->cast(kTirF32, kTirF64, fb));
        expect.push_back(f64_bits(-4.0));
        p->out(p->cast(kTirF64, kTirF32, b));
        expect.push_back(f32_bits(2.25f));
        p->out(p->cast(kTirI32, kTirF32, p->ki(kTirI32, -7)));
        expect.push_back(f32_bits(-7.0f));
        // 200.7 truncates to 200, which fits u8 though it is above the i8 maximum of 127.
        p->out(p->cast(kTirF32, kTirU8, p->k(kTirF32, f32_bits(200.7f))));
        expect.push_back(200);
        p->out(p->cast(kTirF32, kTirF32, fa));
        expect.push_back(f32_bits(1.5f));
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, IntegerComparisonsUnaryAndCasts) {
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        // The same two values are compared as signed and then as unsigned: the pattern of -1 is
        // the largest u64, so lt and le swap with gt and ge while ne stays true.
        u32 m1 = p->ki(kTirI64, -1);
        u32 one = p->ki(kTirI64, 1);
        for (u32 c = 0; c < 6; ++c) {  // signed -1 vs 1
            p->out(p->cmp(kTirI64, c, m1, one));
            expect.push_back(c == 1 || c == 2 || c == 3);
        }
        for (u32 c = 0; c < 6; ++c) {  // the same patterns unsigned
            p->out(p->cmp(kTirU64, c, m1, one));
            expect.push_back(c == 1 || c == 4 || c == 5);
        }
        // Pointers compare unsigned: 1 is below 0xFFFFFFFFFFFFFFFF, while a signed compare would
        // see 1 < -1 and give 0.
        p->out(p->cmp(kTirPtr, kCmpLt, one, m1));
        expect.push_back(1);
        // 128 does not fit i8, so negating the minimum wraps back to -128.
        p->out(p->op(kOpUnary, kTirI8, p->ki(kTirI8, -128), 0, kUnaryNeg));
        expect.push_back(s64(-128));
        // Not on a bool gives 0 for 1. A full bitwise complement would leave the other bits set,
        // which is what the integer cases below expect: ~5 is -6 in i32 and 65535 - 5 = 65530 in
        // u16.
        p->out(p->op(kOpUnary, kTirBool, p->k(kTirBool, 1), 0, kUnaryNot));
        expect.push_back(0);
        p->out(p->op(kOpUnary, kTirI32, p->ki(kTirI32, 5), 0, kUnaryNot));
        expect.push_back(s64(-6));
        p->out(p->op(kOpUnary, kTirU16, p->k(kTirU16, 5), 0, kUnaryNot));
        expect.push_back(65530);
        p->out(p->cast(kTirI64, kTirU8, p->ki(kTirI64, 0x1234)));
        expect.push_back(0x34);
        // A cast to a signed type of the same width reinterprets the bits: 200 - 256 = -56,
        // extended to the full slot.
        p->out(p->cast(kTirU8, kTirI8, p->k(kTirU8, 200)));
        expect.push_back(s64(-56));
        // Widening follows the sign of the source type, so an i32 of -1 fills all 64 bits even
        // though the target is unsigned.
        p->out(p->cast(kTirI32, kTirU64, p->ki(kTirI32, -1)));
        expect.push_back(~0ull);
        p->out(p->cast(kTirI64, kTirU32, m1));
        expect.push_back(0xFFFFFFFFull);
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, LoadsStoresAllocasAndPointerArithmetic) {
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        u32 buf = p->slot(16, 8);
        p->store(kTirI64, buf, p->ki(kTirI64, -2));  // bytes FE FF .. FF
        struct {
            u32 type;
            u64 expect;
        } loads[] = {
            {kTirI8, s64(-2)}, {kTirI16, s64(-2)}, {kTirI32, s64(-2)}, {kTirU8, 0xFE},
            {kTirU16, 0xFFFE}, {kTirU32, 0xFFFFFFFE}, {kTirBool, 0xFE}, {kTirI64, s64(-2)},
        };
        // The same bytes are read at several widths. Signed types extend the sign and unsigned
        // ones clear the upper bits. A bool load reads one byte as it is: 0xFE is not turned into
        // 1.
        for (const auto& l : loads) {
            p->out(p->load(l.type, buf));
            expect.push_back(l.expect);
        }
        // Narrow stores write only their width.
        u32 at8 = p->op(kOpPtrAdd, kTirPtr, buf, p->ki(kTirI64, 8));
        // The word is cleared first so that bytes which a narrow store must leave alone are known
        // to be 0.
        p->store(kTirI64, at8, p->ki(kTirI64, 0));
        p->store(kTirU16, at8, p->k(kTirU16, 0xABCD));
        p->store(kTirBool, p->op(kOpPtrAdd, kTirPtr, at8, p->ki(kTirI64, 2)), p->k(kTirBool, 1));
        p->store(kTirI32, p->op(kOpPtrAdd, kTirPtr, at8, p->ki(kTirI64, 4)), p->ki(kTirI32, -1));
        // From the lowest address the bytes are CD AB 01 00 FF FF FF FF, read little-endian as
        // 0xFFFFFFFF0001ABCD. The 00 at offset 3 shows that the bool store wrote a single byte.
        p->out(p->load(kTirU64, at8));
        expect.push_back(0xFFFFFFFF0001ABCDull);
        // A second, 1-byte alloca does not overlap the first.
        u32 small = p->slot(1, 1);
        p->store(kTirU8, small, p->k(kTirU8, 7));
        p->out(p->load(kTirU8, small));
        expect.push_back(7);
        // Reading the first word again after the one-byte store shows whether the two areas share
        // memory.
        p->out(p->load(kTirI64, buf));
        expect.push_back(s64(-2));
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, ExitStatusIsMainsLowBits) {
    // Linux reports the low 8 bits of an exit status: 300 - 256 = 44.
    RunResult r = run_main([](Prog* p) { p->ret(p->ki(kTirI32, 300)); });
    EXPECT_EQ(r.status, 300 & 255);
}

TEST(CodegenRun, BranchesLoopsAndSwitches) {
    // sum = 0; i = 1; while (i <= 10) { sum += i; i++ } then a switch on sum.
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        u32 sum = p->slot(8, 8);
        u32 i = p->slot(8, 8);
        p->store(kTirI64, sum, p->ki(kTirI64, 0));
        p->store(kTirI64, i, p->ki(kTirI64, 1));
        // Blocks are created before they are filled so that a branch can name a later one; at()
        // then selects the block that receives the next instructions. The sum and counter live in
        // memory and are reloaded on each pass, which carries them round the loop.
        u32 head = p->block(), body = p->block(), done = p->block();
        p->br(head);
        p->at(head);
        p->brcond(p->cmp(kTirI64, kCmpLe, p->load(kTirI64, i), p->ki(kTirI64, 10)), body, done);
        p->at(body);
        p->store(kTirI64, sum, p->bin(kTirI64, kBinAdd, p->load(kTirI64, sum), p->load(kTirI64, i)));
        p->store(kTirI64, i, p->bin(kTirI64, kBinAdd, p->load(kTirI64, i), p->ki(kTirI64, 1)));
        p->br(head);
        p->at(done);
        p->out(p->load(kTirI64, sum));
        expect.push_back(55);
        // brcond tests bit 0 only: 3 takes the true block, 2 the false one.
        u32 t1 = p->block(), f1 = p->block(), j1 = p->block();
        // Each arm writes its own number, so the output word tells which way the branch went. 3 is
        // binary 11, with bit 0 set.
        p->brcond(p->k(kTirI64, 3), t1, f1);
        p->at(t1);
        p->out(p->k(kTirI64, 1));
        p->br(j1);
        p->at(f1);
        p->out(p->k(kTirI64, 0));
        p->br(j1);
        p->at(j1);
        expect.push_back(1);
        u32 t2 = p->block(), f2 = p->block(), j2 = p->block();
        // 2 is nonzero but its bit 0 is clear, so a test against zero would wrongly take the true
        // block.
        p->brcond(p->k(kTirI64, 2), t2, f2);
        p->at(t2);
        p->out(p->k(kTirI64, 1));
        p->br(j2);
        p->at(f2);
        p->out(p->k(kTirI64, 0));
        p->br(j2);
        p->at(j2);
        expect.push_back(0);
        // Switches: the first equal case wins; a case beyond 32 bits; the default.
        struct {
            i64 value;
            u64 expect;
        } sw[] = {{1, 10}, {-1, 20}, {5000000000LL, 30}, {7, 99}, {INT64_MIN, 40}};
        // Every round builds a complete switch in the current block and goes on from its join
        // block, so the five switches run one after the other in a single function.
        for (const auto& s : sw) {
            u32 c1 = p->block(), c2 = p->block(), c3 = p->block(), c4 = p->block(), dflt = p->block(),
                join = p->block();
            u32 v = p->ki(kTirI64, s.value);
            // The case index is read before the cases are added: the switch refers to its cases as
            // a range, here five entries starting at first, so no other switch may add cases in
            // between.
            u32 first = tir_case_count(&p->m);
            tir_add_case(&p->m, 1, c1);
            tir_add_case(&p->m, -1, c2);
            // This repeats value 1 with another target. For the input 1 the output must be 10 from
            // c1, not 20 from c2.
            tir_add_case(&p->m, 1, c2);
            tir_add_case(&p->m, 5000000000LL, c3);
            tir_add_case(&p->m, INT64_MIN, c4);
            tir_set_switch(&p->m, p->cur, p->blk, v, kTirI64, dflt, first, 5);
            std::pair<u32, u64> arms[] = {{c1, 10}, {c2, 20}, {c3, 30}, {c4, 40}, {dflt, 99}};
            // Arms write distinct numbers and then meet at join; the value 7 matches no case and
            // writes 99 through the default.
            for (auto [blk, val] : arms) {
                p->at(blk);
                p->out(p->k(kTirI64, val));
                p->br(join);
            }
            p->at(join);
            expect.push_back(s.expect);
        }
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, CallsAcrossManyParametersRecursionAndFunctionValues) {
    // This test needs several functions in one program, so it fills a Prog itself instead of using
    // run_main.
    Prog p;
    // mix(i1..i8, d1..d9, f) = weighted sum, exercising registers and the stack.
    std::vector<u32> params;
    // The System V convention passes six integers and eight floats in registers, so the last two
    // integers, the ninth double and the f32 go on the stack.
    for (int i = 0; i < 8; ++i) params.push_back(kTirI64);
    for (int i = 0; i < 9; ++i) params.push_back(kTirF64);
    params.push_back(kTirF32);
    // Parameter types are appended to a shared list and the function refers to them by start and
    // count, so the start must be taken before the pushes.
    u32 first = tir_param_type_count(&p.m);
    for (u32 t : params) p.m.param_types.push(t);
    p.cur = tir_add_function(&p.m, p.sym("mix"), kTirF64, first, static_cast<u32>(params.size()));
    p.blk = 0;
    // Values 0 to 7 are the integers, 8 to 16 the doubles and 17 the f32. Multiplying by ten at
    // each step gives every integer and double its own decimal position, so swapped arguments
    // change the result.
    u32 acc = p.cast(kTirI64, kTirF64, 0);
    for (u32 k = 1; k < 8; ++k)
        acc = p.bin(kTirF64, kBinAdd, p.bin(kTirF64, kBinMul, acc, p.k(kTirF64, f64_bits(10.0))),
                    p.cast(kTirI64, kTirF64, k));
    for (u32 k = 8; k < 17; ++k)
        acc = p.bin(kTirF64, kBinAdd, p.bin(kTirF64, kBinMul, acc, p.k(kTirF64, f64_bits(10.0))), k);
    acc = p.bin(kTirF64, kBinAdd, acc, p.cast(kTirF32, kTirF64, 17));
    p.ret(acc);
    // fact(n: u8) -> u64, recursive.
    p.fn("fact", kTirU64, {kTirU8});
    // Value 0 is the parameter n. It is used again after the recursive call, in the
    // multiplication, so it must survive the call.
    u32 base = p.block(), rec = p.block();
    p.brcond(p.cmp(kTirU8, kCmpLe, 0, p.k(kTirU8, 1)), base, rec);
    p.at(base);
    p.ret(p.k(kTirU64, 1));
    p.at(rec);
    u32 sub = p.bin(kTirU8, kBinSub, 0, p.k(kTirU8, 1));
    u32 inner = p.call("fact", kTirU64, {sub});
    p.ret(p.bin(kTirU64, kBinMul, p.cast(kTirU8, kTirU64, 0), inner));
    // narrow() -> i16 returns a value whose slot form needs sign extension.
    p.fn("narrow", kTirI16);
    p.ret(p.ki(kTirI16, -5));
    // half(x: f32) -> f32 returns through xmm0.
    p.fn("half", kTirF32, {kTirF32});
    p.ret(p.bin(kTirF32, kBinMul, 0, p.k(kTirF32, f32_bits(0.5f))));
    p.fn("main", kTirI32, {kTirPtr});
    std::vector<u32> args;
    for (int i = 1; i <= 8; ++i) args.push_back(p.ki(kTirI64, i));
    for (int i = 1; i <= 9; ++i) args.push_back(p.k(kTirF64, f64_bits(i)));
    args.push_back(p.k(kTirF32, f32_bits(0.5f)));
    p.out(p.call("mix", kTirF64, args));
    // 20! is the largest factorial that fits in u64.
    p.out(p.call("fact", kTirU64, {p.k(kTirU8, 20)}));
    p.out(p.call("narrow", kTirI16, {}));
    // Through the function-value cell: load word 0 and call it (twice referenced, one cell).
    u32 cell = p.op(kOpFnRef, kTirPtr, p.sym("fact"));
    // The second reference has an unused result; it is here so that the label count below can show
    // the cell is emitted once.
    p.op(kOpFnRef, kTirPtr, p.sym("fact"));
    u32 code = p.load(kTirPtr, cell);
    u32 cv = p.op_run(kOpCallI, kTirU64, code, 0, 0, {p.k(kTirU8, 5)}, true);
    p.out(cv);
    p.out(p.call("half", kTirF32, {p.k(kTirF32, f32_bits(-3.0f))}));
    p.ret(p.k(kTirI32, 0));
    std::string text = generate(&p);
    RunResult r = build_and_run(text);
    ASSERT_EQ(r.status, 0) << r.err << text;
    double mix = 12345678.0;
    // The host repeats the operations in the same order. The value passes 2^53, where doubles can
    // no longer hold every integer, so the rounding has to match too.
    for (int i = 1; i <= 9; ++i) mix = mix * 10 + i;
    mix += 0.5;
    EXPECT_EQ(words(r.out), (std::vector<u64>{f64_bits(mix), 2432902008176640000ull, s64(-5), 120, f32_bits(-1.5f)}));
    size_t cells = 0;
    // The trailing colon restricts the count to definitions of the label and skips references to
    // it.
    for (size_t at = text.find(".L__fnv._T1.fact:"); at != std::string::npos;
         at = text.find(".L__fnv._T1.fact:", at + 1))
        ++cells;
    EXPECT_EQ(cells, 1u);
    EXPECT_NE(text.find(".section .rodata\n.align 8\n.L__fnv._T1.fact:\n    .quad _T1.fact\n"),
              std::string::npos);
}

TEST(CodegenRun, SystemMemoryAndAtomicOperations) {
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        u32 a = p->slot(16, 8);
        u32 b = p->slot(16, 8);
        p->store(kTirI64, a, p->ki(kTirI64, 0x1122334455667788));
        p->store(kTirI64, p->op(kOpPtrAdd, kTirPtr, a, p->ki(kTirI64, 8)), p->ki(kTirI64, 99));
        p->op_void(kOpCopyMem, kTirVoid, b, a, 0, 16);
        p->out(p->load(kTirI64, b));
        p->out(p->load(kTirI64, p->op(kOpPtrAdd, kTirPtr, b, p->ki(kTirI64, 8))));
        expect.insert(expect.end(), {0x1122334455667788ull, 99});
        // A copy of length 0 has to be accepted. The following zeroing clears 8 of the 16 bytes,
        // so the second word must still be 99.
        p->op_void(kOpCopyMem, kTirVoid, b, a, 0, 0);
        p->op_void(kOpSecureZero, kTirVoid, b, p->ki(kTirI64, 8));
        p->out(p->load(kTirI64, b));
        p->out(p->load(kTirI64, p->op(kOpPtrAdd, kTirPtr, b, p->ki(kTirI64, 8))));
        expect.insert(expect.end(), {0, 99});
        u32 x = p->ki(kTirI64, 11), y = p->ki(kTirI64, 22);
        // Select takes the first value for condition 2, whose bit 0 is clear: it tests for
        // nonzero, unlike brcond, which looks at bit 0.
        p->out(p->op(kOpSelect, kTirI64, p->k(kTirI64, 2), x, y));
        p->out(p->op(kOpSelect, kTirI64, p->k(kTirBool, 0), x, y));
        expect.insert(expect.end(), {11, 22});
        u32 word = p->slot(8, 8);
        p->store(kTirU64, word, p->k(kTirU64, 40));
        // The atomic add returns the old value, 40, and leaves 42 in memory.
        p->out(p->op(kOpAtomAdd, kTirU64, word, p->k(kTirU64, 2)));
        p->out(p->load(kTirU64, word));
        expect.insert(expect.end(), {40, 42});
        // The first exchange expects 7, finds 42, returns 42 and stores nothing. The second
        // expects 42, also returns 42, and stores 1; the load after each one tells them apart.
        p->out(p->op(kOpAtomCas, kTirU64, word, p->k(kTirU64, 7), p->k(kTirU64, 1)));
        p->out(p->load(kTirU64, word));
        p->out(p->op(kOpAtomCas, kTirU64, word, p->k(kTirU64, 42), p->k(kTirU64, 1)));
        p->out(p->load(kTirU64, word));
        expect.insert(expect.end(), {42, 42, 42, 1});
        // Memory-mapped accesses on ordinary memory: exact widths, zero-extended loads.
        p->store(kTirI64, word, p->ki(kTirI64, -1));
        p->out(p->op(kOpMmioLoad, kTirU8, word));
        p->out(p->op(kOpMmioLoad, kTirU16, word));
        p->out(p->op(kOpMmioLoad, kTirU32, word));
        p->out(p->op(kOpMmioLoad, kTirU64, word));
        expect.insert(expect.end(), {0xFF, 0xFFFF, 0xFFFFFFFF, ~0ull});
        // The value is wider than the access: only its low 32 bits, 0x23456789, are written, and
        // the upper half of the word keeps its ones.
        p->op_void(kOpMmioStore, kTirU32, word, p->k(kTirU64, 0x123456789ull));
        p->out(p->load(kTirU64, word));
        expect.push_back(0xFFFFFFFF23456789ull);
        p->op_void(kOpMmioStore, kTirU8, word, p->k(kTirU64, 0));
        p->out(p->load(kTirU64, word));
        expect.push_back(0xFFFFFFFF23456700ull);
        // getpid through a syscall whose result is used, and write's count.
        u32 pid = p->syscall({p->ki(kTirI64, 39)});
        // The process id differs between runs, so the program compares it with 0 and writes the
        // outcome instead of the id.
        p->out(p->cmp(kTirI64, kCmpGt, pid, p->ki(kTirI64, 0)));
        expect.push_back(1);
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, InlineAssemblyInputsValueAndMemoryOutputs) {
    std::vector<u64> expect;
    RunResult r = run_main([&](Prog* p) {
        u32 x = p->ki(kTirI64, 5);
        u32 y = p->ki(kTirI64, 7);
        u32 m1 = p->slot(8, 8), m2 = p->slot(8, 8);
        // rax = rdi * 3 + rsi; memory outputs: rax -> m1, rcx -> m2.
        SymbolId tmpl = p->sym("lea rax, [rdi+rdi*2]\nadd rax, rsi\nmov ecx, 77");
        // Operands are pairs in a fixed order: inputs as register and value, outputs as register
        // and address, then bare clobbers. The final 2 counts the inputs, the upper half of the
        // packed word the memory outputs. Names such as eax and al stand for the whole 64-bit
        // register. The result is 5 * 3 + 7 = 22.
        u32 v = p->op_run(kOpAsm, kTirU64, tmpl, p->sym("eax"), (2ull << 32) | 1,
                          {p->sym("edi"), x, p->sym("rsi"), y, p->sym("al"), m1, p->sym("cl"), m2,
                           p->sym("r11")},
                          true, 2);
        p->out(v);
        p->out(p->load(kTirI64, m1));
        p->out(p->load(kTirI64, m2));
        expect.insert(expect.end(), {22, 22, 77});
        // A template without result or operands passes kNoId as its result register.
        p->op_run(kOpAsm, kTirVoid, p->sym("nop"), kNoId, 0, {}, false, 0);
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
}

TEST(CodegenRun, WrappingAndSaturatingArithmetic) {
    // Mode 1 saturates and mode 0 wraps. With i8, 100 + 100 clamps to 127 and -16 * 16 = -256
    // clamps to -128; with u8, 200 + 100 wraps to 44, or clamps to 255.
    struct Case {
        u32 type, code, mode;
        i64 a, b;
        u64 expect;
    } cases[] = {
        {kTirI8, kBinAdd, 1, 100, 100, 127},
        {kTirI8, kBinAdd, 1, -100, -100, s64(-128)},
        {kTirI8, kBinSub, 1, -100, 100, s64(-128)},
        {kTirI8, kBinSub, 1, 100, -100, 127},
        {kTirI8, kBinMul, 1, -16, 16, s64(-128)},
        {kTirI8, kBinMul, 1, -16, -16, 127},
        {kTirI8, kBinAdd, 1, 50, 20, 70},
        {kTirU8, kBinSub, 1, 5, 10, 0},
        {kTirU8, kBinAdd, 1, 200, 100, 255},
        {kTirU8, kBinMul, 1, 16, 16, 255},
        {kTirU8, kBinAdd, 0, 200, 100, 44},
        {kTirI64, kBinAdd, 1, INT64_MAX, 1, s64(INT64_MAX)},
        {kTirI64, kBinMul, 1, INT64_MIN, 2, s64(INT64_MIN)},
        {kTirU64, kBinSub, 1, 1, 2, 0},
        {kTirU32, kBinMul, 1, 70000, 70000, 0xFFFFFFFF},
        {kTirI16, kBinMul, 0, 300, 300, s64(static_cast<i16>(90000))},
        {kTirI32, kBinSub, 1, INT32_MIN, 1, s64(INT32_MIN)},
    };
    RunResult r = run_main([&](Prog* p) {
        // Operands are stored as signed numbers, so slot_form brings them into the form the
        // generated code expects in a slot before they become constants.
        for (const Case& c : cases)
            p->out(p->op(kOpWrapSat, c.type, p->k(c.type, slot_form(c.type, c.a)),
                         p->k(c.type, slot_form(c.type, c.b)), c.code, c.mode));
        p->ret(p->k(kTirI32, 0));
    });
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<u64> got = words(r.out);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expect) << "case " << i;
}

}  // namespace

namespace {

using namespace cgtest;

// An interrupt handler entered through a hand-made interrupt frame returns
// with iretq (allowed from user mode to user mode) and leaves every general
// register as it found it.
TEST(CodegenRun, InterruptHandlerPreservesRegistersAndReturnsWithIretq) {
    Prog p;
    p.fn("isr", kTirVoid);
    tir_set_fn_flags(&p.m, p.cur, kTirFnInterrupt);
    u32 cell = p.op(kOpGlobalAddr, kTirPtr, p.sym("hits"));
    p.store(kTirI64, cell, p.bin(kTirI64, kBinAdd, p.load(kTirI64, cell), p.ki(kTirI64, 1)));
    // The handler body overwrites rdx, rsi and r11 without listing them as clobbers, so their
    // values can come back only through the handler's own saving and restoring.
    p.op_run(kOpAsm, kTirVoid, p.sym("xor edx, edx\nxor esi, esi\nxor r11d, r11d"), kNoId, 0, {}, false, 0);
    p.ret();
    p.fn("main", kTirI32, {kTirPtr});
    // iretq pops rip, cs, rflags, rsp and ss, so the frame is pushed in the reverse order, with
    // rcx holding the stack pointer from before the pushes. The handler is entered by jmp because
    // its return address is already in the frame. Back at label 1, the sum is 700 + 55 + 3 = 758
    // if the registers survived.
    SymbolId tmpl = p.sym(
        "mov r11, 700\nmov rdx, 55\nmov rsi, 3\nmov rcx, rsp\nxor eax, eax\nmov ax, ss\npush rax\n"
        "push rcx\npushfq\nxor eax, eax\nmov ax, cs\npush rax\nlea rax, [rip + 1f]\npush rax\n"
        "jmp _T1.isr\n1:\nmov rax, r11\nadd rax, rdx\nadd rax, rsi");
    p.out(p.op_run(kOpAsm, kTirU64, tmpl, p.sym("rax"), 0, {}, true, 0));
    p.out(p.load(kTirI64, p.op(kOpGlobalAddr, kTirPtr, p.sym("hits"))));
    p.ret(p.k(kTirI32, 0));
    // Supplies one mutable 8-byte static through the generator's interface. The index arguments
    // can be ignored because count() is 1, and data() must offer at least size() bytes.
    class Hits : public CgStatics {
    public:
        SymbolId id;
        u8 bytes[8] = {9, 0, 0, 0, 0, 0, 0, 0};
        u32 count() const override { return 1; }
        SymbolId name(u32) const override { return id; }
        bool is_mut(u32) const override { return true; }
        u32 align(u32) const override { return 8; }
        u32 size(u32) const override { return 8; }
        const u8* data(u32) const override { return bytes; }
    } hits;
    // The id must come from the same Prog that the handler's reference uses, and be set before
    // generate asks for the name.
    hits.id = p.sym("hits");
    GenOptions o;
    o.statics = &hits;
    RunResult r = build_and_run(generate(&p, o));
    ASSERT_EQ(r.status, 0) << r.err;
    // The counter starts at 9, so 10 shows that the handler ran exactly once.
    EXPECT_EQ(words(r.out), (std::vector<u64>{758, 10}));
}

}  // namespace
