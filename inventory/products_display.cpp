// Display case of names and the store settings the catalogue reads.
#include "inventory/products_display.h"

#include "platform/text.h"

namespace kelvane::inventory {
namespace {

// Reads the active store's settings, falling back to defaults wherever the store, its row or a
// value is missing, and puts names into the form shown on screen. The `uppercaseDisplay` setting
// is the kind of choice addDisplayNames takes; it passes each text on to displayName. Nothing is
// remembered between calls, so a changed setting counts from the next read.
bool flag(const Json& row, const char* key, bool fallback) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return fallback;
  return it->get<double>() != 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

CatalogueSettings catalogueSettings(store::Database& db) {
  CatalogueSettings settings;
  settings.storeId = db.getActiveStoreId();
  if (!settings.storeId) return settings;
  Json rows = db.query(
      "SELECT uppercase_display_enabled, store_type, show_retail_suggestions, custom_units FROM stores WHERE id = ?",
      Json::array({*settings.storeId}));
  // The store id stays set here even though the other settings are defaults.
  if (rows.empty()) return settings;
  const Json& row = rows[0];
  // Upper case unless the setting is exactly 0; retail suggestions only when it is 1.
  settings.uppercaseDisplay = flag(row, "uppercase_display_enabled", true);
  settings.retailSuggestions = row["show_retail_suggestions"].is_number() &&
                               row["show_retail_suggestions"].get<double>() == 1;
  settings.pharmacy = row["store_type"].is_string() && row["store_type"].get<std::string>() == "pharmacy";
  if (row["custom_units"].is_string()) {
    // With exceptions switched off, broken text parses to a discarded value. That isn't an array,
    // so the custom units stay empty.
    Json parsed = Json::parse(row["custom_units"].get<std::string>(), nullptr, false);
    if (parsed.is_array())
      for (const Json& unit : parsed)
        if (unit.is_string() && !platform::trim(unit.get<std::string>()).empty())
          settings.customUnits.push_back(platform::trim(unit.get<std::string>()));
  }
  return settings;
}

std::string displayName(const std::string& name, bool uppercase) {
  std::string out = name;
  bool wordStart = true;
  for (char& c : out) {
    if (uppercase || wordStart) c = upper(c);
    // A blank makes the next character a word start: "pain relief" becomes "Pain Relief".
    wordStart = platform::isAsciiSpace(c);
  }
  return out;
}

void addDisplayNames(Json& rows, bool uppercase) {
  for (Json& row : rows) {
    auto name = row.find("name");
    row["display_name"] = (name != row.end() && name->is_string()) ? Json(displayName(*name, uppercase)) : Json();
    auto category = row.find("category_name");
    // A row without the key gets no category name at all; a null one reads "Uncategorized".
    if (category == row.end()) continue;
    row["category_display_name"] =
        category->is_string() ? displayName(*category, uppercase) : std::string("Uncategorized");
  }
}

}  // namespace kelvane::inventory
