// Panic texts of checked operations: the exact texts, their positions,
// interning, and which operations are checked.
#include <gtest/gtest.h>

#include <string>

#include "front/ast/ast.h"
#include "lower/panic_text.h"
#include "sema/types/types.h"
#include "tir/tir_tables.h"

namespace tesk {
namespace {

// Checks the panic messages built for failed operations, and the predicates that decide which
// operations and casts need a check. The fixture's builders compose a message in the buffer of
// PanicTexts and return an interned id, which text() turns back into characters through the same
// interner. Type names in index messages come from the type table, and file names in positions
// come from the AST store, so both must be filled before a builder runs. The predicate tests need
// none of this state and run without the fixture.
class PanicText : public testing::Test {
protected:
    // The order of these calls fixes the file indexes used below: 0 is src/main.te and 1 is
    // lib/util.te.
    PanicText() : pt(&ast, &in, &tt) {
        ast_add_file(&ast, "src/main.te", 11);
        ast_add_file(&ast, "lib/util.te", 11);
    }
    std::string text(SymbolId id) { return std::string(in.text(id)); }

    AstStore ast;
    Interner in;
    TypeTable tt;
    // Declared last because it keeps pointers to the three members above; they are constructed
    // before it and destroyed after it.
    PanicTexts pt;
};

TEST_F(PanicText, ArithmeticTexts) {
    u64 pos = ast_pos_pack(1, 12, 7);
    struct Case {
        SymbolId id;
        const char* want;
    };
    // All ids are built before the first one is read back, so the texts must survive later
    // builders reusing the buffer. The operator codes 0 to 4 select + - * / %. The 'u8 MIN % -1'
    // row shows that the builder formats the type it is given without asking whether it is signed.
    const Case cases[] = {
        {panic_text_overflow(&pt, pos, 0, kTirU64), "panic: integer overflow in 'u64 + u64' at lib/util.te:12:7"},
        {panic_text_overflow(&pt, pos, 1, kTirI8), "panic: integer overflow in 'i8 - i8' at lib/util.te:12:7"},
        {panic_text_overflow(&pt, pos, 2, kTirI32), "panic: integer overflow in 'i32 * i32' at lib/util.te:12:7"},
        {panic_text_div_zero(&pt, pos, 3, kTirI64), "panic: division by zero in 'i64 / i64' at lib/util.te:12:7"},
        {panic_text_div_zero(&pt, pos, 4, kTirU8), "panic: division by zero in 'u8 % u8' at lib/util.te:12:7"},
        {panic_text_min_neg1(&pt, pos, 4, kTirU8), "panic: integer overflow (u8 MIN % -1) at lib/util.te:12:7"},
        {panic_text_min_neg1(&pt, pos, 3, kTirI16), "panic: integer overflow (i16 MIN / -1) at lib/util.te:12:7"},
        {panic_text_cast(&pt, pos, kTirI64, kTirU32),
         "panic: integer overflow casting 'i64 as u32' at lib/util.te:12:7"},
        {panic_text_cast(&pt, pos, kTirI32, kTirU32),
         "panic: integer overflow casting 'i32 as u32' at lib/util.te:12:7"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id), c.want);
}

TEST_F(PanicText, IndexTextNamesTheArrayAsTheTypeRendererWritesIt) {
    TypeId u8t = tt_new(&tt, kTyU8, 0, 0);
    // For an array the last argument is the length, so this type renders as [u8; 16].
    TypeId arr = tt_new(&tt, kTyArray, u8t, 16);
    EXPECT_EQ(text(panic_text_index(&pt, ast_pos_pack(0, 3, 14), arr)),
              "panic: index out of bounds in '[u8; 16]' at src/main.te:3:14");
    TypeId usize = tt_new(&tt, kTyUsize, 0, 0);
    TypeId ptr = tt_new(&tt, kTyPtr, usize, 1);
    TypeId inner = tt_new(&tt, kTyArray, ptr, 2);
    TypeId outer = tt_new(&tt, kTyArray, inner, 3);
    EXPECT_EQ(text(panic_text_index(&pt, ast_pos_pack(0, 1, 1), outer)),
              "panic: index out of bounds in '[[*mut usize; 2]; 3]' at src/main.te:1:1");
}

TEST_F(PanicText, Positions) {
    struct Case {
        u64 pos;
        const char* suffix;
    };
    // 0xFFFFFF is 16777215, the largest 24-bit number, and must print in full. With two files
    // registered, index 2 is the first one outside the table.
    const Case cases[] = {
        {0, " at src/main.te:0:0"},  // unset: file 0, line 0, column 0
        {ast_pos_pack(1, 1, 1), " at lib/util.te:1:1"},
        {ast_pos_pack(0, 0xFFFFFF, 0xFFFFFF), " at src/main.te:16777215:16777215"},
        {ast_pos_pack(2, 5, 6), " at :5:6"},  // outside the file table: no name
        {ast_pos_pack(0xFFFF, 5, 6), " at :5:6"},
    };
    for (const Case& c : cases) {
        pt.message.clear();
        // The leading x proves that the position is appended to what the buffer already holds.
        pt.message.append("x");
        panic_append_position(&pt, c.pos);
        EXPECT_EQ(pt.message.view(), std::string("x") + c.suffix);
    }
    AstStore empty;
    // Shares the fixture's interner so that text() can resolve its ids; with no files registered,
    // even index 0 has no name.
    PanicTexts bare(&empty, &in, &tt);
    EXPECT_EQ(text(panic_text_overflow(&bare, 0, 0, kTirI32)), "panic: integer overflow in 'i32 + i32' at :0:0");
}

TEST_F(PanicText, EqualTextsShareOneIdAndEachBuilderStartsAfresh) {
    u64 pos = ast_pos_pack(0, 4, 9);
    SymbolId a = panic_text_overflow(&pt, pos, 0, kTirI32);
    SymbolId b = panic_text_div_zero(&pt, pos, 3, kTirI32);
    SymbolId c = panic_text_overflow(&pt, pos, 0, kTirI32);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    EXPECT_EQ(text(b), "panic: division by zero in 'i32 / i32' at src/main.te:4:9");
    // Moving the column from 9 to 10 changes the text and therefore the id.
    EXPECT_NE(panic_text_overflow(&pt, ast_pos_pack(0, 4, 10), 0, kTirI32), a);
    pt.message.clear();
    // A message written by hand gets the same id as the built one, since only the characters
    // count.
    pt.message.append("panic: integer overflow in 'i32 + i32' at src/main.te:4:9");
    EXPECT_EQ(panic_intern_message(&pt), a);
}

TEST_F(PanicText, OperatorSigns) {
    ByteBuf out;
    // Codes 5 to 7 add nothing, so the accumulated output stops after the five signs.
    for (u32 op = 0; op < 8; ++op) panic_op_text(&out, op);
    EXPECT_EQ(out.view(), "+-*/%");
}

TEST(PanicChecks, WhichTypesAndCastsAreChecked) {
    for (u32 t = 0; t <= 13; ++t) {
        // The checked types are the codes from 0 up to kTirU64; a zero first argument turns
        // checking off for every type.
        EXPECT_EQ(panic_needs_check(1, t), t <= kTirU64) << t;
        EXPECT_FALSE(panic_needs_check(0, t)) << t;
    }
    struct Cast {
        u32 from, to;
        bool checked;
    };
    // A cast between integers is checked when some source value does not fit the target: u16 300
    // exceeds the u8 limit of 255, while every u8 fits in i16. Casts involving floats, bools or
    // pointers are unchecked in these rows.
    const Cast casts[] = {
        {kTirI64, kTirU32, true},  {kTirU32, kTirI64, false}, {kTirI32, kTirU32, true},
        {kTirU32, kTirI32, true},  {kTirI32, kTirI32, false}, {kTirU16, kTirU8, true},
        {kTirU8, kTirI16, false},  {kTirI64, kTirF64, false}, {kTirF64, kTirI32, false},
        {kTirBool, kTirU8, false}, {kTirU64, kTirBool, false}, {kTirPtr, kTirU64, false},
        {kTirU64, kTirI64, true},
    };
    for (const Cast& c : casts) {
        EXPECT_EQ(panic_cast_needs_check(1, c.from, c.to), c.checked) << c.from << " -> " << c.to;
        EXPECT_FALSE(panic_cast_needs_check(0, c.from, c.to));
    }
}

}  // namespace
}  // namespace tesk
