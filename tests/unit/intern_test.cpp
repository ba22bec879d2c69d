// Interner: ids in order of first interning, table growth, lookups and suffixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/intern.h"

using namespace tesk;

namespace {
std::string name_of(u64 i) { return "name_" + std::to_string(i); }
}  // namespace

TEST(Fnv1a64, KnownValues) {
    // With no bytes the hash is its start value, and the null pointer is not read. Each byte is
    // then XORed in before the multiplication.
    EXPECT_EQ(fnv1a64(nullptr, 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar", 6), 0x85944171f73967e8ull);
}

TEST(Interner, IdsFollowFirstInterningAndRepeatsAddNothing) {
    Interner in;
    EXPECT_EQ(in.intern_count(), 0u);
    EXPECT_EQ(in.table_cap(), 0u);
    // With capacity 0 there is no slot to probe, so the lookup has to end before it reduces the
    // hash to a slot. Ids start at 0, which is why -1 stands for not found.
    EXPECT_EQ(in.intern_find("x"), -1);  // no table yet

    EXPECT_EQ(in.intern_bytes("beta"), 0);
    EXPECT_EQ(in.intern_bytes("alpha"), 1);
    EXPECT_EQ(in.intern_bytes("beta"), 0);
    // The repeated "beta" used up no id, so the third distinct text gets 2.
    EXPECT_EQ(in.intern_bytes("gamma"), 2);
    EXPECT_EQ(in.intern_bytes("alpha"), 1);
    EXPECT_EQ(in.intern_count(), 3u);

    EXPECT_EQ(in.intern_find("gamma"), 2);
    EXPECT_EQ(in.intern_find("delta"), -1);
    // "gam" is the start of an interned text; a match needs equal lengths too. Neither failed
    // lookup adds anything, as the count below shows.
    EXPECT_EQ(in.intern_find("gam"), -1);
    EXPECT_EQ(in.intern_count(), 3u);
    EXPECT_EQ(in.text(1), "alpha");
    EXPECT_EQ(in.intern_len(2), 5u);
}

TEST(Interner, EmptyTextIsATextLikeAnyOther) {
    Interner in;
    EXPECT_EQ(in.intern_bytes(""), 0);
    EXPECT_EQ(in.intern_find(""), 0);
    EXPECT_EQ(in.intern_len(0), 0u);
    EXPECT_EQ(in.intern_bytes("a"), 1);
    EXPECT_EQ(in.intern_bytes(""), 0);
    // A null pointer with length 0 is the same text as "" and yields the same id.
    EXPECT_EQ(in.intern_bytes(nullptr, 0), 0);
}

TEST(Interner, NulBytesArePartOfTheText) {
    Interner in;
    // The lengths are given explicitly, because these texts differ only at or after the NUL; a
    // comparison that stopped there would merge all three into one id.
    i64 a = in.intern_bytes(std::string_view("ab\0x", 4));
    i64 b = in.intern_bytes(std::string_view("ab\0y", 4));
    i64 c = in.intern_bytes(std::string_view("ab", 2));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(in.intern_bytes(std::string_view("ab\0y", 4)), 1);
    EXPECT_EQ(in.intern_len(0), 4u);
}

// The table is rebuilt for twice the count plus 16 slots, rounded up to a
// power of two, before an insertion would pass three quarters.
TEST(Interner, TableGrowsAt1st13th49th97thText) {
    Interner in;
    std::vector<u64> cap_after;
    for (u64 i = 0; i < 200; ++i) {
        ASSERT_EQ(in.intern_bytes(name_of(i)), static_cast<i64>(i));
        cap_after.push_back(in.table_cap());
    }
    // The pairs give the last text before a rebuild and the first after it. With 16 slots the
    // limit is 12, so the 13th text rebuilds for 2 * 12 + 16 = 40, rounded up to 64. The 49th
    // gives 2 * 48 + 16 = 112, so 128; the 97th 208, so 256; the 193rd 400, so 512.
    struct Case { u64 nth, cap; };
    for (Case c : {Case{1, 16}, Case{12, 16}, Case{13, 64}, Case{48, 64}, Case{49, 128}, Case{96, 128},
                   Case{97, 256}, Case{192, 256}, Case{193, 512}}) {
        EXPECT_EQ(cap_after[c.nth - 1], c.cap) << "after text " << c.nth;
    }
    // Every text is still found under its id after the rebuilds.
    for (u64 i = 0; i < 200; ++i) {
        ASSERT_EQ(in.intern_find(name_of(i)), static_cast<i64>(i)) << i;
        ASSERT_EQ(in.text(static_cast<SymbolId>(i)), name_of(i));
    }
    EXPECT_EQ(in.intern_count(), 200u);
}

TEST(Interner, UnknownIdsReadAsTheEmptyText) {
    Interner in;
    in.intern_bytes("abc");
    // Only id 0 exists here, so 1 is the first id past the end.
    for (SymbolId id : {SymbolId{1}, kNoSymbol}) {
        EXPECT_EQ(in.intern_len(id), 0u);
        EXPECT_EQ(in.intern_ptr(id), nullptr);
        EXPECT_EQ(in.text(id), "");
        EXPECT_TRUE(in.intern_equals(id, "", 0));
        EXPECT_FALSE(in.intern_equals(id, "a", 1));
        EXPECT_TRUE(in.intern_has_prefix(id, "", 0));
        EXPECT_FALSE(in.intern_has_prefix(id, "a", 1));
    }
}

TEST(Interner, EqualsAndPrefix) {
    Interner in;
    SymbolId id = static_cast<SymbolId>(in.intern_bytes("panic"));
    EXPECT_TRUE(in.intern_equals(id, "panic", 5));
    EXPECT_FALSE(in.intern_equals(id, "pani", 4));
    EXPECT_FALSE(in.intern_equals(id, "panik", 5));
    EXPECT_TRUE(in.intern_has_prefix(id, "", 0));
    EXPECT_TRUE(in.intern_has_prefix(id, "pan", 3));
    EXPECT_TRUE(in.intern_has_prefix(id, "panic", 5));
    // Six bytes against a text of five: the length must decide first, since a sixth byte would be
    // read from beyond the text.
    EXPECT_FALSE(in.intern_has_prefix(id, "panics", 6));
    EXPECT_FALSE(in.intern_has_prefix(id, "pax", 3));
}

TEST(Interner, SuffixInternsTheRestOfTheText) {
    Interner in;
    SymbolId panic = static_cast<SymbolId>(in.intern_bytes("panic"));
    SymbolId nic = in.intern_suffix(panic, 2);
    EXPECT_EQ(nic, 1u);
    EXPECT_EQ(in.text(nic), "nic");
    EXPECT_EQ(in.intern_suffix(panic, 2), nic);
    // Skipping nothing gives the whole text, which is already interned, so the same id comes back.
    EXPECT_EQ(in.intern_suffix(panic, 0), panic);
    SymbolId empty = in.intern_suffix(panic, 5);
    EXPECT_EQ(in.text(empty), "");
    // A count beyond the length is cut to the length and gives the empty text. The largest u64
    // also shows that adding the count to an offset may not wrap around.
    EXPECT_EQ(in.intern_suffix(panic, 6), empty);
    EXPECT_EQ(in.intern_suffix(panic, UINT64_MAX), empty);
    EXPECT_EQ(in.intern_find(""), static_cast<i64>(empty));
    EXPECT_EQ(in.intern_suffix(kNoSymbol, 0), empty);
}

// The suffix is read from the pool while the pool grows into a new block.
TEST(Interner, SuffixSurvivesPoolGrowth) {
    Interner in;
    std::string long_text(60, 'k');
    long_text += "tail";
    SymbolId id = static_cast<SymbolId>(in.intern_bytes(long_text));  // the pool is full: 64 of 64
    // The suffix needs 63 more bytes, so the pool has to move while the source still lies in its
    // old block; releasing that block before the copy would read freed memory. Both texts are
    // compared afterwards, the old one and the new one.
    SymbolId rest = in.intern_suffix(id, 1);
    EXPECT_EQ(in.text(rest), long_text.substr(1));
    EXPECT_EQ(in.text(id), long_text);
    EXPECT_EQ(in.intern_find(long_text.substr(1)), static_cast<i64>(rest));
}

TEST(Interner, FreeReturnsToTheEmptyState) {
    Interner in;
    // Twenty texts pass the limit of 12, so the table has already grown to 64 slots when it is
    // freed. Afterwards name_3, which had id 3, gets 0 in a new table of 16.
    for (u64 i = 0; i < 20; ++i) in.intern_bytes(name_of(i));
    in.free();
    EXPECT_EQ(in.intern_count(), 0u);
    EXPECT_EQ(in.table_cap(), 0u);
    EXPECT_EQ(in.intern_find(name_of(3)), -1);
    EXPECT_EQ(in.intern_bytes(name_of(3)), 0);
    EXPECT_EQ(in.table_cap(), 16u);
}

TEST(Interner, InternOrDieYieldsTheId) {
    Interner in;
    // The id comes back unsigned and can be used directly, without the cast that the result of
    // intern_bytes needs.
    EXPECT_EQ(intern_or_die(&in, "one"), 0u);
    EXPECT_EQ(intern_or_die(&in, "two"), 1u);
    EXPECT_EQ(intern_or_die(&in, "one"), 0u);
}
