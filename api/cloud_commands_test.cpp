#include <gtest/gtest.h>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "sync/base_url.h"

namespace kelvane::api {
namespace {

struct CloudCommandsTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  CommandTable table = buildCommandTable();
  CallContext page{db, Caller::Page};
  CallContext support{db, Caller::Support};
};

TEST_F(CloudCommandsTest, ThePageReadsTheBaseUrlAndOnlySupportChangesIt) {
  EXPECT_EQ(table.call(page, "cloud.getBaseURL", Json::object())["baseURL"], sync::buildApiBaseUrl());

  Json refused = table.call(page, "cloud.setBaseURL", Json{{"url", "https://elsewhere.example/api/v1"}});
  EXPECT_EQ(refused["error"]["code"], "permission_denied");
  EXPECT_EQ(refused["error"]["message"], "Command cloud.setBaseURL is not allowed from the page");
  EXPECT_FALSE(platform.localStorage.get("vossil_api_url"));

  EXPECT_EQ(table.call(support, "cloud.setBaseURL", Json{{"url", "http://127.0.0.1:8000/api/v1"}}),
            (Json{{"baseURL", "http://127.0.0.1:8000/api/v1"}}));
  EXPECT_EQ(table.call(page, "cloud.getBaseURL", Json::object())["baseURL"], "http://127.0.0.1:8000/api/v1");
  // No url (or a blank one) removes the override.
  EXPECT_EQ(table.call(support, "cloud.setBaseURL", Json::object())["baseURL"], sync::buildApiBaseUrl());
  EXPECT_EQ(table.call(support, "cloud.setBaseURL", Json{{"url", 5}})["error"]["code"], "invalid_argument");
}

// The cloud-link dialog's "Create one here" link follows the device's cloud
// setting instead of a fixed address, so a till pointed at a test or a
// self-hosted cloud never sends the owner to the production site.
TEST_F(CloudCommandsTest, TheRegistrationAddressFollowsTheCloudSetting) {
  struct Case {
    const char* base;
    const char* registerUrl;
  };
  for (const Case& c : {Case{"https://cloud.example/api/v1", "https://cloud.example/register"},
                        Case{"http://127.0.0.1:8000/api/v1", "http://127.0.0.1:8000/register"},
                        Case{"https://host.example/kelvane/api/v2", "https://host.example/kelvane/register"},
                        Case{"https://host.example/apis/v1", "https://host.example/apis/v1/register"},
                        Case{"https://cloud.example", "https://cloud.example/register"}}) {
    table.call(support, "cloud.setBaseURL", Json{{"url", c.base}});
    EXPECT_EQ(table.call(page, "cloud.getBaseURL", Json::object()),
              (Json{{"baseURL", c.base}, {"registerURL", c.registerUrl}}))
        << c.base;
  }
}

}  // namespace
}  // namespace kelvane::api
