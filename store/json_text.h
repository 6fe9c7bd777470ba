// JSON text written directly into a string, for the texts every write builds
// (queued payloads, activity-log details): the JSON serializer's output
// without building a JSON value first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.h"

namespace kelvane::store {

// Appends `text` as a JSON string. `validUtf8` says the text is known to be
// valid UTF-8 (it came out of the JSON serializer); other text goes through
// the serializer, so a bad byte throws nlohmann::json::type_error as it would
// anywhere else.
void appendJsonString(std::string& out, std::string_view text, bool validUtf8);

// Appends `"key":<value>,` for a text-or-null `value` (anything else is
// written as null).
void appendJsonField(std::string& out, const char* key, const SqlValue& value, bool validUtf8 = false);

// The JSON text of an object of stored values (null, text, numbers), equal
// to what row.dump() writes. Throws Error(invalid_argument, "The text of
// \"<column>\" is not valid UTF-8") for text that cannot be written.
std::string rowText(const Json& row);

// One column of a row being written and its value as stored. `column` points
// at a name that outlives the field (a key of the caller's object or a
// constant); a text value views bytes that outlive it too.
struct StoredField {
  const std::string* column;
  SqlValue value;
};
// rowText of fields already in the object's key order.
std::string rowText(const std::vector<StoredField>& fields);

}  // namespace kelvane::store
