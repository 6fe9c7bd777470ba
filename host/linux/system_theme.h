// The window's theme follows the system. GTK 3 reads its theme name from the
// desktop but not the desktop's newer light/dark preference, so the
// preference (GNOME's org.gnome.desktop.interface color-scheme, when that
// schema is installed) is mirrored into GTK's prefer-dark setting, now and on
// every change. The web view takes the page's prefers-color-scheme from GTK,
// which is how the page's "system" theme resolves.
#pragma once

#include <string>

namespace kelvane::host::gtk {

// True for the color-scheme values that ask for a dark theme.
bool colorSchemePrefersDark(const std::string& colorScheme);

// Starts following the desktop's preference. REQUIRES: main thread, after
// the toolkit is initialised. Does nothing where the schema is missing.
void followSystemTheme();

}  // namespace kelvane::host::gtk
