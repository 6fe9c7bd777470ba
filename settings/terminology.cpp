// Terminology by store type; see terminology.h.
#include "settings/terminology.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace kelvane::settings {
namespace {

// One term with its word in each column. The rows of kTerms are filled by position, so reordering
// these fields would silently swap words between store types.
struct TermRow {
  const char* term;
  const char* pharmacy;
  const char* grocery;
  const char* supermarket;
  const char* retail;
};

// The row count is part of the type, so it must be raised when a row is added.
constexpr std::array<TermRow, 5> kTerms = {{
    {"product", "Product", "Item", "Product", "Product"},
    {"products", "Products", "Items", "Products", "Products"},
    {"registration_number", "NAFDAC Number", "Registration No.", "Reg. Number", "Reg. No"},
    {"category", "Therapeutic Class", "Department", "Aisle/Category", "Category"},
    {"stock", "Stock Level", "Quantity", "Stock", "Stock"},
}};

// Expects a name from terminologyColumn; whatever matches none of the three comparisons gets the
// retail word.
const char* wordOf(const TermRow& row, const std::string& column) {
  if (column == "pharmacy") return row.pharmacy;
  if (column == "grocery") return row.grocery;
  if (column == "supermarket") return row.supermarket;
  return row.retail;
}

}  // namespace

const std::vector<std::string>& storeTypes() {
  static const std::vector<std::string> types = {"pharmacy", "grocery", "supermarket", "general", "retail"};
  return types;
}

// Compares exactly, without trimming or lower-casing: "grocery" is a store type, " Grocery " and
// "store" are not.
bool isStoreType(const std::string& type) {
  const auto& types = storeTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::string effectiveStoreType(const Json& storeType) {
  if (!storeType.is_string()) return "pharmacy";
  std::string type = platform::toLowerAscii(platform::trim(storeType.get<std::string>()));
  return type.empty() ? "pharmacy" : type;
}

// Trims and lower-cases for itself, but blank text lands on "retail" here. A profile value that
// may be null or blank has to pass through effectiveStoreType first to read as a pharmacy.
std::string terminologyColumn(const std::string& storeType) {
  std::string type = platform::toLowerAscii(platform::trim(storeType));
  if (type == "pharmacy" || type == "grocery" || type == "supermarket") return type;
  return "retail";
}

std::string translateTerm(const std::string& storeType, const std::string& term) {
  std::string column = terminologyColumn(storeType);
  for (const TermRow& row : kTerms)
    if (term == row.term) return wordOf(row, column);
  return term;
}

// Shares the table and column choice with translateTerm, so both give the same word for a known
// term.
Json terminologyFor(const std::string& storeType) {
  std::string column = terminologyColumn(storeType);
  Json out = Json::object();
  for (const TermRow& row : kTerms) out[row.term] = wordOf(row, column);
  return out;
}

// Blank text is not a pharmacy here either; effectiveStoreType supplies that default.
bool usesPrescriptions(const std::string& storeType) { return platform::toLowerAscii(platform::trim(storeType)) == "pharmacy"; }

}  // namespace kelvane::settings
