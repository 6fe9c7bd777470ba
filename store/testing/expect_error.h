// The one way tests expect a business error: the exact code and the exact
// user-readable message, never just "it threw".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/error.h"

namespace kelvane::store::testing {

// Runs fn and records a test failure unless it throws kelvane::Error with
// `code` and `message`.
template <class Fn>
void expectError(Fn&& fn, ErrorCode code, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "expected the error: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(errorCodeName(e.code())), errorCodeName(code)) << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace kelvane::store::testing
