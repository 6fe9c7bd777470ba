// A product's history; see the header.
#include "inventory/movement_history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/store_scope.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// Labels for the keys found in an audit entry's details. A key that is not listed falls back to
// wordsOf, so `cost_price` still reads "Cost Price"; an entry is needed where that wording would
// be poor, as `nafdac_number` would come out as "Nafdac Number".
const std::map<std::string, std::string>& fieldLabels() {
  static const std::map<std::string, std::string> labels = {
      {"name", "Name"},
      {"generic_name", "Generic Name"},
      {"nafdac_number", "NAFDAC No."},
      {"strength", "Strength"},
      {"dosage_form", "Dosage Form"},
      {"manufacturer", "Manufacturer"},
      {"selling_price", "Selling Price"},
      {"reorder_level", "Reorder Level"},
      {"barcode", "Barcode"},
      {"base_unit", "Base Unit"},
      {"bulk_unit", "Bulk Unit"},
      {"units_per_bulk", "Units per Bulk"},
      {"is_active", "Active"},
      {"show_online", "Show Online"},
      {"requires_prescription", "Requires Prescription"},
      {"is_controlled", "Controlled Substance"},
  };
  return labels;
}

// Names the fields whose numbers mean yes or no. Without this, valueText would show an `is_active`
// of 1 as "1".
bool isFlag(const std::string& key) {
  return key == "is_active" || key == "show_online" || key == "requires_prescription" || key == "is_controlled";
}

// Keys kept out of the description of a change. When an entry holds nothing but these,
// auditDescription falls back to a fixed sentence.
bool skipped(const std::string& key) {
  static const std::vector<std::string> keys = {"id",         "created_at", "updated_at", "_version", "_synced",
                                                "_synced_at", "_deleted",   "store_id",   "category_id"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// "BATCH_COST_CORRECTED" → "Batch Cost Corrected".
std::string wordsOf(const std::string& action) {
  std::string out;
  bool start = true;
  // Each underscore becomes one blank and starts a new word, so two in a row give two blanks.
  // Letters after the first are lowered, which turns all-capital action names into titles.
  for (char c : action) {
    if (c == '_') {
      out += ' ';
      start = true;
      continue;
    }
    // The cast to unsigned char is required: toupper and tolower are undefined for negative
    // values, which plain char can hold for bytes outside ASCII.
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                 : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    start = false;
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Two decimals, with no currency sign or thousands separator: 1234.5 gives "1234.50". Null or
// anything else that is not a number gives "0.00".
std::string money(const Json& v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v.is_number() ? v.get<double>() : 0.0);
  return buf;
}

std::string valueText(const std::string& key, const Json& v) {
  // The order of these checks matters: empty values are caught before the string case, and flags
  // before the general dump. So 0 reads "No" for `is_active` but "0" for `reorder_level`.
  if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return "-";
  if (v.is_boolean()) return v.get<bool>() ? "Yes" : "No";
  if (isFlag(key) && v.is_number()) return v.get<double>() != 0 ? "Yes" : "No";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

std::string auditTitle(const std::string& action) {
  // Compared in lower case, so "INSERT" and "insert" share a title. Other actions keep their own
  // words through wordsOf.
  std::string a = lower(action);
  if (a == "insert" || a == "create") return "Product Created";
  if (a == "update") return "Product Updated";
  if (a == "delete" || a == "hard_delete") return "Product Deleted";
  return wordsOf(action);
}

std::string auditDescription(const std::string& action, const Json& detailsText, bool canSeeCosts) {
  std::string a = lower(action);
  // Deletions are answered before the details are looked at, so whatever was recorded with them is
  // not shown.
  if (a == "delete" || a == "hard_delete") return "Product removed from the catalog.";
  if (!detailsText.is_string() || detailsText.get<std::string>().empty()) return "No details provided";
  // The final `false` turns parse exceptions off; bad text comes back as a discarded value, and
  // the next line then shows the text as it was stored.
  Json details = Json::parse(detailsText.get<std::string>(), nullptr, false);
  if (details.is_discarded() || !details.is_object()) return detailsText.get<std::string>();
  // Matched against the action as stored, not the lowered copy, so the case must agree with the
  // constant that the audit query also binds.
  if (action == kBatchCostCorrectedAction) {
    std::string number = details.value("batch_number", Json()).is_string() ? details["batch_number"].get<std::string>()
                                                                            : "";
    std::string batch = "Batch #" + (number.empty() ? std::string("Default") : number) + ": cost price ";
    // Returns before either amount is formatted, so a reader without cost access learns that the
    // batch was corrected but not the prices.
    if (!canSeeCosts) return batch + "corrected.";
    // For batch B12 going from 100 to 120.5 this reads "Batch #B12: cost price 100.00 → 120.50."
    return batch + money(details.value("previous_cost_price", Json())) + " → " +
           money(details.value("cost_price", Json())) + ".";
  }
  std::string fields;
  for (auto it = details.begin(); it != details.end(); ++it) {
    if (skipped(it.key())) continue;
    auto label = fieldLabels().find(it.key());
    std::string name = label != fieldLabels().end() ? label->second : wordsOf(it.key());
    // The bullet goes before each field but the first. An update holding `name` "Soap",
    // `selling_price` 150 and a `store_id` gives "Changed: Name: Soap • Selling Price: 150".
    fields += (fields.empty() ? "" : " • ") + name + ": " + valueText(it.key(), it.value());
  }
  bool created = a == "insert" || a == "create";
  if (fields.empty()) return created ? "Product created." : "Details updated.";
  return (created ? "Created with: " : "Changed: ") + fields;
}

// Gives the title and description of a stock movement. For most types the sign comes from the
// type, so a sale of 5 reads "-5 units." whether it is stored as 5 or -5. Imports and adjustments
// take the sign of the stored quantity, and zero shows none.
std::pair<std::string, std::string> movementText(const std::string& type, int64_t quantity, const Json& reason) {
  int64_t n = std::llabs(quantity);
  std::string units = std::to_string(n) + " units";
  // Already ends in a full stop, unlike `units`, so the branches that use it add none.
  std::string signedUnits = (quantity > 0 ? "+" : quantity < 0 ? "-" : "") + units + ".";
  std::pair<std::string, std::string> out;
  if (type == "backorder") out = {"Stock Shortfall", units + " owed to customer."};
  else if (type == "backorder_settlement") out = {"Shortfall Settlement", units + " settled by receipt."};
  else if (type == "sale") out = {"Stock Deducted", "-" + units + "."};
  else if (type == "purchase" || type == "in" || type == "addition" || type == "restock") out = {"Stock Added", "+" + units + "."};
  else if (type == "return") out = {"Stock Restocked (Return)", "+" + units + "."};
  else if (type == "damaged" || type == "damage") out = {"Stock Damaged", "-" + units + "."};
  else if (type == "import") out = {"Bulk Import", signedUnits};
  else out = {"Stock Adjusted", signedUnits};
  // Appended after the full stop, for example "-5 units. Reason: Expired".
  if (reason.is_string() && !reason.get<std::string>().empty()) out.second += " Reason: " + reason.get<std::string>();
  return out;
}

// Needs the users table joined as `u`. COALESCE keeps one missing name from making the whole
// result NULL, TRIM removes the blank it leaves, and NULLIF returns NULL when neither name is set
// or no user matched.
const char* kUserNameSql = "NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), '')";

}  // namespace

// Checks the product, reads audit rows and stock movements separately, gives both a common shape
// and sorts them into one list. When `userId` is set, both queries keep only what that user did.
Json getProductHistory(store::Database& db, const std::string& storeId, const std::string& productId,
                       const std::optional<std::string>& userId, bool canSeeCosts) {
  // This is where the store is checked. The two queries below select by product id alone, so they
  // must not run before it.
  Json product = db.query("SELECT id FROM products WHERE id = ? AND " + inActiveStoreSql(""),
                          Json::array({productId, storeId}));
  if (product.empty()) throw Error(ErrorCode::NotFound, kProductNotFound);
  // The values follow the order of the question marks in the query: record id, action, product id
  // for the batch subquery, then the optional user.
  Json auditParams = Json::array({productId, kBatchCostCorrectedAction, productId});
  if (userId) auditParams.push_back(*userId);
  // Cost corrections are filed under the batch's id, not the product's, so the second branch finds
  // them through the product's batches. The LEFT JOIN keeps rows whose user no longer matches.
  Json audits = db.query(
      "SELECT a.id, a.action, a.details, a.created_at, " + std::string(kUserNameSql) +
          " AS user_name FROM audit_logs a LEFT JOIN users u ON u.id = a.user_id WHERE (a.record_id = ? OR "
          "(a.action = ? AND a.table_name = 'stock_batches' AND a.record_id IN (SELECT id FROM stock_batches WHERE "
          "product_id = ?)))" +
          (userId ? " AND a.user_id = ?" : ""),
      auditParams);
  Json moveParams = Json::array({productId});
  if (userId) moveParams.push_back(*userId);
  // COALESCE matters for movements without a type: NULL NOT IN (...) is NULL, which would drop the
  // row silently.
  Json moves = db.query("SELECT m.id, m.quantity, m.reason, m.created_at, " + std::string(kUserNameSql) +
                            " AS user_name, " + kDisplayTypeSql +
                            " AS display_type FROM stock_movements m LEFT JOIN users u ON u.id = m.performed_by "
                            "WHERE m.product_id = ? AND COALESCE(m.movement_type, '') NOT IN " +
                            kHiddenMovementTypesSql + (userId ? " AND m.performed_by = ?" : ""),
                        moveParams);
  std::vector<Json> entries;
  for (const Json& a : audits) {
    std::string action = a["action"].is_string() ? a["action"].get<std::string>() : "";
    // Both kinds share id, title, description, created_at and user_name. `action` is found on
    // audits alone, `display_type` and `quantity` on movements alone, so readers should check
    // `kind` first.
    entries.push_back(Json{{"kind", "audit"},
                           {"id", a["id"]},
                           {"action", action},
                           {"title", auditTitle(action)},
                           {"description", auditDescription(action, a["details"], canSeeCosts)},
                           {"created_at", a["created_at"]},
                           {"user_name", a["user_name"]}});
  }
  for (const Json& m : moves) {
    int64_t q = m["quantity"].is_number() ? m["quantity"].get<int64_t>() : 0;
    // get<std::string>() throws on null, so the SQL expression behind `display_type` has to yield
    // text for each row.
    auto [title, description] = movementText(m["display_type"].get<std::string>(), q, m["reason"]);
    entries.push_back(Json{{"kind", "movement"},
                           {"id", m["id"]},
                           {"display_type", m["display_type"]},
                           {"quantity", q},
                           {"title", title},
                           {"description", description},
                           {"created_at", m["created_at"]},
                           {"user_name", m["user_name"]}});
  }
  // Newest first. Timestamps compare as text, which matches time order only while both tables
  // write the same sortable format. The sort is stable and audits were added first, so an audit
  // comes before a movement with the same time. Entries without a time compare as empty and go
  // last.
  std::stable_sort(entries.begin(), entries.end(), [](const Json& x, const Json& y) {
    std::string a = x["created_at"].is_string() ? x["created_at"].get<std::string>() : "";
    std::string b = y["created_at"].is_string() ? y["created_at"].get<std::string>() : "";
    return a > b;
  });
  // A product with no audits or movements gives an empty array under `entries`, not null.
  return Json{{"entries", entries}};
}

}  // namespace kelvane::inventory
