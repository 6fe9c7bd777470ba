// Image headers; see image_header.h.
#include "settings/image_header.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace kelvane::settings {
namespace {

uint32_t byteAt(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t be16(std::string_view b, size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
uint32_t be32(std::string_view b, size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | byteAt(b, i + 2) << 16; }

bool startsWith(std::string_view b, std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; }

std::optional<ImageHeader> sized(ImageFormat format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageHeader{format, width, height};
}

std::optional<ImageHeader> png(std::string_view b) {
  // Signature, then the IHDR chunk, which must come first.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return sized(ImageFormat::Png, be32(b, 16), be32(b, 20));
}

std::optional<ImageHeader> gif(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  return sized(ImageFormat::Gif, le16(b, 6), le16(b, 8));
}

std::optional<ImageHeader> jpeg(std::string_view b) {
  // Walk the marker segments up to the first start-of-frame, which holds the size.
  size_t i = 2;
  while (i + 4 <= b.size()) {
    if (byteAt(b, i) != 0xFF) return std::nullopt;
    uint32_t marker = byteAt(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image or scan before any frame
    uint32_t length = be16(b, i + 2);
    if (length < 2) return std::nullopt;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > b.size() || length < 7) return std::nullopt;
      return sized(ImageFormat::Jpeg, be16(b, i + 7), be16(b, i + 5));
    }
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageHeader> webp(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // A key frame: three tag bytes, the start code, then 14-bit sizes.
    if (b.substr(23, 3) != std::string_view("\x9D\x01\x2A", 3)) return std::nullopt;
    return sized(ImageFormat::WebP, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (byteAt(b, 20) != 0x2F) return std::nullopt;
    uint32_t bits = le24(b, 21) | byteAt(b, 24) << 24;
    return sized(ImageFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") return sized(ImageFormat::WebP, le24(b, 24) + 1, le24(b, 27) + 1);
  return std::nullopt;
}

// True when `text` (lower-cased) holds an event-handler attribute (" onload=",
// "\tonclick =", ...): the attribute form script takes outside <script>.
bool hasEventHandler(std::string_view text) {
  for (size_t at = text.find("on"); at != std::string_view::npos; at = text.find("on", at + 2)) {
    if (at == 0 || !(platform::isAsciiSpace(text[at - 1]) || text[at - 1] == '/')) continue;
    size_t end = at + 2;
    while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
    if (end == at + 2) continue;
    while (end < text.size() && platform::isAsciiSpace(text[end])) ++end;
    if (end < text.size() && text[end] == '=') return true;
  }
  return false;
}

std::optional<ImageHeader> svg(std::string_view b) {
  if (startsWith(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
  size_t first = b.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || b[first] != '<') return std::nullopt;
  std::string text = platform::toLowerAscii(b);
  // Markup before the root may only be the XML declaration, comments and a doctype.
  size_t root = text.find("<svg");
  if (root == std::string::npos) return std::nullopt;
  std::string_view before = std::string_view(text).substr(first, root - first);
  for (size_t i = 0; i < before.size();) {
    if (platform::isAsciiSpace(before[i])) {
      ++i;
      continue;
    }
    if (before.substr(i, 5) != "<?xml" && before.substr(i, 4) != "<!--" && before.substr(i, 9) != "<!doctype")
      return std::nullopt;
    size_t end = before.find('>', i);
    if (end == std::string_view::npos) return std::nullopt;
    i = end + 1;
  }
  char after = root + 4 < text.size() ? text[root + 4] : '\0';
  if (!(platform::isAsciiSpace(after) || after == '>' || after == '/')) return std::nullopt;
  // A logo is shown wherever the store appears, also outside an <img>; one
  // carrying script (an element, a handler attribute or a javascript: link)
  // is not a picture.
  if (text.find("<script") != std::string::npos || text.find("javascript:") != std::string::npos ||
      hasEventHandler(text))
    return std::nullopt;
  return ImageHeader{ImageFormat::Svg, 0, 0};
}

}  // namespace

const char* imageMimeType(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "image/png";
    case ImageFormat::Jpeg: return "image/jpeg";
    case ImageFormat::Gif: return "image/gif";
    case ImageFormat::WebP: return "image/webp";
    case ImageFormat::Svg: return "image/svg+xml";
  }
  return "application/octet-stream";
}

std::optional<ImageHeader> readImageHeader(std::string_view b) {
  if (startsWith(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return png(b);
  if (startsWith(b, std::string_view("\xFF\xD8\xFF", 3))) return jpeg(b);
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return gif(b);
  if (startsWith(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return webp(b);
  return svg(b);
}

}  // namespace kelvane::settings
