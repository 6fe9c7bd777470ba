// Bounded parsing of page requests; see bridge_request.h.
#include "host/bridge/bridge_request.h"

#include "api/command_table.h"

namespace kelvane::host {

namespace {

nlohmann::json invalid(const std::string& message) {
  return api::CommandTable::errorResult(ErrorCode::InvalidArgument, message);
}

}  // namespace

BridgeRequest parseBridgeRequest(std::string_view text, const std::string& malformed) {
  BridgeRequest request;
  nlohmann::json parsed;
  try {
    parsed = platform::parseJsonInput(text, kRequestLimits);
  } catch (const platform::JsonInputError& e) {
    // A limit's reason is worth telling the sender; plain bad JSON keeps the
    // short message the page has always received. A document cut off past the
    // depth limit is broken either way; accept() builds no document and keeps
    // no recursion, so asking it is safe at any depth.
    using Reason = platform::JsonInputError::Reason;
    bool overLimit = e.reason() == Reason::TooLarge ||
                     (e.reason() == Reason::TooDeep && nlohmann::json::accept(text.begin(), text.end()));
    request.error = invalid(overLimit ? malformed + ": " + e.what() : malformed);
    return request;
  }
  auto command = parsed.is_object() ? parsed.find("command") : parsed.end();
  if (!parsed.is_object() || command == parsed.end() || !command->is_string()) {
    request.error = invalid(malformed);
    return request;
  }
  request.command = command->get<std::string>();
  auto args = parsed.find("args");
  if (args == parsed.end() || args->is_null()) {
    request.args = nlohmann::json::object();
  } else if (args->is_object()) {
    request.args = std::move(*args);
  } else {
    request.error = invalid("Invalid arguments for " + request.command + ": expected an object");
  }
  return request;
}

}  // namespace kelvane::host
