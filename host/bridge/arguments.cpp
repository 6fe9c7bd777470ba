// Argument decoding shared by the bridge's commands.
#include "host/bridge/arguments.h"

namespace kelvane::host {

// Converts between a JSON array of numbers and a string of raw bytes, in both directions, refusing
// input that is not an array of integers from 0 to 255.
std::string requireBytes(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) badArgument(command, key, "an array of byte values");
  std::string out;
  out.reserve(it->size());
  for (const Json& v : *it) {
    if (!v.is_number_integer()) badArgument(command, key, "an array of byte values");
    int64_t b = v.get<int64_t>();
    // The range is checked before the cast, which would otherwise turn 256 into 0 unnoticed.
    if (b < 0 || b > 255) badArgument(command, key, "an array of byte values");
    out += static_cast<char>(static_cast<unsigned char>(b));
  }
  return out;
}

Json bytesToJson(const std::string& bytes) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(bytes.size());
  // Going through unsigned char keeps high bytes positive: 0xFF becomes 255, not -1.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

}  // namespace kelvane::host
