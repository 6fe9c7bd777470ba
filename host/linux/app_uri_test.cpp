#include "host/linux/app_uri.h"

#include <gtest/gtest.h>

namespace kelvane::host::gtk {
namespace {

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
  for (const Case& c : cases) EXPECT_EQ(isAppUri(c.uri), c.app) << c.uri;
}

}  // namespace
}  // namespace kelvane::host::gtk
