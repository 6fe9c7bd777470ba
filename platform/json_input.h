// Parsing JSON that arrives from outside the process (a bridge call, a CLI
// argument, an HTTP body, a cloud answer). Input is refused before it is
// parsed when it is too large, and while it is parsed when it nests too deep,
// so a hostile or broken peer cannot exhaust the stack or the memory of the
// program that reads it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane::platform {

struct JsonLimits {
  // Deepest nesting of arrays and objects accepted; the top-level value is depth 1.
  std::size_t maxDepth = 64;
  // Largest input accepted, in bytes.
  std::size_t maxBytes = 16 * 1024 * 1024;
};

// Thrown for input that is not JSON, is larger than maxBytes or nests deeper
// than maxDepth. what() is a sentence fit to show to the sender.
class JsonInputError : public std::invalid_argument {
 public:
  // Which rule the input broke, for callers that answer each differently.
  enum class Reason { TooLarge, TooDeep, Invalid };
  JsonInputError(Reason reason, const std::string& message) : std::invalid_argument(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// The parsed value. Throws JsonInputError; never anything else for bad input.
nlohmann::json parseJsonInput(std::string_view text, const JsonLimits& limits = {});

}  // namespace kelvane::platform
