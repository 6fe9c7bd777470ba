// Reading JSON request bodies. A body is an object (an empty body reads as
// {}); fields are read by name with the label used in messages, and a field
// of the wrong type is refused with 422 rather than silently coerced.
#pragma once

#include <optional>
#include <string>

#include "cloud/http/message.h"

namespace kelvane::cloud::http {

// The body parsed as a JSON object. Throws 400 "The request body is not
// valid JSON." (code invalid_json) or 400 "The request body must be a JSON
// object." The parser's own message is never passed on: it quotes the input.
Json parseBody(const std::string& body);

// The field's text, trimmed; nothing when absent or null. Throws 422 "The
// {label} must be a string." for any other type.
std::optional<std::string> optionalText(const Json& body, const std::string& key, const std::string& label);

// Like optionalText, but the trimmed text must not be empty: throws 422 "The
// {label} field is required." otherwise.
std::string requiredText(const Json& body, const std::string& key, const std::string& label);

// The field's text exactly as sent (secrets are not trimmed): throws 422
// "The {label} field is required." when absent, null or empty, and "The
// {label} must be a string." for another type.
std::string requiredSecret(const Json& body, const std::string& key, const std::string& label);

std::string trim(const std::string& s);
std::string lowerAscii(std::string s);
std::string upperAscii(std::string s);

// A complete e-mail address: something@something.tld with a top-level part of
// at least two characters and no spaces.
bool isEmailAddress(const std::string& s);

}  // namespace kelvane::cloud::http
