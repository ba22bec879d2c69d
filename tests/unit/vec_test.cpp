// Vec family: growth, out-of-range reads and writes, and the list operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/vec.h"

using namespace tesk;

// Typed fixture with no state of its own: each TYPED_TEST below runs once per type in
// ElementTypes, so its values have to fit the narrowest one, u8.
template <typename T>
class VecAll : public testing::Test {};
using ElementTypes = testing::Types<u8, u32, u64, i64>;
TYPED_TEST_SUITE(VecAll, ElementTypes);

TYPED_TEST(VecAll, CapacityGrows8To16To32AndKeepsTheElements) {
    Vec<TypeParam> v;
    EXPECT_EQ(v.cap(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    struct Step { u64 pushes, cap; };
    u64 pushed = 0;
    // The push counts are running totals, not increments. They sit on both sides of a boundary:
    // the 8th push fills the block at capacity 8, and the 9th doubles it to 16.
    for (Step s : {Step{1, 8}, Step{8, 8}, Step{9, 16}, Step{16, 16}, Step{17, 32}, Step{33, 64}}) {
        while (pushed < s.pushes) {
            ASSERT_TRUE(v.push(static_cast<TypeParam>(pushed * 3 + 1)));
            ++pushed;
        }
        EXPECT_EQ(v.len(), s.pushes);
        EXPECT_EQ(v.cap(), s.cap) << "after " << s.pushes << " pushes";
    }
    // Read back only after the last growth, so every element has been through the moves to larger
    // blocks. The values differ by position, and the largest, 32 * 3 + 1 = 97, still fits u8.
    for (u64 i = 0; i < pushed; ++i) ASSERT_EQ(v.get(i), static_cast<TypeParam>(i * 3 + 1)) << i;
}

TYPED_TEST(VecAll, ReadsOutsideYieldZeroAndWritesOutsideFail) {
    Vec<TypeParam> v;
    EXPECT_EQ(v.get(0), 0);
    EXPECT_FALSE(v.set(0, 1));
    EXPECT_EQ(v.len(), 0u);

    v.push(10);
    v.push(20);
    EXPECT_EQ(v.get(2), 0);
    // The extreme index catches a bounds check that adds one to it, since UINT64_MAX + 1 wraps to
    // 0.
    EXPECT_EQ(v.get(UINT64_MAX), 0);
    EXPECT_FALSE(v.set(2, 5));  // set never extends the vector
    EXPECT_EQ(v.len(), 2u);
    EXPECT_TRUE(v.set(1, 25));
    EXPECT_EQ(v.get(1), 25);
    EXPECT_EQ(v.get(0), 10);
}

TYPED_TEST(VecAll, PutLengthensWithZerosToCoverItsIndex) {
    Vec<TypeParam> v;
    v.push(7);
    EXPECT_TRUE(v.put(0, 8));  // inside: a plain store
    EXPECT_EQ(v.len(), 1u);
    // Index 20 needs length 21. Doubling from 8 gives 16, which is too short, then 32, so one put
    // may cross several growth steps.
    EXPECT_TRUE(v.put(20, 9));
    EXPECT_EQ(v.len(), 21u);
    EXPECT_EQ(v.cap(), 32u);
    EXPECT_EQ(v.get(0), 8);
    for (u64 i = 1; i < 20; ++i) EXPECT_EQ(v.get(i), 0) << i;
    EXPECT_EQ(v.get(20), 9);
}

TYPED_TEST(VecAll, ClearKeepsTheBlockAndFreeEmptiesForReuse) {
    Vec<TypeParam> v;
    // Nine pushes take the capacity to 16, which tells a block kept by clear apart from the fresh
    // 8 seen after free.
    for (int i = 0; i < 9; ++i) v.push(1);
    v.clear();
    EXPECT_EQ(v.len(), 0u);
    EXPECT_EQ(v.cap(), 16u);
    // Reads are bounded by the length, not by the capacity that clear leaves in place.
    EXPECT_EQ(v.get(0), 0);
    v.free();
    EXPECT_EQ(v.len(), 0u);
    EXPECT_EQ(v.cap(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(v.push(4));
    EXPECT_EQ(v.get(0), 4);
    EXPECT_EQ(v.cap(), 8u);
}

// Uses extreme values that a narrower type or a changed sign would alter on the way through push,
// get or pop.
TEST(Vec, ElementsKeepTheirFullWidth) {
    VecI64 s;
    s.push(-1);
    s.push(INT64_MIN);
    EXPECT_EQ(s.get(0), -1);
    EXPECT_EQ(s.get(1), INT64_MIN);
    EXPECT_EQ(s.get(2), 0);
    EXPECT_EQ(s.pop(), INT64_MIN);

    VecU64 w;
    w.push(UINT64_MAX);
    EXPECT_EQ(w.get(0), UINT64_MAX);
    VecU32 n;
    n.push(0xFFFFFFFFu);
    EXPECT_EQ(n.get(0), 0xFFFFFFFFu);
    VecU8 b;
    b.push(0xFF);
    EXPECT_EQ(b.get(0), 0xFF);
}

TEST(Vec, PopAndLast) {
    VecU32 v;
    // Popping an empty vector yields 0 and must leave the unsigned length at 0 instead of wrapping
    // it.
    EXPECT_EQ(v.pop(), 0u);
    EXPECT_EQ(v.last(), 0u);
    EXPECT_EQ(v.len(), 0u);
    v.push(3);
    v.push(4);
    EXPECT_EQ(v.last(), 4u);
    EXPECT_EQ(v.len(), 2u);
    EXPECT_EQ(v.pop(), 4u);
    EXPECT_EQ(v.pop(), 3u);
    EXPECT_EQ(v.pop(), 0u);
    EXPECT_EQ(v.len(), 0u);
}

namespace {
// Copies only the live elements, so one comparison checks both length and order and ignores spare
// capacity.
std::vector<u32> contents(const VecU32& v) {
    std::vector<u32> out;
    for (u64 i = 0; i < v.len(); ++i) out.push_back(v.get(i));
    return out;
}
}  // namespace

TEST(Vec, RemoveKeepsTheOrderOfTheRest) {
    struct Case { u64 index; u32 got; std::vector<u32> rest; };
    // Each case starts from a fresh 5, 6, 7. Index 3 equals the length, so remove returns 0 and
    // drops nothing.
    for (const Case& c : {Case{0, 5, {6, 7}}, Case{1, 6, {5, 7}}, Case{2, 7, {5, 6}}, Case{3, 0, {5, 6, 7}}}) {
        VecU32 v;
        for (u32 x : {5u, 6u, 7u}) v.push(x);
        EXPECT_EQ(v.remove(c.index), c.got) << c.index;
        EXPECT_EQ(contents(v), c.rest) << c.index;
    }
    VecU64 w;
    w.push(9);
    EXPECT_EQ(w.remove(0), 9u);
    EXPECT_EQ(w.len(), 0u);
    EXPECT_EQ(w.remove(0), 0u);
}

TEST(Vec, SwapNeedsBothIndicesInside) {
    VecU32 v;
    for (u32 x : {1u, 2u, 3u}) v.push(x);
    EXPECT_TRUE(v.swap(0, 2));
    EXPECT_EQ(contents(v), (std::vector<u32>{3, 2, 1}));
    EXPECT_TRUE(v.swap(1, 1));
    EXPECT_EQ(contents(v), (std::vector<u32>{3, 2, 1}));
    // The bad index is tried in each position, and the contents are compared afterwards to show
    // that a refused swap writes nothing.
    EXPECT_FALSE(v.swap(0, 3));
    EXPECT_FALSE(v.swap(3, 0));
    EXPECT_EQ(contents(v), (std::vector<u32>{3, 2, 1}));

    VecU64 w;
    w.push(1);
    w.push(2);
    EXPECT_TRUE(w.swap(1, 0));
    EXPECT_EQ(w.get(0), 2u);
    EXPECT_EQ(w.get(1), 1u);
}

TEST(Vec, TruncateOnlyLowersTheLength) {
    VecU32 v;
    for (u32 x : {1u, 2u, 3u}) v.push(x);
    // A length above the current one is ignored; unlike put, truncate adds no zeros.
    v.truncate(5);
    EXPECT_EQ(v.len(), 3u);
    v.truncate(1);
    EXPECT_EQ(contents(v), (std::vector<u32>{1}));
}

TEST(Vec, MoveLeavesTheSourceEmpty) {
    VecU32 a;
    a.push(8);
    VecU32 b(std::move(a));
    // Reading the moved-from vector is deliberate: it must report no length and no capacity once b
    // holds the element.
    EXPECT_EQ(a.len(), 0u);
    EXPECT_EQ(a.cap(), 0u);
    EXPECT_EQ(b.get(0), 8u);
}
