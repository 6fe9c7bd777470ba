#include "host/bundle/bundle.h"
#include <gtest/gtest.h>
TEST(Bundle, Smoke) { EXPECT_EQ(kelvane::host::serveBundlePath("/", "n", "").status, 200); }
