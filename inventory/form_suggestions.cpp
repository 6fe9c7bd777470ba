// Choosing and merging suggestion lists; see form_suggestions.h.
#include "inventory/form_suggestions.h"

#include <set>

#include "inventory/categories.h"
#include "inventory/products_display.h"
#include "platform/json_input.h"
#include "platform/log.h"
#include "store/name_folding.h"
#include "store/preferences.h"

namespace kelvane::inventory {
namespace {

namespace prefs = store::preferences;

// Keys that getFormSuggestions copies straight from the chosen section. `products` and `units` are
// handled apart from this loop: the first may be merged by name, the second lives under `common`.
const char* const kListKeys[] = {"generics", "strengths", "categories", "dosageForms", "manufacturers"};

// A missing key, a value that is not an array or a section that is not an object gives an empty
// array, so a cached section that lacks a list needs no check by the caller.
Json listOf(const Json& section, const char* key) {
  auto it = section.find(key);
  return (it != section.end() && it->is_array()) ? *it : Json::array();
}

// `first` followed by the entries of `second` not already in it, exactly.
Json unionOf(const Json& first, const Json& second, const char* nameKey = nullptr) {
  // Starts from a copy of `first`, so its order and any repeats inside it stay as they are. ["A",
  // "B"] with ["B", "C", "C"] gives ["A", "B", "C"].
  Json out = first;
  std::set<std::string> seen;
  // Entries compare by the string under `nameKey` when one is given, else by the whole entry; a
  // value that is not a string compares by its JSON text.
  auto keyOf = [&](const Json& entry) -> std::string {
    const Json& v = nameKey ? entry.value(nameKey, Json()) : entry;
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  for (const Json& entry : first) seen.insert(keyOf(entry));
  // insert() reports false for a key already seen, which drops repeats within `second` as well as
  // those shared with `first`.
  for (const Json& entry : second)
    if (seen.insert(keyOf(entry)).second) out.push_back(entry);
  return out;
}

}  // namespace

const Json& builtInSuggestions() {
  // The static lives until the program ends, so references into the table stay valid for callers
  // to hold.
  static const Json table = Json::parse(builtInSuggestionsText());
  return table;
}

Json formSuggestionSections(store::Database& db) {
  const Json& builtIn = builtInSuggestions();
  // Both keys are set from the built-in table first, so each early return below still hands back a
  // complete pair of sections.
  Json sections = {{"store", builtIn["store"]}, {"retail", builtIn["retail"]}};
  auto cached = prefs::readString(db.ports().localStorage, prefs::StorageKeys::suggestions);
  if (!cached) return sections;
  Json copy;
  try {
    copy = platform::parseJsonInput(*cached);
  } catch (const platform::JsonInputError&) {
    log::warn("Failed to parse cached suggestions");
    return sections;
  }
  if (!copy.is_object()) return sections;
  for (const char* name : {"store", "retail"}) {
    auto it = copy.find(name);
    // A cached section replaces the built-in one whole; the two are not merged. If it has no
    // `generics`, the form gets an empty list there, not the built-in names.
    if (it != copy.end() && it->is_object()) sections[name] = *it;
  }
  return sections;
}

Json getFormSuggestions(store::Database& db) {
  CatalogueSettings settings = catalogueSettings(db);
  Json sections = formSuggestionSections(db);
  // `own` points into `sections`, which must stay unchanged while the reference is in use.
  const Json& own = settings.pharmacy ? sections["store"] : sections["retail"];
  Json out = {{"products", listOf(own, "products")}};
  for (const char* key : kListKeys) out[key] = listOf(own, key);
  if (settings.pharmacy && settings.retailSuggestions) {
    const Json& retail = sections["retail"];
    // Retail products are cut down to their name before the merge, so none of their other details
    // reach a pharmacy's form. Where both sections name the same product, the store's fuller entry
    // is kept.
    Json retailNames = Json::array();
    for (const Json& product : listOf(retail, "products"))
      if (product.is_object() && product.value("name", Json()).is_string())
        retailNames.push_back(Json{{"name", product["name"]}});
    out["products"] = unionOf(out["products"], retailNames, "name");
    // Retail strengths are not merged, so a size such as "33cl" does not join a pharmacy's list
    // from here.
    out["categories"] = unionOf(out["categories"], listOf(retail, "categories"));
    out["manufacturers"] = unionOf(out["manufacturers"], listOf(retail, "manufacturers"));
  }
  out["units"] = listOf(builtInSuggestions()["common"], "units");
  return out;
}

Json getCategorySuggestions(store::Database& db) {
  std::set<std::string> used;
  // Names are normalised on both sides of the comparison, here and in the loop below, so
  // "ANALGESICS" in the store hides the suggestion "Analgesics".
  for (const Json& row : getCategoryList(db))
    if (row["name"].is_string()) used.insert(store::normaliseName(row["name"].get<std::string>()));
  const Json& section = builtInSuggestions()[catalogueSettings(db).pharmacy ? "store" : "retail"];
  Json out = Json::array();
  for (const Json& name : listOf(section, "categories"))
    if (name.is_string() && !used.count(store::normaliseName(name.get<std::string>()))) out.push_back(name);
  return out;
}

}  // namespace kelvane::inventory
