// Window, dialog, application, event and path commands of the bridge.
#include "host/bridge/host_commands.h"

#include <cctype>
#include <filesystem>

#include "platform/native/native_ports.h"

namespace kelvane::host {
namespace {

namespace stdfs = std::filesystem;

// The pointer is checked when a command is called, not when its handler is added. Without a window
// the action commands and is_maximized therefore stay registered and fail with Unavailable, naming
// the command.
WindowPort& requireWindow(WindowPort* window, const std::string& command) {
  if (!window) throw Error(ErrorCode::Unavailable, "No window is open in this session (" + command + ")");
  return *window;
}

// Both dialog handlers read their options before they get here, so a malformed argument is
// reported ahead of a missing dialog port.
DialogPort& requireDialogs(DialogPort* dialogs, const std::string& command) {
  if (!dialogs) throw Error(ErrorCode::Unavailable, "Native dialogs are not available in this session (" + command + ")");
  return *dialogs;
}

// Accepts two argument shapes: {options: {multiple: true}} and the flat {multiple: true} give the
// handlers the same object. When "options" is present, its siblings in `args` are ignored.
Json dialogOptions(const std::string& command, const Json& args) {
  if (args.contains("options")) return optionalObject(command, args, "options");
  return args;
}

// Works on the text alone: the path need not exist and symbolic links are not followed.
// "a/./b/../c/" first becomes "a/c/" and then loses its trailing slash, giving "a/c". The size
// check keeps the root "/" from being stripped to nothing, and an empty path becomes ".".
std::string normalised(const stdfs::path& path) {
  std::string out = path.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

// Appends the parts in order without normalising; callers do that afterwards. An absolute part
// discards what came before it, as path's /= does, so ["a", "/b"] gives "/b". An empty array gives
// an empty path.
stdfs::path joined(const std::string& command, const Json& args) {
  const Json& paths = requireArray(command, args, "paths");
  stdfs::path out;
  for (const Json& part : paths) {
    if (!part.is_string()) badArgument(command, "paths", "an array of strings");
    out /= part.get<std::string>();
  }
  return out;
}

}  // namespace

// Both listen and the emit handlers check names here, so a name that cannot be raised cannot be
// listened for either. "sync:done" passes; "sync done", "sync.done" and the empty name do not.
bool isValidEventName(const std::string& name) {
  if (name.empty()) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for bytes above 127.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != ':' && c != '/') return false;
  return true;
}

void addWindowCommands(HandlerMap& h, WindowPort* window) {
  // Builds one handler from a WindowPort member function. The inner lambda outlives this call, so
  // it copies the pointers it needs; `command` is kept as a bare pointer and must be a string
  // literal or live as long as the handler.
  auto action = [window](const char* command, void (WindowPort::*act)()) {
    return [window, command, act](const Json&) -> Json {
      (requireWindow(window, command).*act)();
      return nullptr;
    };
  };
  h["plugin:window|minimize"] = action("plugin:window|minimize", &WindowPort::minimize);
  h["plugin:window|toggle_maximize"] = action("plugin:window|toggle_maximize", &WindowPort::toggleMaximize);
  h["plugin:window|internal_toggle_maximize"] =
      action("plugin:window|internal_toggle_maximize", &WindowPort::toggleMaximize);
  h["plugin:window|close"] = action("plugin:window|close", &WindowPort::close);
  h["plugin:window|start_dragging"] = action("plugin:window|start_dragging", &WindowPort::startDragging);
  // Asks the port on each call because the user can change this state, unlike the fixed answers
  // below.
  h["plugin:window|is_maximized"] = [window](const Json&) -> Json {
    return requireWindow(window, "plugin:window|is_maximized").isMaximized();
  };
  // Fixed by the window's set-up: undecorated (the page draws the title
  // bar), resizable, minimizable, maximizable, closable, never on top.
  const std::pair<const char*, Json> fixed[] = {
      {"is_decorated", false},   {"is_resizable", true},      {"is_maximizable", true},
      {"is_minimizable", true},  {"is_closable", true},       {"is_always_on_top", false},
      {"title", kProductName},   {"get_all_windows", Json::array({"main"})},
  };
  for (const auto& [name, value] : fixed) {
    // A copy for the handler to own: `value` refers into the local array, which is gone once this
    // function returns.
    Json answer = value;
    h[std::string("plugin:window|") + name] = [answer](const Json&) -> Json { return answer; };
  }
}

// The handlers keep `scope` by reference and `dialogs` by pointer, so both must outlive the
// handler map.
void addDialogCommands(HandlerMap& h, DialogPort* dialogs, FileScope& scope) {
  h["plugin:dialog|open"] = [dialogs, &scope](const Json& args) -> Json {
    const std::string command = "plugin:dialog|open";
    Json options = dialogOptions(command, args);
    bool multiple = optionalBool(command, options, "multiple", false);
    bool directory = optionalBool(command, options, "directory", false);
    std::optional<std::vector<std::string>> picked = requireDialogs(dialogs, command).open(options);
    // Cancelling and an empty selection look the same to the page: null, with nothing added to the
    // scope.
    if (!picked || picked->empty()) return nullptr;
    // Trimmed before the loop below so that a single-choice request adds to the scope just the
    // path it returns, even if the port hands back several.
    if (!multiple) picked->resize(1);
    for (const std::string& path : *picked) scope.allowPicked(path, directory);
    if (!multiple) return picked->front();
    return *picked;
  };
  h["plugin:dialog|save"] = [dialogs, &scope](const Json& args) -> Json {
    const std::string command = "plugin:dialog|save";
    Json options = dialogOptions(command, args);
    std::optional<std::string> picked = requireDialogs(dialogs, command).save(options);
    if (!picked) return nullptr;
    scope.allowPicked(*picked, false);
    return *picked;
  };
}

// These handlers ignore their arguments and touch no shared state; each answer is settled at
// registration.
void addAppCommands(HandlerMap& h) {
  const std::pair<const char*, Json> answers[] = {
      {"version", kAppVersion},
      {"name", kProductName},
      {"identifier", platform::kBundleId},
      {"host_version", kAppVersion},
      {"bundle_type", nullptr},
      {"supports_multiple_windows", false},
      {"register_listener", nullptr},
      {"remove_listener", nullptr},
  };
  for (const auto& [name, value] : answers) {
    Json answer = value;
    h[std::string("plugin:app|") + name] = [answer](const Json&) -> Json { return answer; };
  }
}

// `services` and `nextListenerId` are captured by reference and must outlive the handlers.
void addEventCommands(HandlerMap& h, const HostServices& services, std::atomic<int64_t>& nextListenerId) {
  h["plugin:event|listen"] = [&nextListenerId](const Json& args) -> Json {
    std::string name = requireString("plugin:event|listen", args, "event");
    if (!isValidEventName(name)) badArgument("plugin:event|listen", "event", "an event name");
    // The reply is the counter's value before the increment. The increment is atomic, so
    // concurrent calls get different ids. No listener is recorded here, which is why unlisten has
    // nothing to remove.
    return nextListenerId++;
  };
  h["plugin:event|unlisten"] = [](const Json&) -> Json { return nullptr; };
  // Shared by emit and emit_to; the command name serves only to label argument errors.
  auto emit = [&services](const char* command) {
    return [&services, command](const Json& args) -> Json {
      std::string name = requireString(command, args, "event");
      if (!isValidEventName(name)) badArgument(command, "event", "an event name");
      // An absent payload is raised as null, so the callback receives a value either way.
      Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
      // Tested at call time. With no callback set, the event is dropped and the page still gets
      // null.
      if (services.emitEvent) services.emitEvent(name, payload);
      return nullptr;
    };
  };
  h["plugin:event|emit"] = emit("plugin:event|emit");
  h["plugin:event|emit_to"] = emit("plugin:event|emit_to");
}

void addPathCommands(HandlerMap& h, const AppDirectories& dirs) {
  // The handler owns a copy of `dirs`, and the pointers in `known` refer to that copy, so the
  // caller's object may go away after registration.
  h["plugin:path|resolve_directory"] = [dirs](const Json& args) -> Json {
    const std::string command = "plugin:path|resolve_directory";
    std::string directory = requireString(command, args, "directory");
    const std::pair<const char*, const std::string*> known[] = {
        {"appConfig", &dirs.config}, {"appData", &dirs.data}, {"appLocalData", &dirs.localData},
        {"appCache", &dirs.cache},   {"appLog", &dirs.log},
    };
    for (const auto& [name, dir] : known) {
      if (directory != name) continue;
      std::optional<std::string> sub = optionalString(command, args, "path");
      // Without a sub-path the directory is returned exactly as configured, not normalised.
      if (!sub || sub->empty()) return *dir;
      // Appending an absolute path would replace the base directory altogether, so it is refused
      // before the join.
      if (stdfs::path(*sub).is_absolute()) badArgument(command, "path", "a relative path");
      return normalised(stdfs::path(*dir) / *sub);
    }
    badArgument(command, "directory", "one of appConfig, appData, appLocalData, appCache, appLog");
  };
  h["plugin:path|resolve"] = [](const Json& args) -> Json {
    // A relative result is completed from the process's current directory; that is the difference
    // from join, which leaves it relative.
    return normalised(stdfs::absolute(joined("plugin:path|resolve", args)));
  };
  h["plugin:path|join"] = [](const Json& args) -> Json { return normalised(joined("plugin:path|join", args)); };
  h["plugin:path|normalize"] = [](const Json& args) -> Json {
    return normalised(requireString("plugin:path|normalize", args, "path"));
  };
  h["plugin:path|dirname"] = [](const Json& args) -> Json {
    stdfs::path path(requireString("plugin:path|dirname", args, "path"));
    // Normalised first, since a trailing slash would otherwise count as an empty last component:
    // "/a/b/" gives "/a", not "/a/b". A bare "file.txt" has an empty parent and is refused, while
    // the root is its own parent.
    stdfs::path parent = stdfs::path(normalised(path)).parent_path();
    if (parent.empty()) throw Error(ErrorCode::InvalidArgument, "The path " + path.string() + " has no parent directory");
    return parent.string();
  };
  h["plugin:path|extname"] = [](const Json& args) -> Json {
    stdfs::path path(requireString("plugin:path|extname", args, "path"));
    // Takes the last extension only: "a.tar.gz" gives "gz". A leading dot does not start an
    // extension, so ".profile" is refused.
    std::string ext = path.extension().string();
    if (ext.empty()) throw Error(ErrorCode::InvalidArgument, "The path " + path.string() + " has no extension");
    return ext.substr(1);
  };
  h["plugin:path|basename"] = [](const Json& args) -> Json {
    const std::string command = "plugin:path|basename";
    stdfs::path path(normalised(requireString(command, args, "path")));
    std::string name = path.filename().string();
    std::optional<std::string> ext = optionalString(command, args, "ext");
    // The suffix is compared literally, dot included: "b.txt" becomes "b" with ".txt" but "b."
    // with "txt". The name must be longer than the suffix, so ".txt" is never stripped to nothing.
    if (ext && !ext->empty() && name.size() > ext->size() &&
        name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
      name.resize(name.size() - ext->size());
    return name;
  };
  h["plugin:path|is_absolute"] = [](const Json& args) -> Json {
    return stdfs::path(requireString("plugin:path|is_absolute", args, "path")).is_absolute();
  };
}

}  // namespace kelvane::host
