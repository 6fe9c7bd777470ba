/*
 * Table-driven checks of the origin test and of the start path built on it. Each row pairs an
 * input with its expected result, so a new case needs only a new row.
 */
#include "host/linux/app_uri.h"

#include <gtest/gtest.h>

namespace kelvane::host::gtk {
namespace {

// The accepted rows vary case, path, query and fragment; the refused ones change the scheme, the
// host or the authority around it.
TEST(AppUri, OnlyTheApplicationOriginIsTheApplication) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"kelvane://app/index.html", true},
      {"kelvane://app/", true},
      {"kelvane://app", true},
      {"kelvane://app/settings/staff?tab=2#top", true},
      {"kelvane://app?x=1", true},
      {"KELVANE://APP/pos", true},
      {"kelvane://app.evil.example/", false},  // another host that starts with "app"
      {"kelvane://ap/", false},
      {"kelvane://app@evil/", false},          // user info
      {"kelvane://evil@app/", false},
      {"kelvane://app:8080/", false},          // a port is another origin
      {"kelvane://other/index.html", false},
      {"kelvane:app/index.html", false},
      {"kelvanex://app/", false},
      {"https://app/index.html", false},
      {"http://127.0.0.1:3000/", false},
      {"about:blank", false},
      {"data:text/html,<p>hi</p>", false},
      {"", false},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the streamed URI tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(isAppUri(c.uri), c.app) << c.uri;
}

// A usable path is kept whole, query and fragment included; the others fall back to the start
// page.
TEST(AppUri, TheStartPathHookStaysOnTheApplicationOrigin) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"", kStartUri},
      {"/login", "kelvane://app/login"},
      {"/login?mode=new#x", "kelvane://app/login?mode=new#x"},
      {"/", kStartUri},
      {"//evil.example/", kStartUri},  // would make "evil.example" the host
      {"login", kStartUri},
      {"https://evil.example/", kStartUri},
      {"@evil/", kStartUri},
  };
  for (const Case& c : cases) EXPECT_EQ(startUriFor(c.path), c.uri) << c.path;
}

}  // namespace
}  // namespace kelvane::host::gtk
