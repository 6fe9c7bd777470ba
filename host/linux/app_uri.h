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

// The page the window opens with: kStartUri, or the application's own page at
// `path` (test hook KELVANE_TEST_START_PATH) when `path` is an absolute path
// of this origin. Anything else ("//host/", "https://...", "x") gives
// kStartUri, so the hook can never open another origin.
std::string startUriFor(const std::string& path);

}  // namespace kelvane::host::gtk
