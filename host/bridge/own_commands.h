// The host's five own commands. They exist for mobile builds (navigation
// bar tint, home-screen widget data, widget pinning, a copy of the cloud
// token for widgets); on the desktop each decodes its arguments, refusing
// bad ones with an argument error naming the command and the argument, and
// otherwise does nothing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::host {

bool isOwnCommand(const std::string& command);

// Decodes the arguments and returns null. Throws Error(invalid_argument)
// naming the command and the argument.
// REQUIRES: isOwnCommand(command); `args` is an object.
nlohmann::json runOwnCommand(const std::string& command, const nlohmann::json& args);

}  // namespace kelvane::host
