// Categories of the active store; see categories.h.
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

// Visible to the active store: its own rows and the shared ones.
const std::string kVisibleCategorySql = "COALESCE(c._deleted, 0) = 0 AND " + inActiveStoreSql("c");

// Returns the name trimmed but otherwise as typed, so the refusal messages quote the user's own
// spelling; the look-up folds it separately.
std::string validName(const std::string& name) {
  std::string trimmed = platform::trim(name);
  if (trimmed.empty()) throw FieldError(ErrorCode::InvalidArgument, "name", "Please enter a category name");
  return trimmed;
}

// `exceptId` is the category that may already hold the name: createCategory passes an empty id so
// that a match is refused, renameCategory passes the id being renamed. Callers run this inside the
// transaction that writes the name, so the check and the write belong to one unit.
void refuseTakenName(store::Database& db, const std::string& name, const std::string& exceptId) {
  auto existing = getCategoryByName(db, name);
  if (existing && *existing != exceptId)
    throw FieldError(ErrorCode::Conflict, "name", "A category named \"" + name + "\" already exists");
}

// Guards the writes by id: it has to run before store::update and store::softDelete, which are
// handed an id here but no store.
Json requireCategory(store::Database& db, const std::string& id) {
  Json row = findCategory(db, id);
  if (row.is_null()) throw Error(ErrorCode::NotFound, "Category not found");
  return row;
}

}  // namespace

Json findCategory(store::Database& db, const std::string& id) {
  // The parameters follow the placeholders: the id first, then the store that the visibility
  // condition compares with.
  Json rows = db.query(std::string("SELECT * FROM categories c WHERE c.id = ? AND ") + kVisibleCategorySql,
                       Json::array({id, requireActiveStore(db)}));
  return rows.empty() ? Json() : rows[0];
}

std::optional<std::string> getCategoryByName(store::Database& db, const std::string& name) {
  // A blank name ends here, before the active store is even asked for. The query below does not
  // test is_active, so a category hidden from the list still holds its name.
  std::string folded = store::normaliseName(name);
  if (folded.empty()) return std::nullopt;
  // lower(trim()) also meets rows written before names were folded.
  Json rows = db.query(std::string("SELECT c.id FROM categories c WHERE ") + kVisibleCategorySql +
                           " AND (c.name = ? OR lower(trim(c.name)) = ?) ORDER BY (c.store_id IS NULL), c.created_at, c.id"
                           " LIMIT 1",
                       Json::array({requireActiveStore(db), folded, folded}));
  if (rows.empty()) return std::nullopt;
  return rows[0]["id"].get<std::string>();
}

Json getCategoryList(store::Database& db) {
  // Bound twice below: first for the products counted in the subquery, then for the categories
  // themselves.
  std::string storeId = requireActiveStore(db);
  Json rows = db.query(
      // Counted off idx_products_category_id_store_id alone, so the list costs
      // a few index reads per category instead of a pass over every product.
      "SELECT c.id, c.name, (SELECT COUNT(*) FROM products p WHERE p.category_id = c.id AND " + inActiveStoreSql("p") +
          " AND COALESCE(p._deleted, 0) = 0) AS productCount FROM categories c WHERE " +
          kVisibleCategorySql + " AND (c.is_active IS NULL OR c.is_active = 1) ORDER BY c.name, c.id",
      Json::array({storeId, storeId}));
  addDisplayNames(rows, catalogueSettings(db).uppercaseDisplay);
  return rows;
}

std::string createCategory(store::Database& db, const std::string& name) {
  std::string trimmed = validName(name);
  std::string storeId = requireActiveStore(db);
  return db.withinTransaction([&] {
    refuseTakenName(db, trimmed, "");
    return store::insert(db, "categories", Json{{"name", trimmed}, {"is_active", 1}, {"store_id", storeId}});
  });
}

void renameCategory(store::Database& db, const std::string& id, const std::string& name) {
  std::string trimmed = validName(name);
  db.withinTransaction([&] {
    // Checked before the name, so an unknown id answers not found even when the new name is taken
    // as well.
    requireCategory(db, id);
    refuseTakenName(db, trimmed, id);
    store::update(db, "categories", id, Json{{"name", trimmed}});
  });
}

void deleteCategory(store::Database& db, const std::string& id) {
  db.withinTransaction([&] {
    requireCategory(db, id);
    store::softDelete(db, "categories", id);
  });
}

std::optional<std::string> resolveCategoryName(store::Database& db, const std::string& name) {
  std::string trimmed = platform::trim(name);
  if (trimmed.empty()) return std::nullopt;
  // Look-up and insert share one transaction. The insert needs no refuseTakenName, because the
  // look-up just before it found no match: "Syrups " gives the id of an existing "syrups", and a
  // new row only when there is none.
  return db.withinTransaction([&]() -> std::optional<std::string> {
    if (auto existing = getCategoryByName(db, trimmed)) return existing;
    return store::insert(db, "categories", Json{{"name", trimmed}, {"is_active", 1}, {"store_id", requireActiveStore(db)}});
  });
}

}  // namespace kelvane::inventory
