// Argument decoding shared by the bridge's commands.
#include "host/bridge/arguments.h"

namespace kelvane::host {

void badArgument(const std::string& command, const std::string& key, const char* expected) {
  throw Error(ErrorCode::InvalidArgument,
              "Invalid argument `" + key + "` for command " + command + ": expected " + expected);
}

bool requireBool(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) badArgument(command, key, "a boolean");
  return it->get<bool>();
}

bool optionalBool(const std::string& command, const Json& args, const std::string& key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) badArgument(command, key, "a boolean");
  return it->get<bool>();
}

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

std::string requireBytes(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) badArgument(command, key, "an array of byte values");
  std::string out;
  out.reserve(it->size());
  for (const Json& v : *it) {
    if (!v.is_number_integer()) badArgument(command, key, "an array of byte values");
    int64_t b = v.get<int64_t>();
    if (b < 0 || b > 255) badArgument(command, key, "an array of byte values");
    out += static_cast<char>(static_cast<unsigned char>(b));
  }
  return out;
}

Json optionalObject(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Json::object();
  if (!it->is_object()) badArgument(command, key, "an object");
  return *it;
}

Json bytesToJson(const std::string& bytes) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

}  // namespace kelvane::host
