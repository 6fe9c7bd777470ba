// Answers one request for the embedded bundle: resolution, expansion,
// content type, and for HTML the policy header and the injected script.
#include "host/bundle/bundle.h"

#include <cctype>

#include "host/bundle/content_policy.h"
#include "host/bundle/request_path.h"
#include "platform/log.h"

namespace kelvane::host {
namespace {

BundleResponse plainText(int status, const std::string& message) {
  return BundleResponse{status, "text/plain", message, {}};
}

// Only `text` is lowered, so `prefix` must be given in lower case. Text that ends before the
// prefix does is no match, which also makes an `at` past the end acceptable.
bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (at + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// Index just after the '>' of the first start tag named `tag` outside
// comments, or npos.
size_t afterStartTag(const std::string& html, const char* tag) {
  std::string open = std::string("<") + tag;
  size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string::npos) {
    if (html.compare(pos, 4, "<!--") == 0) {
      size_t close = html.find("-->", pos + 4);
      // An unclosed comment swallows the rest of the page, so no later tag counts.
      if (close == std::string::npos) return std::string::npos;
      pos = close + 3;
      continue;
    }
    if (startsWithNoCase(html, pos, open.c_str())) {
      size_t after = pos + open.size();
      // The name must end here; otherwise a search for "head" would stop at a "header" element.
      if (after < html.size() && (html[after] == '>' || std::isspace(static_cast<unsigned char>(html[after])))) {
        size_t close = html.find('>', after);
        return close == std::string::npos ? std::string::npos : close + 1;
      }
    }
    ++pos;
  }
  return std::string::npos;
}

// "</script" inside the script would end the element early.
std::string guardScriptText(const std::string& script) {
  std::string out;
  out.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    // Only the slash gets a backslash, which a JavaScript string literal reads as the same slash.
    // The word after it is copied unchanged, keeping its case, and a less-than sign elsewhere is
    // left alone.
    if (script[i] == '<' && i + 1 < script.size() && script[i + 1] == '/' && startsWithNoCase(script, i + 2, "script")) {
      out += "<\\/";
      ++i;
    } else {
      out += script[i];
    }
  }
  return out;
}

}  // namespace

// Places the element right after the head start tag, so it runs ahead of scripts further down.
// Without a head it goes after the html start tag, then after a leading doctype, and otherwise at
// the very start. An empty script leaves the page untouched.
std::string injectIntoHead(const std::string& html, const std::string& nonce, const std::string& script) {
  if (script.empty()) return html;
  std::string element = "<script nonce=\"" + nonce + "\">" + guardScriptText(script) + "</script>";
  size_t at = afterStartTag(html, "head");
  if (at == std::string::npos) at = afterStartTag(html, "html");
  if (at == std::string::npos) {
    // After a doctype, so the page stays in standards mode.
    at = 0;
    if (startsWithNoCase(html, 0, "<!doctype")) {
      size_t close = html.find('>');
      if (close != std::string::npos) at = close + 1;
    }
  }
  std::string out;
  out.reserve(html.size() + element.size());
  out.append(html, 0, at);
  out += element;
  out.append(html, at, std::string::npos);
  return out;
}

// Each outcome has its own status: 400 for a refused path, 404 for one not found, 500 for an entry
// that does not expand, 200 otherwise. Only an HTML reply gets the policy header and the script.
BundleResponse serveFromTable(const AssetTable& table, const std::string& requestPath, const std::string& nonce,
                              const std::string& injectedScript) {
  PathResolution resolution = resolveRequestPath(table, requestPath);
  if (resolution.kind == PathResolution::Kind::Refused) return plainText(400, resolution.message);
  if (resolution.kind == PathResolution::Kind::NotFound) return plainText(404, resolution.message);
  const AssetEntry& entry = *resolution.entry;
  std::optional<std::string> body = expandAsset(entry);
  if (!body) {
    log::error(std::string("[Host] Damaged bundle entry ") + entry.path);
    return plainText(500, std::string("The bundled file ") + entry.path + " is damaged");
  }
  BundleResponse response{200, contentTypeFor(entry.path), std::move(*body), {}};
  if (response.contentType == "text/html") {
    std::vector<std::string> hashes(entry.inlineScriptHashes, entry.inlineScriptHashes + entry.inlineScriptHashCount);
    // The nonce must be the one passed to injectIntoHead below: the policy and the injected
    // element have to agree, or the browser would block the script.
    response.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy(hashes, nonce));
    response.body = injectIntoHead(response.body, nonce, injectedScript);
  } else {
    // A view into the table, not a copy, so the table must outlive the response. HTML gets none
    // because its stored bytes lack the injected script and would no longer match the body.
    response.brotliBody = std::string_view(reinterpret_cast<const char*>(entry.compressed), entry.compressedSize);
  }
  return response;
}

BundleResponse serveBundlePath(const std::string& requestPath, const std::string& nonce,
                               const std::string& injectedScript) {
  try {
    return serveFromTable(embeddedAssets(), requestPath, nonce, injectedScript);
  } catch (const std::exception& e) {
    // Details go to the log alone; the client sees a fixed message. Exceptions derived from
    // std::exception end here instead of reaching the caller.
    log::error(std::string("[Host] Serving ") + requestPath + " failed: " + e.what());
    return plainText(500, "Internal error");
  }
}

}  // namespace kelvane::host
