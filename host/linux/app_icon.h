// The window icon: icons/128x128.png compiled into the program (the build
// turns the file into a byte array), set as the default icon of every window.
#pragma once

#include <cstddef>

namespace kelvane::host::gtk {

// The PNG bytes (generated at build time).
extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

// Sets the icon on every window created afterwards. REQUIRES: main thread.
void setDefaultWindowIcon();

}  // namespace kelvane::host::gtk
