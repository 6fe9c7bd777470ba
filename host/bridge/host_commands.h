// The granted commands of the window, dialog, application-metadata, event
// and path groups.
//
//   window: the actions minimize, toggle_maximize, internal_toggle_maximize,
//     close, start_dragging and the query is_maximized go to the WindowPort;
//     the queries fixed by the window's set-up (is_decorated, is_resizable,
//     is_maximizable, is_minimizable, is_closable, is_always_on_top, title,
//     get_all_windows) answer from it.
//   dialog: open {options} -> null, a path, or (multiple) a list of paths;
//     save {options} -> null or a path. Each picked path joins the file scope
//     (a picked directory with everything below it).
//   app: version, name, identifier, bundle_type, host_version,
//     supports_multiple_windows; register_listener and remove_listener
//     accept and do nothing (events reach the page as DOM events anyway).
//   event: listen {event} -> id, unlisten, emit and emit_to {event, payload}
//     (raised as a page event).
//   path: resolve_directory {directory: "appConfig" | "appData" |
//     "appLocalData" | "appCache" | "appLog", path?}, resolve {paths},
//     normalize {path}, join {paths}, dirname, extname, basename {path, ext?},
//     is_absolute {path}.
#pragma once

#include <atomic>

#include "host/bridge/arguments.h"
#include "host/bridge/bridge.h"

namespace kelvane::host {

void addWindowCommands(HandlerMap& handlers, WindowPort* window);
void addDialogCommands(HandlerMap& handlers, DialogPort* dialogs, FileScope& scope);
void addAppCommands(HandlerMap& handlers);
void addEventCommands(HandlerMap& handlers, const HostServices& services, std::atomic<int64_t>& nextListenerId);
void addPathCommands(HandlerMap& handlers, const AppDirectories& dirs);

// Whether `name` may be raised as a page event: letters, digits and
// "_", "-", ":", "/".
bool isValidEventName(const std::string& name);

}  // namespace kelvane::host
