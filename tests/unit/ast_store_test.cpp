// The AstStore tables and SrcPos packing.
#include <gtest/gtest.h>

#include <string>

#include "front/ast/ast.h"

namespace tesk {
namespace {

// Unset ids read as kNoId, while reads past a table's end give 0 instead of failing, so a zero
// from a getter does not prove that the row exists.
TEST(AstStore, FreshStoreIsEmpty) {
    AstStore s;
    EXPECT_EQ(ast_expr_count(&s), 0u);
    EXPECT_EQ(ast_list_len(&s), 0u);
    EXPECT_EQ(ast_func_count(&s), 0u);
    EXPECT_EQ(ast_file_count(&s), 0u);
    EXPECT_EQ(ast_panic_handler(&s), kNoId);
    EXPECT_EQ(ast_profile(&s), kNoId);
    // Reads past the end: 0, the integer-literal kind.
    EXPECT_EQ(ast_expr_kind(&s, 5), expr_kind::kInt);
    EXPECT_EQ(ast_type_b(&s, 5), 0u);
    // Function rows are indexed with u64; an index far above 32 bits must also read as 0.
    EXPECT_EQ(ast_func_name(&s, u64{1} << 40), 0u);
    EXPECT_EQ(ast_file_name_len(&s, 3), 0u);
}

TEST(AstStore, RowsAndSetters) {
    AstStore s;
    EXPECT_EQ(ast_add_type(&s, type_kind::kNamed, 7, 0), 0u);
    // Ids are row numbers counted from 0. The array's length starts as kInferredLength and is
    // filled in afterwards through ast_set_type_b, here with 3.
    EXPECT_EQ(ast_add_type(&s, type_kind::kArray, 0, kInferredLength), 1u);
    ast_set_type_b(&s, 1, 3);
    EXPECT_EQ(ast_type_b(&s, 1), 3u);
    ast_set_type_b(&s, 9, 3);  // outside: nothing
    EXPECT_EQ(ast_type_count(&s), 2u);

    // ast_add_expr takes no position, so the row holds 0 until ast_expr_set_pos is called.
    u32 e = ast_add_expr(&s, expr_kind::kBinary, bin_op::kAdd, 1, 2, 99);
    EXPECT_EQ(ast_expr_kind(&s, e), expr_kind::kBinary);
    EXPECT_EQ(ast_expr_c(&s, e), 2u);
    EXPECT_EQ(ast_expr_value(&s, e), 99u);
    EXPECT_EQ(ast_expr_pos(&s, e), 0u);
    ast_expr_set_pos(&s, e, ast_pos_pack(0, 3, 4));
    EXPECT_EQ(ast_pos_col(ast_expr_pos(&s, e)), 4u);

    // A block is a run in the shared statement list. Its start must be read before the pushes;
    // here that gives first 0 and count 1, so list entry 0 is the break statement.
    u32 first = ast_stmt_list_len(&s);
    u32 st = ast_add_stmt(&s, stmt_kind::kBreak, 0, 0, 0, 0);
    ast_stmt_list_push(&s, st);
    u32 blk = ast_add_block(&s, first, 1);
    EXPECT_EQ(ast_block_first(&s, blk), 0u);
    EXPECT_EQ(ast_block_count(&s, blk), 1u);
    EXPECT_EQ(ast_stmt_list_get(&s, 0), st);

    ast_add_global(&s, 1, 2, 3, 5);
    // A flag passed as 5 still reads back as true; only the 0 in this row gives an immutable
    // global.
    ast_add_global(&s, 1, 2, 3, 0);
    EXPECT_TRUE(ast_global_is_mut(&s, 0));
    EXPECT_FALSE(ast_global_is_mut(&s, 1));

    // Parameters follow the same pattern: note the table length, add the rows, then hand start and
    // count to ast_add_func.
    u32 p0 = ast_param_count(&s);
    ast_add_param(&s, 4, 0);
    ast_add_func(&s, 9, p0, 1, kNoId, blk, 0, 0, 0, 1, 12, 1, 0);
    EXPECT_EQ(ast_func_count(&s), 1u);
    EXPECT_EQ(ast_func_is_extern(&s, 0), 1u);
    EXPECT_TRUE(ast_func_has_link_name(&s, 0));
    EXPECT_EQ(ast_func_allow_escape(&s, 0), 0u);
    ast_func_set_allow_escape(&s, 0, 1);
    EXPECT_EQ(ast_func_allow_escape(&s, 0), 1u);
    EXPECT_EQ(ast_func_pos(&s, 0), 0u);

    ast_set_panic_handler(&s, 3);
    EXPECT_EQ(ast_panic_handler_earlier(&s), kNoId);
    ast_set_panic_handler(&s, 4);
    // With 3, 4 and 5 set in turn, the current handler is 5 but the earlier one stays 3: it keeps
    // the first handler replaced, not the latest.
    ast_set_panic_handler(&s, 5);
    EXPECT_EQ(ast_panic_handler(&s), 5u);
    EXPECT_EQ(ast_panic_handler_earlier(&s), 3u);
}

TEST(AstStore, FileNames) {
    AstStore s;
    EXPECT_EQ(ast_add_file(&s, "main.te", 7), 0u);
    EXPECT_EQ(ast_add_file(&s, "lib/gc/gc.te", 12), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ast_file_name(&s, 1)), ast_file_name_len(&s, 1)),
              "lib/gc/gc.te");
    // Length 0 for an unknown file, together with this pointer, gives an empty name.
    EXPECT_EQ(ast_file_name(&s, 9), ast_file_name(&s, 0));  // the pool's base
}

TEST(AstStore, AsmPoolsNeverMix) {
    AstStore s;
    // The two records have lists of different lengths, 2/1/1 against 1/0/2, so an offset taken
    // from the wrong pool shows up as a wrong register.
    VecU32 in0, out0, cl0, in1, out1, cl1;
    in0.push(10);
    in0.push(11);
    out0.push(20);
    cl0.push(30);
    in1.push(12);
    cl1.push(31);
    cl1.push(32);
    EXPECT_EQ(ast_add_asm(&s, 1, kNoId, &in0, &out0, &cl0), 0u);
    EXPECT_EQ(ast_add_asm(&s, 2, 40, &in1, &out1, &cl1), 1u);
    EXPECT_EQ(ast_asm_count(&s), 2u);
    EXPECT_EQ(ast_asm_in_count(&s, 0), 2u);
    EXPECT_EQ(ast_asm_in_reg(&s, 1, 0), 12u);
    EXPECT_EQ(ast_asm_out_count(&s, 1), 0u);
    EXPECT_EQ(ast_asm_clobber_reg(&s, 1, 1), 32u);
    EXPECT_EQ(ast_asm_value_reg(&s, 1), 40u);
    // Runs lie back to back: record 0 has two inputs at 0 and 1, so record 1 starts at 2.
    EXPECT_EQ(s.asm_first_in.get(1), s.asm_first_in.get(0) + ast_asm_in_count(&s, 0));
}

TEST(SrcPos, PackAndUnpack) {
    u64 p = ast_pos_pack(1, 2, 3);
    // From the top: 16 bits of file, 24 of line, 24 of column, so 0001, 000002, 000003.
    EXPECT_EQ(p, 0x0001000002000003ull);
    EXPECT_EQ(ast_pos_file(p), 1u);
    EXPECT_EQ(ast_pos_line(p), 2u);
    EXPECT_EQ(ast_pos_col(p), 3u);
    // The file index keeps its low 16 bits.
    EXPECT_EQ(ast_pos_file(ast_pos_pack(0x12345, 1, 1)), 0x2345u);
}

TEST(SrcPos, LineAndColumnSaturateInsteadOfSpilling) {
    // 0xFFFFFF is the largest 24-bit value. One more must clamp, or its extra bit would land in
    // the neighbouring field.
    struct Case {
        u32 line, col, want_line, want_col;
    };
    const Case cases[] = {
        {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {0x1000000, 5, 0xFFFFFF, 5},
        {7, 0x1000000, 7, 0xFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        u64 p = ast_pos_pack(3, c.line, c.col);
        EXPECT_EQ(ast_pos_file(p), 3u);
        EXPECT_EQ(ast_pos_line(p), c.want_line);
        EXPECT_EQ(ast_pos_col(p), c.want_col);
    }
}

// Pins the numeric values, so inserting a kind ahead of one of these fails here. An unknown kind
// prints as "?".
TEST(AstKinds, FixedNumbers) {
    EXPECT_EQ(type_kind::kFunction, 3u);
    EXPECT_EQ(expr_kind::kF32, 16u);
    EXPECT_EQ(stmt_kind::kIncDec, 14u);
    EXPECT_EQ(unary_op::kBitNot, 4u);
    EXPECT_EQ(bin_op::kSatMul, 23u);
    EXPECT_EQ(bin_op::kShr, 9u);
    EXPECT_EQ(bin_op_text(bin_op::kOrOr), "||");
    EXPECT_EQ(expr_kind_text(99), "?");
}

}  // namespace
}  // namespace tesk
