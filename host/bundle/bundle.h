// Serving the embedded UI bundle: a request path in, the expanded file out,
// with its content type and, for HTML pages, the content security policy and
// the host's injected script. The window's private scheme and the loopback
// server both answer through here, so they resolve paths and send headers
// identically.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bundle/asset_table.h"

namespace kelvane::host {

struct BundleResponse {
  int status = 200;         // 200, 400 (refused path) or 404 (no file, not even index.html)
  std::string contentType;  // a bare media type ("text/html", "text/javascript", ...)
  std::string body;         // the expanded file, or a short plain-text message
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Security-Policy on HTML
  // For a file served unchanged (everything but HTML): its stored Brotli
  // stream, which an HTTP server may send as is ("Content-Encoding: br") to a
  // client that accepts it, instead of compressing `body` again per request.
  std::string_view brotliBody;
};

// Resolves a request path against the embedded assets (decompressed), adds
// the content type and, for HTML, the Content-Security-Policy header allowing
// the page's inline script hashes plus `nonce-<nonce>` for the host's
// injected script; `injectedScript` (may be empty) is inserted as
// <script nonce="..."> at the start of <head> of HTML responses.
// Never throws.
BundleResponse serveBundlePath(const std::string& requestPath, const std::string& nonce,
                               const std::string& injectedScript);

// The same against any asset table (tests use small fixture tables).
BundleResponse serveFromTable(const AssetTable& table, const std::string& requestPath, const std::string& nonce,
                              const std::string& injectedScript);

// `html` with `<script nonce="...">script</script>` placed right after the
// opening <head> tag (or, without one, after <html>, or at the very start).
std::string injectIntoHead(const std::string& html, const std::string& nonce, const std::string& script);

}  // namespace kelvane::host
