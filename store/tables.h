// Fixed lists of table names that several modules share. Table and column
// names in SQL text come only from these lists and from the schema's own
// lists (store/schema.h), never from input.
#pragma once

#include <string>
#include <vector>

namespace kelvane::store {

// The 30 tables whose rows belong to one store (stamped with the active store
// on insert and filtered by it on read), in their fixed order.
const std::vector<std::string>& storeScopedTables();
bool isStoreScoped(const std::string& table);

// A column of another table that points at rows of a name-merged table.
struct ForeignReference {
  std::string table;
  std::string column;
};

// Tables whose rows are merged when two rows of one store carry the same
// name, each with the columns that point at them.
struct DuplicateNameTable {
  std::string table;
  std::vector<ForeignReference> references;
};
const std::vector<DuplicateNameTable>& duplicateNameTables();

// Tables emptied by a reset, children before parents.
const std::vector<std::string>& clearListTables();

// Device-local tables: never written through the write path, never queued.
bool isDeviceLocalTable(const std::string& table);

}  // namespace kelvane::store
