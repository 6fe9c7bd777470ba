// Argument decoding for the bridge's own and native commands. Each helper
// throws Error(invalid_argument) naming the command and the argument, in the
// same words as the core's command table.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/command_table.h"

namespace kelvane::host {

using Json = nlohmann::json;

// One native command: decoded arguments in, JSON result out; errors thrown
// as kelvane::Error.
using NativeHandler = std::function<Json(const Json& args)>;
using HandlerMap = std::map<std::string, NativeHandler>;

// The core's argument helpers, so that the bridge's refusals read like the core's.
using api::badArgument;
using api::optionalBool;
using api::optionalInteger;
using api::optionalObject;
using api::optionalString;
using api::requireArray;
using api::requireBool;
using api::requireInteger;
using api::requireString;

// An array of integers 0..255.
std::string requireBytes(const std::string& command, const Json& args, const std::string& key);

// Bytes as a JSON array of numbers (how BLOBs and file contents travel).
Json bytesToJson(const std::string& bytes);

}  // namespace kelvane::host
