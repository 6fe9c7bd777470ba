// Recognises an image file by its first bytes and reads its pixel size from
// the header, without decoding any pixels: enough to refuse a file that only
// claims to be an image (a text file renamed .png) before it is stored as
// the store's logo. PNG, JPEG, GIF and WebP (lossy, lossless and extended)
// headers are read; an SVG is recognised by its root element and has no
// pixel size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::settings {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Svg };

struct ImageHeader {
  ImageFormat format;
  uint32_t width = 0;   // pixels; 0 for an SVG
  uint32_t height = 0;  // pixels; 0 for an SVG
};

// The format's MIME type ("image/png", ..., "image/svg+xml").
const char* imageMimeType(ImageFormat format);

// The format and size of the image `bytes` hold, or nothing when they are
// not one of the formats above, are cut short before the size, or state a
// width or height of 0.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

}  // namespace kelvane::settings
