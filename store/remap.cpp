// remapForeignKey: see remap.h. The reference list comes from code
// (duplicateNameTables()), but it is still checked against the schema before
// names enter SQL text.
#include "store/remap.h"

#include <map>

#include "store/migrations.h"
#include "store/schema.h"
#include "store/sync_queue.h"

namespace kelvane::store {

void remapForeignKey(Database& db, const std::string& oldId, const std::string& newId,
                     const std::vector<ForeignReference>& references, const std::optional<std::string>& storeId) {
  // Table and column names cannot be bound as SQL parameters, so they are checked here, and one
  // bad entry refuses the whole call before any row changes.
  for (const ForeignReference& ref : references) {
    requireSchemaTable(ref.table);
    if (!schemaHasColumn(ref.table, ref.column))
      throw Error(ErrorCode::InvalidArgument, "Unknown column \"" + ref.column + "\" in table \"" + ref.table + "\"");
  }
  if (oldId.empty() || newId.empty()) throw Error(ErrorCode::InvalidArgument, "Both record ids are needed to remap");
  // Going on would mark rows unsynced and queue them although nothing changes.
  if (oldId == newId) return;

  db.withinTransaction([&] {
    std::map<std::string, std::vector<std::string>> moved;
    for (const ForeignReference& ref : references) {
      // Older databases may still lack a table or column of the current schema.
      if (!tableExists(db, ref.table) || !columnExists(db, ref.table, ref.column)) continue;
      std::string where = " WHERE " + ref.column + " = ?";
      Json params = Json::array({oldId});
      if (storeId && columnExists(db, ref.table, "store_id")) {
        where += " AND (store_id = ? OR store_id IS NULL)";
        params.push_back(*storeId);
      }
      // References to the same table share this list, so a row that names the old id in two
      // columns can appear twice.
      std::vector<std::string>& ids = moved[ref.table];
      // The ids must be read before the UPDATE, since afterwards the rows no longer match `where`.
      for (const Json& row : db.query("SELECT id FROM " + ref.table + where, params))
        if (row["id"].is_string()) ids.push_back(row["id"].get<std::string>());
      if (ids.empty()) continue;
      std::string set = " SET " + ref.column + " = ?";
      if (columnExists(db, ref.table, "_synced")) set += ", _synced = 0";
      // Placeholders bind by position and SET comes before WHERE, so the order is newId, oldId,
      // then storeId if used.
      Json updateParams = Json::array({newId});
      for (const Json& p : params) updateParams.push_back(p);
      db.execute("UPDATE " + ref.table + set + where, updateParams);
    }

    // Replaces plain text rather than a JSON field, so it also reaches queue rows of tables
    // outside `references`; `storeId` does not limit it.
    db.execute("UPDATE _sync_queue SET payload = REPLACE(payload, ?, ?) WHERE instr(payload, ?) > 0",
               Json::array({oldId, newId, oldId}));

    std::vector<std::string> tables;
    for (const auto& [table, ids] : moved)
      if (!ids.empty() && schemaHasColumn(table, "_synced")) tables.push_back(table);
    if (!tables.empty()) requeueOrphanedRows(db, tables, moved);
  });
}

}  // namespace kelvane::store
