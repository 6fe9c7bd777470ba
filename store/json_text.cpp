// Hand-written JSON text; see json_text.h.
#include "store/json_text.h"

#include <array>
#include <cstring>

namespace kelvane::store {

void appendJsonString(std::string& out, const std::string& text, bool validUtf8) {
  // Bytes each input byte adds when escaped: 1 for the two-character escapes,
  // 5 for \u00XX; bytes of 0x80 and up are marked 0xFF so that one pass both
  // sizes the output and finds text that needs the serializer's UTF-8 check.
  static const auto kExtra = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 5;
    for (int c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) table[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) table[c] = 0xFF;
    return table;
  }();
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t extra = 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned char add = kExtra[bytes[i]];
    if (add == 0xFF) {
      if (!validUtf8) {
        out += Json(text).dump();
        return;
      }
      add = 0;
    }
    extra += add;
  }
  size_t start = out.size();
  out.resize(start + size + extra + 2);
  char* w = &out[start];
  *w++ = '"';
  if (extra == 0) {
    std::memcpy(w, bytes, size);
    w += size;
  } else {
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = bytes[i];
      unsigned char add = kExtra[c];
      if (add == 0 || add == 0xFF) {
        *w++ = static_cast<char>(c);
        continue;
      }
      *w++ = '\\';
      switch (c) {
        case '"': *w++ = '"'; break;
        case '\\': *w++ = '\\'; break;
        case '\n': *w++ = 'n'; break;
        case '\r': *w++ = 'r'; break;
        case '\t': *w++ = 't'; break;
        case '\b': *w++ = 'b'; break;
        case '\f': *w++ = 'f'; break;
        default:
          *w++ = 'u';
          *w++ = '0';
          *w++ = '0';
          *w++ = kHex[c >> 4];
          *w++ = kHex[c & 0x0f];
      }
    }
  }
  *w = '"';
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

namespace {

// Appends `"key":<value>,` for a stored value (null, text, numbers).
void appendStoredField(std::string& out, const std::string& key, const Json& value) {
  out += '"';
  out += key;  // a schema column name: nothing to escape
  out += "\":";
  if (value.is_string()) {
    try {
      appendJsonString(out, value.get_ref<const std::string&>(), false);
    } catch (const nlohmann::json::type_error&) {
      throw Error(ErrorCode::InvalidArgument, "The text of \"" + key + "\" is not valid UTF-8");
    }
  } else if (value.is_number_integer()) {
    out += value.is_number_unsigned() ? std::to_string(value.get<uint64_t>()) : std::to_string(value.get<int64_t>());
  } else if (value.is_null()) {
    out += "null";
  } else {
    out += value.dump();
  }
  out += ',';
}

// Ends the text begun with '{' and fields each followed by ','.
std::string closeObject(std::string out) {
  if (out.size() > 1)
    out.back() = '}';
  else
    out += '}';
  return out;
}

}  // namespace

// Written out by hand because this runs for every write: the payload and the
// activity-log details.
std::string rowText(const Json& row) {
  std::string out;
  out.reserve(32 * row.size() + 64);
  out += '{';
  for (auto it = row.begin(); it != row.end(); ++it) appendStoredField(out, it.key(), it.value());
  return closeObject(std::move(out));
}

std::string rowText(const std::vector<StoredField>& fields) {
  std::string out;
  out.reserve(32 * fields.size() + 64);
  out += '{';
  for (const StoredField& field : fields) appendStoredField(out, *field.column, field.value);
  return closeObject(std::move(out));
}

}  // namespace kelvane::store
