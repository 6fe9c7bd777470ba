// Product categories: a flat list of names per store. A category with no
// store is shared by every store. Names are stored folded by the write path,
// so every look-up compares the folded form. A category is listed while it is
// not deleted and its `is_active` is null or 1; deleting one leaves its
// products pointing at it, and they show as "Uncategorized".
//
// Every function acts on the active store (Error(not_found, "No store is
// selected") without one). A category of another store is not found.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// The id of the non-deleted category of the active store (or of no store)
// whose name equals `name` ignoring case and surrounding blanks; the store's
// own row first. Nothing for an empty name.
std::optional<std::string> getCategoryByName(store::Database& db, const std::string& name);

// Listed categories of the store or of no store, by name:
// [{id, name, display_name, productCount}], productCount counting the
// store's non-deleted products in each.
Json getCategoryList(store::Database& db);

// Inserts an active category of the active store and returns its id.
// Refuses an empty name (FieldError invalid_argument, field "name",
// "Please enter a category name") and a name already used by a category of
// the store (FieldError conflict, field "name", "A category named \"<name>\"
// already exists").
std::string createCategory(store::Database& db, const std::string& name);

// Renames category `id`; the same refusals as createCategory (a category may
// keep its own name), and Error(not_found, "Category not found") for an id
// that is unknown, deleted or of another store.
void renameCategory(store::Database& db, const std::string& id, const std::string& name);

// Soft-deletes category `id`; not_found as renameCategory.
void deleteCategory(store::Database& db, const std::string& id);

// The id a typed category name stands for: nothing for a blank name, the
// existing category's id, or a new active category. Joins the caller's
// transaction.
std::optional<std::string> resolveCategoryName(store::Database& db, const std::string& name);

// The non-deleted category `id` of the store (or of no store), or null.
Json findCategory(store::Database& db, const std::string& id);

}  // namespace kelvane::inventory
