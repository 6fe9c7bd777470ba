// The write path: insert, update, softDelete and remove. See write_path.h for
// the contract, write_rules.h for what differs per table and sync_queue.h for
// the rules of the queue rows written here.
//
// Each call is one unit. Outside a transaction it opens one; inside the
// caller's transaction it joins it. A failing statement then leaves nothing
// of the call behind when the caller catches the error and carries on,
// because every refusal is decided before the first write, the row's own
// statement is the first write (SQLite undoes a failed statement by itself)
// and what follows is bookkeeping whose statements cannot break a
// constraint. The exception is a table with an after-write hook: the hook
// writes after the row and can refuse (a stock movement's batch belongs to
// another store), so those writes run under a savepoint. Savepoints are not
// used everywhere because each one copies every page it touches into a
// sub-journal, which made bulk writes inside one transaction three times
// slower.
#include "store/write_path.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <forward_list>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/log.h"
#include "store/ids.h"
#include "store/json_text.h"
#include "store/name_folding.h"
#include "store/preferences.h"
#include "store/schema.h"
#include "store/sync_queue.h"
#include "store/tables.h"
#include "store/write_rules.h"

namespace kelvane::store {
namespace {

constexpr const char* kInspectionMessage =
    "This is a read-only admin inspection session. Sign in as a store user to make changes.";
constexpr const char* kOtherStoreMessage = "Cannot modify a record owned by a different store";
constexpr const char* kForeignInsertMessage = "Cannot create a record for a different store";
constexpr const char* kMoveMessage = "Cannot move a record to a different store";
constexpr const char* kIdChangeMessage = "The id of a record cannot be changed";

// What the write path needs to know about a table, computed once from the
// schema lists and the table's rule so that no call re-reads them.
struct TableInfo {
  std::unordered_map<std::string, ColumnAffinity> columns;
  const TableRule* rule = nullptr;
  std::vector<std::string> freedOnSoftDelete;  // the rule's, limited to columns the table has
  bool storeScoped = false;
  bool deviceLocal = false;
  bool hasStoreId = false;
  bool hasVersion = false;
  bool hasSynced = false;
  bool hasCreatedAt = false;
  bool hasUpdatedAt = false;
  // What update reads of the stored row, built once: an update is the
  // commonest write of a sale (every batch it draws).
  std::string ownershipSql;
};

const std::unordered_map<std::string, TableInfo>& tableInfos() {
  static const std::unordered_map<std::string, TableInfo> infos = [] {
    std::unordered_map<std::string, TableInfo> out;
    for (const std::string& table : schemaTables()) {
      TableInfo info;
      for (const std::string& column : schemaColumns(table))
        info.columns.emplace(column, *schemaColumnAffinity(table, column));
      auto has = [&](const char* column) { return info.columns.count(column) > 0; };
      info.rule = &tableRule(table);
      for (const std::string& column : info.rule->freedOnSoftDelete)
        if (has(column.c_str())) info.freedOnSoftDelete.push_back(column);
      info.storeScoped = isStoreScoped(table);
      info.deviceLocal = isDeviceLocalTable(table);
      info.hasStoreId = has("store_id");
      info.hasVersion = has("_version");
      info.hasSynced = has("_synced");
      info.hasCreatedAt = has("created_at");
      info.hasUpdatedAt = has("updated_at");
      info.ownershipSql = std::string("SELECT ") + (info.hasStoreId ? "store_id" : "NULL") + ", " +
                          (info.hasVersion ? "_version" : "NULL") + " FROM " + table + " WHERE id = ?";
      out.emplace(table, std::move(info));
    }
    return out;
  }();
  return infos;
}

const TableInfo& writableTable(const std::string& table) {
  const auto& infos = tableInfos();
  auto it = infos.find(table);
  if (it == infos.end()) throw Error(ErrorCode::InvalidArgument, "Unknown table \"" + table + "\"");
  if (it->second.deviceLocal)
    throw Error(ErrorCode::InvalidArgument,
                "Table \"" + table + "\" is kept on this device only and is not written through the write path");
  return it->second;
}

void requireId(const std::string& id, const std::string& table) {
  if (id.empty()) throw Error(ErrorCode::InvalidArgument, "A record id is needed to change table \"" + table + "\"");
}

[[noreturn]] void badValue(const std::string& table, const std::string& column, const char* why) {
  throw Error(ErrorCode::InvalidArgument,
              "Invalid value for \"" + column + "\" in table \"" + table + "\": " + why);
}

// SQLite's own text of a REAL, as a TEXT column stores it.
std::string sqliteRealText(double value) {
  char* text = sqlite3_mprintf("%!.15g", value);
  std::string out = text ? text : "";
  sqlite3_free(text);
  return out;
}

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// Text made for a write call (converted values, folded names), kept at a
// fixed address while the call's fields view it.
using KeptText = std::forward_list<std::string>;

std::string_view keep(KeptText& kept, std::string text) {
  kept.push_front(std::move(text));
  return kept.front();
}

// The value as column `column` stores it, or a refusal; see write_path.h.
// Text the caller gave is viewed, not copied; `value` must outlive the result.
SqlValue storedValue(const Json& value, ColumnAffinity affinity, const std::string& table, const std::string& column,
                     KeptText& kept) {
  bool numeric = affinity == ColumnAffinity::Integer || affinity == ColumnAffinity::Real ||
                 affinity == ColumnAffinity::Numeric;
  switch (value.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::string:
      if (numeric) badValue(table, column, "expected a number");
      return SqlValue(value.get_ref<const std::string&>());
    case Json::value_t::object:
    case Json::value_t::array:
      if (numeric) badValue(table, column, "expected a number");
      return keep(kept, value.dump());
    case Json::value_t::boolean:
      if (affinity == ColumnAffinity::Text) return value.get<bool>() ? "1" : "0";
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_unsigned:
      if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        badValue(table, column, "out of range");
      [[fallthrough]];
    case Json::value_t::number_integer: {
      int64_t n = value.get<int64_t>();
      if (affinity == ColumnAffinity::Text) return keep(kept, std::to_string(n));
      if (affinity == ColumnAffinity::Real && (n > kExactDoubleLimit || n < -kExactDoubleLimit))
        return static_cast<double>(n);
      return n;
    }
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (!std::isfinite(d)) badValue(table, column, "out of range");
      if (affinity == ColumnAffinity::Text) return keep(kept, sqliteRealText(d));
      bool whole = d == std::floor(d) && d >= -kTwoTo63 && d < kTwoTo63;
      if (affinity == ColumnAffinity::Integer) {
        if (!whole) badValue(table, column, "expected a whole number");
        return static_cast<int64_t>(d);
      }
      if (affinity == ColumnAffinity::Numeric && whole) return static_cast<int64_t>(d);
      return d;
    }
    default:
      badValue(table, column, "expected a number or text");
  }
}

// The fields of one write in column (key) order, as rowText and the
// statements take them. The caller's object iterates in that order, so
// building the list is a scan; a field's pointer is only good until the next
// set(), which may insert.
class FieldList {
 public:
  // `values` (an object) checked against the table's columns and converted
  // as stored; the fields view `values`, the column names and `kept`.
  FieldList(const TableInfo& info, const std::string& table, const Json& values, KeptText& kept) {
    fields_.reserve(values.size() + 6);
    for (auto it = values.begin(); it != values.end(); ++it) {
      auto column = info.columns.find(it.key());
      if (column == info.columns.end())
        throw Error(ErrorCode::InvalidArgument, "Unknown column \"" + it.key() + "\" in table \"" + table + "\"");
      fields_.push_back({&it.key(), storedValue(it.value(), column->second, table, it.key(), kept)});
    }
  }

  SqlValue* find(const std::string& column) {
    auto at = position(column);
    return at != fields_.end() && *at->column == column ? &at->value : nullptr;
  }

  // `column` must outlive the list.
  void set(const std::string& column, SqlValue value) {
    auto at = position(column);
    if (at != fields_.end() && *at->column == column)
      at->value = value;
    else
      fields_.insert(at, StoredField{&column, value});
  }

  const std::vector<StoredField>& fields() const { return fields_; }

 private:
  std::vector<StoredField>::iterator position(const std::string& column) {
    return std::lower_bound(fields_.begin(), fields_.end(), column,
                            [](const StoredField& f, const std::string& c) { return *f.column < c; });
  }

  std::vector<StoredField> fields_;
};

// Column names the write path stamps, at fixed addresses for FieldList.
const std::string kIdColumn = "id", kCreatedAt = "created_at", kUpdatedAt = "updated_at", kVersion = "_version",
                  kSynced = "_synced", kStoreId = "store_id", kName = "name";

// Folds the name on tables whose rule says so.
void foldName(const TableInfo& info, FieldList& row, KeptText& kept) {
  if (!info.rule->foldsName) return;
  SqlValue* name = row.find(kName);
  if (name && name->isText()) *name = keep(kept, normaliseName(std::string(name->text())));
}

// The store a call acts for: the option, else the active store. An empty id
// counts as none.
std::optional<std::string> storeOfCall(Database& db, const WriteOptions& options) {
  if (options.storeId && !options.storeId->empty()) return options.storeId;
  auto active = db.getActiveStoreId();
  if (active && !active->empty()) return active;
  return std::nullopt;
}

bool ownershipApplies(const TableInfo& info, const WriteOptions& options) {
  return info.storeScoped && info.hasStoreId && !options.syncApply;
}

// --- after-write hooks ---

std::mutex& hooksMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<std::string, AfterWriteHook>& hooks() {
  static std::unordered_map<std::string, AfterWriteHook> registered;
  return registered;
}

// The hook a write of `info`'s table must run, or nothing for a table that
// needs none. Looked up before the first write, so a missing hook refuses the
// write instead of leaving it half done.
AfterWriteHook hookFor(const TableInfo& info, const std::string& table) {
  if (!info.rule->needsAfterWriteHook) return nullptr;
  std::lock_guard<std::mutex> guard(hooksMutex());
  auto it = hooks().find(table);
  if (it == hooks().end() || !it->second)
    throw Error(ErrorCode::Internal, "Writes to table \"" + table + "\" are not available: their after-write rule "
                                     "is not registered");
  return it->second;
}

// Runs `fn` as one unit: a transaction of its own, or inside the caller's
// open transaction (under a savepoint when `fallibleAfterFirstWrite`).
template <class Fn>
void atomically(Database& db, bool fallibleAfterFirstWrite, Fn&& fn) {
  if (!db.isInTransaction()) {
    db.transaction(std::forward<Fn>(fn));
    return;
  }
  if (!fallibleAfterFirstWrite) {
    fn();
    return;
  }
  db.execute("SAVEPOINT write_call");
  try {
    fn();
  } catch (...) {
    try {
      db.execute("ROLLBACK TO write_call");
      db.execute("RELEASE write_call");
    } catch (const std::exception& e) {
      log::error(std::string("[DB] Failed to undo a failed write: ") + e.what());
    }
    throw;
  }
  db.execute("RELEASE write_call");
}

// --- the stored row and its ownership ---

struct RowState {
  Json owner;                        // the row's store_id (null when none or not read)
  std::optional<std::string> claim;  // store to write into a row that has none
  int64_t version = 0;
  Json row;  // every column, when asked for
};

// Reads what update, softDelete and remove need of the stored row and applies
// the ownership rule: a missing row is refused, another store's row is
// refused, a row without a store is claimed for `store` (the store of the
// call) unless the device holds several stores. Without `wholeRow` only the
// owner and the version are read, through a statement prepared once.
RowState inspectRow(Database& db, const TableInfo& info, const std::string& table, const std::string& id,
                    const WriteOptions& options, const std::optional<std::string>& store, bool wholeRow) {
  RowState state;
  Json version;
  bool found = false;
  if (wholeRow) {
    Json rows = db.query("SELECT * FROM " + table + " WHERE id = ?", Json::array({id}));
    if (!rows.empty()) {
      found = true;
      state.row = std::move(rows[0]);
      state.owner = state.row.value("store_id", Json(nullptr));
      version = state.row.value("_version", Json(nullptr));
    }
  } else {
    auto lock = db.lock();
    db.connection().each(info.ownershipSql, Json::array({id}), [&](sqlite3_stmt* stmt) {
      found = true;
      state.owner = Connection::columnValue(stmt, 0);
      version = Connection::columnValue(stmt, 1);
    });
  }
  if (!found) throw Error(ErrorCode::NotFound, "No record \"" + id + "\" in table \"" + table + "\"");
  if (version.is_number_integer()) state.version = version.get<int64_t>();
  if (version.is_number_float()) state.version = static_cast<int64_t>(std::llround(version.get<double>()));

  if (ownershipApplies(info, options) && store) {
    if (state.owner.is_null()) {
      if (mayClaimRowsWithoutStore(db)) state.claim = store;
    } else if (!state.owner.is_string() || state.owner.get_ref<const std::string&>() != *store) {
      throw Error(ErrorCode::Conflict, kOtherStoreMessage);
    }
  }
  return state;
}

// An update may name the row's own store (or claim a row without one for the
// store of the call) but never move the row to another store.
void refuseStoreMove(const TableInfo& info, FieldList& row, const RowState& state, const WriteOptions& options,
                     const std::optional<std::string>& store) {
  if (!ownershipApplies(info, options)) return;
  const SqlValue* given = row.find(kStoreId);
  if (!given || given->json() == state.owner) return;
  if (state.owner.is_null() && store && given->isText() && given->text() == *store) return;
  throw Error(ErrorCode::Conflict, kMoveMessage);
}

// {"id":<id>} with the claimed store, if any: what a DELETE row and its
// activity entry carry, as the serializer would write it.
std::string deletionText(const std::string& id, const std::optional<std::string>& claim = std::nullopt) {
  std::string out = "{\"id\":";
  appendJsonString(out, id, false);
  if (claim) {
    out += ",\"store_id\":";
    appendJsonString(out, *claim, false);
  }
  out += '}';
  return out;
}

// The audit entry of a write call: the call's store (or the active store) and
// the current user.
void auditWrite(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
                std::string_view detailsText, const WriteOptions& options, const std::optional<std::string>& store,
                const std::string& now) {
  std::optional<std::string> user = db.getCurrentUserId();
  insertAuditEntry(db,
                   AuditEntry{action, table, recordId, detailsText, optionalText(store),
                              optionalText(options.correlationId), optionalText(user)},
                   now);
}

}  // namespace

void registerAfterWriteHook(const std::string& table, AfterWriteHook hook) {
  requireSchemaTable(table);
  std::lock_guard<std::mutex> guard(hooksMutex());
  hooks()[table] = std::move(hook);
}

// --- writability ---

void assertWritable(Database& db) {
  if (preferences::readString(db.ports().sessionStorage, preferences::StorageKeys::tillInspection))
    throw Error(ErrorCode::ReadOnly, kInspectionMessage);
}

// --- the four write calls ---

std::string insert(Database& db, const std::string& table, const Json& data, const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  if (!data.is_object())
    throw Error(ErrorCode::InvalidArgument, "Data for table \"" + table + "\" must be an object");
  AfterWriteHook hook = hookFor(info, table);

  // Every insert runs this, so the row is a flat list of values that view
  // the caller's text or the locals below, rather than a new JSON object.
  KeptText kept;
  FieldList row(info, table, data, kept);

  // The fields view these until the statements have run.
  const std::string now = isoNow(db);
  std::string id;
  const std::optional<std::string> store = storeOfCall(db, options);

  SqlValue* given = row.find(kIdColumn);
  if (given && !given->isNull() && !(given->isText() && given->text().empty())) {
    if (!given->isText()) throw Error(ErrorCode::InvalidArgument, "The id of a new record must be text");
    id = given->text();
  } else {
    id = generateId(db.ports().random);
  }
  row.set(kIdColumn, id);
  if (info.hasCreatedAt) {
    SqlValue* created = row.find(kCreatedAt);
    if (!created || created->isNull()) row.set(kCreatedAt, now);
  }
  if (info.hasUpdatedAt) row.set(kUpdatedAt, now);
  if (info.hasVersion) row.set(kVersion, 1);
  if (info.hasSynced) row.set(kSynced, 0);
  if (ownershipApplies(info, options)) {
    SqlValue* owner = row.find(kStoreId);
    if (!owner || owner->isNull()) {
      if (store) row.set(kStoreId, *store);
    } else if (store && !(owner->isText() && owner->text() == *store)) {
      throw Error(ErrorCode::Conflict, kForeignInsertMessage);
    }
  }
  foldName(info, row, kept);
  // The payload is the row as written.
  const std::string payloadText = rowText(row.fields());
  Json written = nullptr;
  if (hook) {
    written = Json::object();
    for (const StoredField& f : row.fields()) written[*f.column] = f.value.json();
  }

  std::string sql;
  sql.reserve(64 + row.fields().size() * 24);
  sql += "INSERT INTO ";
  sql += table;
  sql += " (";
  std::vector<SqlValue> values;
  values.reserve(row.fields().size());
  for (const StoredField& f : row.fields()) {
    if (!values.empty()) sql += ", ";
    sql += *f.column;
    values.push_back(f.value);
  }
  sql += ") VALUES (?";
  for (size_t i = 1; i < values.size(); ++i) sql += ", ?";
  sql += ')';

  atomically(db, hook != nullptr, [&] {
    db.executeValues(sql, values);
    appendQueueRow(db, table, id, "INSERT", payloadText, now);
    // The entry's details are the payload.
    if (info.rule->audited)
      auditWrite(db, options.action.value_or("INSERT"), table, id, payloadText, options, store, now);
    if (hook) hook(db, WriteEvent{WriteKind::Insert, table, id, written, options});
  });
  db.queueTableInvalidation(table);
  return id;
}

void update(Database& db, const std::string& table, const std::string& id, const Json& changes,
            const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireId(id, table);
  if (!changes.is_object())
    throw Error(ErrorCode::InvalidArgument, "Changes for table \"" + table + "\" must be an object");
  KeptText kept;
  FieldList row(info, table, changes, kept);
  const SqlValue* newId = row.find(kIdColumn);
  if (newId && !(newId->isText() && newId->text() == id)) throw Error(ErrorCode::InvalidArgument, kIdChangeMessage);
  if (!options.auditDetails.is_null() && !options.auditDetails.is_object())
    throw Error(ErrorCode::InvalidArgument, "Audit details must be an object");
  const std::string now = isoNow(db);
  const std::optional<std::string> store = storeOfCall(db, options);

  atomically(db, false, [&] {
    RowState state = inspectRow(db, info, table, id, options, store, false);
    refuseStoreMove(info, row, state, options, store);
    if (info.hasUpdatedAt) row.set(kUpdatedAt, now);
    if (info.hasVersion) row.set(kVersion, state.version);
    if (info.hasSynced) row.set(kSynced, 0);
    if (state.claim) row.set(kStoreId, *state.claim);
    foldName(info, row, kept);

    // Serialised before the first write: text that cannot be queued must
    // leave the row untouched. Valid text dumps the same with or without the
    // serializer's replacement, so without extra details the activity
    // entry's details are the payload itself.
    const std::string payloadText = rowText(row.fields());
    std::string extendedDetails;
    if (info.rule->audited && options.auditDetails.is_object() && !options.auditDetails.empty()) {
      Json details = Json::object();
      for (const StoredField& f : row.fields()) details[*f.column] = f.value.json();
      for (auto it = options.auditDetails.begin(); it != options.auditDetails.end(); ++it)
        details[it.key()] = it.value();
      extendedDetails = details.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    if (!row.fields().empty()) {
      std::string sql;
      sql.reserve(48 + row.fields().size() * 20);
      sql += "UPDATE ";
      sql += table;
      sql += " SET ";
      std::vector<SqlValue> params;
      params.reserve(row.fields().size() + 1);
      for (const StoredField& f : row.fields()) {
        if (!params.empty()) sql += ", ";
        sql += *f.column;
        sql += " = ?";
        params.push_back(f.value);
      }
      sql += " WHERE id = ?";
      params.push_back(id);
      db.executeValues(sql, params);
    }

    queueUpdateRow(db, table, id, row.fields(), payloadText, now);
    if (info.rule->audited)
      auditWrite(db, options.action.value_or("UPDATE"), table, id,
                 extendedDetails.empty() ? std::string_view(payloadText) : std::string_view(extendedDetails), options,
                 store, now);
  });
  db.queueTableInvalidation(table);
}

void softDelete(Database& db, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireId(id, table);
  AfterWriteHook hook = hookFor(info, table);
  std::string now = isoNow(db);
  const std::optional<std::string> store = storeOfCall(db, options);

  atomically(db, hook != nullptr, [&] {
    RowState state = inspectRow(db, info, table, id, options, store, hook != nullptr);

    std::string sql = "UPDATE " + table + " SET _deleted = 1, updated_at = ?, _synced = 0";
    Json params = Json::array({now});
    if (state.claim) {
      sql += ", store_id = ?";
      params.push_back(*state.claim);
    }
    if (!info.freedOnSoftDelete.empty()) {
      // NULL || text is NULL, so an absent value stays absent.
      std::string suffix = "_del_" + std::to_string(db.ports().clock.nowMs());
      for (const std::string& column : info.freedOnSoftDelete) {
        sql += ", " + column + " = " + column + " || ?";
        params.push_back(suffix);
      }
    }
    sql += " WHERE id = ?";
    params.push_back(id);
    db.execute(sql, params);

    appendQueueRow(db, table, id, "DELETE", deletionText(id, state.claim), now);
    if (info.rule->audited)
      auditWrite(db, options.action.value_or("DELETE"), table, id, deletionText(id), options, store, now);
    if (hook) hook(db, WriteEvent{WriteKind::SoftDelete, table, id, state.row, options});
  });
  db.queueTableInvalidation(table);
}

void remove(Database& db, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireId(id, table);
  std::string now = isoNow(db);
  const std::optional<std::string> store = storeOfCall(db, options);

  atomically(db, false, [&] {
    RowState state = inspectRow(db, info, table, id, options, store, true);
    // Rows restored from old backups may hold bytes that are not UTF-8; the
    // activity entry keeps the rest of the row rather than failing the delete.
    std::string details = state.row.dump(-1, ' ', false, Json::error_handler_t::replace);
    db.execute("DELETE FROM " + table + " WHERE id = ?", Json::array({id}));
    dropQueueRows(db, table, id);
    appendQueueRow(db, table, id, "DELETE", deletionText(id), now);
    if (info.rule->audited)
      auditWrite(db, options.action.value_or("HARD_DELETE"), table, id, details, options, store, now);
  });
  db.queueTableInvalidation(table);
}

}  // namespace kelvane::store
