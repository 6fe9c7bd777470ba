// The GTK3 and WebKitGTK desktop shell: the single-instance decision (the
// session bus through GtkApplication, and the socket guard for sessions
// without one), the window `main` with its web view on the private scheme,
// the script message bridge, page events, the navigation policy and the
// worker threads that keep the main thread free.
//
// Start of the first instance, on the main thread:
//   run() -> register on the bus (a remote primary: activate it, return 0)
//         -> take the socket name (held by this user: hand over, return 0)
//         -> g_application_run -> "activate" -> createWindow()
//              (scheme, message handler, web view, window, load kelvane://app/index.html)
//   a later "activate" or socket request -> un-minimize and focus `main`
//   window closed, SIGINT or SIGTERM -> loop ends -> pending main-thread
//   calls released, workers joined -> run() returns
#pragma once

#include "host/platform_window.h"

namespace kelvane::host::gtk {

// The GtkApplication id for an instance key: the key when it is a valid
// application id, else the bundle id.
std::string applicationIdFor(const std::string& instanceKey);

}  // namespace kelvane::host::gtk
