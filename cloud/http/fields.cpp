// Body field readers; see fields.h.
#include "cloud/http/fields.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/json_input.h"
#include "platform/text.h"

namespace kelvane::cloud::http {
namespace {

// Takes unsigned char because std::isalnum is undefined for negative values, which bytes from 0x80
// up become where char is signed.
bool isLetterOrDigit(unsigned char c) { return std::isalnum(c) != 0; }

bool isDomainLabel(const std::string& label) {
  // The empty test must come first: front() and back() need at least one character.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](unsigned char c) { return isLetterOrDigit(c) || c == '-'; });
}

bool isLocalPartCharacter(unsigned char c) {
  // Drops controls, space, DEL and non-ASCII bytes, so an accented letter such as C3 A9 is refused
  // at its first byte.
  if (c <= 0x20 || c >= 0x7f) return false;
  static const std::string refused = "@\"(),:;<>[\\]";
  return refused.find(static_cast<char>(c)) == std::string::npos;
}

}  // namespace

Json parseBody(const std::string& body) {
  // A blank body becomes {} so that a missing field is reported by the field readers as 422, not
  // here as a 400 syntax error.
  if (platform::trim(body).empty()) return Json::object();
  Json parsed;
  try {
    // The size was bounded by the route before the body was read.
    parsed = platform::parseJsonInput(body, platform::JsonLimits{kMaxBodyDepth, body.size()});
  } catch (const platform::JsonInputError& e) {
    if (e.reason() == platform::JsonInputError::Reason::TooDeep)
      throw badRequest("The request body nests too deeply.", "invalid_json");
    throw badRequest("The request body is not valid JSON.", "invalid_json");
  }
  // The field readers rely on this: find() on a JSON array or string returns end(), so without the
  // check every field would just look absent.
  if (!parsed.is_object()) throw badRequest("The request body must be a JSON object.", "invalid_json");
  return parsed;
}

std::optional<std::string> optionalText(const Json& body, const std::string& key, const std::string& label,
                                        size_t maxLength) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw unprocessable("The " + label + " must be a string.");
  // Trimming precedes the length check, so padding does not count: "  Ada Pharmacy  " is 16
  // characters as sent and 12 when measured.
  std::string text = platform::trim(found->get<std::string>());
  if (textLength(text) > maxLength)
    throw unprocessable("The " + label + " may be at most " + std::to_string(maxLength) + " characters.");
  if (hasControlCharacters(text)) throw unprocessable("The " + label + " must not contain control characters.");
  // A field of blanks gives an empty string, not nullopt; requiredText therefore tests for both.
  return text;
}

std::string requiredText(const Json& body, const std::string& key, const std::string& label, size_t maxLength) {
  auto text = optionalText(body, key, label, maxLength);
  if (!text || text->empty()) throw unprocessable("The " + label + " field is required.");
  return *text;
}

// Does not build on optionalText, which would trim the value and refuse control characters. No
// length bound is applied here.
std::string requiredSecret(const Json& body, const std::string& key, const std::string& label) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) throw unprocessable("The " + label + " field is required.");
  if (!found->is_string()) throw unprocessable("The " + label + " must be a string.");
  std::string value = found->get<std::string>();
  if (value.empty()) throw unprocessable("The " + label + " field is required.");
  return value;
}

size_t textLength(const std::string& s) {
  // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. C3 A9 counts
  // once: C3 gives 0xC0, A9 gives 0x80.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string cutText(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte dropped. If it continues a sequence, end moves back to that
  // sequence's lead byte, which goes too: two 3-byte characters cut at 5 step 5, 4, 3 and keep
  // one. The early return keeps the index in range.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Bytes 80..9F count as C1 controls only right after C2; elsewhere they are ordinary continuation
// bytes, like the 82 in E2 82 AC.
bool hasControlCharacters(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

bool isEmailAddress(const std::string& s) {
  if (s.size() > 254) return false;
  size_t at = s.find('@');
  // The index of the first '@' is also the local part's length. A second '@' falls into the
  // domain, where isDomainLabel refuses it.
  if (at == std::string::npos || at == 0 || at > 64) return false;
  std::string local = s.substr(0, at);
  if (!std::all_of(local.begin(), local.end(), [](unsigned char c) { return isLocalPartCharacter(c); })) return false;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos) return false;

  std::string domain = s.substr(at + 1);
  std::vector<std::string> labels;
  size_t start = 0;
  // The piece after the last dot is pushed too, so "example.com." yields "example", "com" and "",
  // and the empty label fails.
  while (true) {
    size_t dot = domain.find('.', start);
    labels.push_back(domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return false;
  if (!std::all_of(labels.begin(), labels.end(), isDomainLabel)) return false;
  const std::string& top = labels.back();
  return top.size() >= 2 && std::all_of(top.begin(), top.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

}  // namespace kelvane::cloud::http
