/*
 * Tests whether a URI belongs to the application's origin and builds the start page's URI, which
 * has to pass the same test.
 */
#include "host/linux/app_uri.h"

#include <cctype>

namespace kelvane::host::gtk {
namespace {

// Only `text` is lowered, so `expected` must be lower case already.
bool equalsIgnoringCase(const std::string& text, size_t from, size_t length, const char* expected) {
  size_t i = 0;
  for (; expected[i] != '\0'; ++i) {
    if (i >= length || from + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[from + i])) != expected[i]) return false;
  }
  // Rejects a longer range that merely starts with `expected`: "app.evil" has length 8, but i
  // stops at 3.
  return i == length;
}

}  // namespace

bool isAppUri(const std::string& uri) {
  const std::string scheme = kAppScheme;
  // "kelvane://"
  if (uri.size() < scheme.size() + 3) return false;
  if (!equalsIgnoringCase(uri, 0, scheme.size(), kAppScheme)) return false;
  if (uri.compare(scheme.size(), 3, "://") != 0) return false;
  size_t authorityStart = scheme.size() + 3;
  size_t authorityEnd = uri.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = uri.size();
  // The authority must be the bare host: "app@evil", "app:1" or "app.evil"
  // all name a different origin.
  return equalsIgnoringCase(uri, authorityStart, authorityEnd - authorityStart, kAppHost);
}

std::string startUriFor(const std::string& path) {
  // A lone "/" is shorter than two characters, so it gives the start page too.
  if (path.size() < 2 || path[0] != '/' || path[1] == '/') return kStartUri;
  std::string uri = std::string(kAppScheme) + "://" + kAppHost + path;
  return isAppUri(uri) ? uri : kStartUri;
}

}  // namespace kelvane::host::gtk
