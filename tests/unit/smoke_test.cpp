/*
 * Interns the same bytes twice and expects id 0 both times.
 */
#include <gtest/gtest.h>

#include "support/intern.h"

TEST(Smoke, InternerRoundTrip) {
    tesk::Interner in;
    EXPECT_EQ(in.intern_bytes("abc"), 0);
    EXPECT_EQ(in.intern_bytes("abc"), 0);
}
