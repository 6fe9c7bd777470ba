// The migration sequence on current and legacy databases, and the legacy
// schema report. Legacy databases are written by the tests themselves
// (store/legacy_fixtures.h) and then opened the way the program opens them.
#include "store/migrations.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "platform/fakes/fakes.h"
#include "store/legacy_fixtures.h"
#include "store/preferences.h"
#include "store/schema.h"

namespace kelvane::store {
namespace {

// Same key as step 10's marker in device storage. Setting it stands for a device that has already
// cleared, and wiping storage removes it.
const char* const kMarker = "kelvane_cleared_legacy_v2";

// Puts the oldest layout's statements first and the extra ones after them, so that the inserts,
// ALTERs and views a test adds find their tables already created.
std::vector<std::string> withOldest(std::vector<std::string> more) {
  std::vector<std::string> all = legacy::oldestLayout();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Collects one column of a result in row order, which lets a test compare a whole list at once.
// The cells must be text: get<std::string>() throws on a NULL, so nullable columns are read
// through rows() or value() instead.
std::vector<std::string> names(const Json& rows, const char* column = "name") {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[column].get<std::string>());
  return out;
}

// Each test gets a fresh fixture: its own fake platform, a path inside that platform's temporary
// directory, and no database until open() is called. The member order matters, because dbPath is
// built from platform, and db, declared last, is destroyed before the platform whose ports it was
// given.
struct MigrationTest : ::testing::Test {
  platform::TestPlatform platform;
  std::string dbPath = platform.dir.file("kelvane.db");
  std::unique_ptr<Database> db;

  // Builds a new Database on the current dbPath and runs its start-up, which includes the whole
  // migration sequence. Calling close() and then open() therefore plays a program restart on the
  // same file. Close first: the new object is built before the assignment would release an old
  // one.
  Database& open() {
    db = std::make_unique<Database>(platform.ports(), dbPath);
    db->initDatabase();
    return *db;
  }
  // Does nothing when no database is open, so loops may call it at the top of a round as well as
  // at the end.
  void close() {
    if (db) db->close();
    db.reset();
  }
  // A device that cleared its legacy transactions long ago.
  void markLegacyCleared() { platform.localStorage.set(kMarker, "true"); }
  Json rows(const std::string& sql, const Json& params = Json::array()) { return db->query(sql, params); }
  // Gives the first cell of the first row, for queries that select a single column. A missing row
  // comes back as the text "(no row)", which keeps it apart from a row whose cell is NULL.
  Json value(const std::string& sql, const Json& params = Json::array()) {
    Json r = rows(sql, params);
    return r.empty() ? Json("(no row)") : r[0].begin().value();
  }
  // Returns the whole integer and not just the cleared bit, so a test can also check that the
  // other bits survive.
  int64_t userVersion() { return value("PRAGMA user_version").get<int64_t>(); }
  // SQLite keeps this running count of inserted, updated and deleted rows per connection, so two
  // readings compare only within the same open(). The database's lock is held while the raw handle
  // is read.
  int totalChanges() {
    auto lock = db->lock();
    return sqlite3_total_changes(db->connection().raw());
  }
};

// --- a current database ---

// A database from before the movements' covering index: the month's value
// change read 150 000 movement rows one by one. The wider index replaces the
// narrow one, and the movements stay as they were.
TEST_F(MigrationTest, TheMovementsCoveringIndexReplacesTheNarrowOne) {
  // The first open creates the current layout. Swapping the two indexes by hand then puts the file
  // back into its earlier state, and the second open has to bring it forward again.
  open();
  db->execute("INSERT INTO stock_movements (id, product_id, movement_type, quantity, unit_cost, store_id, created_at) "
              "VALUES ('m1', 'p1', 'purchase', 5, 2.5, 'st1', '2026-01-02T00:00:00.000Z')");
  db->execute("DROP INDEX idx_stock_movements_store_created_flow");
  db->execute("CREATE INDEX idx_stock_movements_store_id_created_at ON stock_movements(store_id, created_at)");
  close();

  open();
  // Index names are unique within a schema, so the count is 1 when the index exists and 0 when it
  // does not.
  auto indexed = [&](const char* name) {
    return value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", Json::array({name}));
  };
  EXPECT_EQ(indexed("idx_stock_movements_store_created_flow"), 1);
  EXPECT_EQ(indexed("idx_stock_movements_store_id_created_at"), 0);
  EXPECT_EQ(rows("SELECT id, quantity, unit_cost FROM stock_movements"),
            Json::parse(R"([{"id":"m1","quantity":5,"unit_cost":2.5}])"));
}

// The data is already in its final form: store ids set, names trimmed and in lower case, a live
// category, a batch with a cost. Steps 3, 5, 6 and 7 thus find nothing to change, and any write
// that shows up comes from a step that fails to test before it acts.
TEST_F(MigrationTest, SecondRunOnACurrentDatabaseChangesNoRowAndNoTable) {
  open();
  db->execute("INSERT INTO stores (id, name) VALUES ('st1', 'Main')");
  db->execute("INSERT INTO categories (id, name, store_id) VALUES ('c1', 'analgesics', 'st1')");
  db->execute("INSERT INTO products (id, name, category_id, store_id) VALUES ('p1', 'paracetamol', 'c1', 'st1')");
  db->execute("INSERT INTO stock_batches (id, product_id, cost_price, store_id) VALUES ('b1', 'p1', 2.5, 'st1')");
  for (int i = 0; i < 30; ++i)
    db->execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount, store_id) VALUES (?, ?, 1, 1, 'st1')",
                Json::array({"s" + std::to_string(i), "TXN-" + std::to_string(i)}));
  db->execute("INSERT INTO _sync_state (store_id, table_name, last_synced_at) VALUES ('st1', 'products', 'x')");
  // Taken after the 30 sales are in, so the recorded count matches the table and step 12 has no
  // reason to run again or ask for a save.
  db->execute("ANALYZE");
  close();
  Json before = legacy::dumpDatabase(dbPath);

  open();
  // Read after open() has run the steps once, so the counter covers just the explicit run below.
  // The comparison of file dumps at the end covers both runs.
  int changes = totalChanges();
  int saves = 0;
  runSchemaMigrations(*db, [&] { ++saves; });
  EXPECT_EQ(totalChanges(), changes);
  EXPECT_EQ(saves, 0);
  close();
  EXPECT_EQ(legacy::dumpDatabase(dbPath), before);
}

// Compares the column pass with a simple model of it. The ALTERs are generated from columnPass()
// itself, so an entry added to that list is covered without touching this test.
TEST_F(MigrationTest, ColumnPassMatchesRunningEveryAlterTolerantly) {
  // The model: every ALTER of the column list run blindly, failures ignored.
  std::string modelPath = platform.dir.file("model.db");
  // The oldest layout goes in first and the current schema script runs over it, the same order in
  // which open() treats the legacy file below. The other way round, the newer tables would be
  // there before the old ones.
  legacy::writeDatabase(modelPath, legacy::oldestLayout());
  legacy::writeDatabase(modelPath, splitSchemaScript(SCHEMA_SQL));
  std::vector<std::string> alters;
  for (const ColumnPassEntry& entry : columnPass())
    for (const std::string& definition : entry.definitions)
      alters.push_back("ALTER TABLE " + entry.table + " ADD COLUMN " + definition);
  // Step 14 adds the sale date after the pass on layouts without it.
  alters.push_back("ALTER TABLE sales ADD COLUMN transaction_date TEXT");
  // Tolerance is needed because an ALTER for a column that the table already has fails. Skipping
  // those failures leaves each table with its old columns followed by the ones it lacked, in list
  // order.
  legacy::execTolerantly(modelPath, alters);

  markLegacyCleared();
  legacy::writeDatabase(dbPath, legacy::oldestLayout());
  open();
  for (const ColumnPassEntry& entry : columnPass()) {
    // All of table_info is compared, in cid order, so a differing type, default, NOT NULL flag or
    // column position fails the test as surely as a missing column.
    const std::string sql = "SELECT * FROM pragma_table_info(?) ORDER BY cid";
    if (entry.table == "purchase_orders" || entry.table == "_sync_state") continue;  // rebuilt afterwards
    EXPECT_EQ(rows(sql, Json::array({entry.table})), legacy::select(modelPath, sql, Json::array({entry.table})))
        << entry.table;
  }
}

// Runs the same seven products through step 6, first without and then with an active store. No row
// is added to stores, so step 3 cannot give the shared category an owner and change what is being
// tested.
TEST_F(MigrationTest, DanglingCategoriesAreClearedForTheActiveStoreOnly) {
  open();
  // Four kinds of category: live, marked deleted, owned by another store, and owned by no store.
  // The doubled quote is SQL escaping, so the store id is really st'1.
  db->execute(
      "INSERT INTO categories (id, name, store_id, _deleted) VALUES "
      "('live', 'a', 'st''1', 0), ('dead', 'b', 'st''1', 1), ('other', 'c', 's2', 0), ('shared', 'd', NULL, 0)");
  // Apart from p_missing, p_s2_other and p_none, a product's id is "p_" plus its category's id.
  // The loop below relies on that to restore the links.
  db->execute(
      "INSERT INTO products (id, name, category_id, store_id) VALUES "
      "('p_live', 'a', 'live', 'st''1'), ('p_dead', 'b', 'dead', 'st''1'), ('p_missing', 'c', 'nope', 'st''1'), "
      "('p_other', 'd', 'other', 'st''1'), ('p_shared', 'e', 'shared', 'st''1'), "
      "('p_s2_other', 'f', 'other', 's2'), ('p_none', 'g', NULL, 'st''1')");

  struct Case {
    std::optional<std::string> activeStore;
    std::vector<std::string> cleared;
  };
  const std::vector<Case> cases = {
      // Without an active store every live category counts.
      {std::nullopt, {"p_dead", "p_missing"}},
      // The active store's id enters as a parameter, quote and all; another
      // store's category no longer counts for this store's products, while
      // that other store's own products keep it.
      {std::string("st'1"), {"p_dead", "p_missing", "p_other"}},
  };
  for (const Case& c : cases) {
    // The previous round set some links to NULL, so each round starts by rebuilding them. substr
    // counts from 1, which turns 'p_live' into 'live' and 'p_shared' into 'shared'.
    db->execute("UPDATE products SET category_id = substr(id, 3) WHERE id != 'p_none'");
    // The substr rule gave this product 's2_other', which names no category. Without this line it
    // would be cleared as dangling and the test would fail for the wrong reason.
    db->execute("UPDATE products SET category_id = 'other' WHERE id = 'p_s2_other'");
    db->execute("UPDATE products SET category_id = 'nope' WHERE id = 'p_missing'");
    db->setActiveStoreId(c.activeStore);
    runSchemaMigrations(*db);
    // p_none is left out because it had no category to begin with. p_shared is expected in neither
    // case: a category without a store still counts when a store is active.
    EXPECT_EQ(names(rows("SELECT id FROM products WHERE category_id IS NULL AND id != 'p_none' ORDER BY id"), "id"),
              c.cleared);
  }
}

// --- legacy databases ---

TEST_F(MigrationTest, LegacyDatabaseIsBroughtUpToDate) {
  // Without the marker, step 10 would empty sales and purchase_orders, and the checks below would
  // have no rows to look at.
  markLegacyCleared();
  // Each seed row gives some step work to do: the receipt switch at 0 for step 4, untidy names for
  // 5, category 'gone' for 6, a NULL cost for 7, orders with a required supplier for 8 and a sync
  // row without a store for 9. The single store lets step 3 claim the rows.
  legacy::writeDatabase(
      dbPath, withOldest({
                  "INSERT INTO stores (id, name, show_contact_on_receipt) VALUES ('st1', 'Main', 0)",
                  "INSERT INTO categories (id, name) VALUES ('c1', '  Analgesics ')",
                  "INSERT INTO products (id, name, category_id) VALUES ('p1', ' Paracetamol 500MG ', 'c1'), "
                  "('p2', 'ibuprofen', 'gone')",
                  "INSERT INTO stock_batches (id, product_id, cost_price) VALUES ('b1', 'p1', NULL), ('b2', 'p1', 5)",
                  "INSERT INTO suppliers (id, name) VALUES ('sup1', 'Emzor')",
                  "INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s1', 'TXN-1', 10, 10)",
                  "INSERT INTO purchase_orders (id, order_number, supplier_id, vendor_id, status, total_amount, notes, "
                  "created_at) VALUES ('po1', 'PO-1', 'sup1', 'v1', 'received', 120.5, 'first', '2024-01-02'), "
                  "('po2', 'PO-2', 'sup1', NULL, 'pending', 0, NULL, '2024-02-03')",
                  "INSERT INTO _sync_state (table_name, last_synced_at) VALUES ('products', '2024-05-01T00:00:00.000Z')",
              }));
  open();

  // purchase_orders: same rows, supplier_id nullable, the old vendor_id gone.
  EXPECT_EQ(rows("SELECT id, order_number, supplier_id, status, total_amount, notes, created_at, store_id "
                 "FROM purchase_orders ORDER BY id"),
            Json::parse(R"([
              {"id":"po1","order_number":"PO-1","supplier_id":"sup1","status":"received","total_amount":120.5,
               "notes":"first","created_at":"2024-01-02","store_id":"st1"},
              {"id":"po2","order_number":"PO-2","supplier_id":"sup1","status":"pending","total_amount":0,
               "notes":null,"created_at":"2024-02-03","store_id":"st1"}])"));
  // Read in cid order, so this fixes the position of each column in the rebuilt table as well as
  // the set of names.
  EXPECT_EQ(names(rows("SELECT name FROM pragma_table_info('purchase_orders') ORDER BY cid")),
            (std::vector<std::string>{"id", "order_number", "supplier_id", "ordered_by", "order_date", "status",
                                      "type", "payment_status", "amount_paid", "due_date", "total_amount", "notes",
                                      "created_at", "received_at", "updated_at", "store_id", "_version", "_synced",
                                      "_synced_at", "_deleted"}));
  EXPECT_EQ(value("SELECT \"notnull\" FROM pragma_table_info('purchase_orders') WHERE name = 'supplier_id'"), 0);
  // Leaves supplier_id out, which puts the relaxed constraint to use instead of just reading it
  // from the catalogue.
  db->execute("INSERT INTO purchase_orders (id, type) VALUES ('po3', 'immediate')");
  // The rebuild fills a second table under this name and renames it at the end. If it were still
  // here, the swap would not have finished.
  EXPECT_FALSE(tableExists(*db, "purchase_orders_nullable_supplier"));

  // _sync_state: keyed by (store_id, table_name), the row claimed by the one store.
  EXPECT_EQ(rows("SELECT * FROM _sync_state"),
            Json::parse(R"([{"store_id":"st1","table_name":"products","last_synced_at":"2024-05-01T00:00:00.000Z",
                             "server_cursor":null,"rewind_count":0,"rewound_from":null}])"));
  // pk gives a column's place within the primary key, so the expected rows prove a composite key
  // with store_id first.
  EXPECT_EQ(rows("SELECT name, pk FROM pragma_table_info('_sync_state') WHERE pk > 0 ORDER BY pk"),
            Json::parse(R"([{"name":"store_id","pk":1},{"name":"table_name","pk":2}])"));

  // Missing columns added, old rows given their defaults; where the column
  // list's definition differs from a fresh database, the list's form holds.
  EXPECT_EQ(rows("SELECT selling_price, notes, _version, _synced, _deleted FROM stock_batches WHERE id = 'b2'"),
            Json::parse(R"([{"selling_price":0,"notes":null,"_version":1,"_synced":0,"_deleted":0}])"));
  EXPECT_EQ(rows("SELECT discount_type, markup_type, amount_paid, cashier_id FROM sales"),
            Json::parse(R"([{"discount_type":"fixed","markup_type":"reseller","amount_paid":0,"cashier_id":null}])"));
  EXPECT_EQ(value("SELECT type FROM pragma_table_info('suppliers') WHERE name = 'payment_terms'"), "TEXT");
  EXPECT_EQ(value("SELECT dflt_value FROM pragma_table_info('prescription_items') WHERE name = 'product_name'"), "''");
  EXPECT_EQ(value("SELECT enabled_payment_methods FROM stores"), R"(["cash","card","transfer","credit","mixed"])");

  // Store backfill, names, dangling category, batch cost, receipt contact.
  EXPECT_EQ(value("SELECT COUNT(*) FROM products WHERE store_id = 'st1'"), 2);
  EXPECT_EQ(value("SELECT store_id FROM sales"), "st1");
  // p1 shows trimming and lower-casing with its live category kept. p2 had a tidy name already,
  // but its category 'gone' does not exist, so the link becomes NULL while the product stays.
  EXPECT_EQ(rows("SELECT id, name, category_id FROM products ORDER BY id"),
            Json::parse(R"([{"id":"p1","name":"paracetamol 500mg","category_id":"c1"},
                            {"id":"p2","name":"ibuprofen","category_id":null}])"));
  EXPECT_EQ(value("SELECT name FROM categories"), "analgesics");
  EXPECT_EQ(rows("SELECT id, cost_price FROM stock_batches ORDER BY id"),
            Json::parse(R"([{"id":"b1","cost_price":0},{"id":"b2","cost_price":5}])"));
  // The old single switch was 0, and that value must reach both newer switches. A store that had
  // hidden its contact details would otherwise start printing them.
  EXPECT_EQ(rows("SELECT show_phone_on_receipt AS phone, show_address_on_receipt AS address FROM stores"),
            Json::parse(R"([{"phone":0,"address":0}])"));

  // Read-path indexes, and the "already cleared" fact taken from the marker.
  for (const IndexDefinition& index : readPathIndexes())
    EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", Json::array({index.name})),
              1)
        << index.name;
  EXPECT_EQ(userVersion() & kLegacyTransactionsClearedBit, kLegacyTransactionsClearedBit);
  EXPECT_EQ(diagnoseLegacySchema(*db)["retirable"]["relaxPurchaseOrdersSupplierIdNullable"]["ok"], true);
}

// A database whose sales predate their own date column: the daily close
// found none of those sales and scanned every sale for any other day. The
// column arrives holding each sale's creation time, and the day index builds.
TEST_F(MigrationTest, SalesWithoutTheirDateColumnGetItAndTheDayIndex) {
  markLegacyCleared();
  // s2 has no creation time, so the fill has nothing to copy and its sale date stays NULL; the row
  // itself must come through unharmed.
  legacy::writeDatabase(
      dbPath, withOldest({"INSERT INTO stores (id, name) VALUES ('st1', 'Main')",
                          "INSERT INTO sales (id, transaction_number, subtotal, total_amount, created_at) VALUES "
                          "('s1', 'TXN-1', 10, 10, '2024-03-04T10:00:00.000Z'), ('s2', 'TXN-2', 5, 5, NULL)"}));
  open();
  EXPECT_EQ(rows("SELECT id, transaction_date FROM sales ORDER BY id"),
            Json::parse(R"([{"id":"s1","transaction_date":"2024-03-04T10:00:00.000Z"},
                            {"id":"s2","transaction_date":null}])"));
  // The column order is checked because it decides what the index can do: store_id is matched for
  // equality first, and the dates within that store then form one continuous range.
  EXPECT_EQ(names(rows("SELECT name FROM pragma_index_info('idx_sales_store_id_transaction_date') ORDER BY seqno")),
            (std::vector<std::string>{"store_id", "transaction_date"}));
  // Asks SQLite how it would run a day query. Finding the index name in the plan shows that the
  // index is chosen, not merely present.
  Json plan = rows("EXPLAIN QUERY PLAN SELECT id FROM sales WHERE store_id = 'st1' AND transaction_date >= '2024-03-04' "
                   "AND transaction_date <= '2024-03-05'");
  EXPECT_NE(plan.dump().find("idx_sales_store_id_transaction_date"), std::string::npos) << plan.dump();

  // A later sale keeps the date it was given; reopening fills nothing again.
  db->execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount, created_at, transaction_date) "
              "VALUES ('s3', 'TXN-3', 1, 1, '2024-03-06T00:00:00.000Z', NULL)");
  close();
  open();
  // s3 has a creation time but no sale date. If the fill ran on every open, it would have copied
  // 2024-03-06 here, so NULL proves it belongs to the adding of the column.
  EXPECT_EQ(value("SELECT transaction_date FROM sales WHERE id = 's3'"), nullptr);
}

// With no store there is nobody to claim the rows, and with two there is no telling which one owns
// them. Steps 3 and 9 both have to hold back in those cases.
TEST_F(MigrationTest, StoreBackfillAndSyncStateScopeNeedExactlyOneStore) {
  struct Case {
    int stores;
    Json productStore;  // store_id of a legacy product afterwards
    std::string syncStateStore;
  };
  const std::vector<Case> cases = {{0, nullptr, ""}, {1, "st1", "st1"}, {2, nullptr, ""}};
  for (const Case& c : cases) {
    close();
    // A new directory per round gives each store count its own file. It is deleted at the end of
    // the round, which is why the round closes the database last.
    platform::TempDir dir;
    dbPath = dir.file("kelvane.db");
    markLegacyCleared();
    std::vector<std::string> seed = {
        "INSERT INTO products (id, name) VALUES ('p1', 'a')",
        "INSERT INTO _sync_state (table_name, last_synced_at) VALUES ('products', 't'), ('sales', 't')",
    };
    for (int i = 1; i <= c.stores; ++i)
      seed.push_back("INSERT INTO stores (id, name) VALUES ('st" + std::to_string(i) + "', 'x')");
    legacy::writeDatabase(dbPath, withOldest(seed));
    open();
    EXPECT_EQ(value("SELECT store_id FROM products"), c.productStore) << c.stores << " store(s)";
    EXPECT_EQ(names(rows("SELECT store_id FROM _sync_state ORDER BY table_name"), "store_id"),
              (std::vector<std::string>{c.syncStateStore, c.syncStateStore}))
        << c.stores << " store(s)";
    // Rows written later without a store id are claimed at the next start.
    db->execute("INSERT INTO customers (id, first_name) VALUES ('cu1', 'Ada')");
    close();
    open();
    EXPECT_EQ(value("SELECT store_id FROM customers"), c.productStore) << c.stores << " store(s)";
    close();
  }
}

TEST_F(MigrationTest, FailedPurchaseOrderRebuildLeavesTheTableAsItWas) {
  markLegacyCleared();
  // A view over the table makes the final rename fail after the old table was dropped.
  legacy::writeDatabase(dbPath, withOldest({
                                    "INSERT INTO purchase_orders (id, supplier_id) VALUES ('po1', 'sup1')",
                                    "CREATE VIEW open_orders AS SELECT id FROM purchase_orders",
                                }));
  std::string before = legacy::select(dbPath, "SELECT sql FROM sqlite_master WHERE name = 'purchase_orders'")[0]["sql"];
  // Has to exist before open(), since the failure is logged while the migrations run. The open
  // itself must still succeed, because a failing step is caught and logged.
  platform::LogCapture logs;
  open();
  EXPECT_TRUE(logs.contains("Failed to relax purchase_orders.supplier_id to nullable"));
  // Neither the copy nor the dropped original may show a half-done rebuild: the copy is gone here,
  // and the original's definition and row are checked below.
  EXPECT_FALSE(tableExists(*db, "purchase_orders_nullable_supplier"));
  // The column pass still added its columns before the rebuild was tried.
  std::string after = value("SELECT sql FROM sqlite_master WHERE name = 'purchase_orders'");
  // SQLite writes an added column in front of the closing parenthesis. "CREATE TABLE t(a)" becomes
  // "CREATE TABLE t(a, b TEXT)", so the two texts agree up to the old one's last character, and
  // that one is dropped from both sides.
  EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
  EXPECT_EQ(names(rows("SELECT id FROM purchase_orders"), "id"), std::vector<std::string>{"po1"});
  EXPECT_EQ(diagnoseLegacySchema(*db)["retirable"]["relaxPurchaseOrdersSupplierIdNullable"],
            Json::parse(R"({"ok":false,"reason":"Still needed here: purchase_orders.supplier_id is NOT NULL, so this device has not run the rebuild yet."})"));
}

// --- the one-time clearing of legacy transactions ---

const std::vector<std::string> kLegacyTransactionRows = {
    "INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s1', 'TXN-1', 1, 1)",
    "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price) "
    "VALUES ('si1', 's1', 'p1', 1, 1, 1)",
    "INSERT INTO stock_movements (id, product_id, movement_type, quantity) VALUES ('m1', 'p1', 'sale', -1)",
    "INSERT INTO returns (id, sale_id, user_id) VALUES ('r1', 's1', 'u1')",
    "INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal) "
    "VALUES ('ri1', 'r1', 'p1', 1, 1, 1)",
    "INSERT INTO prescriptions (id) VALUES ('rx1')",
    "INSERT INTO prescription_items (id, prescription_id) VALUES ('rxi1', 'rx1')",
    "INSERT INTO expenses (id, category, amount, date) VALUES ('e1', 'rent', 5, '2024-01-01')",
    "INSERT INTO purchase_orders (id, supplier_id) VALUES ('po1', 'sup1')",
    "INSERT INTO purchase_order_items (id, po_id, product_id, bulk_quantity, units_per_bulk, unit_cost, subtotal) "
    "VALUES ('poi1', 'po1', 'p1', 1, 1, 1, 1)",
    "INSERT INTO audit_logs (id, action) VALUES ('a1', 'x')",
    "INSERT INTO _sync_queue (table_name, record_id, operation, created_at) VALUES ('sales', 's1', 'INSERT', 'x')",
    "INSERT INTO products (id, name) VALUES ('p1', 'kept')",
    "INSERT INTO customers (id, first_name) VALUES ('cu1', 'Kept')",
};

// Spelled out here instead of being read from the program, so that a table falling out of step 10
// is noticed. kLegacyTransactionRows puts one row into each of them; keep the two lists in step.
const char* const kClearedTables[] = {"sales",    "sale_items",     "stock_movements", "returns",
                                      "return_items", "prescriptions", "prescription_items", "expenses",
                                      "purchase_orders", "purchase_order_items", "audit_logs", "_sync_queue"};

// Starts with neither the marker nor the header bit, the one state in which step 10 clears. It
// then follows the two records of that fact through a storage wipe and a backup.
TEST_F(MigrationTest, LegacyTransactionsAreClearedOnceAndNeverAfterDeviceStorageIsCleared) {
  legacy::writeDatabase(dbPath, withOldest(kLegacyTransactionRows));
  open();
  // All twelve tables are emptied, parents too, although foreign keys are
  // enforced and the parents come before their children in the list.
  for (const char* table : kClearedTables)
    EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // Products and customers are master data, not transactions, and have to outlive the clearing.
  EXPECT_EQ(value("SELECT COUNT(*) FROM products"), 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM customers"), 1);
  EXPECT_EQ(platform.localStorage.get(kMarker), std::optional<std::string>("true"));
  EXPECT_EQ(userVersion() & kLegacyTransactionsClearedBit, kLegacyTransactionsClearedBit);

  // New business after the clearing survives a wipe of device storage.
  db->execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s2', 'TXN-2', 3, 3)");
  std::string backupPath = platform.dir.file("copy.klv");
  db->backupDatabaseToFile(backupPath);
  close();
  // With the marker gone, the header bit alone keeps sale s2 from being deleted on the next open.
  // That open also writes the marker back.
  platform.localStorage.clear();
  open();
  EXPECT_EQ(value("SELECT COUNT(*) FROM sales"), 1);
  EXPECT_EQ(platform.localStorage.get(kMarker), std::optional<std::string>("true"));
  close();

  // A backup carries the fact to a device that never saw the marker.
  platform::TestPlatform otherDevice;
  // This device's storage starts without a marker, so the bit inside the copied file is what
  // protects s2.
  Database restored(otherDevice.ports(), backupPath);
  EXPECT_EQ(restored.query("SELECT id FROM sales")[0]["id"], "s2");
}

// Every case begins with a full set of legacy transactions and must keep them. What differs is
// which of the two records exists beforehand and which exist afterwards.
TEST_F(MigrationTest, ClearingIsSkippedWhenEitherFactIsPresentAndTheMissingOneIsRecorded) {
  struct Case {
    const char* name;
    bool marker;
    bool databaseFact;
    bool storageRefused;
    bool markerAfter;
    bool databaseFactAfter;
  };
  const std::vector<Case> cases = {
      {"marker only", true, false, false, true, true},
      {"database fact only", false, true, false, true, true},
      // Unavailable storage counts as a present marker, but proves nothing
      // about this database, so nothing is recorded.
      {"storage refused", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    // One device per case, so that a marker or a refusal set for one case cannot reach the next.
    platform::TestPlatform device;
    std::string path = device.dir.file("kelvane.db");
    legacy::writeDatabase(path, withOldest(kLegacyTransactionRows));
    if (c.databaseFact) legacy::exec(path, "PRAGMA user_version = 1");
    if (c.marker) device.localStorage.set(kMarker, "true");
    // Comes after the marker is written and before the database opens, so that the refusal is what
    // step 10 meets.
    device.localStorage.refuseAccess = c.storageRefused;
    {
      // The inner block ends the database's life before storage access is restored, so the
      // migrations cannot record a marker after the refusal is lifted.
      Database d(device.ports(), path);
      d.initDatabase();
      EXPECT_EQ(d.query("SELECT COUNT(*) AS n FROM sales")[0]["n"], 1) << c.name;
      EXPECT_EQ(d.query("SELECT COUNT(*) AS n FROM return_items")[0]["n"], 1) << c.name;
      EXPECT_EQ(d.query("PRAGMA user_version")[0]["user_version"].get<int>() & 1, c.databaseFactAfter ? 1 : 0)
          << c.name;
    }
    device.localStorage.refuseAccess = false;
    EXPECT_EQ(device.localStorage.get(kMarker).has_value(), c.markerAfter) << c.name;
  }
}

// 6 is binary 110, with the cleared bit unset and two others set. Recording the fact must give 7;
// writing a plain 1 would lose the other bits. The first open records it because of the marker,
// the later run because it clears.
TEST_F(MigrationTest, ClearingAsksForOneSaveAndKeepsOtherHeaderBits) {
  legacy::writeDatabase(dbPath, withOldest({"PRAGMA user_version = 6"}));
  markLegacyCleared();
  open();
  EXPECT_EQ(userVersion(), 7);
  // Removing the marker and resetting the header takes away both records, so the explicit run
  // below really clears instead of skipping.
  platform.localStorage.clear();
  db->execute("PRAGMA user_version = 6");
  // Fresh statistics, so that only the clearing asks for a save.
  db->execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s1', 'TXN-1', 1, 1)");
  // Records one sale. Step 10 then empties the table before step 12 looks, and 0 sales is not past
  // 4 x 1 + 1000, so no second save is asked for.
  db->execute("ANALYZE");
  int saves = 0;
  runSchemaMigrations(*db, [&] { ++saves; });
  EXPECT_EQ(userVersion(), 7);
  EXPECT_EQ(saves, 1);
}

// --- statistics ---

TEST_F(MigrationTest, AnalyzeRunsOnlyWhenStatisticsAreMissingOrSalesOutgrewThem) {
  struct Case {
    const char* name;
    int sales;
    std::optional<std::string> recordedStat;  // nothing: drop sqlite_stat1
    bool analyzed;
    bool sparseRowids = false;  // deleted sales left a wide gap in the rowids
  };
  const std::vector<Case> cases = {
      {"no statistics table", 5, std::nullopt, true},
      {"grown past 4x+1000", 1041, "10 1", true},
      {"exactly 4x+1000", 1040, "10 1", false},
      {"not grown", 30, "30 1", false},
      {"count not a number", 30, "many 1", true},
      {"few rows over a wide rowid span", 30, "10 1", false, true},
      {"grown, over a wide rowid span", 1041, "10 1", true, true},
      // ANALYZE writes no row for an empty table; that must not mean "never analysed".
      {"no sales and no row for them", 0, "", false},
      {"no row for sales, few sales", 30, "", false},
      {"no row for sales, past 1000", 1001, "", true},
  };
  markLegacyCleared();
  open();
  int inserted = 0;
  for (const Case& c : cases) {
    db->transaction([&] {
      db->execute("DELETE FROM sales");
      // Elements in braces are evaluated left to right, so the increment for the id happens first
      // and the transaction number carries the same count.
      for (int i = 0; i < c.sales; ++i)
        db->execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES (?, ?, 1, 1)",
                    Json::array({std::to_string(++inserted), "TXN-" + std::to_string(inserted)}));
    });
    // Moves one row 100000 further on. Thirty rows then span about 100000 rowids, so a size
    // guessed from the highest rowid would pass the limit of 1040 although the real count does
    // not.
    if (c.sparseRowids) db->execute("UPDATE sales SET rowid = rowid + 100000 WHERE rowid = (SELECT MAX(rowid) FROM sales)");
    // Creates sqlite_stat1 with real figures first, so that the branches below have a table to
    // alter or drop.
    db->execute("ANALYZE");
    // Three ways to prepare the statistics: an empty text removes just the rows for sales, any
    // other text overwrites their figures, and no value at all drops the whole table.
    if (c.recordedStat && c.recordedStat->empty())
      db->execute("DELETE FROM sqlite_stat1 WHERE tbl = 'sales'");
    else if (c.recordedStat)
      db->execute("UPDATE sqlite_stat1 SET stat = ? WHERE tbl = 'sales'", Json::array({*c.recordedStat}));
    else
      db->execute("DROP TABLE sqlite_stat1");
    int saves = 0;
    runSchemaMigrations(*db, [&] { ++saves; });
    // The first number of a stat text is the table's row count, so only the part before the first
    // space is compared. After an ANALYZE of 1041 sales that is "1041"; when the step is skipped,
    // the planted "10" must still be there.
    std::string stat = value("SELECT stat FROM sqlite_stat1 WHERE tbl = 'sales' ORDER BY rowid LIMIT 1");
    std::string expected = c.analyzed ? std::to_string(c.sales) : c.recordedStat.value_or("");
    if (expected.empty()) expected = "(no row)";
    EXPECT_EQ(stat.substr(0, stat.find(' ')), expected.substr(0, expected.find(' '))) << c.name;
    EXPECT_EQ(saves, c.analyzed ? 1 : 0) << c.name;
  }
}

// The name probe is a byte scan standing in for name != LOWER(TRIM(name));
// any name it misses would stay un-normalised for good. Each case is the only
// product of its database, so the probe alone decides.
TEST_F(MigrationTest, NameProbeAgreesWithLowerTrimOnEveryKindOfName) {
  markLegacyCleared();
  // SQLite's own LOWER changes ASCII letters only and TRIM strips spaces only, so the accented
  // capital and the tabs must stay as they are. The literals are split after the hex escapes
  // because the C of CLAIR is itself a hex digit and would be read into the escape.
  const std::vector<std::string> names = {
      "plain", "Ibuprofen", " leading", "trailing ", "mid Upper", "\xc3\x89" "CLAIR", "\xc3\xa9" "clair",
      "tab\tinside", "\ttab", "", "  ", "z", "Z",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE("[" + name + "]");
    close();
    platform::TempDir dir;
    dbPath = dir.file("kelvane.db");
    open();
    db->execute("INSERT INTO products (id, name) VALUES ('p1', ?)", Json::array({name}));
    // SQLite itself supplies the expected name, so the test holds the probe to the real
    // LOWER(TRIM()) and not to a second version of the rule written in C++.
    Json expected = value("SELECT LOWER(TRIM(?)) AS n", Json::array({name}));
    close();
    open();
    EXPECT_EQ(value("SELECT name FROM products"), expected);
    close();
  }
}

// Size of SQLite's write-ahead log beside the database, where commits land before they reach the
// main file. A missing log counts as 0, the same as an empty one.
int64_t walBytes(const std::string& dbPath) {
  struct stat info {};
  return ::stat((dbPath + "-wal").c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// Regression: on a store without sales ANALYZE ran (and rewrote the file) on
// every open, and the store-id probe read every sale line. Opening a current
// database, empty or past the backfill stride, writes nothing at all.
TEST_F(MigrationTest, OpeningACurrentDatabaseWritesNothing) {
  markLegacyCleared();
  // Both rounds use the same file: first with no customers, then with 5000 added. That is why the
  // store is inserted with OR IGNORE.
  for (int customers : {0, 5000}) {
    SCOPED_TRACE(customers);
    open();
    db->execute("INSERT OR IGNORE INTO stores (id, name) VALUES ('st1', 'Main')");
    db->transaction([&] {
      for (int i = 0; i < customers; ++i)
        db->execute("INSERT INTO customers (id, first_name, store_id) VALUES (?, 'a', 'st1')",
                    Json::array({"cu" + std::to_string(i)}));
    });
    close();
    open();  // may record statistics and backfill marks once
    close();
    open();
    // Measured while the database is still open, because SQLite normally folds the log into the
    // main file and deletes it when the last connection closes. After close() the size would say
    // nothing.
    EXPECT_EQ(walBytes(dbPath), 0);
    close();
  }
}

// A mark pairs a rowid with the id of the row found there, and the probe starts behind it. The
// test covers a row added past the mark and a mark whose rowid now belongs to a different row.
TEST_F(MigrationTest, StoreBackfillProbesPastItsMarkAndDistrustsAMarkWhoseRowChanged) {
  markLegacyCleared();
  open();
  db->execute("INSERT INTO stores (id, name) VALUES ('st1', 'Main')");
  db->transaction([&] {
    for (int i = 1; i <= 5000; ++i)
      db->execute("INSERT INTO customers (id, first_name, store_id) VALUES (?, 'a', 'st1')",
                  Json::array({"cu" + std::to_string(i)}));
  });
  close();
  open();
  // 5000 rows inserted into an empty table get rowids 1 to 5000, so the mark names the last of
  // them together with its id.
  EXPECT_EQ(db->getSystemConfig("store_id_backfill_marks")["customers"], (Json::array({5000, "cu5000"})));

  db->execute("INSERT INTO customers (id, first_name) VALUES ('late', 'b')");  // past the mark
  close();
  open();
  EXPECT_EQ(value("SELECT store_id FROM customers WHERE id = 'late'"), "st1");

  // The marked row and the one after it go; SQLite hands the marked rowid to
  // the next row, which lacks a store id. Trusting the rowid alone would skip it.
  db->execute("DELETE FROM customers WHERE rowid >= 5000");
  db->execute("INSERT INTO customers (id, first_name) VALUES ('reused', 'c')");
  // Stops the test if SQLite did not reuse the rowid, since the check that follows would then
  // prove nothing. The mark still says 'cu5000' while row 5000 is now 'reused', and that mismatch
  // is what reveals the stale mark.
  ASSERT_EQ(value("SELECT rowid FROM customers WHERE id = 'reused'"), 5000);
  close();
  open();
  EXPECT_EQ(value("SELECT store_id FROM customers WHERE id = 'reused'"), "st1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM customers WHERE store_id IS NULL"), 0);
}

// --- the legacy schema report ---

TEST_F(MigrationTest, DiagnosisOfACurrentDatabaseIsClean) {
  open();
  // The whole report is compared, wording included, so changing a message in
  // diagnoseLegacySchema() means changing it here too.
  EXPECT_EQ(diagnoseLegacySchema(*db), Json::parse(R"({
    "clean": true,
    "findings": [],
    "retirable": {
      "relaxPurchaseOrdersSupplierIdNullable": {"ok": true, "reason": "Safe on this device: supplier_id is already nullable, so the rebuild is a no-op here (whether the DB was created after the 2026-08-29 ship date or was repaired by an earlier launch). Retire only once every active device reports ok."},
      "backfillStoreIdOnLegacyRows": {"ok": true, "reason": "No NULL store_id rows on this device right now. NOTE: unlike the purchase_orders rebuild, this backfill re-runs on every launch and so doubles as an ongoing safety net for any future code path that writes a row without a store_id — a clean snapshot today is necessary but NOT sufficient to retire it. Confirm no such write path exists before removing."}
    }
  })"));
  // A missing table must not pass for a relaxed one. The answer is ok false, because there is no
  // constraint to inspect.
  db->execute("DROP TABLE purchase_orders");
  EXPECT_EQ(diagnoseLegacySchema(*db)["retirable"]["relaxPurchaseOrdersSupplierIdNullable"],
            Json::parse(R"({"ok": false, "reason": "Inconclusive: no purchase_orders table found on this device, so the constraint can't be inspected."})"));
}

// Builds a database that keeps its old traits even after the migrations have run, then checks
// every finding and their order.
TEST_F(MigrationTest, DiagnosisListsWhatALegacyDatabaseStillLacks) {
  markLegacyCleared();
  legacy::writeDatabase(
      dbPath, withOldest({
                  "ALTER TABLE sale_items ADD COLUMN medicine_id TEXT",
                  "ALTER TABLE sale_items ADD COLUMN inventory_id TEXT",
                  "ALTER TABLE stock_movements ADD COLUMN medicine_id TEXT",
                  "CREATE VIEW open_orders AS SELECT id FROM purchase_orders",  // keeps the old purchase_orders
                  "INSERT INTO stores (id) VALUES ('st1'), ('st2')",            // two stores: no backfill
                  "INSERT INTO products (id, name, stock_quantity) VALUES ('p1', 'a', 5), ('p2', 'b', 0), "
                  "('p3', 'c', 2)",
                  "INSERT INTO customers (id, first_name) VALUES ('cu1', 'Ada')",
              }));
  open();
  // Added after the migrations, so its missing store id is the one reported for stock_batches. It
  // also marks p3 as migrated: p1 has stock but no INITIAL batch, and p2 has no stock, which
  // leaves the one row reported.
  db->execute("INSERT INTO stock_batches (id, product_id, batch_number) VALUES ('b1', 'p3', 'INITIAL')");
  EXPECT_EQ(diagnoseLegacySchema(*db), Json::parse(R"({
    "clean": false,
    "findings": [
      "Legacy table \"medicines\" still exists (should have been renamed).",
      "\"sale_items.medicine_id\" still exists (should be product_id).",
      "\"stock_movements.medicine_id\" still exists (should be product_id).",
      "\"sale_items.inventory_id\" still exists (should be stock_batch_id).",
      "\"purchase_orders.vendor_id\" still exists (should be supplier_id only).",
      "\"products.stock_quantity\" column still exists with 1 row(s) not yet migrated to stock_batches — the auto-repair for this was removed, so this now needs a manual fix.",
      "\"products\" has 3 row(s) with no store_id (backfill hasn't run or table predates it).",
      "\"stock_batches\" has 1 row(s) with no store_id (backfill hasn't run or table predates it).",
      "\"customers\" has 1 row(s) with no store_id (backfill hasn't run or table predates it).",
      "\"users\" table is missing UNIQUE(store_id, username) (still on the old bare-username constraint).",
      "\"purchase_orders.supplier_id\" is still NOT NULL (Immediate Purchase without a supplier would fail)."
    ],
    "retirable": {
      "relaxPurchaseOrdersSupplierIdNullable": {"ok": false, "reason": "Still needed here: purchase_orders.supplier_id is NOT NULL, so this device has not run the rebuild yet."},
      "backfillStoreIdOnLegacyRows": {"ok": false, "reason": "Still needed here: rows with a NULL store_id exist in at least one store-scoped table (see findings)."}
    }
  })"));

  // Once every counted product has its INITIAL batch the column is only dead weight.
  db->execute("INSERT INTO stock_batches (id, product_id, batch_number) VALUES ('b2', 'p1', 'INITIAL')");
  // Index 5 is the stock_quantity finding. p1 was the last product with stock and no INITIAL
  // batch, so the message changes its wording but stays in place.
  EXPECT_EQ(diagnoseLegacySchema(*db)["findings"][5],
            "\"products.stock_quantity\" column still exists but is fully migrated (dead column, not a blocker).");
}

TEST_F(MigrationTest, ColumnTestsGoThroughTheSchemaCatalogue) {
  open();
  EXPECT_TRUE(tableExists(*db, "products"));
  EXPECT_FALSE(tableExists(*db, "medicines"));
  EXPECT_FALSE(tableExists(*db, "idx_products_name"));  // an index, not a table
  EXPECT_TRUE(columnExists(*db, "products", "store_id"));
  EXPECT_TRUE(columnExists(*db, "products", "STORE_ID"));
  EXPECT_FALSE(columnExists(*db, "products", "stock_quantity"));
  // Asking for a column of a table that does not exist answers false instead of failing, so
  // callers need not test for the table first.
  EXPECT_FALSE(columnExists(*db, "medicines", "id"));
}

}  // namespace
}  // namespace kelvane::store
