// Request path resolution for the embedded bundle.
#include "host/bundle/request_path.h"

namespace kelvane::host {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `at`, or 0 with `invalidLength` set
// to the number of bytes that form the maximal invalid subpart (at least 1).
size_t validSequence(std::string_view s, size_t at, size_t& invalidLength) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  invalidLength = 1;
  if (lead < 0x80) return 1;
  size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) {
      invalidLength = k;
      return 0;
    }
    unsigned char c = byte(at + k);
    bool ok = k == 1 ? (c >= low && c <= high) : isContinuation(c);
    if (!ok) {
      invalidLength = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t invalid = 0;
    size_t valid = validSequence(bytes, i, invalid);
    if (valid > 0) {
      out.append(bytes.substr(i, valid));
      i += valid;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid;
    }
  }
  return out;
}

std::string percentDecodeLossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      raw += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      raw += text[i];
    }
  }
  return utf8Lossy(raw);
}

PathResolution resolveRequestPath(const AssetTable& table, std::string_view requestPath) {
  // Decoding before the trailing "/" is removed makes a percent-encoded "/"
  // behave exactly like a plain one, at the end of the path too; for every
  // path without one the order makes no difference.
  std::string decoded = percentDecodeLossy(requestPath.substr(0, requestPath.find_first_of("?#")));
  if (!decoded.empty() && decoded.back() == '/') decoded.pop_back();

  size_t start = 0;
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    if (decoded.compare(start, end - start, "..") == 0)
      return {PathResolution::Kind::Refused, nullptr, "Bad request path: a \"..\" segment is not allowed"};
    start = end + 1;
  }

  std::string name;
  if (decoded.empty()) {
    name = "index.html";
  } else {
    name = decoded[0] == '/' ? decoded.substr(1) : decoded;
  }
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates)
    if (const AssetEntry* entry = table.find(candidate)) return {PathResolution::Kind::Found, entry, ""};
  return {PathResolution::Kind::NotFound, nullptr, "Not found: " + decoded};
}

}  // namespace kelvane::host
