// The capability groups of the host and the commands granted to the window
// `main`. A page command is named "plugin:<group>|<command>"; one outside the
// grants is refused with a permission error naming it, whether or not the
// host implements it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::host {

// The capability groups the host registers, in registration order
// ("single-instance", "shell", "sql", "updater", "process", "os", "fs",
// "dialog"), followed by its built-in groups ("app", "window", "webview",
// "event", "path", "resources", "image", "menu", "tray").
const std::vector<std::string>& capabilityGroups();

// Whether `command` is "plugin:<group>|<name>" for a group above.
bool isCapabilityCommand(std::string_view command);

// Whether the window may call `command`.
bool isGranted(std::string_view command);

// Every granted command, sorted.
std::vector<std::string> grantedCommands();

}  // namespace kelvane::host
