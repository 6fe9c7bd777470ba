// The content type of a bundle file and the content security policy sent
// with every HTML page.
//
// The policy lets the page load only its own files, compile WebAssembly (the
// in-page SQLite engine), reach the cloud and the update feed over HTTPS and
// local development servers over loopback HTTP, and nothing else; it may not
// be framed nor embed plug-ins. Inline scripts run only when their SHA-256 is
// listed (computed when the bundle was built) or when they carry the host's
// per-run nonce.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace kelvane::host {

// A bare media type from the file name's extension ("text/javascript" for
// ".js": module scripts are refused under any other type).
// "application/octet-stream" for an unknown extension.
std::string contentTypeFor(std::string_view path);

// The policy text. `inlineScriptHashes` are "'sha256-...'" sources; `nonce`
// (may be empty) is added to script-src as 'nonce-<nonce>'.
std::string contentSecurityPolicy(const std::vector<std::string>& inlineScriptHashes, const std::string& nonce);

// A fresh nonce: 144 random bits, base64 (24 characters).
std::string newNonce(platform::Random& random);

}  // namespace kelvane::host
