// Who this device is to the cloud: its id, its label, the build it runs, and
// the device headers built from them. The id is created once ("KLV-" and 9
// upper-case base-36 characters drawn at random) and never changed.
#pragma once

#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/ports.h"

namespace kelvane::sync {

struct DeviceIdentity {
  std::string deviceId;
  std::string deviceLabel;
  std::string appVersion;
  std::string buildSha;
};

// The stored `vossil_device_id`, or a new one stored now. With storage
// refusing access a fresh id comes back on every call; callers that need one
// id per run keep the first (the cloud client does).
std::string getDeviceId(platform::KeyValueStorage& local, platform::Random& random);

// "KLV-" followed by 9 characters of 0-9A-Z, drawn without bias.
std::string makeDeviceId(platform::Random& random);

// Under the native host: "Desktop App (<OS>)", OS being Linux, macOS or
// Windows as compiled.
std::string nativeDeviceLabel();

// In a browser: "<browser> on <OS>", the browser the first of Edge, Opera,
// Chrome, Firefox, Safari that the user agent names (else "a browser"), the
// OS the first of Android, iOS, Windows, macOS, Linux (else "an unknown
// OS"); "Unknown device" without a user agent.
std::string browserDeviceLabel(const std::optional<std::string>& userAgent);

// Constants of the build.
std::string appVersion();
std::string buildSha();

// X-Store-Id (storeId, else the stored active store; omitted when none),
// X-Device-Id, X-Device-Label, X-App-Version, X-Build-Sha and
// X-Acting-User-Id (the stored signed-in user's id; omitted when none).
platform::HttpHeaders deviceHeaders(const DeviceIdentity& device, platform::KeyValueStorage& local,
                                    const std::optional<std::string>& storeId = std::nullopt);

}  // namespace kelvane::sync
