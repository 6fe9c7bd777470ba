// Units of sale and purchase. Every quantity in the system counts base units;
// a bulk unit only converts purchase-order quantities (units_per_bulk base
// units each). The unit pickers offer the store's own units (`custom_units`
// of the store row, a JSON list) followed by the built-in list, without
// repeats ignoring case, the first spelling met being kept.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// {units, customUnits, builtInUnits} of the active store.
Json getUnitOptions(store::Database& db);

// Appends the trimmed `name` to the active store's custom units unless it is
// already offered (ignoring case); returns whether it was added. Refuses a
// blank name (FieldError invalid_argument, field "name", "Please enter a unit
// name") and Error(not_found, "No store is selected") without a store row.
bool addCustomUnit(store::Database& db, const std::string& name);

// Removes every custom unit equal to `name` ignoring case (built-in units
// stay); nothing happens for a unit that is not there.
void removeCustomUnit(store::Database& db, const std::string& name);

}  // namespace kelvane::inventory
