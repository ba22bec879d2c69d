// The calling convention against gcc-compiled C: generated code calls C with
// integer, float and small aggregate arguments and results in registers and
// on the stack, and C calls functions exported by generated code.
#include <gtest/gtest.h>

#include "codegen_harness.h"

namespace {

using namespace cgtest;

// Turns a signed result into the 64-bit word that the output comparison uses, so -21 becomes
// 0xFFFFFFFFFFFFFFEB.
u64 s64(i64 v) { return static_cast<u64>(v); }

std::string peer_source() { return slurp(TESK_SOURCE_DIR "/tests/fixtures/codegen/abi_peer.c"); }

// Marks the name as extern, with no body, which makes generated calls use the plain symbol.
// Parameters are left out because each call site lists its own typed operands.
void declare_extern(Prog* p, const char* name) {
    ast_add_func(&p->ast, p->sym(name), 0, 0, kNoId, kNoId, 0, 0, 0, 1, 0, 0, 0);
}

// Starts an exported function (plain symbol name).
void export_fn(Prog* p, const char* name, u32 ret, std::initializer_list<u32> params) {
    p->fn(name, ret, params);
    // The final 1 marks the export. It gives the function its plain global symbol and makes the
    // prologue widen narrow integer parameters.
    ast_add_func(&p->ast, p->sym(name), 0, 0, kNoId, 0, 0, 0, 0, 0, 0, 0, 1);
}

u64 pack_f32(float lo, float hi) { return f32_bits(lo) | (f32_bits(hi) << 32); }
// lo goes through u32 first, otherwise a negative lo would fill the upper half with sign bits.
// pack_i32(7, -3) is 0xFFFFFFFD00000007.
u64 pack_i32(i32 lo, i32 hi) { return static_cast<u32>(lo) | (static_cast<u64>(static_cast<u32>(hi)) << 32); }

// Parameters are the first values of a function, so the bare operands 0, 1, 2 in these bodies mean
// its parameters.
void build_exports(Prog* p) {
    export_fn(p, "tesk_add3", kTirI64, {kTirI64, kTirI64, kTirI64});
    p->ret(p->bin(kTirI64, kBinAdd, p->bin(kTirI64, kBinAdd, 0, 1), 2));

    export_fn(p, "tesk_fmix", kTirF64, {kTirF64, kTirI64, kTirF32, kTirI32});
    u32 s = p->bin(kTirF64, kBinAdd, 0, p->cast(kTirI64, kTirF64, 1));
    s = p->bin(kTirF64, kBinAdd, s, p->cast(kTirF32, kTirF64, 2));
    p->ret(p->bin(kTirF64, kBinAdd, s, p->cast(kTirI32, kTirF64, 3)));

    std::vector<u32> many;
    // Eight integers and nine doubles overflow both register sets: six integers and eight doubles
    // travel in registers, two integers and one double on the stack.
    for (int i = 0; i < 8; ++i) many.push_back(kTirI64);
    for (int i = 0; i < 9; ++i) many.push_back(kTirF64);
    u32 first = tir_param_type_count(&p->m);
    // The parameter types must form one run from first, so they are pushed before the function is
    // added. Setting cur and blk directs the following operations into it.
    for (u32 t : many) p->m.param_types.push(t);
    p->cur = tir_add_function(&p->m, p->sym("tesk_many"), kTirI64, first, 17);
    p->blk = 0;
    ast_add_func(&p->ast, p->sym("tesk_many"), 0, 0, kNoId, 0, 0, 0, 0, 0, 0, 0, 1);
    u32 ints = 0;
    // Sums parameters 0 to 7; the first round starts from parameter 0 because ints holds no value
    // yet. The doubles, 8 to 16, are summed likewise.
    for (u32 k = 1; k < 8; ++k) ints = p->bin(kTirI64, kBinAdd, k == 1 ? 0 : ints, k);
    u32 fl = 8;
    for (u32 k = 9; k < 17; ++k) fl = p->bin(kTirF64, kBinAdd, fl, k);
    p->ret(p->bin(kTirI64, kBinAdd, ints, p->cast(kTirF64, kTirI64, fl)));

    // Big tesk_big(long): the hidden result pointer arrives as parameter 0.
    export_fn(p, "tesk_big", kTirPtr, {kTirPtr, kTirI64});
    for (i64 k = 0; k < 3; ++k) {
        u32 at = p->op(kOpPtrAdd, kTirPtr, 0, p->ki(kTirI64, 8 * k));
        p->store(kTirI64, at, p->bin(kTirI64, kBinMul, 1, p->ki(kTirI64, k + 1)));
    }
    // The System V convention has the callee return the hidden pointer, which the caller may rely
    // on.
    p->ret(0);

    // Pair tesk_pair(int a, int b) -> {b, a} in one eightbyte.
    export_fn(p, "tesk_pair", kTirI64, {kTirI32, kTirI32});
    // b passes through u32 so that no sign bits reach the upper half. For a this does not matter,
    // because the shift by 32 pushes such bits out.
    u32 lo = p->cast(kTirU32, kTirU64, p->cast(kTirI32, kTirU32, 1));
    u32 hi = p->bin(kTirU64, kBinShl, p->cast(kTirI32, kTirU64, 0), p->k(kTirU64, 32));
    p->ret(p->cast(kTirU64, kTirI64, p->bin(kTirU64, kBinOr, lo, hi)));

    // Vec2 tesk_vec2(float x, float y) -> {y, x} in xmm0.
    export_fn(p, "tesk_vec2", kTirF64, {kTirF32, kTirF32});
    u32 buf = p->slot(8, 8);
    p->store(kTirF32, buf, 1);
    p->store(kTirF32, p->op(kOpPtrAdd, kTirPtr, buf, p->ki(kTirI64, 4)), 0);
    // Loading both floats as one f64 moves the raw bits without any conversion.
    p->ret(p->load(kTirF64, buf));

    export_fn(p, "tesk_narrow", kTirI64, {kTirI32, kTirI16, kTirI8});
    u32 sum = p->bin(kTirI64, kBinAdd, p->cast(kTirI32, kTirI64, 0), p->cast(kTirI16, kTirI64, 1));
    p->ret(p->bin(kTirI64, kBinAdd, sum, p->cast(kTirI8, kTirI64, 2)));
}

TEST(CodegenAbi, GeneratedCodeAndGccAgreeInBothDirections) {
    Prog p;
    for (const char* n : {"c_ints", "c_floats", "c_mixed", "c_mixed_struct", "c_vec2", "c_pair", "c_d2",
                          "c_make_vec2", "c_make_pair", "c_make_big", "c_u8", "c_i8", "c_u16", "c_i32",
                          "c_bool", "c_drive", "c_drive_narrow", "c_align0", "c_align7", "c_align8"})
        declare_extern(&p, n);
    build_exports(&p);

    p.fn("main", kTirI32, {kTirPtr});
    auto i64c = [&](i64 v) { return p.ki(kTirI64, v); };
    auto f64c = [&](double v) { return p.k(kTirF64, f64_bits(v)); };
    auto f32c = [&](float v) { return p.k(kTirF32, f32_bits(v)); };
    // Expected words in the order of the p.out calls; each output needs its entry at the same
    // place.
    std::vector<u64> expect;
    // 1371 equals the sum of each argument times its position: 1 - 4 - 9 - 16 + 1250 + 36 + 49 +
    // 64. The last two arguments go on the stack.
    p.out(p.call("c_ints", kTirI64,
                 {i64c(1), p.ki(kTirI32, -2), p.ki(kTirI16, -3), p.ki(kTirI8, -4), p.k(kTirU8, 250),
                  i64c(6), i64c(7), i64c(8)}));
    expect.push_back(1371);
    p.out(p.call("c_floats", kTirF64,
                 {f64c(1), f32c(2), f64c(3), f64c(4), f64c(5), f64c(6), f64c(7), f64c(8), f64c(9),
                  f32c(10)}));
    expect.push_back(f64_bits(385));
    // The seventh integer, 9, goes on the stack, yet the double 10 after it still gets a register,
    // since the two classes are counted separately.
    p.out(p.call("c_mixed", kTirF64,
                 {i64c(1), f64c(2), p.ki(kTirI32, -3), f32c(4), i64c(5), i64c(6), i64c(7), i64c(8),
                  i64c(9), f64c(10)}));
    expect.push_back(f64_bits(367));
    p.out(p.call("c_mixed_struct", kTirI64, {i64c(5), f64c(2.5)}));
    expect.push_back(525);
    p.out(p.call("c_vec2", kTirF64, {p.k(kTirF64, pack_f32(1.5f, 2.5f))}));
    expect.push_back(f64_bits(3.75));
    p.out(p.call("c_pair", kTirI64, {p.k(kTirI64, pack_i32(7, -3))}));
    expect.push_back(s64(-21));
    p.out(p.call("c_d2", kTirF64, {i64c(10), f64c(2), f64c(3)}));
    expect.push_back(f64_bits(16));
    p.out(p.call("c_make_vec2", kTirF64, {f32c(1.25f), f32c(-2)}));
    expect.push_back(pack_f32(1.25f, -2));
    p.out(p.call("c_make_pair", kTirI64, {p.ki(kTirI32, 3), p.ki(kTirI32, -4)}));
    expect.push_back(pack_i32(3, -4));
    // A 24-byte result is too big for registers, so the caller passes its own slot as first
    // operand and gets the same address back, giving the leading 1.
    u32 big = p.slot(24, 8);
    u32 got = p.call("c_make_big", kTirPtr, {big, i64c(10)});
    p.out(p.cmp(kTirPtr, kCmpEq, got, big));
    for (i64 k = 0; k < 3; ++k) p.out(p.load(kTirI64, p.op(kOpPtrAdd, kTirPtr, big, i64c(8 * k))));
    expect.insert(expect.end(), {1, 10, 20, 30});
    // The arguments have bits above the result's width. The caller must see only the narrow value:
    // 0x1FF gives 255 as u8, 0xFF gives -1 as i8.
    p.out(p.call("c_u8", kTirU8, {i64c(0x1FF)}));
    p.out(p.call("c_i8", kTirI8, {i64c(0xFF)}));
    p.out(p.call("c_u16", kTirU16, {i64c(0x1FFFF)}));
    p.out(p.call("c_i32", kTirI32, {i64c(0x1FFFFFFFF)}));
    p.out(p.call("c_bool", kTirBool, {i64c(5)}));
    expect.insert(expect.end(), {255, s64(-1), 65535, s64(-1), 1});
    // kOpFnRef yields the address of a word holding the code address, as the .L__fnv check below
    // shows, hence the load.
    u32 code = p.load(kTirPtr, p.op(kOpFnRef, kTirPtr, p.sym("tesk_add3")));
    p.out(p.call("c_drive", kTirI64, {code}));
    expect.push_back(0);
    p.out(p.call("c_drive_narrow", kTirI64, {}));
    expect.push_back(s64(-312));
    // The stack is 16-byte aligned at every call, with 0, 1 and 2 stack operands.
    p.out(p.call("c_align0", kTirI64, {}));
    // One stack operand takes 8 bytes, so this call needs 8 more as padding to stay aligned.
    p.out(p.call("c_align7", kTirI64, {i64c(1), i64c(2), i64c(3), i64c(4), i64c(5), i64c(6), i64c(7)}));
    p.out(p.call("c_align8", kTirI64,
                 {i64c(1), i64c(2), i64c(3), i64c(4), i64c(5), i64c(6), i64c(7), i64c(8)}));
    expect.insert(expect.end(), {0, 0, 0});
    p.ret(p.k(kTirI32, 0));

    std::string text = generate(&p);
    RunResult r = build_and_run_with_c(text, peer_source());
    ASSERT_EQ(r.build, 0) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(r.out), expect);
    // Externs are called and exports defined by their plain names.
    EXPECT_NE(text.find("    call c_ints\n"), std::string::npos);
    EXPECT_NE(text.find(".globl tesk_add3\ntesk_add3:\n"), std::string::npos);
    EXPECT_NE(text.find(".L__fnv.tesk_add3:\n    .quad tesk_add3\n"), std::string::npos);
    // An export brings C's narrow integers into slot form; 64-bit ones are stored as they come.
    EXPECT_NE(text.find("    mov rax, rdi\n    movsx rax, eax\n    mov qword ptr [rbp-8], rax\n"
                        "    mov rax, rsi\n    movsx rax, ax\n"),
              std::string::npos);
    EXPECT_NE(text.find("tesk_add3:\n    push rbp\n    mov rbp, rsp\n    sub rsp, 48\n"
                        "    mov qword ptr [rbp-8], rdi\n"),
              std::string::npos);
}

}  // namespace
