// TIR text form: small modules built through the builders, compared byte for
// byte with their dump.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/intern.h"
#include "tir/tir.h"
#include "tir/tir_print.h"

namespace tesk {
namespace {

// Holds one module and the interner that its symbol ids come from. Tests build into the module
// through the helpers, then compare text() with the expected dump. The two belong together: the
// module stores names as ids, and the printer needs this interner to turn them back into text.
class TirText : public testing::Test {
protected:
    u32 sym(std::string_view s) { return intern_or_die(&in, s); }
    u32 add_fn(std::string_view name, u32 ret, std::initializer_list<u32> params) {
        // Parameter types of all functions share one list, and a function keeps a start and a
        // count. The start must be read before the pushes, and nothing else may push in between.
        u32 first = tir_param_type_count(&m);
        for (u32 t : params) m.param_types.push(t);
        return tir_add_function(&m, sym(name), ret, first, static_cast<u32>(params.size()));
    }
    u32 run(std::initializer_list<u32> entries) {
        // The same scheme as for parameter types: the start of the run is the list's length before
        // the entries are added.
        u32 start = tir_operand_count(&m);
        for (u32 e : entries) tir_push_operand(&m, e);
        return start;
    }
    std::string text() {
        ByteBuf out;
        tir_print_module(&m, &in, &out);
        return std::string(out.view());
    }

    TirModule m;
    Interner in;
};

// The header line is printed even when there is no function.
TEST_F(TirText, EmptyModule) { EXPECT_EQ(text(), "; TIR v0\n"); }

TEST_F(TirText, FunctionsBlocksAndTerminators) {
    // Values are numbered through the function, parameters first: %0 and %1 here, then %2 for the
    // alloca. The store gives no value and takes no number, so the load is %3 and the comparison
    // %4.
    u32 f = add_fn("add", kTirI32, {kTirI32, kTirPtr});
    u32 slot = tir_add_alloca(&m, f, 4, 4);
    // Block 0 is usable at once, as add_fn leaves the function with an entry block. A store takes
    // the address first and the value second, but prints them the other way round.
    tir_emit_void(&m, f, 0, kOpStore, kTirI32, slot, 0, 0, 0, 0, 0);
    u32 x = tir_emit(&m, f, 0, kOpLoad, kTirI32, slot, 0, 0, 0, 0, 0);
    // The type of a comparison is that of its result, bool. The operand type travels in the
    // immediate and is the one printed, as in cmp.lt.i32.
    u32 lt = tir_emit(&m, f, 0, kOpCmp, kTirBool, x, 0, kCmpLt, kTirI32, 0, 0);
    u32 then_b = tir_add_block(&m, f);
    u32 else_b = tir_add_block(&m, f);
    u32 join = tir_add_block(&m, f);
    tir_set_terminator(&m, f, 0, kTermBrCond, lt, then_b, else_b);
    tir_set_terminator(&m, f, then_b, kTermBr, join, 0, 0);
    // Switch cases lie in a list of the module too, so the start is read before the two cases are
    // added and passed on with their number.
    u32 first = tir_case_count(&m);
    tir_add_case(&m, -3, then_b);
    tir_add_case(&m, 4, join);
    tir_set_switch(&m, f, else_b, x, kTirI32, join, first, 2);
    tir_set_terminator(&m, f, join, kTermRet, x, 0, 0);

    u32 g = add_fn("main", kTirVoid, {});
    tir_add_block(&m, g);  // left without terminator
    // With kNoId as the value a plain "ret" is printed. The block added above is bb1, and its
    // unset terminator prints the same way.
    tir_set_terminator(&m, g, 0, kTermRet, kNoId, 0, 0);

    EXPECT_EQ(text(),
              "; TIR v0\n"
              "fn @add(%0: i32, %1: ptr) -> i32 {\n"
              "bb0:\n"
              "  %2 = alloca.ptr size=4 align=4\n"
              "  store.i32 %0, %2\n"
              "  %3 = load.i32 %2\n"
              "  %4 = cmp.lt.i32 %3, %0\n"
              "  brcond %4, bb1, bb2\n"
              "bb1:\n"
              "  br bb3\n"
              "bb2:\n"
              "  switch.i32 %3 [-3 => bb1, 4 => bb3] default bb3\n"
              "bb3:\n"
              "  ret %3\n"
              "}\n"
              "fn @main() -> void {\n"
              "bb0:\n"
              "  ret\n"
              "bb1:\n"
              "  ret\n"
              "}\n");
}

// One instruction in the entry block of fn @f(%0: i64, %1: i64, %2: ptr) -> void.
struct InstCase {
    const char* what;
    // Raw fields of the instruction; what they mean depends on the opcode. For example, c is an
    // operator for a binop, a value for select, the source type for a cast and the length for
    // checked_idx.
    u32 op, type, a, b, c;
    u64 imm;
    // Entries pushed to the operand list before the instruction is emitted, for opcodes that take
    // a run of them.
    std::vector<u32> operands;
    // Chooses between tir_emit, which makes a new value, and tir_emit_void, which does not.
    bool result;
    // The expected line without its indent. A result is %3 here, because the parameters take %0 to
    // %2.
    const char* line;
};

TEST_F(TirText, EveryOpcodeLine) {
    u32 g = sym("g");
    u32 st = sym("counter");
    u32 iface = sym("Shape");
    u32 impl = sym("Circle");
    u32 msg = sym("panic: integer overflow in 'i32 + i32' at m.te:1:2");
    u32 dz = sym("dz");
    u32 mn = sym("mn");
    u32 tmpl = sym("mov rax, 1\n\tnop");
    u32 rax = sym("rax"), rdi = sym("rdi"), rsi = sym("rsi"), rcx = sym("rcx"), r11 = sym("r11");
    // The same bits print as -1 for i32 and as 18446744073709551615 for u64, so the type decides
    // how a constant is read.
    u64 all = 0xFFFFFFFFFFFFFFFFull;
    // Some immediates pack two numbers. checked_divrem keeps the symbol "mn" in the high half and
    // "dz" in the low half, and prints the low one first. The full asm case has 1 in the high half
    // for its extra output pair and 2 in the low half for its clobbers; its run holds the input
    // pairs, then the output pair, then the clobbers, though the outputs are printed first. Type
    // 13 prints an empty type name, and opcode 40 comes out in the form of copymem.
    const std::vector<InstCase> cases = {
        {"const i32 of all ones", kOpConst, kTirI32, 0, 0, 0, all, {}, true, "%3 = const.i32 -1"},
        {"const u64 of all ones", kOpConst, kTirU64, 0, 0, 0, all, {}, true, "%3 = const.u64 18446744073709551615"},
        {"const bool", kOpConst, kTirBool, 0, 0, 0, 1, {}, true, "%3 = const.bool 1"},
        {"const f64 bits", kOpConst, kTirF64, 0, 0, 0, 0x3FF0000000000000ull, {}, true,
         "%3 = const.f64 4607182418800017408"},
        {"const of type 13", kOpConst, 13, 0, 0, 0, 5, {}, true, "%3 = const. 5"},
        {"binop", kOpBinop, kTirI64, 0, 1, kBinShr, 0, {}, true, "%3 = shr.i64 %0, %1"},
        {"cmp", kOpCmp, kTirBool, 0, 1, kCmpGe, kTirU64, {}, true, "%3 = cmp.ge.u64 %0, %1"},
        {"unary neg", kOpUnary, kTirI64, 1, 0, 0, 0, {}, true, "%3 = neg.i64 %1"},
        {"unary not", kOpUnary, kTirBool, 1, 0, 1, 0, {}, true, "%3 = not.bool %1"},
        {"cast", kOpCast, kTirF32, 0, 0, kTirI64, 0, {}, true, "%3 = cast.i64.f32 %0"},
        {"load", kOpLoad, kTirU16, 2, 0, 0, 0, {}, true, "%3 = load.u16 %2"},
        {"store: value, then address", kOpStore, kTirI64, 2, 0, 0, 0, {}, false, "store.i64 %0, %2"},
        {"ptradd", kOpPtrAdd, kTirPtr, 2, 1, 0, 0, {}, true, "%3 = ptradd.ptr %2, %1"},
        {"call", kOpCall, kTirI64, g, 0, 0, 0, {1, 0}, true, "%3 = call.i64 @g(%1, %0)"},
        {"void call without arguments", kOpCall, kTirVoid, g, 0, 0, 0, {}, false, "call.void @g()"},
        {"syscall", kOpSyscall, kTirI64, 0, 0, 0, 0, {0, 1}, true, "%3 = syscall.i64 %0, %1"},
        {"copymem", kOpCopyMem, kTirVoid, 2, 1, 0, 24, {}, false, "copymem %2, %1, size=24"},
        {"gc_state", kOpGcState, kTirPtr, 0, 0, 0, 0, {}, true, "%3 = gc_state.ptr"},
        {"gc_state saving registers", kOpGcState, kTirPtr, 0, 0, 0, 1, {}, true, "%3 = gc_state.ptr regs=1"},
        {"select", kOpSelect, kTirI64, 0, 1, 0, 0, {}, true, "%3 = select.i64 %0, %1, %0"},
        {"secure_zero", kOpSecureZero, kTirVoid, 2, 1, 0, 0, {}, false, "secure_zero %2, %1"},
        {"atomadd", kOpAtomAdd, kTirU64, 2, 1, 0, 0, {}, true, "%3 = atomadd.u64 %2, %1"},
        {"calli", kOpCallI, kTirVoid, 2, 0, 0, 0, {0, 2}, false, "calli.void %2(%0, %2)"},
        {"vtab", kOpVtab, kTirPtr, iface, impl, 0, 0, {}, true, "%3 = vtab.ptr @Shape.Circle"},
        {"spawn", kOpSpawn, kTirI64, 0, 1, 2, 0, {}, true, "%3 = spawn.i64 %0, %1, %2"},
        {"threadself", kOpThreadSelf, kTirPtr, 0, 0, 0, 0, {}, true, "%3 = threadself.ptr"},
        {"atomcas", kOpAtomCas, kTirU64, 2, 0, 1, 0, {}, true, "%3 = atomcas.u64 %2, %0, %1"},
        {"wrapping", kOpWrapSat, kTirU8, 0, 1, kBinMul, 0, {}, true, "%3 = mul_wrap.u8 %0, %1"},
        {"saturating", kOpWrapSat, kTirI16, 0, 1, kBinSub, 1, {}, true, "%3 = sub_sat.i16 %0, %1"},
        {"checked_arith", kOpCheckedArith, kTirI32, 0, 1, kBinAdd, msg, {}, true,
         "%3 = checked_add.i32 %0, %1 \"panic: integer overflow in 'i32 + i32' at m.te:1:2\""},
        {"checked_divrem", kOpCheckedDivRem, kTirI64, 0, 1, kBinRem, (u64{mn} << 32) | dz, {}, true,
         "%3 = checked_rem.i64 %0, %1 \"dz\" \"mn\""},
        {"checked_cast", kOpCheckedCast, kTirU32, 0, 0, kTirI64, dz, {}, true,
         "%3 = checked_cast.i64.u32 %0 \"dz\""},
        {"checked_idx", kOpCheckedIdx, kTirU64, 1, 0, 16, mn, {}, true, "%3 = checked_idx.u64 %1, len=16 \"mn\""},
        {"globaladdr", kOpGlobalAddr, kTirPtr, st, 0, 0, 0, {}, true, "%3 = globaladdr.ptr @counter"},
        {"textaddr", kOpTextAddr, kTirPtr, tmpl, 0, 0, 0, {}, true, "%3 = textaddr.ptr \"mov rax, 1\\n\\tnop\""},
        {"bare asm", kOpAsm, kTirVoid, tmpl, kNoId, 0, 0, {}, false, "asm.void \"mov rax, 1\\n\\tnop\""},
        {"asm with every part", kOpAsm, kTirU64, tmpl, rax, 0, (u64{1} << 32) | 2,
         {rdi, 0, rsi, 1, rcx, 2, r11, rax}, true,
         "%3 = asm.u64 \"mov rax, 1\\n\\tnop\" out=rax out=[rcx %2] in=[rdi %0, rsi %1] clobber=[r11, rax]"},
        {"mmio_load", kOpMmioLoad, kTirU32, 2, 0, 0, 0, {}, true, "%3 = mmio_load.u32 %2"},
        {"mmio_store", kOpMmioStore, kTirU8, 2, 1, 0, 0, {}, false, "mmio_store.u8 %1, %2"},
        {"fnref", kOpFnRef, kTirPtr, g, 0, 0, 0, {}, true, "%3 = fnref.ptr @g"},
        {"unassigned opcode", 40, kTirI64, 1, 2, 0, 9, {}, true, "%3 = copymem %1, %2, size=9"},
    };
    for (const InstCase& c : cases) {
        // Empties the module that the cases share, or the functions of earlier cases would show up
        // in the dump. The interner is left as it is, so the symbol ids taken above stay valid.
        tir_module_new(&m);
        u32 f = add_fn("f", kTirVoid, {kTirI64, kTirI64, kTirPtr});
        u32 start = tir_operand_count(&m);
        for (u32 e : c.operands) tir_push_operand(&m, e);
        // The asm count is the number of input pairs, not the run's length.
        u32 count = static_cast<u32>(c.operands.size());
        // The full case pushes 8 entries but passes 2, for its pairs rdi and rsi; the sizes of the
        // other parts come from the immediate. The bare case has no entries and passes 0.
        if (c.op == kOpAsm) count = c.operands.empty() ? 0 : 2;
        if (c.result) {
            tir_emit(&m, f, 0, c.op, c.type, c.a, c.b, c.c, c.imm, start, count);
        } else {
            tir_emit_void(&m, f, 0, c.op, c.type, c.a, c.b, c.c, c.imm, start, count);
        }
        // The entry block gets no terminator, hence the "ret" at the end of each expected dump.
        std::string want = std::string("; TIR v0\nfn @f(%0: i64, %1: i64, %2: ptr) -> void {\nbb0:\n  ") + c.line +
                           "\n  ret\n}\n";
        EXPECT_EQ(text(), want) << c.what;
    }
}

TEST_F(TirText, QuotedTextEscapes) {
    ByteBuf out;
    // Backslash, quote, newline and tab become two-character escapes and the text gains quotes
    // around it, while the carriage return passes through unchanged.
    tir_append_quoted(&out, "a\\b\"c\nd\te\r");
    EXPECT_EQ(out.view(), "\"a\\\\b\\\"c\\nd\\te\r\"");
}

TEST_F(TirText, DamagedRunsPrintOnlyTheEntriesThatExist) {
    u32 f = add_fn("f", kTirVoid, {kTirI64});
    u32 start = run({0});
    // The call claims 0xFFFFFFF0 operands where the list holds one. The printer has to stop at the
    // end of the list, not at the count, and so prints %0 alone.
    tir_emit_void(&m, f, 0, kOpCall, kTirVoid, sym("g"), 0, 0, 0, start, 0xFFFFFFF0u);
    // No case was added, so the same huge count must print as an empty list.
    tir_set_switch(&m, f, 0, 0, kTirI64, 0, 0, 0xFFFFFFF0u);
    EXPECT_EQ(text(),
              "; TIR v0\n"
              "fn @f(%0: i64) -> void {\n"
              "bb0:\n"
              "  call.void @g(%0)\n"
              "  switch.i64 %0 [] default bb0\n"
              "}\n");
}

}  // namespace
}  // namespace tesk
