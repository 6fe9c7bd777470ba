/*
 * Checks device ids, device labels, the request headers built from them and the choice of cloud
 * base URL, using fake storage and a fake random source. Tests that need storage build their own
 * platform, so a stored id, user or URL does not carry over from one to the next. Within a test
 * the order matters: several first write to storage, then call again to see that the stored value
 * is used. The byte-bias test replaces the random source with one whose output is fixed.
 */
#include "sync/device_identity.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "store/preferences.h"
#include "sync/base_url.h"

namespace kelvane::sync {
namespace {

using Json = nlohmann::json;
namespace prefs = store::preferences;

// "KLV-" and 9 characters of 0-9A-Z.
bool isDeviceId(const std::string& id) {
  // 13 is the 4 characters of "KLV-" plus 9 drawn ones. rfind with position 0 is a prefix test,
  // and the length check ahead of it makes substr(4) valid.
  if (id.size() != 13 || id.rfind("KLV-", 0) != 0) return false;
  for (char c : id.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

TEST(DeviceId, IsCreatedOnceInItsFormatAndKept) {
  platform::TestPlatform p;
  std::string id = getDeviceId(p.localStorage, p.random);
  EXPECT_TRUE(isDeviceId(id)) << id;
  EXPECT_EQ(p.localStorage.get("vossil_device_id"), id);
  // A second call has to return the stored id, not draw another.
  EXPECT_EQ(getDeviceId(p.localStorage, p.random), id);
}

TEST(DeviceId, StorageThatRefusesStillGivesAValidId) {
  platform::TestPlatform p;
  p.localStorage.refuseAccess = true;
  EXPECT_TRUE(isDeviceId(getDeviceId(p.localStorage, p.random)));
}

// A random source that hands out the same byte forever: only rejection of the
// four top values keeps the 36 characters equally likely.
struct ConstantRandom final : platform::Random {
  uint8_t value;
  explicit ConstantRandom(uint8_t v) : value(v) {}
  // The value changes only after a whole fill, so a batch is uniform: starting at 255, the first
  // call writes only 255 and the next only 35.
  void fill(uint8_t* out, size_t size) override {
    for (size_t i = 0; i < size; ++i) out[i] = value;
    value = static_cast<uint8_t>(value == 255 ? 35 : value);  // 252..255 then a usable byte
  }
};

// 252 is 7 x 36, so bytes 0 to 251 cover the 36 characters evenly. Byte 35 picks the last one, Z;
// a plain 255 % 36 would give index 3 and an id of 3s.
TEST(DeviceId, DrawsWithoutBiasFromTheTopByteValues) {
  ConstantRandom random(255);  // first batch entirely rejected
  EXPECT_EQ(makeDeviceId(random), "KLV-ZZZZZZZZZ");
}

// User agents name more than one product: the Edge and Opera ones also contain Chrome and Safari,
// the Android one contains Linux, and the iPhone one contains "Mac OS X". The more specific name
// has to be tried first.
TEST(DeviceLabel, NamesTheBrowserAndOsInTheirTestOrder) {
  struct Case {
    std::optional<std::string> ua;
    const char* label;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 "
       "Edg/120.0",
       "Edge on Windows"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
       "Safari/537.36 OPR/106.0",
       "Opera on macOS"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile "
       "Safari/537.36",
       "Chrome on Android"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox on Linux"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.2 Mobile/15E148 Safari/604.1",
       "Safari on iOS"},
      {"curl/8.0", "a browser on an unknown OS"},
      {std::string(), "Unknown device"},
      {std::nullopt, "Unknown device"},
  };
  for (const auto& c : cases) EXPECT_EQ(browserDeviceLabel(c.ua), c.label) << c.ua.value_or("(none)");
  // This label is fixed at compile time, so the expectation holds for a Linux build.
  EXPECT_EQ(nativeDeviceLabel(), "Desktop App (Linux)");
}

TEST(DeviceHeaders, CarryTheStoreAndActingUserOnlyWhenKnown) {
  platform::TestPlatform p;
  DeviceIdentity device{"KLV-ABCDEFGHJ", "Desktop App (Linux)", "1.2.3", "abc123"};
  platform::HttpHeaders bare = deviceHeaders(device, p.localStorage);
  // Comparing the whole list also proves that no store or acting-user header is sent, not even an
  // empty one.
  EXPECT_EQ(bare, (platform::HttpHeaders{{"X-Device-Id", "KLV-ABCDEFGHJ"},
                                         {"X-Device-Label", "Desktop App (Linux)"},
                                         {"X-App-Version", "1.2.3"},
                                         {"X-Build-Sha", "abc123"}}));

  prefs::setStoredActiveStoreId(p.localStorage, "store-1");
  prefs::setStoredUser(p.localStorage, Json{{"id", "user-9"}, {"username", "ada"}});
  platform::HttpHeaders full = deviceHeaders(device, p.localStorage);
  EXPECT_EQ(platform::findHeader(full, "X-Store-Id"), "store-1");
  EXPECT_EQ(platform::findHeader(full, "X-Acting-User-Id"), "user-9");
  // A store passed by the caller wins over the stored "store-1".
  EXPECT_EQ(platform::findHeader(deviceHeaders(device, p.localStorage, std::string("store-2")), "X-Store-Id"),
            "store-2");
}

TEST(BaseUrl, OverrideWinsUntilRemoved) {
  platform::TestPlatform p;
  EXPECT_EQ(getBaseURL(p.localStorage), buildApiBaseUrl());
  EXPECT_EQ(buildApiBaseUrl().substr(buildApiBaseUrl().size() - 7), "/api/v1");
  // The surrounding spaces and the final slash must be gone from what is stored, so that paths
  // starting with "/" can be appended directly.
  setBaseURL(p.localStorage, " http://127.0.0.1:8000/api/v1/ ");
  EXPECT_EQ(p.localStorage.get("vossil_api_url"), "http://127.0.0.1:8000/api/v1");
  EXPECT_EQ(getBaseURL(p.localStorage), "http://127.0.0.1:8000/api/v1");
  setBaseURL(p.localStorage, "");
  EXPECT_FALSE(p.localStorage.get("vossil_api_url"));
  EXPECT_EQ(getBaseURL(p.localStorage), buildApiBaseUrl());
  // Refused storage falls back to the build's URL.
  p.localStorage.refuseAccess = true;
  EXPECT_EQ(getBaseURL(p.localStorage), buildApiBaseUrl());
}

}  // namespace
}  // namespace kelvane::sync
