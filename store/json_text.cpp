// Hand-written JSON text; see json_text.h.
#include "store/json_text.h"

#include <array>

namespace kelvane::store {

void appendJsonString(std::string& out, const std::string& text, bool validUtf8) {
  if (!validUtf8) {
    for (unsigned char c : text)
      if (c >= 0x80) {
        out += Json(text).dump();
        return;
      }
  }
  static const char kHex[] = "0123456789abcdef";
  static const auto kEscaped = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
  }();
  out += '"';
  size_t plain = 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = bytes[i];
    if (!kEscaped[c]) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
  }
  out.append(text, plain, std::string::npos);
  out += '"';
}

void appendJsonField(std::string& out, const char* key, const Json& value, bool validUtf8) {
  out += '"';
  out += key;
  out += "\":";
  if (value.is_string())
    appendJsonString(out, value.get_ref<const std::string&>(), validUtf8);
  else
    out += "null";
  out += ',';
}

// Written out by hand because this runs for every insert: the payload and
// the activity-log details.
std::string rowText(const Json& row) {
  std::string out;
  out.reserve(32 * row.size() + 64);
  out += '{';
  for (auto it = row.begin(); it != row.end(); ++it) {
    out += '"';
    out += it.key();  // a schema column name: nothing to escape
    out += "\":";
    const Json& value = it.value();
    if (value.is_string()) {
      try {
        appendJsonString(out, value.get_ref<const std::string&>(), false);
      } catch (const nlohmann::json::type_error&) {
        throw Error(ErrorCode::InvalidArgument, "The text of \"" + it.key() + "\" is not valid UTF-8");
      }
    } else if (value.is_number_integer())
      out += value.is_number_unsigned() ? std::to_string(value.get<uint64_t>()) : std::to_string(value.get<int64_t>());
    else if (value.is_null())
      out += "null";
    else
      out += value.dump();
    out += ',';
  }
  if (out.size() > 1)
    out.back() = '}';
  else
    out += '}';
  return out;
}

}  // namespace kelvane::store
