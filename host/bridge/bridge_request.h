// Reading one page request from its text, {"command": ..., "args": {...}},
// as both transports receive it (the window's script message, the loopback
// server's POST body). The text comes from a page we do not trust to be
// well formed, so it is parsed within limits: a request nested deeper than
// any real call or larger than the largest import is refused with a reason
// instead of exhausting the stack or the memory of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_input.h"

namespace kelvane::host {

// Real requests nest a handful of levels (rows of values, options objects);
// the largest is an import or a file written as an array of byte values, a
// few MB. Both limits leave ample room above that.
inline constexpr std::size_t kMaxRequestDepth = 64;
inline constexpr std::size_t kMaxRequestBytes = 32 * 1024 * 1024;
inline constexpr platform::JsonLimits kRequestLimits{kMaxRequestDepth, kMaxRequestBytes};

struct BridgeRequest {
  std::string command;
  nlohmann::json args;   // an object ({} when absent or null)
  nlohmann::json error;  // null when the request is well formed, else an error reply
};

// Parses a request. `malformed` is the message for text that is not an
// object with a string "command"; args must be an object when present.
// Text over kMaxRequestBytes or nested deeper than kMaxRequestDepth gets an
// invalid_argument error saying which limit it passed. Never throws for bad
// input.
BridgeRequest parseBridgeRequest(std::string_view text, const std::string& malformed = "Malformed bridge request");

}  // namespace kelvane::host
