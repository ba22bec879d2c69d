// NameStack: the innermost entry of a name through pushes and cuts, against
// the scan from the innermost entry that it replaces.
#include <gtest/gtest.h>

#include <vector>

#include "support/name_stack.h"

using namespace tesk;

namespace {

u32 scan(const std::vector<u32>& names, u32 name) {
    for (size_t i = names.size(); i > 0; --i)
        if (names[i - 1] == name) return static_cast<u32>(i - 1);
    return kNoId;
}

TEST(NameStack, ACutUncoversTheShadowedEntry) {
    NameStack s;
    ASSERT_TRUE(s.push(7));
    ASSERT_TRUE(s.push(3));
    ASSERT_TRUE(s.push(7));
    EXPECT_EQ(s.find(7), 2u);
    EXPECT_EQ(s.find(3), 1u);
    EXPECT_EQ(s.find(4), kNoId);
    s.truncate(2);
    EXPECT_EQ(s.find(7), 0u);
    s.truncate(5);  // never raises the length
    EXPECT_EQ(s.len(), 2u);
    s.clear();
    EXPECT_EQ(s.find(7), kNoId);
    EXPECT_EQ(s.find(3), kNoId);
    ASSERT_TRUE(s.push(kNoId));
    ASSERT_TRUE(s.push(3));
    EXPECT_EQ(s.find(kNoId), 0u);
    EXPECT_EQ(s.get(1), 3u);
}

// Random pushes (a few names, kNoId among them, so that they shadow one
// another) and cuts to random marks, each followed by every lookup.
TEST(NameStack, AgreesWithTheScanThroughPushesAndCuts) {
    const u32 names[] = {0, 1, 2, 5, 40, 1000, kNoId};
    NameStack s;
    std::vector<u32> model;
    u64 seed = 12345;
    auto next = [&seed](u64 bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    for (int step = 0; step < 4000; ++step) {
        if (next(4) != 0) {
            u32 name = names[next(sizeof(names) / sizeof(names[0]))];
            ASSERT_TRUE(s.push(name));
            model.push_back(name);
        } else {
            size_t mark = next(model.size() + 1);
            s.truncate(mark);
            model.resize(mark);
        }
        ASSERT_EQ(s.len(), model.size());
        for (u32 name : names) ASSERT_EQ(s.find(name), scan(model, name)) << "step " << step << " name " << name;
    }
}

}  // namespace
