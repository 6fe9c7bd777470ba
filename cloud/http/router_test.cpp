/*
 * Checks which request paths match a route pattern and what is captured from them. A table runs
 * pairs of pattern and path through matchPath, covering trailing slashes, missing or empty
 * segments and extra ones. A separate test reuses a filled map to show that old captures do not
 * survive.
 */
#include "cloud/http/router.h"

#include <gtest/gtest.h>

namespace kelvane::cloud::http {
namespace {

TEST(MatchPath, CasesOfLiteralAndCapturedSegments) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
    const char* id;  // expected capture of {id}, when matching
  };
  const Case cases[] = {
      {"/login", "/login", true, nullptr},
      {"/login", "/login/", true, nullptr},
      {"/login", "/loginx", false, nullptr},
      {"/login", "/", false, nullptr},
      {"/stores/{id}", "/stores/42", true, "42"},
      {"/stores/{id}", "/stores/42/", true, "42"},
      {"/stores/{id}", "/stores", false, nullptr},
      {"/stores/{id}", "/stores/", false, nullptr},
      {"/stores/{id}", "/stores//", false, nullptr},
      {"/stores/{id}", "/stores/42/x", false, nullptr},
      {"/sessions/revoke-all", "/sessions/revoke-all", true, nullptr},
      {"/app/relink-code/consume", "/app/relink-code", false, nullptr},
  };
  for (const Case& c : cases) {
    PathParams params;
    EXPECT_EQ(matchPath(c.pattern, c.path, params), c.matches) << c.pattern << " vs " << c.path;
    // A null id marks patterns without a capture. If a capture were missing, operator[] would
    // insert an empty string and the comparison would fail.
    if (c.matches && c.id) {
      EXPECT_EQ(params["id"], c.id) << c.path;
    }
  }
}

TEST(MatchPath, ClearsCapturesOfAnEarlierAttempt) {
  PathParams params{{"stale", "x"}};
  ASSERT_TRUE(matchPath("/system-configs/{key}", "/system-configs/global_suggestions", params));
  // Compares the whole map, so a leftover "stale" entry would fail the test even with the right
  // key captured.
  EXPECT_EQ(params, (PathParams{{"key", "global_suggestions"}}));
}

}  // namespace
}  // namespace kelvane::cloud::http
