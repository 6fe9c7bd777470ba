/*
 * Fetches the service's changes page by page and writes them into the local SQLite tables, one
 * transaction per page. pullChanges sends the start state's windows and the moving offsets and
 * cursors, checks the answer's shape, then hands each record to applyPulledRecord. PullRunState is
 * shared by the pages of a run: it gathers touched batches, parked stock deltas, skipped records
 * and the held position of stock_movements. Batch quantities are never copied from the service;
 * inventory::recomputeBatchQuantities works them out from the touched map, which must be cleared
 * after each use. A table's window or position is saved in the same transaction as its rows,
 * except that stock_movements waits for the end of the run while deltas are parked.
 */
#include "sync/pull.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "inventory/movement_types.h"
#include "platform/log.h"
#include "procurement/backorders.h"
#include "store/name_folding.h"
#include "store/preferences.h"
#include "store/remap.h"
#include "store/schema.h"
#include "store/tables.h"
#include "sync/endpoints.h"
#include "sync/pull_windows.h"

namespace kelvane::sync {

namespace prefs = store::preferences;

namespace {

// Columns a pulled record never writes: the identity and sync flags are set
// here, and each device keeps its own clock reading.
bool isDeviceOwnedColumn(const std::string& table, const std::string& column) {
  // applyPulledRecord adds _synced, _version and _deleted itself and places id apart, so letting
  // them through here would name a column twice in one statement.
  if (column == "id" || column == "_deleted" || column == "_version" || column == "_synced" ||
      column == "_synced_at")
    return true;
  // The quantity on this device follows from its movements through recomputeBatchQuantities, and a
  // pulled figure would overwrite movements that are still waiting in the queue.
  if (table == "stock_batches" && column == "quantity") return true;
  if (table == "stores" && column == "last_monotonic_time") return true;
  return false;
}

// Tables a page may write: synchronised schema tables, never the device's
// own bookkeeping.
bool isPullableTable(const std::string& table) {
  // The id column is required because the existence check, the update and the queue lookup all
  // find a row by it. Table names are also joined into SQL as text, so this check has to come
  // before any statement that names a pulled table.
  return store::isSchemaTable(table) && !store::isDeviceLocalTable(table) && store::schemaHasColumn(table, "id");
}

// Gives ids one text form so that they compare equal across records and queries: 7 and "7" both
// become "7". An empty string, a null or a fraction such as 7.0 gives nullopt, which callers treat
// as no id.
std::optional<std::string> idText(const Json& value) {
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return std::nullopt;
}

// The whole text must be used up by strtod: "12.5" and "1e3" pass, while "12abc" stops at the "a"
// and fails. Empty text is refused first, since strtod would stop at its start, which is also its
// end.
bool looksNumeric(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// One record turned into statement parameters, or why it cannot be.
struct PreparedRecord {
  // Stays empty when the record is refused for want of an id, so a skip entry can carry an empty
  // recordId.
  std::string id;
  // Holds when _version is absent, null or zero.
  int64_t version = 1;
  int64_t deleted = 0;
  // Runs in step with values: columns[i] is bound to values[i], so both must grow together.
  std::vector<std::string> columns;
  // A deque does not move its elements when it grows at the end. In a vector, growth would
  // relocate short strings and leave earlier views dangling. A copy of the whole struct would
  // still view the texts of its source.
  std::deque<std::string> texts;  // keeps the bytes the values view alive
  std::vector<store::SqlValue> values;
  // Once set, the other fields may be half filled and must not be written.
  std::optional<std::string> refusal;
};

// Checks id and _version before the columns, then turns each known column into a bound value by
// its JSON type. One bad value refuses the whole record, so a row is never written with part of
// its fields missing.
PreparedRecord prepareRecord(const std::string& table, const Json& record) {
  PreparedRecord p;
  if (!record.is_object()) {
    p.refusal = "the record is not an object";
    return p;
  }
  auto id = record.find("id");
  std::optional<std::string> idValue = id == record.end() ? std::nullopt : idText(*id);
  if (!idValue) {
    p.refusal = "the record has no id";
    return p;
  }
  p.id = *idValue;
  auto version = record.find("_version");
  if (version != record.end() && !version->is_null()) {
    if (!version->is_number() || !std::isfinite(version->get<double>())) {
      p.refusal = "_version is not a number";
      return p;
    }
    // Zero is raised to 1 and fractions are rounded, so 2.6 becomes 3.
    double v = version->get<double>();
    p.version = v == 0 ? 1 : static_cast<int64_t>(std::llround(v));
  }
  auto deleted = record.find("_deleted");
  if (deleted != record.end()) {
    // A null or a text leaves the flag at 0, so only true or a non-zero number deletes the row.
    if (deleted->is_boolean()) p.deleted = deleted->get<bool>() ? 1 : 0;
    else if (deleted->is_number()) p.deleted = deleted->get<double>() != 0 ? 1 : 0;
  }
  for (auto& [key, value] : record.items()) {
    // Keys without a matching column are dropped silently, so a field that only the service has
    // does not make the INSERT or UPDATE fail.
    if (isDeviceOwnedColumn(table, key) || !store::schemaHasColumn(table, key)) continue;
    auto affinity = store::schemaColumnAffinity(table, key);
    bool numeric = affinity && (*affinity == store::ColumnAffinity::Integer || *affinity == store::ColumnAffinity::Real);
    p.columns.push_back(key);
    if (value.is_null()) {
      p.values.emplace_back();
    } else if (value.is_boolean()) {
      p.values.emplace_back(int64_t{value.get<bool>() ? 1 : 0});
    } else if (value.is_number_integer()) {
      // Tested before is_number, which is also true for integers; going through a double would
      // lose digits above 2^53.
      p.values.emplace_back(value.get<int64_t>());
    } else if (value.is_number()) {
      p.values.emplace_back(value.get<double>());
    } else if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      if (text.size() > kMaxPulledTextBytes) {
        p.refusal = "the value of " + key + " is larger than " + std::to_string(kMaxPulledTextBytes) + " bytes";
        return p;
      }
      // Numeric text is bound as it stands, and the column's affinity makes SQLite store "12.5" as
      // a number. Text that is not a number would be kept as text in a numeric column, so it is
      // refused here.
      if (numeric && !looksNumeric(text)) {
        p.refusal = "the value of " + key + " is not a number";
        return p;
      }
      p.values.emplace_back(std::string_view(p.texts.emplace_back(text)));
    } else {
      // Only arrays and objects get this far. They are stored as their JSON text, under the same
      // size limit as plain strings.
      if (numeric) {
        p.refusal = "the value of " + key + " is not a number";
        return p;
      }
      std::string text = value.dump();
      if (text.size() > kMaxPulledTextBytes) {
        p.refusal = "the value of " + key + " is larger than " + std::to_string(kMaxPulledTextBytes) + " bytes";
        return p;
      }
      p.values.emplace_back(std::string_view(p.texts.emplace_back(std::move(text))));
    }
  }
  return p;
}

// True when a queued change of the record keeps the pulled row out.
bool isShielded(store::Database& db, const std::string& table, const std::string& id) {
  // For most tables any queued change shields the row. A stock_batches row is let through when
  // every queued change is an UPDATE touching only the bookkeeping columns below, since a pull
  // does not write quantity anyway. A queued name change, an INSERT, or a payload that is not a
  // JSON object still shields it.
  Json rows = db.query("SELECT operation, payload FROM _sync_queue WHERE table_name = ? AND record_id = ?",
                       Json::array({table, id}));
  if (rows.empty()) return false;
  if (table != "stock_batches") return true;
  static const std::set<std::string> quantityOnly = {"id", "quantity", "updated_at", "_version", "_synced"};
  for (const Json& row : rows) {
    if (row["operation"] != "UPDATE") return true;
    // With exceptions turned off, broken JSON gives a discarded value that is not an object, so
    // the next line shields the row instead of the parse ending the pull.
    Json payload = row["payload"].is_string() ? Json::parse(row["payload"].get<std::string>(), nullptr, false) : Json();
    if (!payload.is_object()) return true;
    for (auto& [key, value] : payload.items())
      if (!quantityOnly.count(key)) return true;
  }
  return false;
}

// Changes to one batch add up in one entry. An empty change still creates the entry, which is how
// callers ask for a batch to be recomputed without altering its sum.
void touch(PullRunState& state, const std::string& batchId, const inventory::StockChange& change) {
  auto& t = state.touched[batchId];
  t.delta += change.delta;
  t.inbound += change.inbound;
}

// Also true for rows marked _deleted, so a pulled record updates such a row instead of inserting a
// second one. The table name must already be known to the schema, as it becomes part of the SQL.
bool rowExists(store::Database& db, const std::string& table, const std::string& id) {
  return !db.query("SELECT 1 FROM " + table + " WHERE id = ?", Json::array({id})).empty();
}

// Counts a unique-constraint skip of one record and answers whether the
// record still holds its table's window back.
bool countUniqueSkip(store::Database& db, const std::string& table, const std::string& id) {
  // The count is kept per "table:id" in local storage and so carries over between runs. Up to
  // kUniqueSkipLimit skips the record holds its window, so it is asked for again; after that the
  // window may pass, or one lasting clash would stop the table for good.
  auto& local = db.ports().localStorage;
  Json counts = prefs::readJson(local, prefs::StorageKeys::syncUniqueSkipCounts, Json::object());
  if (!counts.is_object()) counts = Json::object();
  std::string key = table + ":" + id;
  int64_t n = counts.value(key, int64_t{0}) + 1;
  counts[key] = n;
  prefs::writeJson(local, prefs::StorageKeys::syncUniqueSkipCounts, counts);
  return n <= kUniqueSkipLimit;
}

// Feeds both result.skipped and the report at the end of the run. Shielded records are not entered
// here, because they are waiting and not lost.
void addSkipped(PullRunState& state, const std::string& table, const std::string& id, const std::string& reason) {
  state.skippedList.push_back(Json{{"table", table}, {"recordId", id}, {"reason", reason}});
}

// Hands parked movement quantities to batches that have since arrived. The delta row is deleted as
// soon as it is in state.touched, so the caller must run recomputeBatchQuantities in the same
// transaction or the quantity is lost.
void applyDeferredDeltas(store::Database& db, PullRunState& state, bool countAttempts, const std::string& storeKey) {
  Json deltas = db.query("SELECT movement_id, stock_batch_id, quantity, attempts FROM _pending_stock_deltas");
  for (const Json& d : deltas) {
    std::string batch = d["stock_batch_id"].get<std::string>();
    std::string movement = d["movement_id"].get<std::string>();
    if (rowExists(db, "stock_batches", batch)) {
      touch(state, batch, inventory::movementChange(std::llround(d["quantity"].get<double>())));
      db.executeValues("DELETE FROM _pending_stock_deltas WHERE movement_id = ?", {movement});
      continue;
    }
    // Only the pass at the end of a run counts an attempt, so a run with many pages does not use
    // up several.
    if (!countAttempts) continue;
    int64_t attempts = d["attempts"].get<int64_t>() + 1;
    db.executeValues("UPDATE _pending_stock_deltas SET attempts = ? WHERE movement_id = ?", {attempts, movement});
    // Acts on attempts 10, 35, 60 and so on: at 35, (35 - 10) % 25 is 0. The stock_batches window
    // is rewound at these steps only, not on every later run.
    if (attempts == 10 || (attempts > 10 && (attempts - 10) % 25 == 0)) {
      rewindPullWindow(db, storeKey, "stock_batches", "unresolved stock delta");
      db.ports().crashReporter.reportNonFatal(
          "Pull deferred stock delta unresolved: movement " + movement + " still has no stock_batches row " + batch,
          Json{{"area", "sync-pull"}});
    }
  }
}

// Local rows of a name-merged table that duplicate a pulled row by name
// merge into it.
void mergeDuplicatesByName(store::Database& db, const store::DuplicateNameTable& merged, const Json& records) {
  // Works in two passes: pulled records are indexed by store and folded name, then each live local
  // row that was not pulled itself is looked up there. A match means the same thing was created
  // under two ids, and the pulled id survives.
  std::unordered_map<std::string, std::string> pulledByKey;
  std::unordered_set<std::string> pulledIds, pulledStores;
  auto keyOf = [](const Json& row) {
    std::string store = row.contains("store_id") && row["store_id"].is_string() ? row["store_id"].get<std::string>() : "";
    std::string name = row.contains("name") && row["name"].is_string() ? row["name"].get<std::string>() : "";
    return store + "|" + store::normaliseName(name);
  };
  for (const Json& r : records) {
    if (!r.is_object()) continue;
    auto id = r.contains("id") ? idText(r["id"]) : std::nullopt;
    if (!id) continue;
    // Deleted records count here too, so a local row the service has just spoken about is never
    // merged away under its own id.
    pulledIds.insert(*id);
    pulledStores.insert(r.contains("store_id") && r["store_id"].is_string() ? r["store_id"].get<std::string>() : "");
    // Both forms are tested because a JSON true and a JSON 1 do not compare equal.
    bool deleted = r.contains("_deleted") && (r["_deleted"] == true || r["_deleted"] == 1);
    // emplace keeps the first record when two pulled ones share a key.
    if (!deleted) pulledByKey.emplace(keyOf(r), *id);
  }
  int64_t storeCount = db.query("SELECT COUNT(*) AS n FROM stores")[0]["n"].get<int64_t>();
  Json locals = db.query("SELECT id, name, store_id FROM " + merged.table + " WHERE COALESCE(_deleted, 0) = 0");
  for (const Json& row : locals) {
    std::string id = row["id"].get<std::string>();
    if (pulledIds.count(id)) continue;
    bool hasStore = row["store_id"].is_string();
    std::string store = hasStore ? row["store_id"].get<std::string>() : "";
    if (hasStore && !pulledStores.count(store)) continue;
    // A row without a store could belong to any of several stores, so it is merged only when the
    // device knows at most one.
    if (!hasStore && storeCount > 1) continue;
    auto match = pulledByKey.find(keyOf(row));
    if (match == pulledByKey.end() || match->second == id) continue;
    const std::string& survivor = match->second;
    // References move to the survivor before the duplicate is deleted, so that none is left
    // pointing at a missing row.
    store::remapForeignKey(db, id, survivor, merged.references,
                           hasStore ? std::optional<std::string>(store) : std::nullopt);
    db.execute("DELETE FROM " + merged.table + " WHERE id = ?", Json::array({id}));
    // The queued INSERT goes first, since its row no longer exists. Were the UPDATE below to run
    // before it, that INSERT would carry the survivor's id and escape this DELETE.
    db.execute("DELETE FROM _sync_queue WHERE table_name = ? AND record_id = ? AND operation = 'INSERT'",
               Json::array({merged.table, id}));
    db.execute("UPDATE _sync_queue SET record_id = ? WHERE table_name = ? AND record_id = ?",
               Json::array({survivor, merged.table, id}));
  }
}

// With an account-wide stores list, local stores the list no longer names
// are marked deleted when nothing refers to them.
void retireUnlistedStores(store::Database& db, const Json& records) {
  Json user = db.getCurrentUser();
  // A user bound to one store gets no account-wide list, so absence from it would prove nothing
  // about the other stores.
  if (!user.is_object() || (user.contains("store_id") && user["store_id"].is_string())) return;
  std::unordered_set<std::string> listed;
  for (const Json& r : records)
    if (r.is_object() && r.contains("id"))
      if (auto id = idText(r["id"])) listed.insert(*id);
  for (const Json& row : db.query("SELECT id FROM stores WHERE COALESCE(_deleted, 0) = 0")) {
    std::string id = row["id"].get<std::string>();
    if (listed.count(id)) continue;
    // A store with a queued change may not have reached the service yet, so its absence from the
    // list is no sign of removal.
    if (!db.query("SELECT 1 FROM _sync_queue WHERE table_name = 'stores' AND record_id = ?", Json::array({id})).empty())
      continue;
    bool referenced = false;
    for (const std::string& table : store::storeScopedTables()) {
      // Rows marked deleted count as references too, as the query does not filter on _deleted.
      if (!db.query("SELECT 1 FROM " + table + " WHERE store_id = ? LIMIT 1", Json::array({id})).empty()) {
        referenced = true;
        break;
      }
    }
    if (!referenced) db.execute("UPDATE stores SET _deleted = 1 WHERE id = ?", Json::array({id}));
  }
}

// The page's settlement movements and sale items re-cost the sales they
// belong to (note 6). Only the keys the re-costing reads are handed on, each
// present, so a record from the service missing one cannot trip a lookup.
// REQUIRES: inside the page's transaction.
void recostSettledSales(store::Database& db, const std::string& storeId, const Json& changes) {
  // Static because listOf returns a reference, and a temporary empty array would be gone by the
  // time the loop reads it.
  static const Json kNone = Json::array();
  auto listOf = [&](const char* table) -> const Json& {
    auto it = changes.find(table);
    return it == changes.end() ? kNone : *it;
  };
  Json movements = Json::array();
  for (const Json& m : listOf("stock_movements"))
    if (m.is_object() && m.value("reference_type", Json()) == inventory::kBackorderSettlementReferenceType)
      movements.push_back(Json{{"reference_type", m["reference_type"]},
                               {"reference_id", m.value("reference_id", Json())},
                               {"product_id", m.value("product_id", Json())}});
  Json items = Json::array();
  for (const Json& item : listOf("sale_items"))
    if (item.is_object()) items.push_back(Json{{"sale_id", item.value("sale_id", Json())},
                                               {"product_id", item.value("product_id", Json())}});
  if (movements.empty() && items.empty()) return;
  procurement::recostSalesTouchedByPull(db, storeId, movements, items);
}

// With the head "UPDATE t SET ", columns a and b, " = ?" and ", " this gives "UPDATE t SET a = ?,
// b = ?". With no columns only the head comes back, so callers must make sure there is at least
// one.
std::string joinedStatement(const std::string& head, const std::vector<std::string>& columns, const char* each,
                            const char* separator) {
  std::string sql = head;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += separator;
    sql += columns[i];
    sql += each;
  }
  return sql;
}

}  // namespace

// Writes one record and answers whether it counts as pulled and whether it holds the table's
// window back. A refused record does neither, since asking again would bring the same data; a
// shielded one holds the window so that it returns once the queue has drained. Must run inside the
// page's transaction, because the row and the batch changes noted in state belong together.
AppliedRecord applyPulledRecord(store::Database& db, const std::string& table, const Json& record,
                                PullRunState& state) {
  PreparedRecord p = prepareRecord(table, record);
  if (p.refusal) {
    log::warn("[SyncPull] Skipped a " + table + " record: " + *p.refusal);
    addSkipped(state, table, p.id, *p.refusal);
    return AppliedRecord{false, false};
  }
  bool hasFlags = store::schemaHasColumn(table, "_synced") && store::schemaHasColumn(table, "_version") &&
                  store::schemaHasColumn(table, "_deleted");
  bool exists = rowExists(db, table, p.id);
  // unqueuedTables spares a queue query per record when the table has nothing queued.
  if (exists && !state.unqueuedTables.count(table) && isShielded(db, table, p.id)) return AppliedRecord{false, true};

  // Parameters are bound by position: the columns, then the three flags, with the id first for an
  // INSERT and last for an UPDATE. The text values view strings inside p, which must outlive
  // executeValues.
  std::vector<store::SqlValue> params = p.values;
  std::string sql;
  if (exists) {
    std::vector<std::string> sets = p.columns;
    if (hasFlags) {
      sets.push_back("_synced");
      sets.push_back("_version");
      sets.push_back("_deleted");
      params.emplace_back(int64_t{1});
      params.emplace_back(p.version);
      params.emplace_back(p.deleted);
    }
    if (sets.empty()) return AppliedRecord{true, false};
    sql = joinedStatement("UPDATE " + table + " SET ", sets, " = ?", ", ") + " WHERE id = ?";
  } else {
    std::vector<std::string> columns = {"id"};
    columns.insert(columns.end(), p.columns.begin(), p.columns.end());
    params.insert(params.begin(), store::SqlValue(p.id));
    if (hasFlags) {
      columns.insert(columns.end(), {"_synced", "_version", "_deleted"});
      params.emplace_back(int64_t{1});
      params.emplace_back(p.version);
      params.emplace_back(p.deleted);
    }
    sql = joinedStatement("INSERT INTO " + table + " (", columns, "", ", ") + ") VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  if (exists) params.emplace_back(p.id);
  try {
    db.executeValues(sql, params);
  } catch (const store::SqliteError& e) {
    // SQLite keeps the primary code in the low byte of an extended one: SQLITE_CONSTRAINT_UNIQUE
    // is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Any other failure concerns more than this
    // row and ends the page.
    if ((e.resultCode() & 0xff) != SQLITE_CONSTRAINT) throw;
    std::string op = exists ? "update" : "insert";
    bool unique = e.resultCode() == SQLITE_CONSTRAINT_UNIQUE || e.resultCode() == SQLITE_CONSTRAINT_PRIMARYKEY;
    log::warn(std::string("[Sync] Skipped ") + (exists ? "updating" : "inserting") + " record in " + table +
              (unique ? " due to unique constraint: " : " due to a constraint: ") + e.what());
    addSkipped(state, table, p.id, op + ": " + e.what());
    // Other constraints are faults of the row itself: pulling it again
    // cannot help, so it never holds the window.
    return AppliedRecord{true, unique && countUniqueSkip(db, table, p.id)};
  }

  if (table == "stock_batches") {
    // The pull left the quantity column alone, so the batch is marked for recomputing with no
    // change of its own.
    touch(state, p.id, {});
  } else if (table == "stock_movements") {
    auto batchIt = record.find("stock_batch_id");
    std::optional<std::string> batch = batchIt == record.end() ? std::nullopt : idText(*batchIt);
    auto qty = record.find("quantity");
    if (exists) {
      // A movement that is already here adds no delta, or pulling it twice would count its
      // quantity twice.
      if (batch) touch(state, *batch, {});
    } else if (!p.deleted && batch && qty != record.end() && qty->is_number()) {
      int64_t quantity = std::llround(qty->get<double>());
      // Without its batch row the quantity has nowhere to go, so it is parked under the movement's
      // id. Parking the same movement again replaces the entry instead of adding a second.
      if (rowExists(db, "stock_batches", *batch)) {
        touch(state, *batch, inventory::movementChange(quantity));
      } else {
        db.executeValues(
            "INSERT INTO _pending_stock_deltas (movement_id, stock_batch_id, quantity) VALUES (?, ?, ?) "
            "ON CONFLICT (movement_id) DO UPDATE SET stock_batch_id = excluded.stock_batch_id, "
            "quantity = excluded.quantity",
            {p.id, *batch, static_cast<double>(quantity)});
        ++state.deferredDeltas;
      }
    }
  }
  return AppliedRecord{true, false};
}

// Gives a refusal only when the answer names the very store this run asked for. The stores list
// sent with it then tells whether that store is deleted and which others remain; without a list
// the refusal still stands, with no other stores named.
std::optional<StoreRefusal> readStoreRefusal(const Json& answer, const std::optional<std::string>& storeId) {
  if (!storeId || !answer.is_object()) return std::nullopt;
  auto refused = answer.find("refused_store_id");
  if (refused == answer.end() || !refused->is_string() || *refused != *storeId) return std::nullopt;
  StoreRefusal r;
  r.storeId = *storeId;
  const Json* stores = nullptr;
  auto changes = answer.find("changes");
  if (changes != answer.end() && changes->is_object() && changes->contains("stores") && (*changes)["stores"].is_array())
    stores = &(*changes)["stores"];
  if (stores) {
    for (const Json& s : *stores) {
      if (!s.is_object() || !s.contains("id")) continue;
      auto id = idText(s["id"]);
      if (!id) continue;
      // Either a _deleted flag of true or 1, or a deleted_at that is not null, marks a store as
      // gone.
      bool gone = (s.contains("_deleted") && (s["_deleted"] == true || s["_deleted"] == 1)) ||
                  (s.contains("deleted_at") && !s["deleted_at"].is_null());
      if (*id == *storeId) {
        r.storeDeleted = r.storeDeleted || gone;
        continue;
      }
      if (!gone) r.accessibleStores.push_back(Json{{"id", *id}, {"name", s.value("name", Json(nullptr))}});
    }
  }
  return r;
}

// Runs the whole pull and throws on failure after reporting it. Pages committed before a failure
// stay, together with their saved positions.
PullResult pullChanges(SyncPorts& ports, const RunDescriptor& run, const PullOptions& options) {
  store::Database& db = ports.db;
  const std::string storeKey = run.storeKey();
  PullResult result;
  PullRunState state;
  bool setupCalled = false;
  // The callback fires at most once: early with true when the critical tables are complete,
  // otherwise with the outcome of the run. A failure after an early success is therefore seen only
  // through the exception.
  auto callSetup = [&](bool ok) {
    if (setupCalled || !options.setupCallback) return;
    setupCalled = true;
    options.setupCallback(ok);
  };
  std::set<std::string> criticalPending(std::begin(kSetupCriticalTables), std::end(kSetupCriticalTables));

  try {
    // Must come before readPullStartState, so that the start state includes the restored windows.
    db.transaction([&] { restoreExhaustedPullWindows(db, storeKey); });
    PullStartState start = readPullStartState(db, storeKey);
    std::map<std::string, int64_t> offsets;
    std::map<std::string, PullCursor> cursors = start.cursors;

    // Deltas left by earlier runs are tried first, because their batch may have appeared in the
    // meantime. No attempt is counted, as this run may still bring the batch.
    if (!db.query("SELECT 1 FROM _pending_stock_deltas LIMIT 1").empty()) {
      db.transaction([&] {
        applyDeferredDeltas(db, state, false, storeKey);
        inventory::recomputeBatchQuantities(db, state.touched);
        state.touched.clear();
      });
    }

    SyncCallOptions call{run.id, run.storeId, options.manual, options.setup};
    // Taken from the first answer only, so a change made while later pages load lies after the
    // saved time and is not passed over by the next pull.
    std::string windowTime;
    bool more = true;
    for (int page = 0; more && page < kMaxPullPages; ++page) {
      Json body{{"last_synced", Json::object()}, {"page_offset", Json::object()}, {"page_cursor", Json::object()}};
      for (const auto& [t, time] : start.windows) body["last_synced"][t] = time;
      for (const auto& [t, n] : offsets) body["page_offset"][t] = n;
      for (const auto& [t, c] : cursors) body["page_cursor"][t] = c.toJson();
      Json answer = syncPull(ports.api, std::move(body), call);
      if (!answer.is_object()) throw Error(ErrorCode::Internal, "The pull answer is not a JSON object");

      if (page == 0) {
        auto ts = answer.find("server_timestamp");
        if (ts != answer.end() && ts->is_string()) windowTime = ts->get<std::string>();
        result.refusal = readStoreRefusal(answer, run.storeId);
      }
      auto changesIt = answer.find("changes");
      Json changes = changesIt == answer.end() || changesIt->is_null() ? Json::object() : *changesIt;
      if (!changes.is_object()) throw Error(ErrorCode::Internal, "The pull answer's changes are not an object");
      // The shape of every table is checked before the transaction opens, so a malformed page
      // writes nothing.
      for (auto& [t, records] : changes.items())
        if (!records.is_array()) throw Error(ErrorCode::Internal, "The pull answer's " + t + " changes are not a list");
      if (page == 0 && result.refusal) {
        std::vector<std::string> kept;
        for (auto& [t, records] : changes.items()) kept.push_back(t);
        forgetWithheldPullWindows(db, storeKey, kept);
      }
      // A page without records ends the loop before the timestamp is required and before any
      // window is completed.
      bool empty = true;
      for (auto& [t, records] : changes.items())
        if (!records.empty()) empty = false;
      if (empty) break;
      if (windowTime.empty()) throw Error(ErrorCode::Internal, "The pull answer has no server_timestamp");
      Json hasMore = answer.value("has_more", Json::object());
      if (!hasMore.is_object()) hasMore = Json::object();

      // Batches go first so that movements on the same page find their batch row and need not be
      // parked.
      std::vector<std::string> order;
      if (changes.contains("stock_batches")) order.push_back("stock_batches");
      for (auto& [t, records] : changes.items())
        if (t != "stock_batches") order.push_back(t);

      bool anyMore = false;
      try {
        db.transaction([&] {
          for (const std::string& table : order) {
            const Json& records = changes[table];
            if (!isPullableTable(table)) {
              if (state.warnedTables.insert(table).second) {
                log::warn("[SyncPull] Skipping \"" + table + "\": this device has no local schema for it.");
                db.ports().crashReporter.reportNonFatal("Pull skipped table " + table + ": missing from local schema",
                                                        Json{{"area", "sync-pull"}});
              }
              // The position moves on for this run only, so the same records are not requested
              // again. Neither savePosition nor completeWindow is called for a table the device
              // cannot store.
              offsets[table] += static_cast<int64_t>(records.size());
              if (auto c = cursorForLastRecord(records)) cursors[table] = *c;
              continue;
            }
            // Asked again on each page, because a local edit may have been queued while the page
            // was loading.
            if (db.query("SELECT 1 FROM _sync_queue WHERE table_name = ? LIMIT 1", Json::array({table})).empty())
              state.unqueuedTables.insert(table);
            else
              state.unqueuedTables.erase(table);
            bool tableSkipped = false;
            int64_t skippedBefore = static_cast<int64_t>(state.skippedList.size());
            for (const Json& record : records) {
              AppliedRecord applied = applyPulledRecord(db, table, record, state);
              if (applied.counted) ++result.pulled;
              if (applied.skipped) tableSkipped = true;
            }
            result.skipped += static_cast<int64_t>(state.skippedList.size()) - skippedBefore;
            if (!records.empty()) {
              result.updatedTables.insert(table);
              db.queueTableInvalidation(table);
            }
            if (table == "stock_batches") {
              // Parked deltas of movements this page reports as deleted are dropped before the
              // pass below, which would otherwise add them to a batch that has just arrived.
              const Json& movements = changes.contains("stock_movements") ? changes["stock_movements"] : Json::array();
              for (const Json& m : movements)
                if (m.is_object() && m.contains("id") && (m.value("_deleted", Json(false)) == true ||
                                                          m.value("_deleted", Json(0)) == 1))
                  if (auto id = idText(m["id"]))
                    db.executeValues("DELETE FROM _pending_stock_deltas WHERE movement_id = ?", {*id});
              applyDeferredDeltas(db, state, false, storeKey);
            }
            if (table == "stores") retireUnlistedStores(db, records);
            for (const auto& merged : store::duplicateNameTables())
              if (merged.table == table) mergeDuplicatesByName(db, merged, records);

            offsets[table] += static_cast<int64_t>(records.size());
            std::optional<PullCursor> cursor = cursorForLastRecord(records);
            if (cursor) cursors[table] = *cursor;
            // A table that says "more" without sending a record would be
            // asked for the same page until the page limit.
            bool tableMore = hasMore.value(table, false) == true && cursor.has_value();
            // While movements of this run are parked, the position of stock_movements is kept in
            // memory and saved by the last transaction of the run.
            bool hold = table == "stock_movements" && state.deferredDeltas > 0;
            if (tableMore) {
              anyMore = true;
              // A page with a record that holds the window saves no position for its table.
              if (!tableSkipped && hold) {
                state.heldMovementsPosition = *cursor;
                state.heldMovementsCompletion = false;
              } else if (!tableSkipped) {
                savePosition(db, storeKey, table, *cursor);
              }
            } else if (!tableSkipped) {
              if (hold) {
                state.heldMovementsCompletion = true;
                // Completing the window supersedes any position held from an earlier page.
                state.heldMovementsPosition.reset();
              } else {
                completeWindow(db, storeKey, table, windowTime);
              }
              // Reached only when the table has no further page and no record held it back.
              criticalPending.erase(table);
            }
          }
          if (run.storeId) recostSettledSales(db, *run.storeId, changes);
          // Runs once after all tables, so several movements of one batch are applied together.
          // The map is cleared at once, or the next page would add the same deltas again.
          inventory::recomputeBatchQuantities(db, state.touched);
          state.touched.clear();
        });
      } catch (const std::exception& e) {
        state.touched.clear();
        log::warn(std::string("Failed to apply pull changes: ") + e.what());
        throw;
      }
      more = anyMore;
      // Called after the page's transaction has returned, so the callback finds the critical
      // tables already stored.
      if (criticalPending.empty()) callSetup(true);
    }

    // The closing pass retries parked deltas, now counting an attempt, and then releases the held
    // stock_movements window. The window may advance even if some deltas remain, because they are
    // kept in _pending_stock_deltas and do not need their movement pulled again.
    bool held = state.heldMovementsCompletion || state.heldMovementsPosition;
    if (held || state.deferredDeltas > 0 || !db.query("SELECT 1 FROM _pending_stock_deltas LIMIT 1").empty()) {
      db.transaction([&] {
        applyDeferredDeltas(db, state, true, storeKey);
        inventory::recomputeBatchQuantities(db, state.touched);
        state.touched.clear();
        if (state.heldMovementsCompletion)
          completeWindow(db, storeKey, "stock_movements", windowTime);
        else if (state.heldMovementsPosition)
          savePosition(db, storeKey, "stock_movements", *state.heldMovementsPosition);
      });
    }
  } catch (const std::exception& e) {
    log::warn(std::string("Pull sync failed: ") + e.what());
    db.ports().crashReporter.reportNonFatal(std::string("Pull sync failed: ") + e.what(), Json{{"area", "sync-pull"}});
    callSetup(false);
    throw;
  }

  if (!state.skippedList.empty()) {
    // A set names each table once however many of its records were skipped. The report gives the
    // full count but details of only the first 20 records, which bounds its size.
    std::set<std::string> tables;
    for (const Json& s : state.skippedList) tables.insert(s["table"].get<std::string>());
    std::string names;
    for (const std::string& t : tables) names += (names.empty() ? "" : ", ") + t;
    Json first = Json::array();
    for (size_t i = 0; i < state.skippedList.size() && i < 20; ++i) first.push_back(state.skippedList[i]);
    db.ports().crashReporter.reportNonFatal("Pull skipped " + std::to_string(state.skippedList.size()) +
                                                " record(s) across " + std::to_string(tables.size()) +
                                                " table(s): " + names,
                                            Json{{"area", "sync-pull"}, {"skipped", first.dump()}});
  }
  // Covers runs in which some critical table never completed, for instance because the service had
  // nothing new to send; it does nothing if the callback has already fired.
  callSetup(true);
  return result;
}

}  // namespace kelvane::sync
