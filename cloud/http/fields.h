// Reading JSON request bodies. A body is an object (an empty body reads as
// {}); fields are read by name with the label used in messages, and a field
// of the wrong type is refused with 422 rather than silently coerced.
//
// Text fields end up in rows, answers, lists on other devices and sometimes
// a terminal, so they are bounded in length and may not carry control
// characters (a NUL cuts a C string short, an escape sequence rewrites a
// terminal); tab and line breaks are allowed inside.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cloud/http/message.h"

namespace kelvane::cloud::http {

// Bodies nest objects and arrays a few levels at most; a deeper document is
// an attack on the parser's (and the dumper's) recursion, not a request.
inline constexpr size_t kMaxBodyDepth = 32;
// The longest text field accepted unless a field names its own bound, in
// characters (UTF-8 code points).
inline constexpr size_t kMaxTextLength = 255;

// The body parsed as a JSON object, nesting at most kMaxBodyDepth levels.
// Throws 400 "The request body is not valid JSON." (code invalid_json), 400
// "The request body nests too deeply." (code invalid_json) or 400 "The
// request body must be a JSON object." The parser's own message is never
// passed on: it quotes the input.
Json parseBody(const std::string& body);

// The field's text, trimmed; nothing when absent or null. Throws 422 "The
// {label} must be a string." for any other type, "The {label} may be at most
// {maxLength} characters." for a longer one and "The {label} must not
// contain control characters." for one holding a C0 control other than tab,
// CR or LF, DEL or a C1 control.
std::optional<std::string> optionalText(const Json& body, const std::string& key, const std::string& label,
                                        size_t maxLength = kMaxTextLength);

// Like optionalText, but the trimmed text must not be empty: throws 422 "The
// {label} field is required." otherwise.
std::string requiredText(const Json& body, const std::string& key, const std::string& label,
                         size_t maxLength = kMaxTextLength);

// The field's text exactly as sent (secrets are not trimmed): throws 422
// "The {label} field is required." when absent, null or empty, and "The
// {label} must be a string." for another type.
std::string requiredSecret(const Json& body, const std::string& key, const std::string& label);

// The number of UTF-8 code points of `s` (continuation bytes not counted).
size_t textLength(const std::string& s);

// `text` cut to at most maxBytes without splitting a UTF-8 sequence.
std::string cutText(std::string text, size_t maxBytes);

// True when `s` holds a byte or character optionalText refuses.
bool hasControlCharacters(const std::string& s);

// A complete e-mail address of at most 254 bytes: a local part of 1 to 64
// printable ASCII characters other than space, '@', '"', '(', ')', ',', ':',
// ';', '<', '>', '[', '\\' and ']', not starting or ending with '.' and without
// "..", then '@' and a domain of at least two dot-separated labels of 1 to
// 63 letters, digits and inner hyphens, the last one at least two letters.
bool isEmailAddress(const std::string& s);

}  // namespace kelvane::cloud::http
