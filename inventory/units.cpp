// The store's custom units beside the built-in list; see units.h.
#include "inventory/units.h"

#include <set>

#include "inventory/form_suggestions.h"
#include "inventory/batches.h"
#include "inventory/products_display.h"
#include "platform/text.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

// Returned by reference because the loops below take its address to walk it beside the custom
// list.
const Json& builtInUnits() { return builtInSuggestions()["common"]["units"]; }

// The key units are compared by: trimmed and lower-cased, ASCII letters only. The unit must be a
// JSON string, or get throws.
std::string folded(const Json& unit) { return platform::toLowerAscii(platform::trim(unit.get<std::string>())); }

// Replaces the whole list, stored as JSON text, so callers pass every unit that is to remain.
void saveCustomUnits(store::Database& db, const std::string& storeId, const Json& units) {
  store::update(db, "stores", storeId, Json{{"custom_units", units.dump()}});
}

// An active store id may name no row, so the row is checked before anything tries to update it.
std::string storeWithRow(store::Database& db) {
  std::string storeId = requireActiveStore(db);
  if (db.query("SELECT 1 FROM stores WHERE id = ?", Json::array({storeId})).empty())
    throw Error(ErrorCode::NotFound, "No store is selected");
  return storeId;
}

}  // namespace

Json getUnitOptions(store::Database& db) {
  Json custom = catalogueSettings(db).customUnits;
  Json units = Json::array();
  std::set<std::string> seen;
  // Custom units go first so that their spelling wins: insert reports false for a key already
  // seen, and a custom "carton" keeps the built-in "Carton" out. The cast gives both pointers the
  // same type, which the braced list needs.
  for (const Json* list : {static_cast<const Json*>(&custom), &builtInUnits()})
    for (const Json& unit : *list)
      if (seen.insert(folded(unit)).second) units.push_back(unit);
  return Json{{"units", units}, {"customUnits", custom}, {"builtInUnits", builtInUnits()}};
}

bool addCustomUnit(store::Database& db, const std::string& name) {
  std::string trimmed = platform::trim(name);
  if (trimmed.empty()) throw FieldError(ErrorCode::InvalidArgument, "name", "Please enter a unit name");
  // Reading the list and writing it back share one transaction, because the save overwrites the
  // whole column and would drop a unit added in between.
  return db.withinTransaction([&] {
    std::string storeId = storeWithRow(db);
    Json custom = catalogueSettings(db).customUnits;
    std::string key = platform::toLowerAscii(trimmed);
    for (const Json* list : {static_cast<const Json*>(&custom), &builtInUnits()})
      for (const Json& unit : *list)
        if (folded(unit) == key) return false;
    // The trimmed name is stored in the spelling given; the lower-cased key serves only for
    // comparison.
    custom.push_back(trimmed);
    saveCustomUnits(db, storeId, custom);
    return true;
  });
}

void removeCustomUnit(store::Database& db, const std::string& name) {
  std::string key = platform::toLowerAscii(platform::trim(name));
  db.withinTransaction([&] {
    std::string storeId = storeWithRow(db);
    Json custom = catalogueSettings(db).customUnits;
    Json kept = Json::array();
    for (const Json& unit : custom)
      if (folded(unit) != key) kept.push_back(unit);
    // `kept` can only be shorter than or equal to `custom`, so equal sizes mean nothing matched
    // and the write is skipped.
    if (kept.size() != custom.size()) saveCustomUnits(db, storeId, kept);
  });
}

}  // namespace kelvane::inventory
