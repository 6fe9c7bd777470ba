// Small text helpers every module shares, so that "white space" and "equal"
// mean one thing across the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

// The ASCII white space of the C locale: space, \t, \n, \v, \f, \r. Bytes of
// UTF-8 sequences are never white space, so trimming never splits a character.
bool isAsciiSpace(char c);

// `text` without leading and trailing ASCII white space.
std::string trim(std::string_view text);

// `text` with A-Z folded to a-z; other bytes unchanged.
std::string toLowerAscii(std::string_view text);

// Appends code point `cp` (at most 0x10FFFF) to `out` as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

// The bytes of standard base64 text (padding optional), or nothing when it
// holds any other character or a "=" before its end.
std::optional<std::string> decodeBase64(std::string_view text);

// Compares two secrets in time that depends only on their lengths, so that a
// caller cannot learn a matching prefix from how long a refusal took.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace kelvane::platform
