// Device id, label, build constants and device headers.
#include "sync/device_identity.h"

#include "store/preferences.h"

#ifndef KELVANE_APP_VERSION
// Used when the build does not define the macro, so that the version header still has a value.
#define KELVANE_APP_VERSION "0.0.0"
#endif
#ifndef KELVANE_BUILD_SHA
#define KELVANE_BUILD_SHA "local"
#endif

namespace kelvane::sync {
namespace prefs = store::preferences;

// The prefix takes 4 of the 13 characters, leaving 9 random ones. A byte of 40 gives 40 % 36 = 4,
// the character 4. If too many of the 16 bytes are dropped, the outer loop draws another batch.
std::string makeDeviceId(platform::Random& random) {
  static const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id = "KLV-";
  while (id.size() < 13) {
    uint8_t bytes[16];
    random.fill(bytes, sizeof bytes);
    for (uint8_t b : bytes) {
      // 252 = 7 x 36: dropping the top four values keeps every character
      // equally likely.
      if (b >= 252 || id.size() >= 13) continue;
      id.push_back(alphabet[b % 36]);
    }
  }
  return id;
}

// The first call creates and stores the id, and later calls return the stored one. An empty stored
// value counts as none and is replaced.
std::string getDeviceId(platform::KeyValueStorage& local, platform::Random& random) {
  auto stored = prefs::readString(local, prefs::StorageKeys::deviceId);
  if (stored && !stored->empty()) return *stored;
  std::string id = makeDeviceId(random);
  prefs::writeString(local, prefs::StorageKeys::deviceId, id);
  return id;
}

std::string nativeDeviceLabel() {
#if defined(__APPLE__)
  return "Desktop App (macOS)";
#elif defined(_WIN32)
  return "Desktop App (Windows)";
#else
  return "Desktop App (Linux)";
#endif
}

std::string browserDeviceLabel(const std::optional<std::string>& userAgent) {
  if (!userAgent || userAgent->empty()) return "Unknown device";
  const std::string& ua = *userAgent;
  auto has = [&](const char* fragment) { return ua.find(fragment) != std::string::npos; };
  std::string browser = "a browser";
  // The order matters: Edge and Opera also send Chrome/, and Chrome also sends Safari/, so the
  // more specific names are tried first.
  if (has("Edg/") || has("Edge/") || has("EdgA/") || has("EdgiOS/"))
    browser = "Edge";
  else if (has("OPR/") || has("Opera"))
    browser = "Opera";
  else if (has("Chrome/") || has("CriOS/"))
    browser = "Chrome";
  else if (has("Firefox/") || has("FxiOS/"))
    browser = "Firefox";
  else if (has("Safari/"))
    browser = "Safari";
  std::string os = "an unknown OS";
  // Android agents also contain Linux, and iPhone agents contain Mac OS X, so both are tried
  // before the desktop systems.
  if (has("Android"))
    os = "Android";
  else if (has("iPhone") || has("iPad") || has("iPod"))
    os = "iOS";
  else if (has("Windows"))
    os = "Windows";
  else if (has("Mac OS X") || has("Macintosh"))
    os = "macOS";
  else if (has("Linux"))
    os = "Linux";
  return browser + " on " + os;
}

std::string appVersion() { return KELVANE_APP_VERSION; }
std::string buildSha() { return KELVANE_BUILD_SHA; }

platform::HttpHeaders deviceHeaders(const DeviceIdentity& device, platform::KeyValueStorage& local,
                                    const std::optional<std::string>& storeId) {
  platform::HttpHeaders headers;
  std::optional<std::string> store = storeId;
  // A store given by the caller wins over the stored active one; with neither, the header is left
  // out rather than sent empty.
  if (!store || store->empty()) store = prefs::getStoredActiveStoreId(local);
  if (store && !store->empty()) headers.emplace_back("X-Store-Id", *store);
  headers.emplace_back("X-Device-Id", device.deviceId);
  headers.emplace_back("X-Device-Label", device.deviceLabel);
  headers.emplace_back("X-App-Version", device.appVersion);
  headers.emplace_back("X-Build-Sha", device.buildSha);
  nlohmann::json user = prefs::getStoredUser(local);
  if (user.is_object() && user.contains("id")) {
    const auto& id = user["id"];
    // A numeric id such as 42 is sent as the text 42. An id of another type, or an empty string,
    // gives no header.
    std::string text = id.is_string() ? id.get<std::string>() : (id.is_number() ? id.dump() : std::string());
    if (!text.empty()) headers.emplace_back("X-Acting-User-Id", text);
  }
  return headers;
}

}  // namespace kelvane::sync
