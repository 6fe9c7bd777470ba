// The private origin the window loads the UI from: kelvane://app/. Only pages
// of that origin may load in the window and talk to the bridge; everything
// else (a link to a web site, a script setting window.location) is refused.
#pragma once

#include <string>

namespace kelvane::host::gtk {

inline constexpr const char* kAppScheme = "kelvane";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kStartUri = "kelvane://app/index.html";

// True when `uri` is exactly of the origin kelvane://app (scheme and host
// compared without case, no user info, no port), with any path, query or
// fragment. "kelvane://app" without a path counts too.
bool isAppUri(const std::string& uri);

}  // namespace kelvane::host::gtk
