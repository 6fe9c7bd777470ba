// The words screens use for the catalogue, chosen by the store's type: a
// grocery sells "Items" in "Departments", a pharmacy keeps "Therapeutic
// Class"es and a "NAFDAC Number". Also which store types exist and which of
// them run the prescriptions module.
//
// Store types: "pharmacy", "grocery", "supermarket", "general", "retail".
// An empty or missing type is a pharmacy; the schema's own default "store"
// and any other unknown type read as "retail" (its words, no prescriptions).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::settings {

using Json = nlohmann::json;

// The store types a profile may be set to, in the order forms offer them.
const std::vector<std::string>& storeTypes();
bool isStoreType(const std::string& type);

// The type a profile value stands for: "pharmacy" for null or blank text,
// otherwise the text trimmed and lower-cased (unknown types kept as they are).
std::string effectiveStoreType(const Json& storeType);

// The column of the terminology table a type uses: "pharmacy", "grocery",
// "supermarket", or "retail" for every other type (so "general" is retail).
std::string terminologyColumn(const std::string& storeType);

// The word for `term` in a store of `storeType`; a term the table does not
// know is returned unchanged.
std::string translateTerm(const std::string& storeType, const std::string& term);

// Every term of the table for `storeType`, as an object term -> word.
Json terminologyFor(const std::string& storeType);

// True only for pharmacies: the prescriptions module and its menu entry.
bool usesPrescriptions(const std::string& storeType);

}  // namespace kelvane::settings
