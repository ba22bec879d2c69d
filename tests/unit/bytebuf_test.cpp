// ByteBuf: growth, out-of-range rules, self-append and number formatting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/bytebuf.h"

using namespace tesk;

// No block exists until the first byte arrives, so data() may be null while view() is still a
// valid empty view.
TEST(ByteBuf, StartsEmptyWithoutABlock) {
    ByteBuf b;
    EXPECT_EQ(b.len(), 0u);
    EXPECT_EQ(b.cap(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.view(), "");
}

TEST(ByteBuf, PushGrowsFrom64To128AtThe65thByte) {
    ByteBuf b;
    b.push('a');
    EXPECT_EQ(b.cap(), 64u);
    // Fills the block exactly: 64 bytes in 64 must not grow it. The letters vary with the index so
    // that a misplaced byte shows after the move.
    for (int i = 1; i < 64; ++i) b.push(static_cast<u8>('a' + i % 26));
    EXPECT_EQ(b.len(), 64u);
    EXPECT_EQ(b.cap(), 64u);
    b.push('!');
    EXPECT_EQ(b.len(), 65u);
    EXPECT_EQ(b.cap(), 128u);
    // The bytes moved to the new block intact.
    for (u64 i = 0; i < 64; ++i) ASSERT_EQ(b.byte_at(i), 'a' + i % 26) << i;
    EXPECT_EQ(b.byte_at(64), '!');
}

TEST(ByteBuf, AppendReservesTheLeastDoublingThatFits) {
    struct Case { u64 n, cap; };
    // Capacity starts at 64 and doubles until the text fits: 65 and 100 both give 128, 129 gives
    // 256, and an empty append allocates nothing.
    for (Case c : {Case{0, 0}, Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{100, 128}, Case{129, 256},
                   Case{1000, 1024}}) {
        ByteBuf b;
        std::string s(c.n, 'x');
        b.append(s);
        EXPECT_EQ(b.len(), c.n);
        EXPECT_EQ(b.cap(), c.cap) << c.n;
        if (c.n == 0) {
            EXPECT_EQ(b.data(), nullptr);
        }
    }
}

TEST(ByteBuf, AppendingToAFullBufferDoublesUntilItFits) {
    ByteBuf b;
    b.append(std::string(60, 'a'));
    b.append(std::string(200, 'b'));  // 260 wanted: 64 -> 128 -> 256 -> 512
    EXPECT_EQ(b.cap(), 512u);
    EXPECT_EQ(b.view(), std::string(60, 'a') + std::string(200, 'b'));
}

// reserve() takes a total capacity, not an addition, and leaves the length alone. After 65 has
// been rounded up to 128, asking for 100 changes nothing.
TEST(ByteBuf, ReserveGrowsOnlyWhenBelowTheTotal) {
    ByteBuf b;
    b.reserve(0);
    EXPECT_EQ(b.cap(), 0u);
    b.reserve(65);
    EXPECT_EQ(b.cap(), 128u);
    EXPECT_EQ(b.len(), 0u);
    b.reserve(100);
    EXPECT_EQ(b.cap(), 128u);
}

// The appended bytes may come from the buffer itself; growth must copy them
// before the old block is unmapped.
TEST(ByteBuf, SelfAppendAcrossGrowthAndWithinCapacity) {
    ByteBuf b;
    b.append("0123456789");
    b.append(b.data(), b.len());  // fits in 64
    EXPECT_EQ(b.view(), "01234567890123456789");
    EXPECT_EQ(b.cap(), 64u);

    b.append(b.data(), b.len());  // 40 bytes
    // 40 + 30 bytes exceed 64, so the source range lies in the very block that growth replaces.
    b.append(b.data() + 5, 30);   // 70 bytes: a new 128-byte block
    EXPECT_EQ(b.cap(), 128u);
    std::string want = std::string("0123456789") + "0123456789" + "0123456789" + "0123456789";
    want += want.substr(5, 30);
    EXPECT_EQ(b.view(), want);

    b.append(b.data(), b.len());  // 140 bytes: the whole buffer onto itself
    EXPECT_EQ(b.cap(), 256u);
    EXPECT_EQ(b.view(), want + want);
}

TEST(ByteBuf, KeepsNulBytes) {
    ByteBuf b;
    // The explicit length is needed, since a view built from the bare literal would stop at the
    // first NUL.
    b.append(std::string_view("a\0b", 3));
    b.push(0);
    EXPECT_EQ(b.len(), 4u);
    EXPECT_EQ(b.view(), std::string_view("a\0b\0", 4));
}

TEST(ByteBuf, ByteAtOutsideTheLengthIsZero) {
    ByteBuf b;
    EXPECT_EQ(b.byte_at(0), 0);
    b.append("xyz");
    EXPECT_EQ(b.byte_at(2), 'z');
    EXPECT_EQ(b.byte_at(3), 0);
    // The largest index catches a bounds check that adds 1 to it, which would wrap to 0 and pass.
    EXPECT_EQ(b.byte_at(UINT64_MAX), 0);
    b.clear();
    EXPECT_EQ(b.byte_at(0), 0);  // the byte is still in the block, but past len
}

TEST(ByteBuf, SetLenWithinCapacityOnly) {
    ByteBuf b;
    b.set_len(1);  // cap 0: ignored
    EXPECT_EQ(b.len(), 0u);
    b.append("hello");
    // One past the capacity is ignored just as it is without a block; the capacity itself, 64, is
    // accepted below.
    b.set_len(b.cap() + 1);
    EXPECT_EQ(b.len(), 5u);
    b.set_len(2);
    EXPECT_EQ(b.view(), "he");
    b.set_len(5);  // the bytes in the block come back
    EXPECT_EQ(b.view(), "hello");
    b.set_len(b.cap());
    EXPECT_EQ(b.len(), 64u);
}

TEST(ByteBuf, ClearKeepsTheBlockAndFreeEmptiesForReuse) {
    ByteBuf b;
    b.append(std::string(100, 'q'));
    b.clear();
    EXPECT_EQ(b.len(), 0u);
    EXPECT_EQ(b.cap(), 128u);
    // clear() only resets the length and keeps the 128 bytes, whereas free() drops the block, so
    // the next append starts again at 64.
    b.free();
    EXPECT_EQ(b.len(), 0u);
    EXPECT_EQ(b.cap(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    b.append("again");
    EXPECT_EQ(b.view(), "again");
    EXPECT_EQ(b.cap(), 64u);
}

TEST(ByteBuf, CStrTerminatesWithoutChangingTheLength) {
    ByteBuf empty;
    EXPECT_STREQ(empty.c_str(), "");
    ByteBuf b;
    b.append(std::string(64, 'p'));  // full: the NUL needs a larger block
    // c_str() may move the bytes to a new block, so a pointer obtained before the call can go
    // stale. The NUL is not counted in len().
    const char* s = b.c_str();
    EXPECT_EQ(b.len(), 64u);
    EXPECT_EQ(b.cap(), 128u);
    EXPECT_EQ(std::string(s), std::string(64, 'p'));
}

TEST(ByteBuf, AppendU64) {
    struct Case { u64 v; const char* want; };
    for (Case c : {Case{0, "0"}, Case{7, "7"}, Case{10, "10"}, Case{1000000, "1000000"},
                   Case{UINT64_MAX, "18446744073709551615"}}) {
        ByteBuf b;
        // The leading "=" shows that digits are appended after existing bytes. UINT64_MAX is the
        // longest case, with 20 digits.
        b.append("=");
        b.append_u64(c.v);
        EXPECT_EQ(b.view(), std::string("=") + c.want);
    }
}

// INT64_MIN is the edge case: its magnitude, 9223372036854775808, does not fit in an i64, so plain
// negation would overflow.
TEST(ByteBuf, AppendI64) {
    struct Case { i64 v; const char* want; };
    for (Case c : {Case{0, "0"}, Case{-1, "-1"}, Case{42, "42"}, Case{-100, "-100"},
                   Case{INT64_MAX, "9223372036854775807"}, Case{INT64_MIN, "-9223372036854775808"}}) {
        ByteBuf b;
        b.append_i64(c.v);
        EXPECT_EQ(b.view(), c.want) << c.v;
    }
}

// The width is a minimum, padded with zeros and never cutting digits: 255 at width 4 gives "00ff",
// while 0xABC at width 2 stays "abc". Zero at width 0 still prints one digit.
TEST(ByteBuf, AppendHex) {
    struct Case { u64 v, width; const char* want; };
    for (Case c : {Case{255, 4, "00ff"}, Case{0, 0, "0"}, Case{0, 1, "0"}, Case{0, 2, "00"},
                   Case{0xABC, 0, "abc"}, Case{0xABC, 2, "abc"}, Case{UINT64_MAX, 0, "ffffffffffffffff"},
                   Case{1, 16, "0000000000000001"}}) {
        ByteBuf b;
        b.append_hex(c.v, c.width);
        EXPECT_EQ(b.view(), c.want) << c.v << " width " << c.width;
    }
}

TEST(ByteBufDeathTest, HexWidthAbove16IsACallerError) {
    ByteBuf b;
    // Sixteen digits hold any u64, so 17 ends the process. The check runs in a child process,
    // which must exit with 101 and print the panic text.
    EXPECT_EXIT(b.append_hex(1, 17), testing::ExitedWithCode(101), "^panic: index out of bounds");
}
