// Bounded JSON parsing; see json_input.h.
#include "platform/json_input.h"

namespace kelvane::platform {

namespace {

class DepthExceeded : public std::exception {};

}  // namespace

nlohmann::json parseJsonInput(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes)
    throw JsonInputError(JsonInputError::Reason::TooLarge, "The JSON input is " + std::to_string(text.size()) + " bytes; at most " +
                         std::to_string(limits.maxBytes) + " are accepted.");
  // The parser reports each opening bracket with the depth it opens; stopping
  // there keeps the partial document (and its destruction) shallow too.
  const std::size_t maxDepth = limits.maxDepth;
  auto guard = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= maxDepth)
      throw DepthExceeded();
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), guard);
  } catch (const DepthExceeded&) {
    throw JsonInputError(JsonInputError::Reason::TooDeep, "The JSON input nests deeper than " + std::to_string(maxDepth) + " levels.");
  } catch (const nlohmann::json::parse_error& e) {
    throw JsonInputError(JsonInputError::Reason::Invalid, std::string("The input is not valid JSON: ") + e.what());
  } catch (const nlohmann::json::out_of_range& e) {
    // A number too large for a double (1e99999) is a sender's fault, not ours.
    throw JsonInputError(JsonInputError::Reason::Invalid, std::string("The input holds a number out of range: ") + e.what());
  }
}

}  // namespace kelvane::platform
