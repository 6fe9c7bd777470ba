// The cloud client against the real reference service on loopback.
#include <gtest/gtest.h>

namespace {

TEST(Loopback, Placeholder) { GTEST_SKIP() << "pending"; }

}  // namespace
