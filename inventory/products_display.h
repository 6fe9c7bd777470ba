// How product and category names reach the screens, and the few store
// settings the catalogue reads. Names are stored folded (store/name_folding.h);
// the store chooses whether they show in capitals or with each word
// capitalised, and every row the core answers carries the chosen form as
// `display_name`, so no screen decides the case on its own.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// The catalogue's view of the active store's row. Missing store, missing or
// unreadable values: the column defaults (upper case on, not a pharmacy, no
// retail suggestions, no custom units).
struct CatalogueSettings {
  std::optional<std::string> storeId;
  bool uppercaseDisplay = true;   // `uppercase_display_enabled` unless it is 0
  bool pharmacy = false;          // `store_type` is "pharmacy"
  bool retailSuggestions = false; // `show_retail_suggestions` is 1
  Json customUnits = Json::array();  // `custom_units` as stored: texts only
};
CatalogueSettings catalogueSettings(store::Database& db);

// `name` in upper case, or with the first letter of each blank-separated
// word in upper case. ASCII letters only change; other bytes stay.
std::string displayName(const std::string& name, bool uppercase);

// Sets `display_name` (and `category_display_name` when the row has a
// `category_name` key: "Uncategorized" for none) on every row of `rows`.
void addDisplayNames(Json& rows, bool uppercase);

}  // namespace kelvane::inventory
