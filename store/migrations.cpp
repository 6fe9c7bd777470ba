// The migration sequence run on every open, and the legacy-schema report.
//
// Every step tests the database before it changes anything, so on a current
// database the sequence writes nothing (apart from ANALYZE when sales outgrew
// the statistics). Statements that may fail on some older layout are run
// tolerantly: their error is ignored and the next statement follows. Steps that
// rebuild a table run inside one transaction, so a failure leaves the table as
// it was.
//
// Invariants on a current database:
//  1. the column pass issues no ALTER TABLE (it reads each table's columns
//     once and only adds what is missing),
//  2. the store backfill probes only the rows past each table's mark and
//     issues no UPDATE when none lacks a store id,
//  3. steps 8 and 9 only read sqlite_master / PRAGMA table_info,
//  4. step 10 only reads the database header and device storage,
//  5. the statistics rule counts sales only when their rowid span exceeds
//     the threshold, so a current database pays two index seeks for it.
#include "store/migrations.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include <sqlite3.h>

#include "platform/log.h"
#include "store/preferences.h"
#include "store/schema.h"

namespace kelvane::store {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Runs one statement and ignores its failure.
bool runTolerantly(Database& db, const std::string& sql, const Json& params = Json::array()) {
  try {
    db.execute(sql, params);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void callSave(const SaveFn& save) {
  if (!save) return;
  try {
    save();
  } catch (const std::exception& e) {
    log::warn(std::string("[DB] Saving after migrations failed: ") + e.what());
  }
}

// Lower-cased column names of `table`; empty when the table does not exist.
std::set<std::string> columnNames(Database& db, const std::string& table) {
  std::set<std::string> names;
  for (const auto& row : db.query("SELECT name FROM pragma_table_info(?)", Json::array({table})))
    if (row["name"].is_string()) names.insert(lower(row["name"].get<std::string>()));
  return names;
}

std::string creationText(Database& db, const std::string& table) {
  Json rows = db.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table}));
  if (rows.empty() || !rows[0]["sql"].is_string()) return "";
  return rows[0]["sql"].get<std::string>();
}

bool declaresSupplierNotNull(const std::string& creation) {
  static const std::regex pattern("supplier_id\\s+TEXT\\s+NOT\\s+NULL", std::regex::icase);
  return std::regex_search(creation, pattern);
}

bool declaresStoreScopedUsername(const std::string& creation) {
  static const std::regex pattern("UNIQUE\\s*\\(\\s*store_id\\s*,\\s*username\\s*\\)", std::regex::icase);
  return std::regex_search(creation, pattern);
}

int64_t countOf(Database& db, const std::string& sql, const Json& params = Json::array()) {
  Json rows = db.query(sql, params);
  if (rows.empty()) return 0;
  const Json& n = rows[0]["n"];
  return n.is_number() ? n.get<int64_t>() : 0;
}

// --- step 1 ---
void createServiceTables(Database& db) {
  for (const char* table : {"services", "sale_services", "return_services"})
    runTolerantly(db, createTableStatement(table));
}

// --- step 2 ---
// Reads each table's columns once and adds only the missing ones: the same
// outcome as running every ALTER TABLE and ignoring "duplicate column", at the
// cost of one PRAGMA per table on a current database.
void addMissingColumns(Database& db) {
  std::map<std::string, std::set<std::string>> known;
  for (const ColumnPassEntry& entry : columnPass()) {
    auto it = known.find(entry.table);
    if (it == known.end()) it = known.emplace(entry.table, columnNames(db, entry.table)).first;
    std::set<std::string>& columns = it->second;
    if (columns.empty()) continue;  // no such table: every ALTER would fail
    for (const std::string& definition : entry.definitions) {
      std::string column = lower(definitionColumn(definition));
      if (columns.count(column)) continue;
      if (runTolerantly(db, "ALTER TABLE " + entry.table + " ADD COLUMN " + definition)) columns.insert(column);
    }
  }
}

// --- step 3 ---
// Probing a whole table on every open costs time in proportion to its rows
// (sale lines and batch draws have no store_id index). Each table instead has
// a mark kept in the database itself (system_configs, kBackfillMarksKey): the
// rowid and id of a row up to which every row was seen with a store id. Only
// rows past the mark are probed. The id guards the mark: a VACUUM that
// renumbers rowids, or the marked row being deleted and its rowid reused,
// leaves a different id (or none) there, and the table is probed in full.
constexpr const char* kBackfillMarksKey = "store_id_backfill_marks";
// A mark moves only once this many rows lie past it, so most opens write
// nothing and probe a few thousand rows at most.
constexpr int64_t kBackfillMarkStride = 4096;

int64_t validMark(Database& db, const std::string& table, const Json& mark) {
  if (!mark.is_array() || mark.size() != 2 || !mark[0].is_number_integer() || !mark[1].is_string()) return 0;
  try {
    Json rows = db.query("SELECT id FROM " + table + " WHERE rowid = ?", Json::array({mark[0]}));
    if (rows.size() == 1 && rows[0]["id"] == mark[1]) return mark[0].get<int64_t>();
  } catch (const std::exception&) {
  }
  return 0;
}

void backfillStoreIds(Database& db) {
  try {
    if (countOf(db, "SELECT COUNT(*) AS n FROM stores") != 1) return;
    Json marks = db.getSystemConfig(kBackfillMarksKey);
    if (!marks.is_object()) marks = Json::object();
    bool marksChanged = false;
    for (const std::string& table : storeScopedTables()) {
      int64_t from = validMark(db, table, marks.value(table, Json()));
      try {
        bool unclaimed = !db.query("SELECT 1 FROM " + table + " WHERE rowid > ? AND store_id IS NULL LIMIT 1",
                                   Json::array({from}))
                              .empty();
        // A failed claim leaves rows without a store id: the mark must not pass them.
        if (unclaimed && !runTolerantly(db,
                                        "UPDATE " + table +
                                            " SET store_id = (SELECT id FROM stores) WHERE rowid > ? AND store_id IS NULL",
                                        Json::array({from})))
          continue;
        Json last = db.query("SELECT rowid AS r, id FROM " + table + " ORDER BY rowid DESC LIMIT 1");
        if (last.empty() || !last[0]["r"].is_number_integer() || !last[0]["id"].is_string()) continue;
        int64_t top = last[0]["r"].get<int64_t>();
        if (top - from < kBackfillMarkStride) continue;
        marks[table] = Json::array({top, last[0]["id"]});
        marksChanged = true;
      } catch (const std::exception&) {
        continue;  // no such table or column: the UPDATE would fail too
      }
    }
    if (marksChanged) db.setSystemConfig(kBackfillMarksKey, marks);
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to backfill store_id on legacy rows: ") + e.what());
  }
}

// --- step 4 ---
void backfillReceiptContactVisibility(Database& db) {
  try {
    db.execute(
        "UPDATE stores SET show_phone_on_receipt = 0, show_address_on_receipt = 0 "
        "WHERE show_contact_on_receipt = 0 AND show_phone_on_receipt = 1 AND show_address_on_receipt = 1");
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to backfill receipt contact visibility: ") + e.what());
  }
}

// --- step 5 ---
// The probe reads the name index of products instead of the table; a probe
// that fails leaves the decision to the tolerant UPDATE.
//
// The probe's test is a connection function with the meaning of
// `name != LOWER(TRIM(name))` (SQLite's LOWER folds ASCII letters only, TRIM
// removes spaces): a byte scan for A-Z and outer spaces, without the two
// string copies per row that made this probe the slowest step of an open.
void nameNeedsNormalising(sqlite3_context* context, int, sqlite3_value** argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(context);  // as NULL != ... is NULL
  if (type != SQLITE_TEXT) return sqlite3_result_int(context, 1);  // let the UPDATE judge it
  const unsigned char* text = sqlite3_value_text(argv[0]);
  int size = sqlite3_value_bytes(argv[0]);
  bool needs = size > 0 && (text[0] == ' ' || text[size - 1] == ' ');
  for (int i = 0; i < size && !needs; ++i) needs = text[i] >= 'A' && text[i] <= 'Z';
  sqlite3_result_int(context, needs ? 1 : 0);
}

constexpr const char* kNameCheck = "kelvane_name_needs_normalising";

void normaliseNames(Database& db) {
  bool registered = false;
  {
    auto lock = db.lock();
    registered = sqlite3_create_function(db.connection().raw(), kNameCheck, 1,
                                         SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                         &nameNeedsNormalising, nullptr, nullptr) == SQLITE_OK;
  }
  std::string test = registered ? std::string(kNameCheck) + "(name)" : "name != LOWER(TRIM(name))";
  for (const std::string table : {"products", "categories"}) {
    try {
      if (db.query("SELECT 1 FROM " + table + " WHERE " + test + " LIMIT 1").empty()) continue;
    } catch (const std::exception&) {
    }
    runTolerantly(db, "UPDATE " + table + " SET name = LOWER(TRIM(name)) WHERE name != LOWER(TRIM(name))");
  }
}

// --- step 6 ---
// With an active store, only that store's products (and those without a
// store) are judged, against that store's categories and those without a
// store: another branch's products keep their own branch's categories.
// Each UPDATE is preceded by the same test as a read: on a current database
// nothing matches, and a read costs no write transaction.
bool anyRow(Database& db, const std::string& whereSql, const Json& params = Json::array()) {
  try {
    return !db.query("SELECT 1 " + whereSql + " LIMIT 1", params).empty();
  } catch (const std::exception&) {
    return true;  // let the tolerant UPDATE decide
  }
}

void clearDanglingCategories(Database& db) {
  std::optional<std::string> store = db.getActiveStoreId();
  if (store && !anyRow(db,
                       "FROM products WHERE category_id IS NOT NULL AND (store_id = ? OR store_id IS NULL) "
                       "AND NOT EXISTS (SELECT 1 FROM categories c WHERE c.id = products.category_id "
                       "AND c._deleted = 0 AND (c.store_id = ? OR c.store_id IS NULL))",
                       Json::array({*store, *store})))
    return;
  if (!store && !anyRow(db,
                        "FROM products WHERE category_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM categories c "
                        "WHERE c.id = products.category_id AND c._deleted = 0)"))
    return;
  if (store) {
    runTolerantly(db,
                  "UPDATE products SET category_id = NULL WHERE category_id IS NOT NULL "
                  "AND (store_id = ? OR store_id IS NULL) "
                  "AND NOT EXISTS (SELECT 1 FROM categories c WHERE c.id = products.category_id "
                  "AND c._deleted = 0 AND (c.store_id = ? OR c.store_id IS NULL))",
                  Json::array({*store, *store}));
  } else {
    runTolerantly(db,
                  "UPDATE products SET category_id = NULL WHERE category_id IS NOT NULL "
                  "AND NOT EXISTS (SELECT 1 FROM categories c WHERE c.id = products.category_id "
                  "AND c._deleted = 0)");
  }
}

// --- step 7 ---
void zeroMissingBatchCosts(Database& db) {
  if (!anyRow(db, "FROM stock_batches WHERE cost_price IS NULL")) return;
  runTolerantly(db, "UPDATE stock_batches SET cost_price = 0 WHERE cost_price IS NULL");
}

// --- step 8 ---
const char* const kNullableSupplierColumns[] = {
    "id",          "order_number", "supplier_id", "ordered_by", "order_date", "status",     "type",
    "payment_status", "amount_paid", "due_date",  "total_amount", "notes",    "created_at", "received_at",
    "updated_at",  "store_id",     "_version",    "_synced",    "_synced_at", "_deleted",
};

void relaxPurchaseOrderSupplier(Database& db) {
  try {
    if (!declaresSupplierNotNull(creationText(db, "purchase_orders"))) return;
    std::set<std::string> existing = columnNames(db, "purchase_orders");
    // Columns the old table lacks take their defaults instead of failing the copy.
    std::string copied;
    for (const char* column : kNullableSupplierColumns) {
      if (!existing.count(column)) continue;
      copied += (copied.empty() ? "" : ", ") + std::string(column);
    }
    db.transaction([&] {
      db.execute("DROP TABLE IF EXISTS purchase_orders_nullable_supplier");
      db.execute(
          "CREATE TABLE purchase_orders_nullable_supplier ("
          "id TEXT PRIMARY KEY, order_number TEXT, supplier_id TEXT, ordered_by TEXT, order_date TEXT, "
          "status TEXT DEFAULT 'pending', type TEXT DEFAULT 'standard', payment_status TEXT DEFAULT 'unpaid', "
          "amount_paid REAL DEFAULT 0, due_date TEXT, total_amount REAL DEFAULT 0, notes TEXT, created_at TEXT, "
          "received_at TEXT, updated_at TEXT, store_id TEXT, "
          "_version INTEGER DEFAULT 1, _synced INTEGER DEFAULT 0, _synced_at TEXT, _deleted INTEGER DEFAULT 0)");
      db.execute("INSERT INTO purchase_orders_nullable_supplier (" + copied + ") SELECT " + copied +
                 " FROM purchase_orders");
      db.execute("DROP TABLE purchase_orders");
      db.execute("ALTER TABLE purchase_orders_nullable_supplier RENAME TO purchase_orders");
    });
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to relax purchase_orders.supplier_id to nullable: ") + e.what());
  }
}

// --- step 9 ---
void scopeSyncState(Database& db) {
  try {
    std::set<std::string> existing = columnNames(db, "_sync_state");
    if (existing.count("store_id")) return;
    Json stores = db.query("SELECT id FROM stores");
    std::string storeId = (stores.size() == 1 && stores[0]["id"].is_string()) ? stores[0]["id"].get<std::string>() : "";
    std::string columns = "store_id";
    std::string values = "?";
    for (const char* column : {"table_name", "last_synced_at", "server_cursor", "rewind_count", "rewound_from"}) {
      if (!existing.count(column)) continue;
      columns += std::string(", ") + column;
      values += std::string(", ") + (std::string(column) == "rewind_count" ? "COALESCE(rewind_count, 0)" : column);
    }
    db.transaction([&] {
      db.execute("DROP TABLE IF EXISTS _sync_state_scoped");
      db.execute(
          "CREATE TABLE _sync_state_scoped (store_id TEXT NOT NULL DEFAULT '', table_name TEXT NOT NULL, "
          "last_synced_at TEXT, server_cursor TEXT, rewind_count INTEGER NOT NULL DEFAULT 0, rewound_from TEXT, "
          "PRIMARY KEY (store_id, table_name))");
      db.execute("INSERT INTO _sync_state_scoped (" + columns + ") SELECT " + values + " FROM _sync_state",
                 Json::array({storeId}));
      db.execute("DROP TABLE _sync_state");
      db.execute("ALTER TABLE _sync_state_scoped RENAME TO _sync_state");
    });
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to scope _sync_state to its store: ") + e.what());
  }
}

// --- step 10 ---
const char* const kLegacyTransactionTables[] = {
    "sales",    "sale_items",      "stock_movements", "returns",    "return_items",         "prescriptions",
    "prescription_items", "expenses", "purchase_orders", "purchase_order_items", "audit_logs", "_sync_queue",
};

int64_t userVersion(Database& db) {
  Json rows = db.query("PRAGMA user_version");
  if (rows.empty() || !rows[0]["user_version"].is_number()) throw Error(ErrorCode::Internal, "no user_version");
  return rows[0]["user_version"].get<int64_t>();
}

// user_version takes no parameter; the value is our own integer.
void setUserVersion(Database& db, int64_t version) {
  db.execute("PRAGMA user_version = " + std::to_string(version));
}

void clearLegacyTransactionsOnce(Database& db, const SaveFn& save) {
  platform::KeyValueStorage& storage = db.ports().localStorage;
  const std::string key = preferences::StorageKeys::clearedLegacyV2;
  std::optional<std::string> marker;
  try {
    marker = storage.get(key);
  } catch (const std::exception&) {
    return;  // storage unavailable: the marker counts as present
  }
  try {
    int64_t version = userVersion(db);
    bool cleared = (version & kLegacyTransactionsClearedBit) != 0;
    if (marker || cleared) {
      if (!cleared) setUserVersion(db, version | kLegacyTransactionsClearedBit);
      if (!marker) preferences::writeString(storage, key, "true");
      return;
    }
    db.transaction([&] {
      // Another process may have cleared this file (and written new rows)
      // since the header was read; only the header read under the write lock
      // decides.
      version = userVersion(db);
      if ((version & kLegacyTransactionsClearedBit) != 0) return;
      // Parents listed before their children (returns before return_items)
      // fail while the children exist under enforced foreign keys; a second
      // round clears them once the children are gone.
      std::vector<std::string> failed;
      for (const char* table : kLegacyTransactionTables)
        if (!runTolerantly(db, std::string("DELETE FROM ") + table)) failed.push_back(table);
      for (const std::string& table : failed) runTolerantly(db, "DELETE FROM " + table);
      setUserVersion(db, version | kLegacyTransactionsClearedBit);
    });
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to clear legacy transactions: ") + e.what());
    return;
  }
  preferences::writeString(storage, key, "true");
  callSave(save);
}

// --- step 11 ---
// Indexes that a wider one of readPathIndexes() leads with the same columns:
// {superseded, its replacement}. One goes only once its replacement exists.
const std::pair<const char*, const char*> kSupersededIndexes[] = {
    {"idx_stock_movements_store_id_created_at", "idx_stock_movements_store_created_flow"}};

void createReadPathIndexes(Database& db) {
  for (const IndexDefinition& index : readPathIndexes()) runTolerantly(db, index.createStatement());
  for (const auto& [old, replacement] : kSupersededIndexes)
    if (!db.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", Json::array({replacement})).empty())
      runTolerantly(db, std::string("DROP INDEX IF EXISTS ") + old);
}

// --- step 12 ---
// The rule converges: a table ANALYZE found empty gets no sqlite_stat1 row,
// so a missing row for sales counts as "analysed at 0 sales" instead of
// "never analysed", and an empty store is analysed once, not on every open.
bool statisticsStale(Database& db) {
  try {
    if (!tableExists(db, "sqlite_stat1")) return true;
    double analysed = 0;
    Json rows = db.query("SELECT stat FROM sqlite_stat1 WHERE tbl = 'sales' ORDER BY rowid LIMIT 1");
    if (!rows.empty()) {
      if (!rows[0]["stat"].is_string()) return true;
      std::string stat = rows[0]["stat"].get<std::string>();
      std::string first = stat.substr(0, stat.find(' '));
      char* end = nullptr;
      analysed = std::strtod(first.c_str(), &end);
      if (first.empty() || *end != '\0' || !std::isfinite(analysed)) return true;
    }
    double threshold = 4 * analysed + 1000;
    // The rowid span bounds the row count from above and costs two index
    // seeks; only a span past the threshold needs the real count.
    try {
      Json span = db.query("SELECT (SELECT MAX(rowid) FROM sales) - (SELECT MIN(rowid) FROM sales) + 1 AS n");
      if (span.empty() || span[0]["n"].is_null()) return false;  // no sales
      if (span[0]["n"].get<double>() <= threshold) return false;
    } catch (const std::exception&) {
    }
    return static_cast<double>(countOf(db, "SELECT COUNT(*) AS n FROM sales")) > threshold;
  } catch (const std::exception&) {
    return true;
  }
}

void refreshStatistics(Database& db, const SaveFn& save) {
  if (!statisticsStale(db)) return;
  runTolerantly(db, "ANALYZE");
  callSave(save);
}

// --- step 13 ---
// One row per recorded checkout request of this device, written in the
// sale's own transaction, so a retried or doubled request finds its sale
// instead of recording another. Device-local: never synced, so it lives
// outside the schema script and the write path.
void createCheckoutRequests(Database& db) {
  runTolerantly(db,
                "CREATE TABLE IF NOT EXISTS _checkout_requests (request_id TEXT PRIMARY KEY, store_id TEXT, "
                "sale_id TEXT NOT NULL, cart_fingerprint TEXT, answer TEXT NOT NULL, created_at TEXT)");
}

// --- step 14 ---
// The daily close reads one store's sales of one day; without an index
// leading with (store_id, transaction_date) it scans every sale. Databases
// from before the sale date had their own column lack it, so the column comes
// first, filled from created_at in the same transaction (the moment those
// sales were recorded), or their days would read as empty.
void indexSalesByDay(Database& db) {
  if (!tableExists(db, "sales")) return;
  try {
    if (!columnExists(db, "sales", "transaction_date"))
      db.transaction([&] {
        db.execute("ALTER TABLE sales ADD COLUMN transaction_date TEXT");
        if (columnExists(db, "sales", "created_at"))
          db.execute("UPDATE sales SET transaction_date = created_at WHERE transaction_date IS NULL");
      });
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to add sales.transaction_date: ") + e.what());
    return;
  }
  runTolerantly(db, salesDayIndex().createStatement());
}

}  // namespace

void runSchemaMigrations(Database& db, const SaveFn& save) {
  createServiceTables(db);
  addMissingColumns(db);
  backfillStoreIds(db);
  backfillReceiptContactVisibility(db);
  normaliseNames(db);
  clearDanglingCategories(db);
  zeroMissingBatchCosts(db);
  relaxPurchaseOrderSupplier(db);
  scopeSyncState(db);
  clearLegacyTransactionsOnce(db, save);
  createReadPathIndexes(db);
  refreshStatistics(db, save);
  createCheckoutRequests(db);
  indexSalesByDay(db);
}

bool tableExists(Database& db, const std::string& table) {
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", Json::array({table})).empty();
}

bool columnExists(Database& db, const std::string& table, const std::string& column) {
  return columnNames(db, table).count(lower(column)) > 0;
}

Json diagnoseLegacySchema(Database& db) {
  db.initDatabase();
  Json findings = Json::array();

  for (const char* table : {"medicines", "vendors", "stock_batch", "store_profile"})
    if (tableExists(db, table))
      findings.push_back("Legacy table \"" + std::string(table) + "\" still exists (should have been renamed).");

  for (const char* table :
       {"stock_batches", "sale_items", "stock_movements", "purchase_order_items", "prescription_items", "return_items"})
    if (columnExists(db, table, "medicine_id"))
      findings.push_back("\"" + std::string(table) + ".medicine_id\" still exists (should be product_id).");

  if (columnExists(db, "sale_items", "inventory_id"))
    findings.push_back("\"sale_items.inventory_id\" still exists (should be stock_batch_id).");
  if (columnExists(db, "purchase_orders", "vendor_id"))
    findings.push_back("\"purchase_orders.vendor_id\" still exists (should be supplier_id only).");

  if (columnExists(db, "products", "stock_quantity")) {
    // Batches of a very old database may still point at products through
    // medicine_id.
    std::string batchProduct = columnExists(db, "stock_batches", "product_id") ? "product_id" : "medicine_id";
    int64_t unmigrated = countOf(db,
                                 "SELECT COUNT(*) AS n FROM products p WHERE p.stock_quantity > 0 AND NOT EXISTS "
                                 "(SELECT 1 FROM stock_batches b WHERE b." +
                                     batchProduct + " = p.id AND b.batch_number = 'INITIAL')");
    if (unmigrated > 0)
      findings.push_back("\"products.stock_quantity\" column still exists with " + std::to_string(unmigrated) +
                         " row(s) not yet migrated to stock_batches — the auto-repair for this was removed, so "
                         "this now needs a manual fix.");
    else
      findings.push_back(
          "\"products.stock_quantity\" column still exists but is fully migrated (dead column, not a blocker).");
  }

  bool nullStoreIds = false;
  for (const std::string& table : storeScopedTables()) {
    if (!columnExists(db, table, "store_id")) continue;
    int64_t missing = countOf(db, "SELECT COUNT(*) AS n FROM " + table + " WHERE store_id IS NULL");
    if (missing == 0) continue;
    nullStoreIds = true;
    findings.push_back("\"" + table + "\" has " + std::to_string(missing) +
                       " row(s) with no store_id (backfill hasn't run or table predates it).");
  }

  if (!declaresStoreScopedUsername(creationText(db, "users")))
    findings.push_back("\"users\" table is missing UNIQUE(store_id, username) (still on the old bare-username constraint).");

  bool hasPurchaseOrders = tableExists(db, "purchase_orders");
  bool supplierNotNull = hasPurchaseOrders && declaresSupplierNotNull(creationText(db, "purchase_orders"));
  if (supplierNotNull)
    findings.push_back(
        "\"purchase_orders.supplier_id\" is still NOT NULL (Immediate Purchase without a supplier would fail).");

  Json relax;
  if (!hasPurchaseOrders)
    relax = {{"ok", false},
             {"reason",
              "Inconclusive: no purchase_orders table found on this device, so the constraint can't be inspected."}};
  else if (supplierNotNull)
    relax = {{"ok", false},
             {"reason",
              "Still needed here: purchase_orders.supplier_id is NOT NULL, so this device has not run the rebuild "
              "yet."}};
  else
    relax = {{"ok", true},
             {"reason",
              "Safe on this device: supplier_id is already nullable, so the rebuild is a no-op here (whether the DB "
              "was created after the 2026-08-29 ship date or was repaired by an earlier launch). Retire only once "
              "every active device reports ok."}};

  Json backfill;
  if (nullStoreIds)
    backfill = {{"ok", false},
                {"reason",
                 "Still needed here: rows with a NULL store_id exist in at least one store-scoped table (see "
                 "findings)."}};
  else
    backfill = {{"ok", true},
                {"reason",
                 "No NULL store_id rows on this device right now. NOTE: unlike the purchase_orders rebuild, this "
                 "backfill re-runs on every launch and so doubles as an ongoing safety net for any future code path "
                 "that writes a row without a store_id — a clean snapshot today is necessary but NOT sufficient "
                 "to retire it. Confirm no such write path exists before removing."}};

  return Json{{"clean", findings.empty()},
              {"findings", findings},
              {"retirable", {{"relaxPurchaseOrdersSupplierIdNullable", relax}, {"backfillStoreIdOnLegacyRows", backfill}}}};
}

}  // namespace kelvane::store
