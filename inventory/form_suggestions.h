// The suggestion lists of the product form and its neighbours. The built-in
// table (inventory/data/form_suggestions.json, compiled in) has three sections: `store` (pharmacy),
// `retail` (every other store type) and `common` (units, towns, states). A
// newer copy fetched from the cloud after a sync is cached in local storage
// under `vossil_suggestions`; the product form takes each of `store` and
// `retail` from that copy when it parses and holds the section, and from the
// built-in table otherwise. Every other reader (category dialog, unit
// pickers, search box) uses the built-in table alone.
#pragma once

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// The built-in table as JSON text, and parsed (parsed once).
const char* builtInSuggestionsText();
const Json& builtInSuggestions();

// The `store` and `retail` sections the product form uses: the cached copy's
// where it holds one (an object), else the built-in one. A cached copy that
// does not parse logs "Failed to parse cached suggestions" and is ignored.
Json formSuggestionSections(store::Database& db);

// What the active store's product form offers: {products, generics,
// strengths, categories, dosageForms, manufacturers, units}. A pharmacy gets
// the `store` section, with the `retail` section's product names, categories
// and manufacturers added after its own (no exact repeats) when the store's
// `show_retail_suggestions` is 1; any other store gets the `retail` section.
// `units` is the built-in `common.units`.
Json getFormSuggestions(store::Database& db);

// The built-in categories of the store type's section that no listed
// category of the store already uses, compared ignoring case, in table
// order: the new-category dialog's suggestions.
Json getCategorySuggestions(store::Database& db);

}  // namespace kelvane::inventory
