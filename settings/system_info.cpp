// The System tab's facts; see system_info.h.
#include "settings/system_info.h"

#include "sync/device_identity.h"

namespace kelvane::settings {

// substr stops at the end of the text, so a short identifier comes back whole: "0123456789ab"
// gives "01234567" and "abc" gives "abc".
std::string shortBuild(const std::string& buildSha) {
  if (buildSha.empty() || buildSha == "local") return "local";
  return buildSha.substr(0, 8);
}

Json systemInfo(store::Database& db, const std::string& deviceLabel) {
  // The device id is looked up through the database's own ports, local storage and random source.
  auto& ports = db.ports();
  return Json{{"productName", "Kelvane"},
              {"version", sync::appVersion()},
              {"build", shortBuild(sync::buildSha())},
              {"deviceLabel", deviceLabel.empty() ? "Unnamed device" : deviceLabel},
              {"deviceId", sync::getDeviceId(ports.localStorage, ports.random)}};
}

}  // namespace kelvane::settings
