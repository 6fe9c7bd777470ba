/*
 * Runs readImageHeader over small files built in memory, each just long enough to reach the check
 * it is meant for. One table pairs valid headers with the format and pixel size they must give;
 * the other lists files that must give nothing at all. Every row carries a name that is printed on
 * failure, since one loop runs the whole table.
 */
#include "settings/image_header.h"

#include <gtest/gtest.h>

namespace kelvane::settings {
namespace {

// Takes ints so that values above 127 and letters can share one list without narrowing errors.
// Bytes are pushed one by one, so zeros inside a header are kept.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ImageHeaderTest, EachFormatIsKnownByItsHeaderWithItsPixelSize) {
  struct Case {
    const char* name;
    std::string file;
    ImageFormat format;
    uint32_t width, height;
  };
  // The sizes also test byte order: PNG's 0, 0, 1, 0 is 256 read from the high byte, GIF's 0x40,
  // 0x01 is 320 read from the low byte, and JPEG states the height (0x01E0, 480) before the width.
  // The RIFF strings pass their length of 16 because they would otherwise end at their first zero.
  const Case cases[] = {
      {"png", bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 0, 200}),
       ImageFormat::Png, 256, 200},
      {"gif", std::string("GIF89a") + bytes({0x40, 0x01, 0xF0, 0x00}), ImageFormat::Gif, 320, 240},
      // An APP0 segment before the frame, and a fill byte before its marker.
      {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xFF, 0xC0, 0, 11, 8, 0x01, 0xE0, 0x02, 0x80, 3}),
       ImageFormat::Jpeg, 640, 480},
      {"webp lossy", std::string("RIFF\0\0\0\0WEBPVP8 ", 16) + bytes({0, 0, 0, 0, 0, 0, 0, 0x9D, 0x01, 0x2A, 0x20, 0x00, 0x10, 0x00}),
       ImageFormat::WebP, 32, 16},
      // 14-bit sizes minus one: width 100 (99), height 50 (49).
      {"webp lossless", std::string("RIFF\0\0\0\0WEBPVP8L", 16) + bytes({0, 0, 0, 0, 0x2F, 0x63, 0x40, 0x0C, 0x00, 0, 0, 0, 0, 0}),
       ImageFormat::WebP, 100, 50},
      {"webp extended", std::string("RIFF\0\0\0\0WEBPVP8X", 16) + bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0x7F, 0, 0, 0, 0}),
       ImageFormat::WebP, 512, 128},
      {"svg", "\xEF\xBB\xBF<!-- logo -->\n<svg viewBox=\"0 0 4 4\"></svg>", ImageFormat::Svg, 0, 0},
  };
  for (const Case& c : cases) {
    auto header = readImageHeader(c.file);
    // Must stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(header.has_value()) << c.name;
    EXPECT_EQ(header->format, c.format) << c.name;
    EXPECT_EQ(header->width, c.width) << c.name;
    EXPECT_EQ(header->height, c.height) << c.name;
  }
}

TEST(ImageHeaderTest, FilesThatOnlyClaimToBeImagesAreNotRecognised) {
  // Most rows fail at a check of their own: the cut PNG has 18 bytes of the 24 needed, and the
  // broken JPEG has 0x12 where a marker must start with 0xFF.
  const std::pair<const char*, std::string> cases[] = {
      {"text", "hello, this is a text file renamed logo.png\n"},
      {"empty", ""},
      {"png cut before its size", bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0})},
      {"png of zero width", bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 9})},
      {"jpeg without a frame", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xD9})},
      {"jpeg with a broken segment", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0x12, 0x34, 0, 0})},
      {"riff that is not webp", std::string("RIFF\0\0\0\0WAVEfmt ", 16) + std::string(20, '\0')},
      {"html", "<html><body><svg></svg></body></html>"},
      {"svg lookalike", "<svgfoo/>"},
      {"svg with script", "<svg><script>alert(1)</script></svg>"},
      {"svg with a handler attribute", "<svg onload=\"alert(1)\"/>"},
      {"svg with a spaced handler", "<svg><rect\tONCLICK = \"x()\"/></svg>"},
      {"svg with a javascript link", "<svg><a href=\"JavaScript:alert(1)\"><text>x</text></a></svg>"},
  };
  for (const auto& [name, file] : cases) EXPECT_FALSE(readImageHeader(file).has_value()) << name;
}

}  // namespace
}  // namespace kelvane::settings
