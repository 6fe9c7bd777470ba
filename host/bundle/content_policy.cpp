// Content types and the content security policy of the embedded bundle.
#include "host/bundle/content_policy.h"

#include <cctype>
#include <cstdint>
#include <utility>

namespace kelvane::host {
namespace {

const std::pair<const char*, const char*> kTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

// Sources of connect-src beyond 'self': the window bridge's IPC scheme and
// its HTTP fallback, HTTPS anywhere (cloud API, update feed), loopback HTTP on
// any port (local development servers, the loopback server), the Android
// emulator's host address, loopback WebSocket (development reload) and the
// product's local development host.
const char* const kConnectSources =
    "'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:* http://10.0.2.2:* "
    "ws://localhost:* http://kelvane.localhost:3000";

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string contentTypeFor(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [extension, type] : kTypes)
    if (ext == extension) return type;
  return "application/octet-stream";
}

std::string contentSecurityPolicy(const std::vector<std::string>& inlineScriptHashes, const std::string& nonce) {
  std::string scripts = "'self' 'wasm-unsafe-eval'";
  for (const std::string& hash : inlineScriptHashes) scripts += " " + hash;
  if (!nonce.empty()) scripts += " 'nonce-" + nonce + "'";
  // No nonce in style-src: a nonce there would switch 'unsafe-inline' off
  // (that is how browsers read a source list with a nonce), blocking every
  // inline style the page relies on, and the host injects no styles.
  return "default-src 'self'; "
         "script-src " + scripts + "; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https:; "
         "font-src 'self' data:; "
         "media-src 'self' blob:; "
         "worker-src 'self' blob:; "
         "connect-src " + std::string(kConnectSources) + "; "
         "frame-src 'none'; "
         "object-src 'none'; "
         "base-uri 'self'; "
         "form-action 'self'";
}

std::string newNonce(platform::Random& random) {
  uint8_t bytes[18];  // a multiple of 3: base64 without padding
  random.fill(bytes, sizeof bytes);
  std::string out;
  for (size_t i = 0; i < sizeof bytes; i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  return out;
}

}  // namespace kelvane::host
