/*
 * Keeps the named commands in a map and runs each one behind a fixed series of checks, turning
 * refusals and standard exceptions into error objects. Control goes from lookup through the
 * caller's grant, the shape of the arguments and the permission check to the handler, which reads
 * its arguments through the helpers at the end. Those helpers report bad input by throwing, so
 * they rely on being called from inside a handler, where the catch blocks in call() translate the
 * exception. Commands have to be added before they can be called, and the permission check is
 * consulted for commands that name a permission.
 */
#include "api/command_table.h"

#include <cstdlib>

#include "platform/log.h"
#include "store/field_error.h"

namespace kelvane::api {

// The check for an existing name comes before the write because operator[] would otherwise
// silently replace the earlier handler and its options.
void CommandTable::add(const std::string& name, Handler handler, CommandOptions options) {
  if (commands_.count(name)) {
    log::error("[API] command registered twice: " + name);
    std::abort();
  }
  commands_[name] = Entry{std::move(handler), std::move(options)};
}

bool CommandTable::has(const std::string& name) const { return commands_.count(name) > 0; }

// The names come out in sorted order, because the map is ordered by key and not by registration.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (auto& [name, entry] : commands_) out.push_back(name);
  return out;
}

// The pointer refers to the entry inside the map. Adding further commands leaves it valid, since
// map nodes do not move, but it must not outlive the table.
const CommandOptions* CommandTable::options(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second.options;
}

std::string CommandTable::internalFailure(const std::string& name) {
  return "Command " + name + " failed because of an internal error";
}

// The "field" key is left out when the field is empty, so its presence alone tells a caller that
// one input is at fault.
Json CommandTable::errorResult(ErrorCode code, const std::string& message, const std::string& field) {
  Json error = {{"message", message}, {"code", errorCodeName(code)}};
  if (!field.empty()) error["field"] = field;
  return Json{{"error", std::move(error)}};
}

// Exactly one key is required, so a normal result that carries an "error" entry next to other
// data, such as {"error": {...}, "rows": []}, does not count as a failure.
bool CommandTable::isError(const Json& result) {
  return result.is_object() && result.size() == 1 && result.contains("error") && result["error"].is_object();
}

Json CommandTable::call(CallContext& ctx, const std::string& name, const Json& args) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return errorResult(ErrorCode::NotFound, "Unknown command: " + name);
  const Entry& entry = it->second;
  // The grant limits the page alone; a Support caller passes here whatever the options say, but
  // still has to pass the permission check below.
  if (ctx.caller == Caller::Page && !entry.options.grantedToPage)
    return errorResult(ErrorCode::PermissionDenied, "Command " + name + " is not allowed from the page");
  // This needs a name of its own: the reference below may be bound to it and is used until the
  // handler returns.
  const Json empty = Json::object();
  const Json& arguments = args.is_null() ? empty : args;
  if (!arguments.is_object())
    return errorResult(ErrorCode::InvalidArgument, "Arguments of " + name + " must be a JSON object");
  // The permission check runs inside the try as well, so an exception it throws is answered the
  // same way as one from the handler.
  try {
    if (!entry.options.permission.empty()) {
      // With no check installed, a command that names a permission is refused. The caller kind is
      // not looked at, so Support gets the same refusal.
      if (!permissionCheck_ || !permissionCheck_(ctx, entry.options.permission))
        return errorResult(ErrorCode::PermissionDenied,
                           "You do not have permission to do this (" + entry.options.permission + ")");
    }
    return entry.handler(ctx, arguments);
  } catch (const FieldError& e) {
    // This handler has to stay ahead of the one for Error: handlers are tried in order, and only
    // this one passes the field name on.
    return errorResult(e.code(), e.what(), e.field());
  } catch (const Error& e) {
    return errorResult(e.code(), e.what());
  } catch (const nlohmann::json::exception& e) {
    // The caller's arguments are read through the helpers below, which throw
    // Error(invalid_argument); a JSON exception that gets here was raised by
    // the core reading its own data, which is a fault of ours, not the caller's.
    log::error("[API] " + name + " failed inside the core: " + e.what());
    // JSON exceptions derive from std::exception, so they must be caught before the general
    // handler to get the fixed message instead of the library's text.
    return errorResult(ErrorCode::Internal, internalFailure(name));
  } catch (const std::exception& e) {
    log::error("[API] " + name + " failed: " + e.what());
    return errorResult(ErrorCode::Internal, e.what());
  }
}

// Being declared noreturn, it lets the helpers below use their iterator right after the check
// without a return of their own.
void badArgument(const std::string& command, const std::string& key, const char* expected) {
  throw Error(ErrorCode::InvalidArgument,
              "Invalid argument `" + key + "` for command " + command + ": expected " + expected);
}

// An explicit null is refused like a missing key, while an empty string passes; a handler that
// needs text with content must test for that itself.
std::string requireString(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) badArgument(command, key, "a string");
  return it->get<std::string>();
}

// Missing and null both give nullopt. An empty string is returned as a value, so value_or() in a
// handler does not replace it.
std::optional<std::string> optionalString(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) badArgument(command, key, "a string");
  return it->get<std::string>();
}

// The result refers into args and copies nothing, so it may be used only as long as args lives.
const Json& requireObject(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) badArgument(command, key, "an object");
  return *it;
}

// Returned by value, unlike requireObject, because the empty object used for a missing key has no
// place in args to refer to.
Json optionalObject(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Json::object();
  if (!it->is_object()) badArgument(command, key, "an object");
  return *it;
}

const Json& requireArray(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) badArgument(command, key, "an array");
  return *it;
}

bool requireBool(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) badArgument(command, key, "a boolean");
  return it->get<bool>();
}

// The fallback stands in for a missing or null key only; an explicit false is kept even when the
// fallback is true.
bool optionalBool(const std::string& command, const Json& args, const std::string& key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) badArgument(command, key, "a boolean");
  return it->get<bool>();
}

// The test is on the JSON type, not the value: 5 is accepted, while 5.0 is held as a
// floating-point number and refused.
int64_t optionalInteger(const std::string& command, const Json& args, const std::string& key, int64_t fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) badArgument(command, key, "an integer");
  return it->get<int64_t>();
}

int64_t requireInteger(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) badArgument(command, key, "an integer");
  return it->get<int64_t>();
}

// Whole numbers are accepted too, so 3 is returned as 3.0.
double requireNumber(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) badArgument(command, key, "a number");
  return it->get<double>();
}

// The empty optional lets a handler tell a missing number from a given 0.
std::optional<double> optionalNumber(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) badArgument(command, key, "a number");
  return it->get<double>();
}

}  // namespace kelvane::api
