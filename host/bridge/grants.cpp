// The grant table. Everything not listed here is refused: window actions
// such as show, hide, set_size or maximize, the message and confirmation
// dialogs, and the whole `os` group (the page receives its platform facts
// from the injected script instead).
#include "host/bridge/grants.h"

#include <algorithm>
#include <utility>

namespace kelvane::host {
namespace {

struct GroupGrants {
  const char* group;
  std::vector<const char*> commands;
};

const std::vector<GroupGrants>& grantTable() {
  static const std::vector<GroupGrants> table = {
      // The page opens the core's database (its start-up waits on it) and
      // never runs SQL of its own: statements from the page would pass by
      // every permission check, the change queue and the activity log, and
      // ATTACH or VACUUM INTO would reach files outside the file scope.
      {"sql", {"load", "close"}},
      {"fs",
       {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
        "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek",
        "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
      {"dialog", {"open", "save"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"process", {"restart"}},
      {"shell", {"open"}},
      {"app",
       {"version", "name", "identifier", "bundle_type", "host_version", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"window",
       {"scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
        "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
        "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme",
        "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
        "get_all_windows", "activity_name", "scene_identifier", "minimize", "toggle_maximize",
        "internal_toggle_maximize", "close", "start_dragging"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      // The default read and create operations of the groups the UI does not use.
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "items", "get", "create_default"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id"}},
  };
  return table;
}

// "plugin:<group>|<name>" split, or an empty group.
std::pair<std::string_view, std::string_view> split(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return {};
  std::string_view rest = command.substr(prefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return {};
  return {rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace

const std::vector<std::string>& capabilityGroups() {
  static const std::vector<std::string> groups = {
      "single-instance", "shell", "sql",   "updater", "process",   "os",    "fs",   "dialog", "app",
      "window",          "webview", "event", "path",  "resources", "image", "menu", "tray",
  };
  return groups;
}

bool isCapabilityCommand(std::string_view command) {
  auto [group, name] = split(command);
  if (group.empty()) return false;
  const auto& groups = capabilityGroups();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool isGranted(std::string_view command) {
  auto [group, name] = split(command);
  if (group.empty()) return false;
  for (const GroupGrants& grants : grantTable()) {
    if (group != grants.group) continue;
    for (const char* allowed : grants.commands)
      if (name == allowed) return true;
    return false;
  }
  return false;
}

std::vector<std::string> grantedCommands() {
  std::vector<std::string> out;
  for (const GroupGrants& grants : grantTable())
    for (const char* name : grants.commands) out.push_back(std::string("plugin:") + grants.group + "|" + name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelvane::host
