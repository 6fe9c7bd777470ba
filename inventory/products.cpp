// Product writes and the reads of one product; see products.h.
#include "inventory/products.h"

#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "inventory/batch_terms.h"
#include "inventory/categories.h"
#include "inventory/batches.h"
#include "inventory/products_display.h"
#include "inventory/store_scope.h"
#include "platform/text.h"
#include "store/field_error.h"
#include "store/name_folding.h"
#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

using std::string;

// checkedColumns uses the given key as the column name, so a name added here becomes writable by
// whoever calls create or update.
const std::set<string>& textFields() {
  static const std::set<string> fields = {
      "name",        "generic_name",      "manufacturer",      "strength",     "dosage_form",
      "nafdac_number", "barcode",         "base_unit",         "bulk_unit",    "pack_size",
      "unit_of_measure", "description",   "indications",       "contraindications", "side_effects",
      "storage_conditions"};
  return fields;
}

const std::set<string>& flagFields() {
  static const std::set<string> fields = {"requires_prescription", "is_controlled", "is_active", "show_online"};
  return fields;
}

// `belowMinimum` is the end of a sentence that starts with the label: units_per_bulk of 0 gives
// "Units per bulk must be at least 1".
struct NumberRule {
  const char* label;
  bool whole;
  double minimum;
  const char* belowMinimum;
};

const std::map<string, NumberRule>& numberFields() {
  static const std::map<string, NumberRule> fields = {
      {"selling_price", {"Selling price", false, 0, "cannot be negative"}},
      {"markup_percentage", {"Markup percentage", false, 0, "cannot be negative"}},
      {"reorder_level", {"Reorder level", true, 0, "cannot be negative"}},
      {"units_per_bulk", {"Units per bulk", true, 1, "must be at least 1"}},
  };
  return fields;
}

// Marked noreturn because checkedFlag ends with this call and has no value to return after it.
[[noreturn]] void refuseField(const string& field, const string& message) {
  throw FieldError(ErrorCode::InvalidArgument, field, message);
}

Json checkedNumber(const string& field, const NumberRule& rule, const Json& value) {
  string label = rule.label;
  // The type is tested first, so the value is read as a double only when it is a number. Infinity
  // and NaN are refused as well.
  if (!value.is_number() || !std::isfinite(value.get<double>()))
    refuseField(field, label + (rule.whole ? " must be a whole number" : " must be a number"));
  double number = value.get<double>();
  if (rule.whole && number != std::floor(number)) refuseField(field, label + " must be a whole number");
  if (number < rule.minimum) refuseField(field, label + " " + rule.belowMinimum);
  // A whole number sent as 12.0 is stored as the integer 12, while 12.5 has already been refused.
  if (rule.whole) return static_cast<int64_t>(number);
  return value;
}

Json checkedFlag(const string& field, const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Accepts 1.0 as well as 1. Null, text and other numbers fall through to the refusal.
  if (value.is_number() && (value.get<double>() == 0 || value.get<double>() == 1)) return value.get<double>() == 1 ? 1 : 0;
  refuseField(field, "\"" + field + "\" must be 0 or 1");
}

Json checkedText(const string& field, const Json& value) {
  if (value.is_null()) return nullptr;
  if (!value.is_string()) refuseField(field, "\"" + field + "\" must be text");
  // Blank text and null both end up as null, so a column never holds an empty string by way of
  // this check.
  string trimmed = platform::trim(value.get<string>());
  if (trimmed.empty()) return nullptr;
  return trimmed;
}

// The columns to write for `data`, checked; the category left as given.
Json checkedColumns(const Json& data, bool creating) {
  if (!data.is_object()) throw Error(ErrorCode::InvalidArgument, "Product data must be an object");
  Json columns = Json::object();
  // One unknown key refuses the whole write, so a misspelt field is reported instead of being
  // dropped.
  for (auto it = data.begin(); it != data.end(); ++it) {
    const string& field = it.key();
    const Json& value = it.value();
    if (textFields().count(field)) {
      columns[field] = checkedText(field, value);
    } else if (flagFields().count(field)) {
      columns[field] = checkedFlag(field, value);
    } else if (auto rule = numberFields().find(field); rule != numberFields().end()) {
      columns[field] = checkedNumber(field, rule->second, value);
    } else if (field == "category_id") {
      // Only the type is checked here. Turning a name into an id may create a category, which has
      // to wait for the transaction; see resolveCategory.
      if (!value.is_null() && !value.is_string()) refuseField(field, "\"category_id\" must be text");
      columns[field] = value;
    } else if (field == "id" && creating && value.is_string() && isUuid(value.get<string>())) {
      // An id may be chosen only on creation and only as a UUID. On an update, or in another form,
      // it ends as an unknown field.
      columns[field] = value;
    } else {
      throw Error(ErrorCode::InvalidArgument, "Unknown product field \"" + field + "\"");
    }
  }
  // Catches a name that was given but blank. An absent name passes, since an update may leave it
  // out; createProduct tests for that itself.
  if (columns.contains("name") && columns["name"].is_null()) refuseField("name", "Please enter a name");
  // Clearing the base unit restores the default. When the field is absent, an update leaves the
  // stored unit alone.
  if (columns.contains("base_unit") && columns["base_unit"].is_null()) columns["base_unit"] = "Unit";
  return columns;
}

// Turns a category given by name into its id, creating it when absent.
// REQUIRES: inside the transaction that writes the product.
void resolveCategory(store::Database& db, Json& columns) {
  auto it = columns.find("category_id");
  // Absent means the category is left unchanged and null means it is cleared; neither needs a
  // lookup.
  if (it == columns.end() || it->is_null()) return;
  string given = platform::trim(it->get<string>());
  if (given.empty()) {
    *it = nullptr;
  } else if (isUuid(given)) {
    // Text in the form of a UUID is taken as an id and must exist; it never becomes the name of a
    // new category.
    if (findCategory(db, given).is_null()) refuseField("category_id", "Category not found");
    *it = given;
  } else {
    *it = *resolveCategoryName(db, given);
  }
}

// The statement must call its figure `n`. No row, or a value that is not a number, counts as 0.
int64_t countOf(store::Database& db, const string& sql, const Json& params) {
  Json rows = db.query(sql, params);
  if (rows.empty() || !rows[0]["n"].is_number()) return 0;
  return static_cast<int64_t>(std::llround(rows[0]["n"].get<double>()));
}

}  // namespace

bool isUuid(const string& text) {
  static const int groups[] = {8, 4, 4, 4, 12};
  // The groups and four hyphens make 36 characters, so the loops below can index the text without
  // further checks.
  if (text.size() != 36) return false;
  size_t pos = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && text[pos++] != '-') return false;
    for (int i = 0; i < groups[g]; ++i, ++pos)
      if (!std::isxdigit(static_cast<unsigned char>(text[pos]))) return false;
  }
  // Position 14 opens the third group and 19 the fourth, where a UUID keeps its version and
  // variant. Text of the right shape with other characters there is refused.
  char version = text[14];
  char variant = static_cast<char>(std::tolower(static_cast<unsigned char>(text[19])));
  return version >= '1' && version <= '8' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

// Other methods also call this just for its check: it throws NotFound when the product is missing,
// deleted or not in the active store.
Json getProductRow(store::Database& db, const string& id) {
  Json rows = db.query("SELECT * FROM products WHERE id = ? AND " + inActiveStoreSql("") + " AND COALESCE(_deleted, 0) = 0",
                       Json::array({id, requireActiveStore(db)}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, "Product not found");
  return rows[0];
}

string createProduct(store::Database& db, const Json& data) {
  store::assertWritable(db);
  Json columns = checkedColumns(data, true);
  if (!columns.contains("name")) refuseField("name", "Please enter a name");
  // Defaults for a new product. The given columns are laid over them next, so a selling price of
  // 250 replaces the 0.
  Json row = {{"base_unit", "Unit"}, {"units_per_bulk", 1}, {"is_active", 1}, {"show_online", 1},
              {"selling_price", 0}, {"requires_prescription", 0}, {"is_controlled", 0}};
  row.update(columns);
  string storeId = requireActiveStore(db);
  // The store comes from the active store and not from the data, where store_id would be refused
  // as an unknown field.
  row["store_id"] = storeId;
  // A category created from its name and the product that uses it are written in one transaction,
  // as resolveCategory requires.
  return db.withinTransaction([&] {
    resolveCategory(db, row);
    return store::insert(db, "products", row);
  });
}

void updateProduct(store::Database& db, const string& id, const Json& data) {
  store::assertWritable(db);
  Json columns = checkedColumns(data, false);
  db.withinTransaction([&] {
    // Comes first so that an unknown product is refused before a category is created for it.
    getProductRow(db, id);
    resolveCategory(db, columns);
    // With nothing to change no write is made, though a missing product has still been reported.
    if (!columns.empty()) store::update(db, "products", id, columns);
  });
}

std::optional<string> quickEditProduct(store::Database& db, const string& id, const QuickEdit& edit) {
  Json data = Json::object();
  // Only the values present in the edit are passed on, so the others keep what is stored.
  if (edit.sellingPrice) data["selling_price"] = *edit.sellingPrice;
  if (edit.reorderLevel) data["reorder_level"] = *edit.reorderLevel;
  store::assertWritable(db);
  Json columns = checkedColumns(data, false);
  return db.withinTransaction([&]() -> std::optional<string> {
    Json row = getProductRow(db, id);
    // The text is taken as a name in every case, without the UUID test of resolveCategory. When no
    // id comes back, the empty string marks the category for clearing, and the next line turns it
    // into null.
    if (edit.categoryName) columns["category_id"] = resolveCategoryName(db, *edit.categoryName).value_or("");
    // The contains() test must stay in front: reading a missing key with [] would add it as null,
    // and the update would then clear the category.
    if (columns.contains("category_id") && columns["category_id"] == "") columns["category_id"] = nullptr;
    if (!columns.empty()) store::update(db, "products", id, columns);
    // Returns the category as it stands after the edit: the new one if it was changed, otherwise
    // the one read before the write.
    Json category = columns.contains("category_id") ? columns["category_id"] : row["category_id"];
    if (category.is_string()) return category.get<string>();
    return std::nullopt;
  });
}

DeletionBlockers getProductDeletionBlockers(store::Database& db, const string& id) {
  getProductRow(db, id);
  DeletionBlockers blockers;
  // Absolute quantities keep batches from cancelling out: one of 5 and one of -5 count as 10 and
  // still block the deletion.
  blockers.stockOnHand = countOf(
      db, string("SELECT COALESCE(SUM(ABS(b.quantity)), 0) AS n FROM stock_batches b WHERE b.product_id = ? AND ") +
              kActiveBatchSql,
      Json::array({id}));
  // DISTINCT counts an order once even when the product is on several of its lines.
  blockers.openPurchaseOrders = countOf(
      db,
      "SELECT COUNT(DISTINCT po.id) AS n FROM purchase_orders po JOIN purchase_order_items i ON i.po_id = po.id "
      "WHERE i.product_id = ? AND COALESCE(i._deleted, 0) = 0 AND COALESCE(po._deleted, 0) = 0 "
      "AND po.status IN ('pending', 'sent', 'partially_received')",
      Json::array({id}));
  return blockers;
}

void deleteProduct(store::Database& db, const string& id) {
  store::assertWritable(db);
  db.withinTransaction([&] {
    // Checked inside the deleting transaction, and this also refuses a product that does not
    // exist. Stock is reported before orders, so a product with both shows the stock message
    // first.
    DeletionBlockers blockers = getProductDeletionBlockers(db, id);
    if (blockers.stockOnHand > 0)
      throw Error(ErrorCode::Conflict, "This product still has " + std::to_string(blockers.stockOnHand) +
                                           " in stock. Clear or write off the stock before deleting it.");
    if (blockers.openPurchaseOrders > 0) {
      bool one = blockers.openPurchaseOrders == 1;
      throw Error(ErrorCode::Conflict, "This product is on " + std::to_string(blockers.openPurchaseOrders) +
                                           " open purchase " + (one ? "order" : "orders") + ". Receive or cancel " +
                                           (one ? "it" : "them") + " before deleting it.");
    }
    store::softDelete(db, "products", id);
  });
}

Json getProductBasicInfo(store::Database& db, const string& id) {
  Json row = getProductRow(db, id);
  Json name = row["name"];
  // A product whose name is null gets a null display name too, as displayName is called only for
  // text.
  return Json{{"name", name},
              {"display_name", name.is_string() ? Json(displayName(name, catalogueSettings(db).uppercaseDisplay)) : Json()},
              {"generic_name", row["generic_name"]},
              {"dosage_form", row["dosage_form"]}};
}

Json getProductCreator(store::Database& db, const string& id) {
  getProductRow(db, id);
  // Takes the earliest insert entry, with rowid settling equal times. The LEFT JOIN keeps the
  // entry when its user no longer exists, so the creation time is still known.
  Json rows = db.query(
      "SELECT a.created_at, u.first_name, u.last_name, u.id AS user_id FROM audit_logs a LEFT JOIN users u ON "
      "u.id = a.user_id WHERE a.table_name = 'products' AND a.record_id = ? AND upper(a.action) = 'INSERT' "
      "ORDER BY a.created_at, a.rowid LIMIT 1",
      Json::array({id}));
  if (rows.empty()) return Json{{"createdAt", nullptr}, {"userName", nullptr}};
  const Json& row = rows[0];
  Json userName = nullptr;
  // This id comes from the users table, so it is null when no user matched and the name then stays
  // null.
  if (row["user_id"].is_string()) {
    string first = row["first_name"].is_string() ? row["first_name"].get<string>() : "";
    string last = row["last_name"].is_string() ? row["last_name"].get<string>() : "";
    // Trimming removes the space left over when only one of the two names is set.
    userName = platform::trim(first + " " + last);
  }
  return Json{{"createdAt", row["created_at"]}, {"userName", userName}};
}

std::optional<string> getSupplierByName(store::Database& db, const string& name) {
  string folded = store::normaliseName(name);
  // A blank name matches no supplier and is answered without a query.
  if (folded.empty()) return std::nullopt;
  // When several suppliers share the name, the one created first is taken, and the id settles
  // equal times, so the answer stays the same from call to call.
  Json rows = db.query(
      "SELECT id FROM suppliers WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 AND lower(trim(name)) = ? "
      "ORDER BY created_at, id LIMIT 1",
      Json::array({requireActiveStore(db), folded}));
  if (rows.empty()) return std::nullopt;
  return rows[0]["id"].get<string>();
}

Json getSupplierNames(store::Database& db) {
  Json names = Json::array();
  // Suppliers sharing a name each give an entry, as duplicates are not removed.
  for (const Json& row : db.query("SELECT name FROM suppliers WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 "
                                  "ORDER BY name, id",
                                  Json::array({requireActiveStore(db)})))
    names.push_back(row["name"]);
  return names;
}

}  // namespace kelvane::inventory
