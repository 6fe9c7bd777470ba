// The write path: insert, update, softDelete and remove, the activity-log
// writer and the schema guards they share. See write_path.h for the contract
// and sync_queue.h for the rules of the queue rows written here.
//
// Each call is one unit. Outside a transaction it opens one; inside the
// caller's transaction it joins it. A failing statement then leaves nothing
// of the call behind when the caller catches the error and carries on,
// because the row's own statement is the first write of the call (SQLite
// undoes a failed statement by itself) and what follows is bookkeeping whose
// statements cannot break a constraint. The exception is a stock movement:
// its batch update comes after the movement row and can be refused (another
// store's batch), so movement writes run under a savepoint. Savepoints are
// not used everywhere because each one copies every page it touches into a
// sub-journal, which made bulk writes inside one transaction three times
// slower.
#include "store/write_path.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "inventory/batch_quantity.h"
#include "platform/log.h"
#include "platform/time_text.h"
#include "store/ids.h"
#include "store/preferences.h"
#include "store/schema.h"
#include "store/sync_queue.h"
#include "store/tables.h"

namespace kelvane::store {
namespace {

constexpr const char* kInspectionMessage =
    "This is a read-only admin inspection session. Sign in as a store user to make changes.";
constexpr const char* kOtherStoreMessage = "Cannot modify a record owned by a different store";

// What the write path needs to know about a table, computed once from the
// schema lists so that no call re-reads schema information.
struct TableInfo {
  std::unordered_set<std::string> columns;
  bool storeScoped = false;
  bool deviceLocal = false;
  bool hasStoreId = false;
  bool hasVersion = false;
  bool hasSynced = false;
  bool hasCreatedAt = false;
  bool hasUpdatedAt = false;
};

const std::unordered_map<std::string, TableInfo>& tableInfos() {
  static const std::unordered_map<std::string, TableInfo> infos = [] {
    std::unordered_map<std::string, TableInfo> out;
    for (const std::string& table : schemaTables()) {
      TableInfo info;
      for (const std::string& column : schemaColumns(table)) info.columns.insert(column);
      info.storeScoped = isStoreScoped(table);
      info.deviceLocal = isDeviceLocalTable(table);
      info.hasStoreId = info.columns.count("store_id") > 0;
      info.hasVersion = info.columns.count("_version") > 0;
      info.hasSynced = info.columns.count("_synced") > 0;
      info.hasCreatedAt = info.columns.count("created_at") > 0;
      info.hasUpdatedAt = info.columns.count("updated_at") > 0;
      out.emplace(table, std::move(info));
    }
    return out;
  }();
  return infos;
}

const TableInfo& schemaTable(const std::string& table) {
  const auto& infos = tableInfos();
  auto it = infos.find(table);
  if (it == infos.end()) throw Error(ErrorCode::InvalidArgument, "Unknown table \"" + table + "\"");
  return it->second;
}

const TableInfo& writableTable(const std::string& table) {
  const TableInfo& info = schemaTable(table);
  if (info.deviceLocal)
    throw Error(ErrorCode::InvalidArgument,
                "Table \"" + table + "\" is kept on this device only and is not written through the write path");
  return info;
}

void requireColumns(const TableInfo& info, const std::string& table, const Json& values, const char* what) {
  if (!values.is_object())
    throw Error(ErrorCode::InvalidArgument, std::string(what) + " for table \"" + table + "\" must be an object");
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!info.columns.count(it.key()))
      throw Error(ErrorCode::InvalidArgument, "Unknown column \"" + it.key() + "\" in table \"" + table + "\"");
}

void requireId(const std::string& id, const std::string& table) {
  if (id.empty()) throw Error(ErrorCode::InvalidArgument, "A record id is needed to change table \"" + table + "\"");
}

// Bulk writes call this for every row within the same millisecond, and the
// text conversion costs more than the rest of the stamping; reuse it.
std::string isoNow(Database& db) {
  thread_local int64_t cachedMs = INT64_MIN;
  thread_local std::string cachedText;
  int64_t ms = db.ports().clock.nowMs();
  if (ms != cachedMs) {
    cachedText = platform::toIsoUtc(ms);
    cachedMs = ms;
  }
  return cachedText;
}

// The value as the database stores it, so that the queued payload says what
// the row holds: flags as 1 and 0, nested objects and lists as JSON text.
Json storedValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_object() || value.is_array()) return value.dump();
  return value;
}

Json storedValues(const Json& values) {
  Json out = Json::object();
  for (auto it = values.begin(); it != values.end(); ++it) out[it.key()] = storedValue(it.value());
  return out;
}

void normaliseNameField(const std::string& table, Json& values) {
  if (table != "products" && table != "categories") return;
  auto it = values.find("name");
  if (it != values.end() && it->is_string()) *it = normaliseName(it->get_ref<const std::string&>());
}

bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return false;
}

int64_t wholeUnits(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) return static_cast<int64_t>(std::llround(value.get<double>()));
  return 0;
}

// The store a call acts for: the option, else the active store. An empty id
// counts as none.
std::optional<std::string> storeOfCall(Database& db, const WriteOptions& options) {
  if (options.storeId && !options.storeId->empty()) return options.storeId;
  auto active = db.getActiveStoreId();
  if (active && !active->empty()) return active;
  return std::nullopt;
}

Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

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

// --- ownership (claiming) ---

struct RowState {
  bool exists = false;
  std::optional<std::string> claim;  // store to write into a row that has none
  int64_t version = 0;
};

int64_t storeCount(Database& db) {
  Json rows = db.query("SELECT COUNT(*) AS n FROM stores");
  return rows.empty() ? 0 : rows[0]["n"].get<int64_t>();
}

// Reads what update, softDelete and remove need of the stored row and applies
// the ownership rule: another store's row is refused; a row without a store
// is claimed for the store of the call unless the device holds several stores.
RowState inspectRow(Database& db, const TableInfo& info, const std::string& table, const std::string& id,
                    const WriteOptions& options, bool wantVersion) {
  RowState state;
  std::optional<std::string> store = storeOfCall(db, options);
  bool checkOwner = info.storeScoped && info.hasStoreId && store.has_value();
  bool readVersion = wantVersion && info.hasVersion;
  if (!checkOwner && !readVersion) return state;

  std::string sql = "SELECT ";
  sql += checkOwner ? "store_id" : "NULL AS store_id";
  sql += readVersion ? ", _version" : ", NULL AS _version";
  sql += " FROM " + table + " WHERE id = ?";
  Json rows = db.query(sql, Json::array({id}));
  if (rows.empty()) return state;
  state.exists = true;
  const Json& row = rows[0];
  if (row["_version"].is_number()) state.version = wholeUnits(row["_version"]);
  if (checkOwner) {
    const Json& owner = row["store_id"];
    if (owner.is_null()) {
      if (storeCount(db) <= 1) state.claim = store;
    } else if (!owner.is_string() || owner.get_ref<const std::string&>() != *store) {
      throw Error(ErrorCode::Conflict, kOtherStoreMessage);
    }
  }
  return state;
}

// --- activity log ---

struct AuditEntry {
  const std::string& action;
  const std::string& table;
  const std::string& recordId;
  Json details;        // JSON text, or null
  Json storeId;        // text or null
  Json correlationId;  // text or null
  Json userId;         // text or null
};

// Appends `text` as a JSON string. `validUtf8` says the text is known to be
// valid UTF-8 (it came out of the JSON serializer); other text goes through
// the serializer so that a bad byte is refused as it would be anywhere else.
void appendJsonString(std::string& out, const std::string& text, bool validUtf8) {
  if (!validUtf8) {
    for (unsigned char c : text)
      if (c >= 0x80) {
        out += Json(text).dump();
        return;
      }
  }
  static const char kHex[] = "0123456789abcdef";
  static const auto kEscaped = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
  }();
  out += '"';
  size_t plain = 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = bytes[i];
    if (!kEscaped[c]) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
  }
  out.append(text, plain, std::string::npos);
  out += '"';
}

// A text-or-null field of the audit payload.
void appendJsonField(std::string& out, const char* key, const Json& value, bool validUtf8 = false) {
  out += '"';
  out += key;
  out += "\":";
  if (value.is_string())
    appendJsonString(out, value.get_ref<const std::string&>(), validUtf8);
  else
    out += "null";
  out += ',';
}

// The JSON text of a row of stored values (null, text, numbers; see
// storedValues), equal to what row.dump() writes but without its per-value
// overhead: this is the queued payload and the audit details of every insert.
std::string rowText(const Json& row) {
  std::string out;
  out.reserve(32 * row.size() + 64);
  out += '{';
  for (auto it = row.begin(); it != row.end(); ++it) {
    out += '"';
    out += it.key();  // a schema column name: nothing to escape
    out += "\":";
    const Json& value = it.value();
    if (value.is_string()) {
      try {
        appendJsonString(out, value.get_ref<const std::string&>(), false);
      } catch (const nlohmann::json::type_error&) {
        throw Error(ErrorCode::InvalidArgument, "The text of \"" + it.key() + "\" is not valid UTF-8");
      }
    } else if (value.is_number_integer())
      out += value.is_number_unsigned() ? std::to_string(value.get<uint64_t>()) : std::to_string(value.get<int64_t>());
    else if (value.is_null())
      out += "null";
    else
      out += value.dump();
    out += ',';
  }
  if (out.size() > 1)
    out.back() = '}';
  else
    out += '}';
  return out;
}

// Inserts the entry and queues it as an INSERT. REQUIRES: inside the unit of
// the write it belongs to. Every write call runs this, so the queued payload
// is written out directly instead of through a JSON object.
void insertAuditEntry(Database& db, const AuditEntry& entry, const std::string& now) {
  std::string id = generateId(db.ports().random);
  std::string payload;
  payload.reserve(256 + (entry.details.is_string() ? entry.details.get_ref<const std::string&>().size() * 5 / 4 : 0));
  payload += '{';
  appendJsonField(payload, "action", entry.action);
  appendJsonField(payload, "correlation_id", entry.correlationId);
  payload += "\"created_at\":\"" + now + "\",";
  appendJsonField(payload, "details", entry.details, true);
  payload += "\"id\":\"" + id + "\",";
  payload += "\"last_occurred_at\":\"" + now + "\",";
  payload += "\"occurrence_count\":1,";
  appendJsonField(payload, "record_id", entry.recordId);
  appendJsonField(payload, "store_id", entry.storeId);
  appendJsonField(payload, "table_name", entry.table);
  payload += "\"updated_at\":\"" + now + "\",";
  appendJsonField(payload, "user_id", entry.userId);
  payload.back() = '}';

  db.execute(
      "INSERT INTO audit_logs (id, user_id, store_id, action, table_name, record_id, details, correlation_id, "
      "occurrence_count, last_occurred_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
      Json::array({id, entry.userId, entry.storeId, entry.action, entry.table, entry.recordId, entry.details,
                   entry.correlationId, now, now, now}));
  appendQueueRow(db, "audit_logs", id, "INSERT", std::move(payload), now);
}

// The audit entry of a write call: the call's store (or the active store) and
// the current user.
void auditWrite(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
                Json detailsText, const WriteOptions& options, const std::string& now) {
  std::optional<std::string> store = options.storeId ? options.storeId : db.getActiveStoreId();
  insertAuditEntry(db,
                   AuditEntry{action, table, recordId, std::move(detailsText), optionalText(store),
                              optionalText(options.correlationId), optionalText(db.getCurrentUserId())},
                   now);
}

// Folds a repeated failed sign-in into the newest unsynced entry of the same
// action, table, record and store. Returns false when there is none.
bool mergeRepeatedEntry(Database& db, const AuditEntry& entry, const std::string& now) {
  Json rows = db.query(
      "SELECT id, occurrence_count FROM audit_logs WHERE action = ? AND table_name = ? AND record_id IS ? "
      "AND store_id IS ? AND COALESCE(_synced, 0) = 0 AND COALESCE(_deleted, 0) = 0 "
      "ORDER BY created_at DESC, rowid DESC LIMIT 1",
      Json::array({entry.action, entry.table, entry.recordId, entry.storeId}));
  if (rows.empty()) return false;
  std::string id = rows[0]["id"].get<std::string>();
  int64_t count = (rows[0]["occurrence_count"].is_number() ? wholeUnits(rows[0]["occurrence_count"]) : 1) + 1;
  db.execute(
      "UPDATE audit_logs SET occurrence_count = ?, last_occurred_at = ?, details = ?, updated_at = ? WHERE id = ?",
      Json::array({count, now, entry.details, now, id}));

  Json queued = db.query(
      "SELECT id, payload FROM _sync_queue WHERE table_name = 'audit_logs' AND record_id = ? AND operation = 'INSERT' "
      "ORDER BY id DESC LIMIT 1",
      Json::array({id}));
  if (!queued.empty()) {
    Json payload = queued[0]["payload"].is_string()
                       ? Json::parse(queued[0]["payload"].get<std::string>(), nullptr, false)
                       : Json(Json::value_t::discarded);
    if (payload.is_object()) {
      payload["occurrence_count"] = count;
      payload["last_occurred_at"] = now;
      payload["details"] = entry.details;
      payload["updated_at"] = now;
      db.execute("UPDATE _sync_queue SET payload = ? WHERE id = ?", Json::array({payload.dump(), queued[0]["id"]}));
    } else {
      log::warn("Failed to update queued audit-log payload for dedup");
    }
  }
  return true;
}

// --- stock movements ---

// Brings the movement's batch in line with the ledger after the movement was
// written (or marked deleted), through the write path so that the new figure
// is queued and audited in the same unit.
void refreshBatchAfterMovement(Database& db, const Json& batchId, const Json& quantity, bool deleting,
                               const WriteOptions& options) {
  if (!batchId.is_string() || batchId.get_ref<const std::string&>().empty()) return;
  const std::string& id = batchId.get_ref<const std::string&>();
  auto resolved = inventory::resolveBatchQuantity(db, id, inventory::movementChange(wholeUnits(quantity), deleting));
  if (!resolved || resolved->quantity == resolved->stored) return;
  update(db, "stock_batches", id, Json{{"quantity", resolved->quantity}}, options);
}

// --- names ---

// Appends code point `cp` as UTF-8.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at `pos`, advancing it; an invalid byte decodes as
// itself (0x80-0xFF), so nothing is ever lost.
uint32_t decodeUtf8(const std::string& s, size_t& pos, bool& valid) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  valid = true;
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
  valid = extra > 0 && pos + extra < s.size();
  for (size_t i = 1; valid && i <= extra; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) valid = false;
  if (!valid) {
    ++pos;
    return c;
  }
  uint32_t cp = c & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  pos += extra + 1;
  return cp;
}

bool isSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

uint32_t lowerCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
  if (cp >= 0x100 && cp <= 0x137) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp >= 0x139 && cp <= 0x148) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp >= 0x14A && cp <= 0x177) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  return cp;
}

}  // namespace

// --- schema guards ---

void requireSchemaTable(const std::string& table) { schemaTable(table); }

bool schemaHasColumn(const std::string& table, const std::string& column) {
  const auto& infos = tableInfos();
  auto it = infos.find(table);
  return it != infos.end() && it->second.columns.count(column) > 0;
}

std::string normaliseName(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    size_t first = 0, last = name.size();
    auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (first < last && space(name[first])) ++first;
    while (last > first && space(name[last - 1])) --last;
    std::string out = name.substr(first, last - first);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  // Decode once, trim white space at both ends, lower-case what is left.
  struct Piece {
    uint32_t cp;
    bool valid;
  };
  std::vector<Piece> pieces;
  pieces.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    bool valid = true;
    uint32_t cp = decodeUtf8(name, pos, valid);
    pieces.push_back({cp, valid});
  }
  size_t first = 0, last = pieces.size();
  while (first < last && pieces[first].valid && isSpace(pieces[first].cp)) ++first;
  while (last > first && pieces[last - 1].valid && isSpace(pieces[last - 1].cp)) --last;
  std::string out;
  out.reserve(name.size());
  for (size_t i = first; i < last; ++i) {
    if (!pieces[i].valid) {
      out += static_cast<char>(pieces[i].cp);
    } else if (pieces[i].cp == 0x130) {  // capital I with dot: "i" and a combining dot
      out += 'i';
      appendUtf8(out, 0x307);
    } else {
      appendUtf8(out, lowerCodePoint(pieces[i].cp));
    }
  }
  return out;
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
  requireColumns(info, table, data, "Data");
  std::string now = isoNow(db);

  Json row = storedValues(data);
  std::string id;
  auto given = row.find("id");
  if (given != row.end() && !given->is_null() && !(given->is_string() && given->get_ref<const std::string&>().empty())) {
    if (!given->is_string()) throw Error(ErrorCode::InvalidArgument, "The id of a new record must be text");
    id = given->get<std::string>();
  } else {
    id = generateId(db.ports().random);
    row["id"] = id;
  }
  if (info.hasCreatedAt) {
    auto created = row.find("created_at");
    if (created == row.end() || created->is_null()) row["created_at"] = now;
  }
  if (info.hasUpdatedAt) row["updated_at"] = now;
  if (info.hasVersion) row["_version"] = 1;
  if (info.hasSynced) row["_synced"] = 0;
  if (info.storeScoped && info.hasStoreId) {
    auto owner = row.find("store_id");
    if (owner == row.end() || owner->is_null()) {
      if (auto store = storeOfCall(db, options)) row["store_id"] = *store;
    }
  }
  normaliseNameField(table, row);

  // The payload is the row as written; serialise it before the row's values
  // are moved into the statement's parameters.
  std::string payloadText = rowText(row);
  bool movement = table == "stock_movements" && !truthy(row.value("_deleted", Json(0)));
  Json batchId = movement ? row.value("stock_batch_id", Json(nullptr)) : Json(nullptr);
  Json quantity = movement ? row.value("quantity", Json(0)) : Json(nullptr);

  std::string sql;
  sql.reserve(64 + row.size() * 24);
  sql += "INSERT INTO ";
  sql += table;
  sql += " (";
  Json params = Json::array();
  params.get_ref<Json::array_t&>().reserve(row.size());
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!params.empty()) sql += ", ";
    sql += it.key();
    params.push_back(std::move(it.value()));
  }
  sql += ") VALUES (?";
  for (size_t i = 1; i < params.size(); ++i) sql += ", ?";
  sql += ')';

  atomically(db, movement, [&] {
    db.execute(sql, params);
    appendQueueRow(db, table, id, "INSERT", payloadText, now);
    if (table != "feedback") auditWrite(db, options.action.value_or("INSERT"), table, id, Json(payloadText), options, now);
    if (movement) refreshBatchAfterMovement(db, batchId, quantity, false, options);
  });
  db.queueTableInvalidation(table);
  return id;
}

void update(Database& db, const std::string& table, const std::string& id, const Json& changes,
            const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireColumns(info, table, changes, "Changes");
  requireId(id, table);
  if (!options.auditDetails.is_null() && !options.auditDetails.is_object())
    throw Error(ErrorCode::InvalidArgument, "Audit details must be an object");
  std::string now = isoNow(db);

  atomically(db, false, [&] {
    RowState state = inspectRow(db, info, table, id, options, true);
    Json values = storedValues(changes);
    if (info.hasUpdatedAt) values["updated_at"] = now;
    if (info.hasVersion) values["_version"] = state.version;
    if (info.hasSynced) values["_synced"] = 0;
    if (state.claim) values["store_id"] = *state.claim;
    normaliseNameField(table, values);

    // Serialise before the first write: text that cannot be queued must
    // leave the row untouched.
    rowText(values);
    std::string detailsText;
    if (table != "feedback") {
      Json details = values;
      if (options.auditDetails.is_object())
        for (auto it = options.auditDetails.begin(); it != options.auditDetails.end(); ++it)
          details[it.key()] = it.value();
      detailsText = details.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    std::string sql = "UPDATE " + table + " SET ";
    Json params = Json::array();
    params.get_ref<Json::array_t&>().reserve(values.size() + 1);
    bool firstColumn = true;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (!firstColumn) sql += ", ";
      firstColumn = false;
      sql += it.key();
      sql += " = ?";
      params.push_back(it.value());
    }
    sql += " WHERE id = ?";
    params.push_back(id);
    if (!values.empty()) db.execute(sql, params);

    addToSyncQueue(db, table, id, "UPDATE", values);
    if (table != "feedback")
      auditWrite(db, options.action.value_or("UPDATE"), table, id, Json(std::move(detailsText)), options, now);
  });
  db.queueTableInvalidation(table);
}

void softDelete(Database& db, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireId(id, table);
  std::string now = isoNow(db);

  atomically(db, table == "stock_movements", [&] {
    RowState state = inspectRow(db, info, table, id, options, false);
    Json movement = nullptr;
    if (table == "stock_movements") {
      Json rows = db.query(
          "SELECT stock_batch_id, quantity FROM stock_movements WHERE id = ? AND COALESCE(_deleted, 0) = 0",
          Json::array({id}));
      if (!rows.empty()) movement = rows[0];
    }

    std::string sql = "UPDATE " + table + " SET _deleted = 1, updated_at = ?, _synced = 0";
    Json params = Json::array({now});
    if (state.claim) {
      sql += ", store_id = ?";
      params.push_back(*state.claim);
    }
    if (table == "users") {
      // Suffixing frees the username and e-mail for a new user; a NULL e-mail
      // stays NULL because NULL || text is NULL.
      std::string suffix = "_del_" + std::to_string(db.ports().clock.nowMs());
      sql += ", email = email || ?, username = username || ?";
      params.push_back(suffix);
      params.push_back(suffix);
    }
    sql += " WHERE id = ?";
    params.push_back(id);
    db.execute(sql, params);

    Json payload = {{"id", id}};
    if (state.claim) payload["store_id"] = *state.claim;
    appendQueueRow(db, table, id, "DELETE", payload.dump(), now);
    auditWrite(db, options.action.value_or("DELETE"), table, id, Json{{"id", id}}.dump(), options, now);
    if (movement.is_object()) refreshBatchAfterMovement(db, movement["stock_batch_id"], movement["quantity"], true, options);
  });
  db.queueTableInvalidation(table);
}

void remove(Database& db, const std::string& table, const std::string& id, const WriteOptions& options) {
  assertWritable(db);
  const TableInfo& info = writableTable(table);
  requireId(id, table);
  std::string now = isoNow(db);

  atomically(db, false, [&] {
    inspectRow(db, info, table, id, options, false);
    Json rows = db.query("SELECT * FROM " + table + " WHERE id = ?", Json::array({id}));
    // Rows restored from old backups may hold bytes that are not UTF-8; the
    // activity entry keeps the rest of the row rather than failing the delete.
    std::string details = (rows.empty() ? Json{{"id", id}} : rows[0]).dump(-1, ' ', false, Json::error_handler_t::replace);
    db.execute("DELETE FROM " + table + " WHERE id = ?", Json::array({id}));
    db.execute("DELETE FROM _sync_queue WHERE table_name = ? AND record_id = ?", Json::array({table, id}));
    appendQueueRow(db, table, id, "DELETE", Json{{"id", id}}.dump(), now);
    auditWrite(db, options.action.value_or("HARD_DELETE"), table, id, Json(std::move(details)), options, now);
  });
  db.queueTableInvalidation(table);
}

void logAction(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
               const Json& details, const std::optional<std::string>& storeId,
               const std::optional<std::string>& correlationId, const std::optional<std::string>& userId) {
  if (!db.isOpen()) return;
  std::string now = isoNow(db);
  std::optional<std::string> store = storeId ? storeId : db.getActiveStoreId();
  std::optional<std::string> user = userId ? userId : db.getCurrentUserId();
  AuditEntry entry{action,
                   table,
                   recordId,
                   details.is_null() ? Json(nullptr) : Json(details.dump(-1, ' ', false, Json::error_handler_t::replace)),
                   optionalText(store),
                   optionalText(correlationId),
                   optionalText(user)};
  atomically(db, false, [&] {
    if (action == "LOGIN_FAILED" && mergeRepeatedEntry(db, entry, now)) return;
    insertAuditEntry(db, entry, now);
  });
  db.queueTableInvalidation("audit_logs");
}

}  // namespace kelvane::store
