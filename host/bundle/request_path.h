// How a request path becomes an asset: percent-decoded (invalid UTF-8
// replaced, not refused), one trailing "/" removed, one leading "/" removed, then the first of the path, the path + ".html", the path +
// "/index.html" and "index.html" that exists. So "/pos", "/pos/" and
// "/pos.html" are the same page, and a path naming no file falls back to the
// home page, which routes on the client side.
//
// A decoded path with a ".." segment is refused: it can never name an asset,
// and refusing it keeps the same rule for the window and the loopback
// server.
#pragma once

#include <string>
#include <string_view>

#include "host/bundle/asset_table.h"

namespace kelvane::host {

// Percent-decodes `text` ("%2F" becomes "/"; a "%" not followed by two hex
// digits stays as it is) and replaces each invalid UTF-8 sequence by U+FFFD.
std::string percentDecodeLossy(std::string_view text);

// `bytes` with each maximal invalid UTF-8 subsequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

struct PathResolution {
  enum class Kind { Found, Refused, NotFound };
  Kind kind = Kind::NotFound;
  const AssetEntry* entry = nullptr;  // when Found
  std::string message;                // when Refused or NotFound
};

// Resolves a request path (its query, if any, is ignored) against `table`.
PathResolution resolveRequestPath(const AssetTable& table, std::string_view requestPath);

}  // namespace kelvane::host
