// TIR module: id spaces, block runs, alloca placement, first terminator wins,
// value types, reads past the end, and the opcode and terminator tables.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/intern.h"
#include "tir/tir.h"

namespace tesk {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the module and the interner start
// empty in each test. The literal ids below (function 0, value 0, global block 0) rest on that.
class Tir : public testing::Test {
protected:
    // Pushes the parameter types and adds the function.
    u32 add_fn(std::string_view name, u32 ret, std::initializer_list<u32> params) {
        // The start is read before the pushes, so the parameter types form the run [first, first +
        // params.size()). For {kTirI32, kTirPtr} in an empty module that is start 0, count 2, and
        // a function added next without parameters records start 2.
        u32 first = tir_param_type_count(&m);
        for (u32 t : params) m.param_types.push(t);
        return tir_add_function(&m, intern_or_die(&in, name), ret, first, static_cast<u32>(params.size()));
    }
    // Returns what tir_emit returns: the function-local value id of the constant, or kNoId when
    // the block cannot take an instruction. The bits land in the imm column, where imms() reads
    // them back, so tests use them as markers for order.
    u32 konst(u32 fn, u32 block, u32 type, u64 bits) {
        return tir_emit(&m, fn, block, kOpConst, type, 0, 0, 0, bits, 0, 0);
    }
    // The ops of a block's instructions in order.
    std::vector<u32> ops(u32 fn, u32 block) {
        std::vector<u32> r;
        // Walks positions within the block and maps each to a module-wide instruction id. The
        // result therefore shows the block's own order, which can differ from the order in which
        // the instructions were created.
        for (u32 k = 0; k < tir_block_inst_count(&m, fn, block); ++k)
            r.push_back(tir_inst_op(&m, tir_block_inst(&m, fn, block, k)));
        return r;
    }
    // The imms of a block's instructions in order (constants and alloca sizes).
    std::vector<u64> imms(u32 fn, u32 block) {
        std::vector<u64> r;
        for (u32 k = 0; k < tir_block_inst_count(&m, fn, block); ++k)
            r.push_back(tir_inst_imm(&m, tir_block_inst(&m, fn, block, k)));
        return r;
    }

    TirModule m;
    Interner in;
};

// Two functions are built one after the other, the first with two blocks, so that module-wide ids
// and function-local ids take different values and cannot be mixed up unnoticed.
TEST_F(Tir, FunctionsInstructionsAreModuleWideBlocksAndValuesLocal) {
    u32 f0 = add_fn("f", kTirI32, {kTirI32, kTirPtr});
    EXPECT_EQ(f0, 0u);
    EXPECT_EQ(tir_fn_first_param(&m, f0), 0u);
    EXPECT_EQ(tir_fn_param_count(&m, f0), 2u);
    EXPECT_EQ(tir_block_count(&m, f0), 1u) << "block 0 exists before any instruction";
    EXPECT_EQ(tir_value_count(&m, f0), 2u);
    // Parameters take the first value ids: value 0 is the i32 and value 1 the pointer, with no
    // instruction behind them.
    EXPECT_EQ(tir_value_type(&m, f0, 0), u32{kTirI32});
    EXPECT_EQ(tir_value_type(&m, f0, 1), u32{kTirPtr});
    EXPECT_EQ(tir_param_value(&m, f0, 1), 1u);
    EXPECT_EQ(konst(f0, 0, kTirI32, 7), 2u) << "the first result follows the parameters";
    EXPECT_EQ(tir_add_block(&m, f0), 1u);
    // Values count through the whole function, not per block: parameters 0 and 1, the constant in
    // block 0 is 2, and this one in block 1 is 3.
    EXPECT_EQ(konst(f0, 1, kTirI64, 8), 3u);

    u32 f1 = add_fn("g", kTirVoid, {});
    EXPECT_EQ(f1, 1u);
    EXPECT_EQ(tir_fn_first_param(&m, f1), 2u) << "no parameters: the column's length";
    // The first function owns global blocks 0 and 1, so local block 0 of the second one is global
    // block 2.
    EXPECT_EQ(tir_fn_first_block(&m, f1), 2u);
    EXPECT_EQ(tir_global_block(&m, f1, 0), 2u);
    EXPECT_EQ(tir_add_block(&m, f1), 1u) << "block ids restart in each function";
    EXPECT_EQ(konst(f1, 1, kTirU8, 9), 0u) << "values restart in each function";
    EXPECT_EQ(tir_function_count(&m), 2u);
    EXPECT_EQ(tir_inst_count(&m), 3u);
    // The two constants of the first function are instructions 0 and 1, which makes this one 2
    // although it is position 0 of its block.
    EXPECT_EQ(tir_block_inst(&m, f1, 1, 0), 2u) << "instruction ids are module-wide";
    EXPECT_EQ(tir_value_type(&m, f1, 0), u32{kTirU8});
    // Value 3 of the first function must still find its own type after the second function has
    // added rows to the same column.
    EXPECT_EQ(tir_value_type(&m, f0, 3), u32{kTirI64});
    EXPECT_EQ(tir_fn_name(&m, f1), intern_or_die(&in, "g"));
    EXPECT_EQ(tir_fn_ret_type(&m, f0), u32{kTirI32});

    tir_set_fn_flags(&m, f0, kTirFnInterrupt);
    EXPECT_EQ(tir_fn_flags(&m, f0), kTirFnInterrupt);
    EXPECT_EQ(tir_fn_flags(&m, f1), 0u);
}

// "No terminator" in an existing block reads as kNoId in the fields. A block that does not exist
// reads as 0 instead, see ReadsPastTheEndYieldZero.
TEST_F(Tir, NewBlockHasNoTerminatorAndAllOnesFields) {
    u32 f = add_fn("f", kTirVoid, {});
    EXPECT_FALSE(tir_block_terminated(&m, f, 0));
    EXPECT_EQ(tir_term_kind(&m, f, 0), u32{kTermNone});
    for (u32 v : {tir_term_a(&m, f, 0), tir_term_b(&m, f, 0), tir_term_c(&m, f, 0), tir_term_d(&m, f, 0),
                  tir_term_type(&m, f, 0)})
        EXPECT_EQ(v, kNoId);
}

// A block's instructions are one contiguous run in inst_list. Appending to a block whose run is no
// longer last must move the run, because the next entry already belongs to another block.
TEST_F(Tir, AppendingToAnEarlierBlockMovesItsRunAndKeepsTheOrder) {
    u32 f = add_fn("f", kTirVoid, {});
    konst(f, 0, kTirI64, 1);
    konst(f, 0, kTirI64, 2);
    u32 b1 = tir_add_block(&m, f);
    konst(f, b1, kTirI64, 10);
    // At this point the list ends with the run of b1, so block 0 cannot grow where it stands.
    u64 before = m.inst_list.len();
    konst(f, 0, kTirI64, 3);
    EXPECT_EQ(m.block_inst_start.get(tir_global_block(&m, f, 0)), before) << "run copied to the tail";
    // Two copied entries plus the new one make three. The old copies stay behind in the list, so
    // its length is not the number of live instructions.
    EXPECT_EQ(m.inst_list.len(), before + 3);
    EXPECT_EQ(imms(f, 0), (std::vector<u64>{1, 2, 3}));
    // The move must leave the run of the other block alone.
    EXPECT_EQ(imms(f, b1), (std::vector<u64>{10}));
    // A run that already ends the list grows in place.
    konst(f, 0, kTirI64, 4);
    EXPECT_EQ(m.inst_list.len(), before + 4);
    EXPECT_EQ(imms(f, 0), (std::vector<u64>{1, 2, 3, 4}));
}

// Allocas are requested before, between and after ordinary instructions, and while another block
// is being filled. Reading block 0 must still give the allocas first, in request order, and the
// constants after them.
TEST_F(Tir, AllocasStayAtTheHeadOfTheEntryBlockInRequestOrder) {
    u32 f = add_fn("f", kTirVoid, {kTirI32});
    u32 s1 = tir_add_alloca(&m, f, 4, 4);
    konst(f, 0, kTirI32, 100);
    u32 b1 = tir_add_block(&m, f);
    konst(f, b1, kTirI32, 200);
    u32 s2 = tir_add_alloca(&m, f, 16, 8);  // while lowering is in block 1
    konst(f, 0, kTirI32, 101);
    u32 s3 = tir_add_alloca(&m, f, 1, 1);

    EXPECT_EQ(ops(f, 0), (std::vector<u32>{kOpAlloca, kOpAlloca, kOpAlloca, kOpConst, kOpConst}));
    // For an alloca the imm is the size in bytes: 4, 16 and 1 are the sizes asked for, 100 and 101
    // the constants.
    EXPECT_EQ(imms(f, 0), (std::vector<u64>{4, 16, 1, 100, 101}));
    EXPECT_EQ(imms(f, b1), (std::vector<u64>{200})) << "allocas never land outside block 0";
    // Position at the head and value id are separate things. After parameter 0 the ids are handed
    // out as requested: s1 is 1, the constants 100 and 200 take 2 and 3, s2 is 4, the constant 101
    // is 5 and s3 is 6.
    std::vector<u32> slots = {s1, s2, s3};
    for (u32 k = 0; k < 3; ++k) {
        u32 inst = tir_block_inst(&m, f, 0, k);
        EXPECT_EQ(tir_inst_result(&m, inst), slots[k]);
        EXPECT_EQ(tir_inst_type(&m, inst), u32{kTirPtr});
        EXPECT_EQ(tir_inst_operand_start(&m, inst), 0u);
        EXPECT_EQ(tir_value_type(&m, f, slots[k]), u32{kTirPtr});
    }
    // An alloca has no operand run: start is 0 and the count column carries the alignment. Code
    // that walks operands by start and count has to treat this opcode apart.
    EXPECT_EQ(tir_inst_operand_count(&m, tir_block_inst(&m, f, 0, 1)), 8u) << "alignment in the count";
    // One more alloca copies nothing, however long the block is.
    u64 len = m.inst_list.len();
    // The list keeps its length, so an alloca requested for the function being built takes no
    // entry there at that moment; block reads still have to show it at the head.
    tir_add_alloca(&m, f, 2, 2);
    EXPECT_EQ(m.inst_list.len(), len);
    EXPECT_EQ(imms(f, 0), (std::vector<u64>{4, 16, 1, 2, 100, 101}));
    // The next function leaves the entry block reading the same.
    u32 g = add_fn("g", kTirVoid, {});
    tir_add_alloca(&m, g, 8, 8);
    // Block 0 of f has to read the same after g is added and has an alloca of its own, which means
    // the head of f is kept apart from that of g.
    EXPECT_EQ(imms(f, 0), (std::vector<u64>{4, 16, 1, 2, 100, 101}));
    EXPECT_EQ(ops(f, 0), (std::vector<u32>{kOpAlloca, kOpAlloca, kOpAlloca, kOpAlloca, kOpConst, kOpConst}));
    EXPECT_EQ(imms(g, 0), (std::vector<u64>{8}));
}

// Releasing drops blocks, values, instructions and operands but keeps the function's row with its
// return and parameter types, so later functions can still look up the signature.
TEST_F(Tir, ReleasedBodiesLeaveSignaturesAndTheNextFunctionStartsAfresh) {
    u32 f = add_fn("f", kTirI64, {kTirI64, kTirPtr});
    tir_add_alloca(&m, f, 8, 8);
    konst(f, 0, kTirI64, 5);
    u32 b1 = tir_add_block(&m, f);
    konst(f, b1, kTirI32, 6);
    // Leaves one entry in the operand column, so the zero count after the release shows that the
    // column was emptied.
    tir_push_operand(&m, 1);
    tir_release_bodies(&m);
    EXPECT_EQ(tir_function_count(&m), 1u);
    EXPECT_EQ(tir_fn_ret_type(&m, f), u32{kTirI64});
    EXPECT_EQ(tir_fn_param_count(&m, f), 2u);
    EXPECT_EQ(tir_block_count(&m, f), 0u);
    EXPECT_EQ(tir_value_count(&m, f), 0u);
    EXPECT_EQ(tir_operand_count(&m), 0u);

    // The parameter type column was not cleared, so this parameter sits behind the two of f there,
    // yet it must become value 0 of g with the right type.
    u32 g = add_fn("g", kTirVoid, {kTirF64});
    EXPECT_EQ(tir_value_type(&m, g, 0), u32{kTirF64}) << "its parameter is its first value";
    EXPECT_EQ(konst(g, 0, kTirI32, 9), 1u);
    tir_add_alloca(&m, g, 4, 4);
    // The block rows start again at 0, the row that block 0 of f had before the release.
    EXPECT_EQ(tir_global_block(&m, g, 0), 0u);
    // The alloca of size 4 was requested after the constant 9 and still comes first.
    EXPECT_EQ(imms(g, 0), (std::vector<u64>{4, 9}));
    EXPECT_EQ(tir_value_type(&m, g, 1), u32{kTirI32});
    EXPECT_EQ(tir_value_type(&m, g, 2), u32{kTirPtr});
    // Rows from 0 on now belong to g. The released function must report no blocks instead of
    // reading those rows as its own.
    EXPECT_EQ(tir_block_count(&m, f), 0u) << "the released function stays empty";
}

// Once a block has a terminator, later attempts to set one are ignored without an error, so
// callers may emit a fallback branch without asking first.
TEST_F(Tir, FirstTerminatorWins) {
    u32 f = add_fn("f", kTirVoid, {kTirBool});
    u32 b1 = tir_add_block(&m, f);
    u32 b2 = tir_add_block(&m, f);
    u32 b3 = tir_add_block(&m, f);

    tir_set_terminator(&m, f, 0, kTermBr, b1, 0, 0);
    tir_set_terminator(&m, f, 0, kTermRet, kNoId, 0, 0);
    // A switch would also fill the fourth field and the type. Both still read kNoId below, so the
    // refused call left no part of itself behind.
    tir_set_switch(&m, f, 0, 0, kTirBool, b2, 0, 0);
    EXPECT_TRUE(tir_block_terminated(&m, f, 0));
    EXPECT_EQ(tir_term_kind(&m, f, 0), u32{kTermBr});
    EXPECT_EQ(tir_term_a(&m, f, 0), b1);
    EXPECT_EQ(tir_term_b(&m, f, 0), 0u);
    EXPECT_EQ(tir_term_d(&m, f, 0), kNoId);
    EXPECT_EQ(tir_term_type(&m, f, 0), kNoId);

    // The same rule the other way round: here the switch comes first and the branch is dropped.
    tir_set_switch(&m, f, b1, 0, kTirBool, b2, 0, 0);
    tir_set_terminator(&m, f, b1, kTermBr, b3, 0, 0);
    EXPECT_EQ(tir_term_kind(&m, f, b1), u32{kTermSwitch});
    EXPECT_EQ(tir_term_b(&m, f, b1), b2);

    // For a conditional branch the first field is the condition, here value 0, the bool parameter,
    // and the next two are the target blocks.
    tir_set_terminator(&m, f, b2, kTermBrCond, 0, b1, b3);
    EXPECT_EQ(tir_term_kind(&m, f, b2), u32{kTermBrCond});
    EXPECT_EQ(tir_term_c(&m, f, b2), b3);

    // Kind 0 and a switch without its case run are not terminators to set.
    tir_set_terminator(&m, f, b3, kTermNone, 5, 5, 5);
    tir_set_terminator(&m, f, b3, kTermSwitch, 0, b1, 0);
    EXPECT_FALSE(tir_block_terminated(&m, f, b3));
    EXPECT_EQ(tir_term_a(&m, f, b3), kNoId);
    // The two refused calls did not use up the block's one chance: a real terminator is still
    // accepted.
    tir_set_terminator(&m, f, b3, kTermRet, kNoId, 0, 0);
    EXPECT_EQ(tir_term_kind(&m, f, b3), u32{kTermRet});
}

// Cases live in one module-wide column, and a switch holds a start and a count into it. All cases
// of a switch have to be pushed next to each other.
TEST_F(Tir, SwitchReadsItsCaseRun) {
    u32 f = add_fn("f", kTirVoid, {kTirI32});
    tir_add_case(&m, 99, 0);  // a case of some earlier switch
    // The start is 1 here, not 0, so a reader that ignored it would return the case with value 99.
    u32 first = tir_case_count(&m);
    u32 b1 = tir_add_block(&m, f);
    u32 b2 = tir_add_block(&m, f);
    tir_add_case(&m, -3, b1);
    tir_add_case(&m, 7, b2);
    // Value 0 is tested as an i32, b2 is the default target, and the run is two cases from
    // `first`. They come back as fields a, type, b, c and d.
    tir_set_switch(&m, f, 0, 0, kTirI32, b2, first, 2);
    EXPECT_EQ(tir_term_kind(&m, f, 0), u32{kTermSwitch});
    EXPECT_EQ(tir_term_a(&m, f, 0), 0u);
    EXPECT_EQ(tir_term_type(&m, f, 0), u32{kTirI32});
    u32 c = tir_term_c(&m, f, 0);
    // Has to hold before the reads of c and c + 1 below mean anything.
    ASSERT_EQ(tir_term_d(&m, f, 0), 2u);
    EXPECT_EQ(tir_case_value(&m, c), -3);
    EXPECT_EQ(tir_case_target(&m, c), b1);
    EXPECT_EQ(tir_case_value(&m, c + 1), 7);
    EXPECT_EQ(tir_case_target(&m, c + 1), b2);
}

TEST_F(Tir, OperandRunsAndVoidInstructions) {
    u32 f = add_fn("f", kTirVoid, {kTirI64, kTirI64});
    // As with parameter types, the start is noted first and the operands are pushed after it, so
    // the call owns [start, start + 2).
    u32 start = tir_operand_count(&m);
    tir_push_operand(&m, 1);
    tir_push_operand(&m, 0);
    u32 r = tir_emit(&m, f, 0, kOpCall, kTirI64, intern_or_die(&in, "g"), 0, 0, 0, start, 2);
    EXPECT_EQ(r, 2u);
    u32 call = tir_block_inst(&m, f, 0, 0);
    EXPECT_EQ(tir_inst_operand_start(&m, call), start);
    // Operands were pushed as 1, 0, so the second one is value 0: push order is kept.
    EXPECT_EQ(tir_operand(&m, tir_inst_operand_start(&m, call) + 1), 0u);
    tir_emit_void(&m, f, 0, kOpStore, kTirI64, 0, 1, 0, 0, 0, 0);
    u32 store = tir_block_inst(&m, f, 0, 1);
    EXPECT_EQ(tir_inst_result(&m, store), kNoId);
    // Two parameters and the call's result; the store added an instruction but no value.
    EXPECT_EQ(tir_value_count(&m, f), 3u) << "no value for an instruction without result";
    EXPECT_EQ(tir_inst_b(&m, store), 1u);
}

// Value ids and value types are stored separately: an id can exist before its row in the type
// column, and reading such a value gives i64.
TEST_F(Tir, ValueTypes) {
    u32 f = add_fn("f", kTirVoid, {kTirU8});
    u32 v = tir_new_value(&m, f);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(tir_value_type(&m, f, v), u32{kTirI64}) << "never typed";
    u32 w = tir_new_value(&m, f);
    tir_set_value_type(&m, f, w, kTirF32);  // fills value 1 with i64
    // Typing value 2 needs rows 0 to 2, so the row of the still untyped value 1 has to be written
    // too.
    EXPECT_EQ(m.value_types.len(), 3u);
    EXPECT_EQ(m.value_types.get(1), u32{kTirI64});
    EXPECT_EQ(tir_value_type(&m, f, w), u32{kTirF32});
    tir_set_value_type(&m, f, 0, kTirU16);  // overwrites
    EXPECT_EQ(tir_value_type(&m, f, 0), u32{kTirU16});
    EXPECT_EQ(tir_value_type(&m, f, 77), u32{kTirI64}) << "past the end of the column";
}

// Types of different functions share one column. If f ended with a value that has no row, the
// first value of g would take that row and change the type f reads.
TEST_F(Tir, UntypedLastValuesOfAFunctionStayI64AfterTheNextFunction) {
    u32 f = add_fn("f", kTirVoid, {});
    konst(f, 0, kTirU8, 1);
    u32 untyped = tir_new_value(&m, f);
    u32 g = add_fn("g", kTirVoid, {kTirF64});
    EXPECT_EQ(tir_value_type(&m, g, 0), u32{kTirF64});
    EXPECT_EQ(tir_value_type(&m, f, untyped), u32{kTirI64});
    EXPECT_EQ(tir_value_type(&m, f, untyped + 1), u32{kTirI64}) << "no value of f";
    // An earlier function gets no new values, blocks or entries of another's run.
    EXPECT_EQ(tir_new_value(&m, f), kNoId);
    EXPECT_EQ(tir_add_block(&m, f), kNoId);
    EXPECT_EQ(tir_add_alloca(&m, f, 8, 8), kNoId);
    EXPECT_EQ(konst(f, 0, kTirI64, 5), kNoId);
    // Value ids of f are 0 and 1, so id 2 would hit the row of g's parameter in the shared column.
    // The write must be dropped, which the next check proves.
    tir_set_value_type(&m, f, untyped + 1, kTirBool);
    EXPECT_EQ(tir_value_type(&m, g, 0), u32{kTirF64});
    EXPECT_EQ(tir_block_count(&m, f), 1u);
    EXPECT_EQ(tir_value_count(&m, f), untyped + 1);
    // Just the first constant exists: the refused alloca and the refused constant left no
    // instruction.
    EXPECT_EQ(tir_inst_count(&m), 1u);
}

// Bad ids give a fixed answer instead of failing. Most reads return 0, value types return i64, and
// a lookup of a missing block's row or an emit into it returns kNoId.
TEST_F(Tir, ReadsPastTheEndYieldZero) {
    EXPECT_EQ(tir_function_count(&m), 0u);
    EXPECT_EQ(tir_fn_name(&m, 3), 0u);
    EXPECT_EQ(tir_block_count(&m, 3), 0u);
    EXPECT_EQ(tir_value_type(&m, 3, 0), u32{kTirI64});
    u32 f = add_fn("f", kTirVoid, {});
    konst(f, 0, kTirI64, 1);
    u32 b1 = tir_add_block(&m, f);
    // A `ret` without value stores kNoId as its first field, so the 0 expected for block 2 below
    // cannot come from this neighbouring row.
    tir_set_terminator(&m, f, b1, kTermRet, kNoId, 0, 0);
    EXPECT_EQ(tir_inst_op(&m, 50), 0u);
    EXPECT_EQ(tir_inst_imm(&m, 50), 0u);
    EXPECT_EQ(tir_operand(&m, 50), 0u);
    EXPECT_EQ(tir_case_value(&m, 50), 0);
    EXPECT_EQ(tir_case_target(&m, 50), 0u);
    EXPECT_EQ(tir_param_type(&m, 50), 0u);
    // 0 is also the id of the first instruction, so callers need tir_block_inst_count to tell a
    // hit from a miss.
    EXPECT_EQ(tir_block_inst(&m, f, 0, 1), 0u) << "past the block's count";
    // Blocks the function does not have read as 0, never another block's row.
    EXPECT_EQ(tir_global_block(&m, f, 2), kNoId);
    EXPECT_EQ(tir_term_kind(&m, f, 2), 0u);
    EXPECT_EQ(tir_term_a(&m, f, 2), 0u);
    EXPECT_EQ(tir_block_inst_count(&m, f, 2), 0u);
    EXPECT_FALSE(tir_block_terminated(&m, f, 2));
    // Neither form of emit may add an instruction for a missing block, so the count stays at the
    // one constant.
    EXPECT_EQ(tir_emit(&m, f, 2, kOpConst, kTirI64, 0, 0, 0, 0, 0, 0), kNoId);
    tir_emit_void(&m, f, 2, kOpStore, kTirI64, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(tir_inst_count(&m), 1u);
}

TEST_F(Tir, ModuleNewEmptiesAUsedModule) {
    u32 f = add_fn("f", kTirVoid, {kTirI8});
    konst(f, 0, kTirI64, 1);
    tir_add_case(&m, 1, 0);
    tir_push_operand(&m, 1);
    // Returns the pointer it was given; the module is emptied in place.
    EXPECT_EQ(tir_module_new(&m), &m);
    EXPECT_EQ(tir_function_count(&m), 0u);
    EXPECT_EQ(tir_inst_count(&m), 0u);
    EXPECT_EQ(tir_param_type_count(&m), 0u);
    EXPECT_EQ(tir_operand_count(&m), 0u);
    EXPECT_EQ(tir_case_count(&m), 0u);
    // One sum covers three columns, since lengths are unsigned and add up to 0 when all are empty.
    EXPECT_EQ(m.value_types.len() + m.block_inst_start.len() + m.inst_list.len(), 0u);
    EXPECT_EQ(add_fn("g", kTirVoid, {}), 0u);
}

TEST(TirTypes, WidthsAndNames) {
    struct Case {
        u32 type;
        u32 bits;
        const char* name;
        bool is_float;
    };
    // Bool takes a whole byte, ptr 64 bits and void none. The last two rows are numbers without a
    // type: they count as 64 bits wide and have no name.
    const Case cases[] = {
        {kTirI8, 8, "i8", false},    {kTirI16, 16, "i16", false}, {kTirI32, 32, "i32", false},
        {kTirI64, 64, "i64", false}, {kTirU8, 8, "u8", false},    {kTirU16, 16, "u16", false},
        {kTirU32, 32, "u32", false}, {kTirU64, 64, "u64", false}, {kTirBool, 8, "bool", false},
        {kTirF64, 64, "f64", true},  {kTirF32, 32, "f32", true},  {kTirPtr, 64, "ptr", false},
        {kTirVoid, 0, "void", false}, {13, 64, "", false},        {0xFFFFFFFF, 64, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tir_type_bits(c.type), c.bits) << c.type;
        EXPECT_EQ(tir_type_bytes(c.type), c.bits / 8) << c.type;
        EXPECT_EQ(tir_type_is_float(c.type), c.is_float) << c.type;
        ByteBuf b;
        // The "x" shows that the name is appended to what the buffer holds; for an unknown type
        // the text stays "x".
        b.append("x");
        tir_type_name(&b, c.type);
        EXPECT_EQ(b.view(), std::string("x") + c.name) << c.type;
    }
}

TEST(TirTables, AssignedOpcodesAndTheirNames) {
    // Indexed by opcode, up to the highest assigned one, 53. Numbers 18, 19 and 30 to 49 stay null
    // and stand for gaps that must have no table entry.
    const char* names[54] = {};
    const char* used[] = {"const",      "binop",       "cmp",     "unary",     "cast",   "alloca",
                          "load",       "store",       "ptradd",  "call",      "syscall", "copymem",
                          "gc_state",   "select",      "secure_zero", "atomadd", "calli", "vtab"};
    for (u32 i = 0; i < 18; ++i) names[i] = used[i];
    const char* mid[] = {"spawn", "threadself", "atomcas", "wrapsat", "checked_arith",
                         "checked_divrem", "checked_cast", "checked_idx", "globaladdr", "textaddr"};
    for (u32 i = 0; i < 10; ++i) names[20 + i] = mid[i];
    const char* high[] = {"asm", "mmio_load", "mmio_store", "fnref"};
    for (u32 i = 0; i < 4; ++i) names[50 + i] = high[i];
    for (u32 op = 0; op < 60; ++op) {
        const TirOpInfo* info = tir_op_info(op);
        // The bound is tested first because the loop runs on to 59, past the end of `names`.
        bool assigned = op < 54 && names[op] != nullptr;
        // Stops the test on a mismatch, since `info` is dereferenced further down.
        ASSERT_EQ(info != nullptr, assigned) << op;
        EXPECT_EQ(tir_op_is_assigned(op), assigned) << op;
        if (!assigned) continue;
        // The entry carries its own opcode, so a table with a row missing or out of place is
        // caught here.
        EXPECT_EQ(info->op, op);
        EXPECT_EQ(info->name, names[op]) << op;
    }
    EXPECT_EQ(tir_op_info(0xFFFFFFFF), nullptr);
}

TEST(TirTables, InstructionsWithoutResultAndFixedTypes) {
    for (u32 op : {kOpStore, kOpCopyMem, kOpSecureZero, kOpMmioStore})
        EXPECT_EQ(tir_op_info(op)->result, TirRole::None) << op;
    // These three can go either way, depending on the type given to the instruction.
    for (u32 op : {kOpCall, kOpCallI, kOpAsm}) EXPECT_EQ(tir_op_info(op)->result, TirRole::ResultUnlessVoid) << op;
    struct Fixed {
        u32 op, type;
    };
    // Opcodes with a fixed type list it here; binop stands for those whose type varies with the
    // instruction.
    for (Fixed f : {Fixed{kOpCmp, kTirBool}, Fixed{kOpAlloca, kTirPtr}, Fixed{kOpSyscall, kTirI64},
                    Fixed{kOpCopyMem, kTirVoid}, Fixed{kOpAtomAdd, kTirU64}, Fixed{kOpAtomCas, kTirU64},
                    Fixed{kOpSpawn, kTirI64}, Fixed{kOpFnRef, kTirPtr}, Fixed{kOpBinop, kTirAnyType}})
        EXPECT_EQ(tir_op_info(f.op)->type, f.type) << f.op;
    EXPECT_EQ(tir_op_info(kOpCheckedDivRem)->imm, TirRole::SymPair);
    EXPECT_EQ(tir_op_info(kOpCheckedIdx)->c, TirRole::Length);
    EXPECT_EQ(tir_op_info(kOpAsm)->b, TirRole::SymOrNone);
    // Matches what tir_add_alloca does: the count column of an alloca holds the alignment.
    EXPECT_EQ(tir_op_info(kOpAlloca)->list, TirRole::Align);
}

TEST(TirTables, TerminatorsAndCodeTexts) {
    const char* terms[] = {"none", "br", "brcond", "ret", "switch"};
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(tir_term_info(k)->name, terms[k]);
    // Kinds run from 0 to 4, so 5 is the first number without an entry.
    EXPECT_EQ(tir_term_info(5), nullptr);
    EXPECT_EQ(tir_term_info(kTermSwitch)->d, TirRole::CaseCount);
    EXPECT_EQ(tir_term_info(kTermBr)->d, TirRole::Absent);
    std::string bins;
    // Runs one past the last code: 0 to 9 have texts, 10 gives an empty one, hence the two bars at
    // the end.
    for (u32 c = 0; c < 11; ++c) bins += std::string(tir_bin_code_text(c)) + "|";
    EXPECT_EQ(bins, "add|sub|mul|div|rem|and|or|xor|shl|shr||");
    std::string cmps;
    // Same idea with six comparison codes, 0 to 5, and an empty text for 6.
    for (u32 c = 0; c < 7; ++c) cmps += std::string(tir_cmp_code_text(c)) + "|";
    EXPECT_EQ(cmps, "eq|ne|lt|le|gt|ge||");
}

}  // namespace
}  // namespace tesk
