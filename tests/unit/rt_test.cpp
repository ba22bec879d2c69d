// Page allocation, memory primitives and checked arithmetic.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/rt.h"

using namespace tesk;

TEST(PageRound, RoundsUpToWholePages) {
    struct Case { u64 n, want; };
    // Both sides of a page edge are covered: 4095 goes up to 4096, 4096 stays and 4097 goes to
    // 8192. Zero stays zero.
    for (Case c : {Case{0, 0}, Case{1, 4096}, Case{4095, 4096}, Case{4096, 4096}, Case{4097, 8192},
                   Case{8192, 8192}}) {
        EXPECT_EQ(page_round(c.n), c.want) << c.n;
    }
}

TEST(MemAlloc, ZeroBytesIsNoBlockAndFreeOfNullIsHarmless) {
    EXPECT_EQ(mem_alloc(0), nullptr);
    mem_free(nullptr, 0);
    mem_free(nullptr, 12345);
}

TEST(MemAlloc, OneByteMapsAWholeZeroFilledPage) {
    u8* p = mem_alloc(1);
    ASSERT_NE(p, nullptr);
    // The request was 1 byte, yet the loop reads all kPageSize bytes, so it relies on the mapping
    // being a whole page. ASSERT_NE above stops the test before a null pointer would be read.
    for (u64 i = 0; i < kPageSize; ++i) ASSERT_EQ(p[i], 0) << i;
    p[kPageSize - 1] = 7;  // the whole page is usable
    mem_free(p, 1);
}

TEST(MemCopy, CopiesExactlyNBytes) {
    for (u64 n : {0u, 1u, 7u, 8u, 13u, 16u, 31u}) {
        u8 src[40], dst[40];
        for (u8 i = 0; i < 40; ++i) {
            src[i] = static_cast<u8>(i + 1);
            // Source bytes run from 1 to 40, so none equals the 0xEE filler, and a byte written
            // past n shows up as a mismatch.
            dst[i] = 0xEE;
        }
        mem_copy(dst, src, n);
        for (u64 i = 0; i < 40; ++i) ASSERT_EQ(dst[i], i < n ? src[i] : 0xEE) << "n=" << n << " i=" << i;
    }
}

TEST(MemCopy, ZeroBytesTouchesNothingEvenWithNullPointers) {
    mem_copy(nullptr, nullptr, 0);
    mem_fill(nullptr, 1, 0);
}

TEST(MemFill, FillsOnlyTheRange) {
    u8 b[6] = {1, 1, 1, 1, 1, 1};
    mem_fill(b + 1, 0xAB, 4);
    const u8 want[6] = {1, 0xAB, 0xAB, 0xAB, 0xAB, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], want[i]) << i;
}

TEST(MemEqual, ComparesTheFirstNBytes) {
    // The strings first differ at index 3, so a length of 3 is equal and a length of 4 is not.
    const char a[] = "abcdef";
    const char b[] = "abcxef";
    EXPECT_TRUE(mem_equal(a, b, 3));
    EXPECT_FALSE(mem_equal(a, b, 4));
    EXPECT_FALSE(mem_equal(a, b, 6));
    EXPECT_TRUE(mem_equal(nullptr, nullptr, 0));
    EXPECT_TRUE(mem_equal(a, nullptr, 0));
}

TEST(LoadStore, LittleEndianScaledByWidthAndZeroExtended) {
    alignas(8) u8 b[32] = {};
    // The index counts elements, not bytes: u64 index 1 is offset 8, and the low byte 0x01 lands
    // there first.
    mem_store_u64(b, 1, 0x0807060504030201ull);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[8 + i], i + 1);
    EXPECT_EQ(mem_load_u8(b, 9), 2u);
    EXPECT_EQ(mem_load_u16(b, 4), 0x0201u);  // 2 * 4 = offset 8
    EXPECT_EQ(mem_load_u32(b, 3), 0x0807'0605u);  // 4 * 3 = offset 12
    EXPECT_EQ(mem_load_u64(b, 1), 0x0807060504030201ull);

    // Stores write only the low bytes of the value.
    mem_store_u8(b, 0, 0x1FF);
    // Index 1 means bytes 2 to 3 for u16 and bytes 4 to 7 for u32, so the three stores do not
    // overlap. An 8-bit store that wrote too much would change b[1], a 32-bit one b[8].
    mem_store_u16(b, 1, 0xABCDEF);
    mem_store_u32(b, 1, 0x1122334455ull);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(mem_load_u16(b, 1), 0xCDEFu);
    EXPECT_EQ(mem_load_u32(b, 1), 0x22334455u);
    EXPECT_EQ(b[8], 1);  // untouched

    b[20] = 0xFF;
    EXPECT_EQ(mem_load_u8(b, 20), 0xFFu);  // zero-extended, not sign-extended
}

TEST(PtrLess, SignedAndUnsignedReadTheSameBytesDifferently) {
    const u8 ff = 0xFF, one = 0x01;
    EXPECT_TRUE(ptr_less_i8(&ff, &one));
    EXPECT_FALSE(ptr_less_u8(&ff, &one));
    EXPECT_FALSE(ptr_less_i8(&one, &one));

    const u64 big = ~0ull, small = 1;
    EXPECT_TRUE(ptr_less_i64(&big, &small));
    EXPECT_TRUE(ptr_less_isize(&big, &small));
    EXPECT_FALSE(ptr_less_u64(&big, &small));
    EXPECT_FALSE(ptr_less_usize(&big, &small));

    // With just the top bit set the value is -2147483648 when signed and 2147483648 when unsigned,
    // so the answer flips.
    const u32 big32 = 0x80000000u, small32 = 1;
    EXPECT_TRUE(ptr_less_i32(&big32, &small32));
    EXPECT_FALSE(ptr_less_u32(&big32, &small32));
    const u16 big16 = 0x8000u, small16 = 1;
    EXPECT_TRUE(ptr_less_i16(&big16, &small16));
    EXPECT_FALSE(ptr_less_u16(&big16, &small16));
}

TEST(Checked, ResultsInRange) {
    EXPECT_EQ(ck_add(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(ck_sub(5, 5), 0u);
    // 2^32 * (2^32 - 1) is 2^64 - 2^32, which still fits; the death test below uses 2^32 * 2^32,
    // which is exactly 2^64 and overflows.
    EXPECT_EQ(ck_mul(1ull << 32, (1ull << 32) - 1), UINT64_MAX - ((1ull << 32) - 1));
    EXPECT_EQ(ck_add_i64(INT64_MIN, INT64_MAX), -1);
    EXPECT_EQ(ck_mul_i64(-3, 4), -12);
    EXPECT_EQ(ck_cast<u32>(u64{0xFFFFFFFF}), 0xFFFFFFFFu);
    EXPECT_EQ(ck_cast<i8>(i64{-128}), -128);
    EXPECT_EQ(ck_index(2, 3), 2u);
}

// Every failed check ends the process with status 101 and a "panic: " line.
TEST(CheckedDeathTest, OverflowPanicsWithStatus101) {
    EXPECT_EXIT(ck_add(UINT64_MAX, 1), testing::ExitedWithCode(101), "^panic: integer overflow");
    EXPECT_EXIT(ck_sub(0, 1), testing::ExitedWithCode(101), "^panic: integer overflow");
    EXPECT_EXIT(ck_mul(1ull << 32, 1ull << 32), testing::ExitedWithCode(101), "^panic: integer overflow");
    EXPECT_EXIT(ck_add_i64(INT64_MAX, 1), testing::ExitedWithCode(101), "^panic: .* b=1\\)");
    // The product would be 2^63, one above INT64_MAX.
    EXPECT_EXIT(ck_mul_i64(INT64_MIN, -1), testing::ExitedWithCode(101), "a=-9223372036854775808 b=-1");
    EXPECT_EXIT(ck_cast<u32>(u64{1} << 32), testing::ExitedWithCode(101), "^panic: integer overflow");
    EXPECT_EXIT(ck_cast<u8>(i64{-1}), testing::ExitedWithCode(101), "^panic: .*a=-1");
    EXPECT_EXIT(ck_index(3, 3), testing::ExitedWithCode(101), "^panic: index out of bounds");
}

TEST(CheckedDeathTest, PanicNamesTheCallSite) {
    // The reported place must be in this file, where the call stands. Line and column are matched
    // as digits only, so moving the test does not break the pattern.
    EXPECT_EXIT(ck_add(UINT64_MAX, 2), testing::ExitedWithCode(101),
                "^panic: integer overflow in 'u64 \\+ u64' at [^ ]*rt_test\\.cpp:[0-9]+:[0-9]+ "
                "\\(a=18446744073709551615 b=2\\)\n$");
}

TEST(CheckedDeathTest, AddressArithmeticIsChecked) {
    // Rounding up would need 2^64, which a u64 cannot hold.
    EXPECT_EXIT(page_round(UINT64_MAX - 10), testing::ExitedWithCode(101), "^panic: integer overflow");
    // Index 2^62 - 1 times the width 8 overflows. Exit status 101 rather than a signal shows that
    // address 8 was not read.
    EXPECT_EXIT(mem_load_u64(reinterpret_cast<void*>(8), UINT64_MAX / 4), testing::ExitedWithCode(101),
                "^panic: integer overflow");
    // The offset 1 itself fits; adding it to the highest address overflows.
    EXPECT_EXIT(mem_store_u8(reinterpret_cast<void*>(UINT64_MAX), 1, 0), testing::ExitedWithCode(101),
                "^panic: integer overflow");
}
