// The own commands: argument decoding only on the desktop. The token passed
// to mirror_auth_token is a secret; it is decoded and dropped, never logged.
#include "host/bridge/own_commands.h"

#include "host/bridge/arguments.h"

namespace kelvane::host {

bool isOwnCommand(const std::string& command) {
  return command == "set_nav_bar_light" || command == "mirror_auth_token" || command == "clear_mirrored_auth_token" ||
         command == "write_widget_snapshot" || command == "request_pin_widget";
}

nlohmann::json runOwnCommand(const std::string& command, const nlohmann::json& args) {
  if (command == "set_nav_bar_light") {
    (void)requireBool(command, args, "isLight");
  } else if (command == "mirror_auth_token") {
    (void)requireString(command, args, "token");
  } else if (command == "write_widget_snapshot") {
    // Any text, even text that is not JSON: the snapshot is only handed on.
    (void)requireString(command, args, "snapshotJson");
  }
  return nullptr;
}

}  // namespace kelvane::host
