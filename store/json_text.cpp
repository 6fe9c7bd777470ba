// Hand-written JSON text; see json_text.h.
#include "store/json_text.h"

#include <array>
#include <cmath>
#include <cstring>

namespace kelvane::store {

void appendJsonString(std::string& out, std::string_view text, bool validUtf8) {
  // Bytes each input byte adds when escaped: 1 for the two-character escapes,
  // 5 for \u00XX. One branch-free pass sizes the output and collects the high
  // bits, which say whether the text needs the serializer's UTF-8 check.
  static const auto kExtra = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 5;
    for (int c : {'"', '\\', '\n', '\r', '\t', '\b', '\f'}) table[c] = 1;
    return table;
  }();
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t extra = 0;
  unsigned char high = 0;
  for (size_t i = 0; i < size; ++i) {
    extra += kExtra[bytes[i]];
    high |= bytes[i];
  }
  if ((high & 0x80) && !validUtf8) {
    out += Json(std::string(text)).dump();
    return;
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
      if (kExtra[c] == 0) {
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

void appendJsonField(std::string& out, const char* key, const SqlValue& value, bool validUtf8) {
  out += '"';
  out += key;
  out += "\":";
  if (value.isText())
    appendJsonString(out, value.text(), validUtf8);
  else
    out += "null";
  out += ',';
}

namespace {

void appendKey(std::string& out, const std::string& key) {
  out += '"';
  out += key;  // a schema column name: nothing to escape
  out += "\":";
}

void appendStoredText(std::string& out, const std::string& key, std::string_view text) {
  try {
    appendJsonString(out, text, false);
  } catch (const nlohmann::json::type_error&) {
    throw Error(ErrorCode::InvalidArgument, "The text of \"" + key + "\" is not valid UTF-8");
  }
}

// Appends `"key":<value>,` for a stored value (null, text, numbers).
void appendStoredField(std::string& out, const std::string& key, const Json& value) {
  appendKey(out, key);
  if (value.is_string()) {
    appendStoredText(out, key, value.get_ref<const std::string&>());
  } else if (value.is_number_integer()) {
    out += value.is_number_unsigned() ? std::to_string(value.get<uint64_t>()) : std::to_string(value.get<int64_t>());
  } else if (value.is_null()) {
    out += "null";
  } else {
    out += value.dump();
  }
  out += ',';
}

// The serializer's own text of each value: its shortest round-trip form for
// a real ("350.0", "0.1"), null for one that is not finite.
void appendStoredField(std::string& out, const std::string& key, const SqlValue& value) {
  appendKey(out, key);
  switch (value.kind()) {
    case SqlValue::Kind::Text: appendStoredText(out, key, value.text()); break;
    case SqlValue::Kind::Integer: out += std::to_string(value.integer()); break;
    case SqlValue::Kind::Real: {
      if (!std::isfinite(value.real())) {
        out += "null";
        break;
      }
      char buffer[64];
      char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value.real());
      out.append(buffer, end);
      break;
    }
    case SqlValue::Kind::Null: out += "null"; break;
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
