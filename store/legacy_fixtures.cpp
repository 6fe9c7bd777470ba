// Legacy database layouts for the schema tests, written with a bare
// connection (foreign keys off, as the older program's browser build wrote
// them) so the fixtures can hold whatever rows old versions left behind.
#include "store/legacy_fixtures.h"

#include "store/sqlite.h"

namespace kelvane::store::legacy {
namespace {

std::unique_ptr<Connection> openRaw(const std::string& path) {
  auto conn = Connection::open(path);
  conn->exec("PRAGMA foreign_keys = OFF");
  // Skips waiting for the disk on each commit, which makes the fixtures quicker. Only an operating
  // system crash or a power loss could damage the file.
  conn->exec("PRAGMA synchronous = OFF");
  return conn;
}

}  // namespace

// Built on the first call and shared by later ones; a test that wants a variant copies the list
// and edits the copy. The CREATE statements have no IF NOT EXISTS, so running the list twice on
// one file fails at products.
const std::vector<std::string>& oldestLayout() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE products (id TEXT PRIMARY KEY, name TEXT NOT NULL, generic_name TEXT, category_id TEXT, "
      "barcode TEXT, selling_price REAL DEFAULT 0, stock_quantity INTEGER DEFAULT 0, created_at TEXT, "
      "updated_at TEXT)",
      "CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, created_at TEXT, "
      "updated_at TEXT)",
      "CREATE TABLE stock_batches (id TEXT PRIMARY KEY, product_id TEXT NOT NULL, expiry_date TEXT, "
      "cost_price REAL, created_at TEXT, updated_at TEXT)",
      "CREATE TABLE customers (id TEXT PRIMARY KEY, first_name TEXT NOT NULL, last_name TEXT, phone TEXT, "
      "created_at TEXT, updated_at TEXT)",
      "CREATE TABLE suppliers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT, updated_at TEXT)",
      "CREATE TABLE sales (id TEXT PRIMARY KEY, transaction_number TEXT UNIQUE NOT NULL, customer_id TEXT, "
      "user_id TEXT, subtotal REAL NOT NULL, total_amount REAL NOT NULL, payment_method TEXT, "
      "payment_status TEXT DEFAULT 'completed', created_at TEXT, updated_at TEXT)",
      "CREATE TABLE sale_items (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, product_id TEXT NOT NULL, "
      "quantity INTEGER NOT NULL, unit_price REAL NOT NULL, total_price REAL NOT NULL, created_at TEXT)",
      "CREATE TABLE returns (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, user_id TEXT NOT NULL, reason TEXT, "
      "total_refunded REAL DEFAULT 0, created_at TEXT)",
      "CREATE TABLE return_items (id TEXT PRIMARY KEY, return_id TEXT NOT NULL, product_id TEXT NOT NULL, "
      "quantity INTEGER NOT NULL, unit_price REAL NOT NULL, subtotal REAL NOT NULL, created_at TEXT, "
      "FOREIGN KEY (return_id) REFERENCES returns(id))",
      "CREATE TABLE prescriptions (id TEXT PRIMARY KEY, customer_id TEXT, patient_name TEXT, "
      "status TEXT DEFAULT 'pending', created_at TEXT)",
      "CREATE TABLE prescription_items (id TEXT PRIMARY KEY, prescription_id TEXT NOT NULL, created_at TEXT, "
      "FOREIGN KEY (prescription_id) REFERENCES prescriptions(id))",
      "CREATE TABLE expenses (id TEXT PRIMARY KEY, category TEXT NOT NULL, amount REAL NOT NULL, date TEXT NOT NULL, "
      "created_at TEXT)",
      "CREATE TABLE stores (id TEXT PRIMARY KEY, name TEXT, store_slug TEXT UNIQUE, store_type TEXT DEFAULT 'store', "
      "device_id TEXT UNIQUE, user_id TEXT, address TEXT, phone TEXT, email TEXT, logo_url TEXT, "
      "currency TEXT DEFAULT 'NGN', vat_percentage REAL DEFAULT 0, is_initialized INTEGER DEFAULT 0, "
      "theme TEXT DEFAULT 'default', updated_at TEXT, show_contact_on_receipt INTEGER DEFAULT 1)",
      "CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT UNIQUE, email TEXT UNIQUE, pin TEXT, "
      "role TEXT DEFAULT 'staff', is_active INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT)",
      "CREATE TABLE audit_logs (id TEXT PRIMARY KEY, user_id TEXT, action TEXT, table_name TEXT, record_id TEXT, "
      "details TEXT, created_at TEXT)",
      "CREATE TABLE purchase_orders (id TEXT PRIMARY KEY, order_number TEXT, supplier_id TEXT NOT NULL, "
      "vendor_id TEXT, status TEXT DEFAULT 'pending', total_amount REAL DEFAULT 0, notes TEXT, created_at TEXT, "
      "received_at TEXT, updated_at TEXT)",
      "CREATE TABLE purchase_order_items (id TEXT PRIMARY KEY, po_id TEXT NOT NULL, product_id TEXT NOT NULL, "
      "bulk_quantity INTEGER NOT NULL, units_per_bulk INTEGER NOT NULL, unit_cost REAL NOT NULL, "
      "subtotal REAL NOT NULL, created_at TEXT, updated_at TEXT)",
      "CREATE TABLE stock_movements (id TEXT PRIMARY KEY, product_id TEXT NOT NULL, movement_type TEXT NOT NULL, "
      "quantity INTEGER NOT NULL, reference_id TEXT, reference_type TEXT, created_at TEXT)",
      "CREATE TABLE _sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
      "record_id TEXT NOT NULL, operation TEXT NOT NULL, payload TEXT, created_at TEXT NOT NULL, "
      "retry_count INTEGER DEFAULT 0, last_error TEXT)",
      "CREATE TABLE _sync_state (table_name TEXT PRIMARY KEY, last_synced_at TEXT)",
      "CREATE TABLE medicines (id TEXT PRIMARY KEY, name TEXT)",
  };
  return statements;
}

// Runs the whole list in one transaction. A failing statement throws before COMMIT, so none of the
// list is committed. The statements must not hold a BEGIN of their own, because SQLite refuses a
// nested one.
void writeDatabase(const std::string& path, const std::vector<std::string>& statements) {
  auto conn = openRaw(path);
  conn->run("BEGIN");
  for (const std::string& statement : statements) conn->run(statement);
  conn->run("COMMIT");
}

// With no BEGIN, the statement commits by itself. Foreign keys are off, so it can store a child
// row whose parent does not exist, such as a return_items row with an unknown return_id.
void exec(const std::string& path, const std::string& sql, const nlohmann::json& params) {
  openRaw(path)->run(sql, params);
}

// Unlike writeDatabase there is no surrounding transaction: if the second of three statements
// fails, the first and third still take effect. Failing to open the file is not ignored, since
// that happens outside the try.
void execTolerantly(const std::string& path, const std::vector<std::string>& statements) {
  auto conn = openRaw(path);
  for (const std::string& statement : statements) {
    try {
      conn->run(statement);
    } catch (const SqliteError&) {
    }
  }
}

// The connection lasts only until the end of this statement; the returned JSON owns its values and
// does not depend on it.
nlohmann::json select(const std::string& path, const std::string& sql, const nlohmann::json& params) {
  return openRaw(path)->select(sql, params);
}

// Answers an object with the keys "schema", "user_version" and "rows", where "rows" maps each
// table name to its array of rows. Two dumps can be compared directly with ==.
nlohmann::json dumpDatabase(const std::string& path) {
  auto conn = openRaw(path);
  nlohmann::json dump;
  dump["schema"] = conn->select("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  dump["user_version"] = conn->select("PRAGMA user_version");
  // Starts as an object so that a database without tables gives {} instead of null.
  nlohmann::json rows = nlohmann::json::object();
  // The list includes SQLite's own tables: sqlite_sequence, which the AUTOINCREMENT of _sync_queue
  // brings, and sqlite_stat1 once ANALYZE has run. A dump therefore also shows changes to those.
  for (const auto& table : conn->select("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string name = table["name"];
    // Tables with a TEXT primary key still have a rowid, so this order works for the whole layout
    // above; a WITHOUT ROWID table would make the query fail. The quotes allow unusual table
    // names, but not one that itself contains a double quote.
    rows[name] = conn->select("SELECT * FROM \"" + name + "\" ORDER BY rowid");
  }
  dump["rows"] = rows;
  return dump;
}

}  // namespace kelvane::store::legacy
