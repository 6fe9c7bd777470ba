// Body field readers; see fields.h.
#include "cloud/http/fields.h"

#include <algorithm>
#include <cctype>

namespace kelvane::cloud::http {

Json parseBody(const std::string& body) {
  if (trim(body).empty()) return Json::object();
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw badRequest("The request body is not valid JSON.", "invalid_json");
  if (!parsed.is_object()) throw badRequest("The request body must be a JSON object.", "invalid_json");
  return parsed;
}

std::optional<std::string> optionalText(const Json& body, const std::string& key, const std::string& label) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw unprocessable("The " + label + " must be a string.");
  return trim(found->get<std::string>());
}

std::string requiredText(const Json& body, const std::string& key, const std::string& label) {
  auto text = optionalText(body, key, label);
  if (!text || text->empty()) throw unprocessable("The " + label + " field is required.");
  return *text;
}

std::string requiredSecret(const Json& body, const std::string& key, const std::string& label) {
  auto found = body.find(key);
  if (found == body.end() || found->is_null()) throw unprocessable("The " + label + " field is required.");
  if (!found->is_string()) throw unprocessable("The " + label + " must be a string.");
  std::string value = found->get<std::string>();
  if (value.empty()) throw unprocessable("The " + label + " field is required.");
  return value;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string upperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool isEmailAddress(const std::string& s) {
  auto bad = [](unsigned char c) { return std::isspace(c) || c == '@'; };
  size_t at = s.find('@');
  if (at == std::string::npos || at == 0) return false;
  for (size_t i = 0; i < at; ++i)
    if (bad(static_cast<unsigned char>(s[i]))) return false;
  std::string domain = s.substr(at + 1);
  // Some dot with at least one character before it and two after it.
  size_t dot = domain.find('.', 1);
  if (dot == std::string::npos || domain.size() - dot - 1 < 2) return false;
  for (unsigned char c : domain)
    if (bad(c)) return false;
  return true;
}

}  // namespace kelvane::cloud::http
