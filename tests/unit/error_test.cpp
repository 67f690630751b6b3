/*
 * Checks how a failure gathers context as it is passed up through the callers, and in what order
 * the layers are printed.
 */
#include <gtest/gtest.h>

#include "lib/error.hpp"

namespace {

lib::Result<int> half(int v) {
    if (v % 2) return lib::fail("{} is odd", v);
    return v / 2;
}

lib::Result<int> quarter(int v) {
    int h = QP_TRY(lib::with_context(half(v), "first half"));
    return QP_TRY(lib::with_context(half(h), "second half"));
}

TEST(ErrorChain, JoinsOutermostFirst) {
    // 6 halves to 3, and halving 3 fails in the second step.
    auto r = quarter(6);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "second half: 3 is odd");
    EXPECT_EQ(r.error().root(), "3 is odd");
    auto ok = quarter(8);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 2);
    lib::ErrorChain e("inner");
    e.context("middle").context("outer");
    EXPECT_EQ(e.display(), "outer: middle: inner");
}

}  // namespace
