// The schema of a database created by the current program, compared with
// the schema description: tables, columns with their types, defaults and
// NOT NULL, indexes, unique constraints and enforced foreign keys; and the
// table and column lists the write path uses to refuse unknown names.
#include "store/schema.h"

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/legacy_fixtures.h"

namespace kelvane::store {
namespace {

// Column descriptions of a current database: name, type, then "PK",
// "NOT NULL" and "DEFAULT <value>" where they apply. Columns marked as added
// by the column pass close their table.
const std::vector<std::pair<std::string, std::vector<std::string>>> kExpectedColumns = {
    {"products",
     {"id TEXT PK", "name TEXT NOT NULL", "generic_name TEXT", "category_id TEXT", "manufacturer TEXT",
      "nafdac_number TEXT", "dosage_form TEXT", "strength TEXT", "pack_size TEXT", "unit_of_measure TEXT",
      "description TEXT", "indications TEXT", "contraindications TEXT", "side_effects TEXT",
      "storage_conditions TEXT", "selling_price REAL DEFAULT 0", "markup_percentage REAL DEFAULT 0",
      "reorder_level INTEGER DEFAULT 10", "requires_prescription INTEGER DEFAULT 0",
      "is_controlled INTEGER DEFAULT 0", "is_active INTEGER DEFAULT 1", "show_online INTEGER DEFAULT 1",
      "barcode TEXT", "base_unit TEXT DEFAULT 'Unit'", "bulk_unit TEXT", "units_per_bulk INTEGER DEFAULT 1",
      "created_at TEXT", "updated_at TEXT", "deleted_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"stock_batches",
     {"id TEXT PK", "product_id TEXT NOT NULL", "batch_number TEXT", "expiry_date TEXT",
      "quantity INTEGER DEFAULT 0", "cost_price REAL", "supplier_id TEXT", "manufacture_date TEXT",
      "location TEXT", "is_active INTEGER DEFAULT 1", "created_at TEXT", "updated_at TEXT",
      "deleted_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "selling_price REAL DEFAULT 0", "received_date TEXT", "notes TEXT",
      "store_id TEXT"}},
    {"categories",
     {"id TEXT PK", "name TEXT NOT NULL", "description TEXT", "parent_id TEXT", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "is_active INTEGER DEFAULT 1", "store_id TEXT"}},
    {"customers",
     {"id TEXT PK", "first_name TEXT NOT NULL", "last_name TEXT", "email TEXT", "phone TEXT", "address TEXT",
      "date_of_birth TEXT", "gender TEXT", "allergies TEXT", "medical_conditions TEXT",
      "credit_limit REAL DEFAULT 0", "outstanding_balance REAL DEFAULT 0",
      "loyalty_points INTEGER DEFAULT 0", "notes TEXT", "is_active INTEGER DEFAULT 1", "created_at TEXT",
      "updated_at TEXT", "deleted_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"sales",
     {"id TEXT PK", "transaction_number TEXT NOT NULL", "customer_id TEXT", "user_id TEXT",
      "prescription_id TEXT", "subtotal REAL NOT NULL", "tax_amount REAL DEFAULT 0",
      "discount_total REAL DEFAULT 0", "total_amount REAL NOT NULL", "amount_paid REAL DEFAULT 0",
      "change_given REAL DEFAULT 0", "payment_method TEXT", "payment_details TEXT",
      "payment_status TEXT DEFAULT 'completed'", "transaction_date TEXT", "notes TEXT",
      "tax_percentage REAL DEFAULT 0", "discount_percentage REAL DEFAULT 0",
      "discount_amount REAL DEFAULT 0", "discount_type TEXT DEFAULT 'fixed'", "points_earned REAL DEFAULT 0",
      "points_redeemed REAL DEFAULT 0", "receipt_printed INTEGER DEFAULT 0",
      "is_reseller_sale INTEGER DEFAULT 0", "markup_type TEXT DEFAULT 'reseller'",
      "reseller_commission_percentage REAL DEFAULT 0", "reseller_commission_amount REAL DEFAULT 0",
      "reseller_markup_amount REAL DEFAULT 0", "reseller_commission_redeemed INTEGER DEFAULT 0",
      "reseller_commission_redeemed_amount REAL DEFAULT 0", "reseller_commission_claim_type TEXT",
      "reseller_commission_redeemed_at TEXT", "reseller_commission_redeemed_by TEXT",
      "reseller_commission_owed_back REAL", "created_at TEXT", "updated_at TEXT", "deleted_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "cashier_id TEXT", "store_id TEXT"}},
    {"sale_items",
     {"id TEXT PK", "sale_id TEXT NOT NULL", "product_id TEXT NOT NULL", "stock_batch_id TEXT",
      "quantity INTEGER NOT NULL", "unit_price REAL NOT NULL", "list_price REAL",
      "cost_price REAL DEFAULT 0", "discount_amount REAL DEFAULT 0", "total_price REAL NOT NULL",
      "created_at TEXT", "updated_at TEXT", "deleted_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"sale_item_batches",
     {"id TEXT PK", "sale_item_id TEXT NOT NULL", "stock_batch_id TEXT NOT NULL",
      "quantity INTEGER NOT NULL", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"prescriptions",
     {"id TEXT PK", "prescription_number TEXT", "customer_id TEXT", "user_id TEXT", "patient_name TEXT",
      "patient_phone TEXT", "patient_age INTEGER", "doctor_name TEXT", "doctor_license TEXT",
      "status TEXT DEFAULT 'pending'", "priority TEXT DEFAULT 'normal'", "insurance TEXT",
      "total_cost REAL DEFAULT 0", "notes TEXT", "issued_at TEXT", "dispensed_at TEXT", "created_at TEXT",
      "updated_at TEXT", "deleted_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"prescription_items",
     {"id TEXT PK", "prescription_id TEXT NOT NULL", "product_name TEXT NOT NULL", "strength TEXT",
      "dosage TEXT", "quantity INTEGER", "instructions TEXT", "cost REAL DEFAULT 0",
      "unit_cost REAL DEFAULT 0", "refills_authorized INTEGER DEFAULT 0", "refills_used INTEGER DEFAULT 0",
      "refill_interval_days INTEGER DEFAULT 30", "next_refill_date TEXT", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"returns",
     {"id TEXT PK", "sale_id TEXT NOT NULL", "user_id TEXT NOT NULL", "reason TEXT",
      "total_refunded REAL DEFAULT 0", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"return_items",
     {"id TEXT PK", "return_id TEXT NOT NULL", "product_id TEXT NOT NULL", "quantity INTEGER NOT NULL",
      "unit_price REAL NOT NULL", "subtotal REAL NOT NULL", "created_at TEXT", "updated_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"_sync_queue",
     {"id INTEGER PK", "table_name TEXT NOT NULL", "record_id TEXT NOT NULL", "operation TEXT NOT NULL",
      "payload TEXT", "created_at TEXT NOT NULL", "retry_count INTEGER DEFAULT 0", "last_error TEXT",
      "next_retry_at TEXT"}},
    {"_sync_state",
     {"store_id TEXT PK NOT NULL DEFAULT ''", "table_name TEXT PK NOT NULL", "last_synced_at TEXT",
      "server_cursor TEXT", "rewind_count INTEGER NOT NULL DEFAULT 0", "rewound_from TEXT"}},
    {"_pending_stock_deltas",
     {"movement_id TEXT PK", "stock_batch_id TEXT NOT NULL", "quantity REAL NOT NULL",
      "attempts INTEGER NOT NULL DEFAULT 0"}},
    {"_pending_command_results",
     {"command_id TEXT PK", "status TEXT NOT NULL", "result TEXT", "recorded_at TEXT NOT NULL"}},
    {"_sync_conflicts",
     {"id INTEGER PK", "table_name TEXT NOT NULL", "record_id TEXT NOT NULL", "reason TEXT NOT NULL",
      "fields TEXT", "detected_at TEXT NOT NULL", "resolved_at TEXT"}},
    {"customer_payments",
     {"id TEXT PK", "customer_id TEXT NOT NULL", "amount REAL NOT NULL", "payment_method TEXT", "notes TEXT",
      "payment_date TEXT", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"stores",
     {"id TEXT PK", "name TEXT", "store_slug TEXT", "store_slug_changed_at TEXT", "storefront_dirty_at TEXT",
      "paystack_subaccount_code TEXT", "paystack_subaccount_country TEXT", "paystack_bank_code TEXT",
      "paystack_account_number_last4 TEXT", "paystack_fee_dirty_at TEXT", "store_type TEXT DEFAULT 'store'",
      "device_id TEXT", "user_id TEXT", "location TEXT", "address TEXT", "phone TEXT", "email TEXT",
      "logo_url TEXT", "currency TEXT DEFAULT 'NGN'", "vat_percentage REAL DEFAULT 0",
      "is_initialized INTEGER DEFAULT 0", "theme TEXT DEFAULT 'default'", "pcn_license TEXT",
      "registration_number TEXT", "tax_number TEXT", "reseller_commission_percentage REAL DEFAULT 0",
      "receipt_header TEXT", "receipt_footer TEXT", "receipt_tagline TEXT",
      "show_logo_on_receipt INTEGER DEFAULT 1", "receipt_logo_position TEXT DEFAULT 'above'",
      "show_contact_on_receipt INTEGER DEFAULT 1", "show_phone_on_receipt INTEGER DEFAULT 1",
      "show_address_on_receipt INTEGER DEFAULT 1", "show_barcode_on_receipt INTEGER DEFAULT 1",
      "hide_powered_by INTEGER DEFAULT 0", "low_stock_warning INTEGER DEFAULT 1",
      "expiry_warning INTEGER DEFAULT 1", "expiry_warning_days INTEGER DEFAULT 90", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "auto_sync_enabled INTEGER DEFAULT 1",
      "auto_sync_interval INTEGER DEFAULT 30", "show_retail_suggestions INTEGER DEFAULT 0",
      "require_payment_account INTEGER DEFAULT 0",
      "enabled_payment_methods TEXT DEFAULT '[\"cash\",\"card\",\"transfer\",\"credit\",\"mixed\"]'",
      "online_store_enabled INTEGER DEFAULT 0", "custom_units TEXT DEFAULT '[]'",
      "is_demo INTEGER DEFAULT 0", "require_sale_notes INTEGER DEFAULT 0",
      "display_stock_levels INTEGER DEFAULT 1", "loyalty_program_enabled INTEGER DEFAULT 1",
      "loyalty_points_per_currency REAL DEFAULT 0.01", "uppercase_display_enabled INTEGER DEFAULT 1",
      "loyalty_defaults_seeded_at TEXT", "permission_groups_seeded_at TEXT",
      "permission_catalog_version INTEGER", "staff_can_request_transfers INTEGER DEFAULT 0",
      "markup_sales_enabled INTEGER DEFAULT 0", "allow_sale_without_stock INTEGER DEFAULT 0"}},
    {"expenses",
     {"id TEXT PK", "user_id TEXT", "category TEXT NOT NULL", "description TEXT", "amount REAL NOT NULL",
      "date TEXT NOT NULL", "payment_method TEXT", "vendor_name TEXT", "reference_number TEXT", "notes TEXT",
      "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT", "covers_months INTEGER"}},
    {"users",
     {"id TEXT PK", "first_name TEXT", "last_name TEXT", "username TEXT", "email TEXT", "pin TEXT",
      "role TEXT DEFAULT 'staff'", "store_id TEXT", "is_active INTEGER DEFAULT 1",
      "auto_lock_duration INTEGER DEFAULT 5", "permission_group_id TEXT", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"audit_logs",
     {"id TEXT PK", "user_id TEXT", "store_id TEXT", "action TEXT", "table_name TEXT", "record_id TEXT",
      "details TEXT", "correlation_id TEXT", "occurrence_count INTEGER DEFAULT 1", "last_occurred_at TEXT",
      "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"}},
    {"purchase_orders",
     {"id TEXT PK", "order_number TEXT", "supplier_id TEXT", "ordered_by TEXT", "order_date TEXT",
      "status TEXT DEFAULT 'pending'", "type TEXT DEFAULT 'standard'",
      "payment_status TEXT DEFAULT 'unpaid'", "amount_paid REAL DEFAULT 0", "due_date TEXT",
      "total_amount REAL DEFAULT 0", "notes TEXT", "created_at TEXT", "received_at TEXT", "updated_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"purchase_order_items",
     {"id TEXT PK", "po_id TEXT NOT NULL", "product_id TEXT NOT NULL", "bulk_quantity INTEGER NOT NULL",
      "quantity_received INTEGER DEFAULT 0", "units_per_bulk INTEGER NOT NULL", "unit_cost REAL NOT NULL",
      "subtotal REAL NOT NULL", "selling_price REAL", "cost_price_override REAL", "lot_number TEXT",
      "expiry_date TEXT", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"suppliers",
     {"id TEXT PK", "name TEXT NOT NULL", "contact_person TEXT", "phone TEXT", "email TEXT", "address TEXT",
      "tax_id TEXT", "payment_terms INTEGER DEFAULT 30", "rating REAL DEFAULT 0",
      "is_active INTEGER DEFAULT 1", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "deleted_at TEXT",
      "store_id TEXT"}},
    {"stock_audits",
     {"id TEXT PK", "product_id TEXT NOT NULL", "expected_quantity INTEGER NOT NULL",
      "actual_quantity INTEGER NOT NULL", "difference INTEGER NOT NULL", "expected_cost_price REAL",
      "actual_cost_price REAL", "cost_price_difference REAL", "expected_selling_price REAL",
      "actual_selling_price REAL", "selling_price_difference REAL", "notes TEXT", "user_id TEXT NOT NULL",
      "status TEXT DEFAULT 'pending'", "reconciled_at TEXT", "created_at TEXT", "updated_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"stock_audit_drafts",
     {"store_id TEXT PK", "user_id TEXT", "items_json TEXT NOT NULL", "updated_at TEXT"}},
    {"stock_adjustment_drafts",
     {"store_id TEXT PK", "user_id TEXT", "draft_json TEXT NOT NULL", "updated_at TEXT"}},
    {"held_transactions",
     {"id TEXT PK", "customer_id TEXT", "customer_name TEXT", "items_json TEXT NOT NULL",
      "total_amount REAL NOT NULL", "discount REAL DEFAULT 0", "discount_type TEXT",
      "is_reseller_sale INTEGER DEFAULT 0", "markup_type TEXT", "notes TEXT", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"loyalty_transactions",
     {"id TEXT PK", "customer_id TEXT NOT NULL", "points REAL NOT NULL", "type TEXT NOT NULL",
      "transaction_id TEXT", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"loyalty_tiers",
     {"id TEXT PK", "user_id TEXT", "store_id TEXT", "name TEXT NOT NULL", "min_spend REAL DEFAULT 0",
      "points_multiplier REAL DEFAULT 1", "benefits TEXT", "color TEXT DEFAULT 'bg-gray-400'",
      "sort_order INTEGER DEFAULT 0", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"}},
    {"loyalty_redemption_options",
     {"id TEXT PK", "user_id TEXT", "store_id TEXT", "label TEXT NOT NULL", "points_cost REAL DEFAULT 0",
      "discount_value REAL DEFAULT 0", "description TEXT", "icon_key TEXT DEFAULT 'tag'",
      "is_active INTEGER DEFAULT 1", "sort_order INTEGER DEFAULT 0", "created_at TEXT", "updated_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"feedback",
     {"id TEXT PK", "user_id TEXT", "type TEXT NOT NULL", "content TEXT NOT NULL", "contact_email TEXT",
      "status TEXT DEFAULT 'pending'", "fingerprint TEXT", "occurrence_count INTEGER DEFAULT 1",
      "last_occurred_at TEXT", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_deleted INTEGER DEFAULT 0", "_synced INTEGER DEFAULT 0", "_synced_at TEXT"}},
    {"stock_movements",
     {"id TEXT PK", "stock_batch_id TEXT", "product_id TEXT NOT NULL", "movement_type TEXT NOT NULL",
      "quantity INTEGER NOT NULL", "unit_cost REAL", "total_cost REAL", "reference_id TEXT",
      "reference_type TEXT", "reason TEXT", "performed_by TEXT", "movement_date TEXT", "status TEXT",
      "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"payment_accounts",
     {"id TEXT PK", "user_id TEXT", "store_id TEXT", "name TEXT NOT NULL", "account_type TEXT NOT NULL",
      "account_number TEXT", "bank_name TEXT", "is_active INTEGER DEFAULT 1", "sort_order INTEGER DEFAULT 0",
      "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"}},
    {"permission_groups",
     {"id TEXT PK", "store_id TEXT", "name TEXT NOT NULL", "based_on_role TEXT NOT NULL",
      "is_default INTEGER DEFAULT 0", "permissions TEXT NOT NULL DEFAULT '[]'", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"system_configs",
     {"key TEXT PK", "value TEXT NOT NULL", "updated_at TEXT"}},
    {"requested_products",
     {"id TEXT PK", "product_name TEXT NOT NULL", "requested_by_customer TEXT",
      "request_count INTEGER DEFAULT 1", "quantity INTEGER DEFAULT 1", "notes TEXT",
      "status TEXT DEFAULT 'pending'", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
      "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"supplier_payments",
     {"id TEXT PK", "supplier_id TEXT NOT NULL", "po_id TEXT", "amount REAL NOT NULL",
      "payment_date TEXT NOT NULL", "payment_method TEXT", "reference_note TEXT", "created_at TEXT",
      "updated_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0", "store_id TEXT"}},
    {"services",
     {"id TEXT PK", "store_id TEXT", "name TEXT NOT NULL", "code TEXT", "description TEXT", "category TEXT",
      "price REAL DEFAULT 0", "is_active INTEGER DEFAULT 1", "created_at TEXT", "updated_at TEXT",
      "deleted_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"sale_services",
     {"id TEXT PK", "store_id TEXT", "sale_id TEXT NOT NULL", "service_id TEXT",
      "service_name TEXT NOT NULL", "quantity INTEGER DEFAULT 1", "unit_price REAL DEFAULT 0",
      "total_price REAL DEFAULT 0", "notes TEXT", "created_at TEXT", "updated_at TEXT", "deleted_at TEXT",
      "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT",
      "_deleted INTEGER DEFAULT 0"}},
    {"return_services",
     {"id TEXT PK", "store_id TEXT", "return_id TEXT NOT NULL", "sale_service_id TEXT",
      "quantity INTEGER DEFAULT 1", "refund_amount REAL DEFAULT 0", "reason TEXT", "created_at TEXT",
      "updated_at TEXT", "deleted_at TEXT", "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0",
      "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"}},
};

// Fixture that gives each test its own database, created and brought up to date by initDatabase().
// Member order matters: db is built from platform.ports() and dbPath, so both must be declared
// before it. Members are destroyed in reverse order, so db goes away while the platform and its
// directory still exist.
struct SchemaTest : ::testing::Test {
  platform::TestPlatform platform;
  // Kept as a member because the test that reruns the script opens the same file again by path
  // after closing db.
  std::string dbPath = platform.dir.file("kelvane.db");
  Database db{platform.ports(), dbPath};
  // Runs before each TEST_F body, so tests start with the base script and the migrations already
  // applied. An exception here fails the test before its body runs.
  void SetUp() override { db.initDatabase(); }

  // Rebuilds, from the live database, the notation used in kExpectedColumns so that the two lists
  // compare as plain strings. The parts are appended in a fixed order: name, type, PK, NOT NULL,
  // DEFAULT. For example, a column reported as rewind_count, INTEGER, pk 0, notnull 1 and default
  // 0 becomes "rewind_count INTEGER NOT NULL DEFAULT 0". A new kind of marker must be added at the
  // same place here and in the table above.
  std::vector<std::string> describedColumns(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : db.query("SELECT * FROM pragma_table_info(?) ORDER BY cid", Json::array({table}))) {
      std::string text = c["name"].get<std::string>() + " " + c["type"].get<std::string>();
      // pk is 0 outside the key and otherwise the column's position within it, counted from 1.
      // Testing for more than 0 therefore marks both key columns of _sync_state, where store_id
      // has 1 and table_name has 2; a test for exactly 1 would miss the second.
      if (c["pk"].get<int>() > 0) text += " PK";
      // SQLite does not make a TEXT primary key NOT NULL by itself, so "id TEXT PK" and "store_id
      // TEXT PK NOT NULL" describe different declarations. Only an explicit NOT NULL sets this
      // flag on the ordinary key columns.
      if (c["notnull"].get<int>() == 1) text += " NOT NULL";
      // dflt_value is the SQL text of the default, not its value, so text defaults keep their
      // quotes: the status of feedback gives DEFAULT 'pending', quotes included. It is null when
      // the column declares no default, which is why null has to be ruled out before reading it as
      // a string.
      if (!c["dflt_value"].is_null()) text += " DEFAULT " + c["dflt_value"].get<std::string>();
      out.push_back(text);
    }
    // Nothing is sorted or filtered after the query, so the position in this list is the position
    // in the table.
    return out;
  }

  // The SQLite message of a statement that must fail.
  std::string failure(const std::string& sql, const Json& params = Json::array()) {
    // Only SqliteError is turned into text. Any other exception leaves the helper and fails the
    // test, so a problem outside SQLite is not mistaken for the expected refusal.
    try {
      // A statement that unexpectedly succeeds does change the database, and later cases of the
      // same test then run against that change. Look at the first failing case before the ones
      // after it.
      db.execute(sql, params);
    } catch (const SqliteError& e) {
      // Callers compare the whole message, so what() has to be exactly SQLite's text with no
      // prefix or error code added.
      return e.what();
    }
    // This text matches none of the expected messages, so a statement that wrongly succeeds shows
    // up as a readable mismatch in the caller's EXPECT_EQ.
    return "(no error)";
  }
};

// Checks the tables twice against the order of kExpectedColumns: once for the list returned by
// schemaTables() and once for what the database really holds. A new table has to be placed at the
// same position in the script, in that list and in kExpectedColumns, since vectors compare element
// by element.
TEST_F(SchemaTest, CurrentDatabaseHasExactlyTheDescribedTablesInCreationOrder) {
  std::vector<std::string> expected;
  for (const auto& [table, columns] : kExpectedColumns) expected.push_back(table);
  std::vector<std::string> actual;
  // The sqlite_ names are SQLite's own bookkeeping tables, such as the one it keeps for
  // AUTOINCREMENT counters. The filter leaves the program's underscore tables, such as
  // _sync_queue, in the result. Sorting by rowid gives the order in which the entries were added
  // to sqlite_master.
  for (const auto& row : db.query(
           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"))
    actual.push_back(row["name"]);
  // Must run before the push below: schemaTables() does not list _checkout_requests, while the
  // database does contain it.
  EXPECT_EQ(schemaTables(), expected);
  // The migrations add one device-local table after the script's.
  expected.push_back("_checkout_requests");
  // 41 described tables plus _checkout_requests. The count is checked apart from the names so that
  // an extra or missing table is visible at once, before the long list comparison.
  EXPECT_EQ(actual.size(), 42u);
  // Comparing whole vectors also catches a table that exists but is created at a different
  // position.
  EXPECT_EQ(actual, expected);
}

// Ties three things together through one expected list: the live table must match the full
// descriptions, and schemaColumns() must give the same names in the same order. If both checks
// hold, the list that guards SQL names agrees with the real table.
TEST_F(SchemaTest, ColumnsHaveTheDescribedOrderTypesDefaultsAndNotNull) {
  for (const auto& [table, columns] : kExpectedColumns) {
    // The table name is added to the message because the loop covers all the tables and the column
    // lists alone often look alike.
    EXPECT_EQ(describedColumns(table), columns) << table;
    std::vector<std::string> names;
    // Cuts each description at its first space, so "selling_price REAL DEFAULT 0" becomes
    // "selling_price". This depends on column names having no spaces. A description without any
    // space would be kept whole, because find then returns npos.
    for (const std::string& c : columns) names.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(schemaColumns(table), names) << table;
  }
}

// Pins the end of the column list for tables that the column pass extends. ALTER TABLE ADD COLUMN
// appends to the end of a table, so moving one of these columns into the script's CREATE TABLE
// would change its position in a new database, and this test would notice. It reads only
// schemaColumns(); the test before it is what ties that list to the database.
TEST_F(SchemaTest, ColumnPassColumnsComeLastAfterTheSyncBlock) {
  // Only the column pass adds these, so they follow everything the script declares.
  struct Case {
    std::string table;
    std::vector<std::string> tail;
  };
  // Each tail starts with _deleted, the last column the script declares for these tables.
  // Including it proves that the names after it are the complete set of added columns, with
  // nothing else in between. For suppliers this shows that deleted_at comes after the sync
  // columns, while in products it comes before them.
  const std::vector<Case> cases = {
      {"products", {"_deleted", "store_id"}},
      {"categories", {"_deleted", "is_active", "store_id"}},
      {"stock_batches", {"_deleted", "selling_price", "received_date", "notes", "store_id"}},
      {"sales", {"_deleted", "cashier_id", "store_id"}},
      {"suppliers", {"_deleted", "deleted_at", "store_id"}},
      {"sale_item_batches", {"_deleted", "store_id"}},
  };
  for (const Case& c : cases) {
    const auto& columns = schemaColumns(c.table);
    // Has to be an ASSERT and not an EXPECT: the next line steps back tail.size() places from
    // end(), which is undefined behaviour on a shorter list. An unknown table name gives an empty
    // list and is stopped here, ending the whole test.
    ASSERT_GE(columns.size(), c.tail.size());
    // Copies the last tail.size() names and compares them. For stock_batches the tail has 5 names
    // and the table 21 columns, so the copy starts at position 16 counted from 0, which is
    // _deleted, and runs through store_id.
    EXPECT_EQ(std::vector<std::string>(columns.end() - c.tail.size(), columns.end()), c.tail) << c.table;
  }
}

// Compares every explicitly created index by name, table and column order. Column order is part of
// the check because SQLite uses a composite index from its leftmost column: (store_id,barcode)
// serves a lookup by store_id alone, but (barcode,store_id) would not do so in the same way.
TEST_F(SchemaTest, CurrentDatabaseHasThePlainIndexes) {
  // The entries must stay sorted by name in byte order, because the query sorts that way and the
  // lists are compared position by position. An underscore sorts before lowercase letters, so
  // idx_return_services_return_id comes before idx_returns_sale_id. Columns are written with
  // commas and no spaces, exactly as the loop below builds them.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"idx_audit_logs_record_id", "audit_logs(record_id)"},
      {"idx_audit_logs_store_id_created_at", "audit_logs(store_id,created_at)"},
      {"idx_products_barcode", "products(barcode)"},
      {"idx_products_category_id_store_id", "products(category_id,store_id,_deleted)"},
      {"idx_products_created_at_store_id", "products(created_at,store_id,_deleted)"},
      {"idx_products_name", "products(name)"},
      {"idx_products_store_id_barcode", "products(store_id,barcode)"},
      {"idx_products_store_id_created_at", "products(store_id,created_at,_deleted)"},
      {"idx_return_items_product_id", "return_items(product_id)"},
      {"idx_return_services_return_id", "return_services(return_id)"},
      {"idx_returns_sale_id", "returns(sale_id)"},
      {"idx_sale_items_sale_id", "sale_items(sale_id)"},
      {"idx_sale_services_sale_id", "sale_services(sale_id)"},
      {"idx_sales_created_at", "sales(created_at)"},
      {"idx_sales_customer_id", "sales(customer_id)"},
      {"idx_sales_store_id_created_at", "sales(store_id,created_at)"},
      {"idx_sales_store_id_transaction_date", "sales(store_id,transaction_date)"},
      {"idx_stock_audits_product_id", "stock_audits(product_id)"},
      {"idx_stock_batches_product_id", "stock_batches(product_id)"},
      {"idx_stock_movements_product_id", "stock_movements(product_id)"},
      {"idx_stock_movements_reference_id", "stock_movements(reference_id)"},
      {"idx_stock_movements_reference_type", "stock_movements(reference_type)"},
      {"idx_stock_movements_stock_batch_id", "stock_movements(stock_batch_id)"},
      {"idx_stock_movements_store_created_flow",
       "stock_movements(store_id,created_at,_deleted,movement_type,quantity,unit_cost)"},
      {"idx_sync_conflicts_unresolved", "_sync_conflicts(table_name,record_id,resolved_at)"},
      {"idx_sync_queue_table_name_record_id", "_sync_queue(table_name,record_id)"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  // SQLite stores no SQL text for the indexes it makes itself to back PRIMARY KEY and UNIQUE
  // constraints. The IS NOT NULL test drops those and leaves the ones made by a CREATE INDEX
  // statement; the constraints have a test of their own.
  for (const auto& index :
       db.query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")) {
    std::string name = index["name"];
    // Grows into the notation of the expected list. The first column follows the opening bracket
    // directly and later ones get a comma first, which is decided by looking at the last character
    // so far. For idx_products_store_id_barcode it goes from "products(" to "products(store_id" to
    // "products(store_id,barcode", and the closing bracket is added when the pair is stored.
    std::string shape = index["tbl_name"].get<std::string>() + "(";
    for (const auto& column : db.query("SELECT name FROM pragma_index_info(?) ORDER BY seqno", Json::array({name})))
      shape += (shape.back() == '(' ? "" : ",") + column["name"].get<std::string>();
    actual.emplace_back(name, shape + ")");
    // A unique index made by CREATE UNIQUE INDEX would also have SQL text and pass the filter
    // above, so its flag is checked here. The column name is quoted because UNIQUE is an SQL
    // keyword. Index names are unique within a database, so the filter leaves one row and [0] is
    // that index.
    EXPECT_EQ(db.query("SELECT \"unique\" AS u FROM pragma_index_list(?) WHERE name = ?",
                       Json::array({index["tbl_name"], name}))[0]["u"],
              0)
        << name;
  }
  // Catches an index that was added without being described as well as one that is missing, since
  // both lists are complete.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(schemaIndexes().size(), expected.size());
}

// Stores one row per constraint, then tries rows that each repeat a single taken value. Every
// other value is new, above all the id, because a repeated primary key would also be reported as a
// UNIQUE failure and hide the constraint under test.
TEST_F(SchemaTest, UniqueConstraintsRefuseDuplicates) {
  // subtotal and total_amount are given because they are NOT NULL without a default; leaving them
  // out would fail for that reason instead.
  db.execute("INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s1', 'TXN-1', 1, 1)");
  db.execute("INSERT INTO stores (id, store_slug, device_id) VALUES ('st1', 'main', 'KLV-1')");
  // This row takes both the email and the pair of store st1 and username ada, so the last two
  // cases below each collide with a different constraint on users.
  db.execute("INSERT INTO users (id, username, email, store_id) VALUES ('u1', 'ada', 'ada@x.ng', 'st1')");
  // Same username in another store, and users without an email, are fine.
  db.execute("INSERT INTO users (id, username, store_id) VALUES ('u2', 'ada', 'st2')");
  // The second user without an email. SQLite treats NULLs as different from each other in a UNIQUE
  // constraint, so u2 and u3 can both leave it empty.
  db.execute("INSERT INTO users (id, username, store_id) VALUES ('u3', 'bo', 'st2')");

  // One refused statement and the exact message SQLite must give for it.
  struct Case {
    std::string sql;
    std::string message;
  };
  // SQLite names the columns of the violated constraint in their declared order, so the message
  // identifies which constraint fired. Case u5 repeats (st1, ada) and is refused by the pair,
  // while u2 with (st2, ada) was accepted above. Case u4 uses a new username and store, so only
  // its email can collide.
  const std::vector<Case> cases = {
      {"INSERT INTO sales (id, transaction_number, subtotal, total_amount) VALUES ('s2', 'TXN-1', 1, 1)",
       "UNIQUE constraint failed: sales.transaction_number"},
      {"INSERT INTO stores (id, store_slug) VALUES ('st2', 'main')", "UNIQUE constraint failed: stores.store_slug"},
      {"INSERT INTO stores (id, device_id) VALUES ('st3', 'KLV-1')", "UNIQUE constraint failed: stores.device_id"},
      {"INSERT INTO users (id, username, email, store_id) VALUES ('u4', 'cy', 'ada@x.ng', 'st9')",
       "UNIQUE constraint failed: users.email"},
      {"INSERT INTO users (id, username, store_id) VALUES ('u5', 'ada', 'st1')",
       "UNIQUE constraint failed: users.store_id, users.username"},
  };
  // A refused INSERT leaves no row behind, so the cases do not affect each other and can be listed
  // in any order.
  for (const Case& c : cases) EXPECT_EQ(failure(c.sql), c.message) << c.sql;
}

// Covers the three enforced references: return_items to returns, customer_payments to customers,
// and prescription_items to prescriptions. SQLite acts on declared foreign keys only while
// foreign_keys is switched on for the connection, so these refusals depend on the connection
// setting as well as on the declarations.
TEST_F(SchemaTest, DeclaredForeignKeysAreEnforced) {
  // The test creates no sale s1 and no user u1, and the row must still be accepted, because these
  // two columns are not enforced references.
  db.execute("INSERT INTO returns (id, sale_id, user_id) VALUES ('r1', 's1', 'u1')");
  // Gives r1 a child row, which is what makes the later DELETE of r1 fail. The product p1 does not
  // exist either and is not checked.
  db.execute("INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal) "
             "VALUES ('ri1', 'r1', 'p1', 1, 1, 1)");
  // The parent must be stored before its payment: the payment's customer_id is checked when it is
  // inserted.
  db.execute("INSERT INTO customers (id, first_name) VALUES ('c1', 'Ada')");
  db.execute("INSERT INTO customer_payments (id, customer_id, amount) VALUES ('cp1', 'c1', 5)");
  // The id alone is enough, since every other column of prescriptions is nullable or has a
  // default.
  db.execute("INSERT INTO prescriptions (id) VALUES ('rx1')");
  db.execute("INSERT INTO prescription_items (id, prescription_id, product_name) VALUES ('rxi1', 'rx1', 'a')");

  // The first three insert a child whose parent is missing. The last three delete a parent that
  // still has the child stored above, which shows that deletion is refused and neither cascades to
  // the child nor clears its reference. Code that removes such a parent has to remove its children
  // first.
  const std::vector<std::string> refused = {
      "INSERT INTO return_items (id, return_id, product_id, quantity, unit_price, subtotal) "
      "VALUES ('ri2', 'missing', 'p1', 1, 1, 1)",
      "INSERT INTO customer_payments (id, customer_id, amount) VALUES ('cp2', 'missing', 5)",
      "INSERT INTO prescription_items (id, prescription_id, product_name) VALUES ('rxi2', 'missing', 'a')",
      "DELETE FROM returns WHERE id = 'r1'",
      "DELETE FROM customers WHERE id = 'c1'",
      "DELETE FROM prescriptions WHERE id = 'rx1'",
  };
  // SQLite's message does not say which foreign key failed, so the statement is added to the
  // output to identify the case.
  for (const std::string& sql : refused) EXPECT_EQ(failure(sql), "FOREIGN KEY constraint failed") << sql;

  // Every other reference is a plain column.
  db.execute("INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price) "
             "VALUES ('si1', 'no-such-sale', 'no-such-product', 1, 1, 1)");
}

// Ids must keep growing even after the tables are emptied, which is what AUTOINCREMENT provides. A
// plain INTEGER PRIMARY KEY would take the highest id present plus one and start again at 1 in an
// empty table. The column descriptions above cannot show the difference, since both read "id
// INTEGER PK", so it is tested by behaviour.
TEST_F(SchemaTest, QueueIdsNeverReuseANumber) {
  // Used three times with the same values. The queue has no unique constraint on table and record,
  // so several entries for one record may wait side by side.
  const std::string insert =
      "INSERT INTO _sync_queue (table_name, record_id, operation, created_at) VALUES ('products', 'p', 'INSERT', 'x')";
  db.execute(insert);
  db.execute(insert);
  // Empties the table completely, so that no remaining row could explain a higher next id.
  db.execute("DELETE FROM _sync_queue");
  // Ids 1 and 2 were used and deleted, so the next one is 3. A restarted counter would give 1.
  EXPECT_EQ(db.execute(insert).lastInsertId, 3);
  db.execute(
      "INSERT INTO _sync_conflicts (table_name, record_id, reason, detected_at) VALUES ('products', 'p', 'r', 'x')");
  // The same check with a single row: id 1 was used and deleted, so the insert below must get 2.
  db.execute("DELETE FROM _sync_conflicts");
  EXPECT_EQ(db.execute("INSERT INTO _sync_conflicts (table_name, record_id, reason, detected_at) "
                       "VALUES ('products', 'p', 'r', 'x')")
                .lastInsertId,
            2);
}

// The base script runs on every open, so running it on a complete database must leave the schema
// and the rows alone. IF NOT EXISTS makes each statement skip what is already there.
TEST_F(SchemaTest, ScriptRunAgainOnAnExistingDatabaseChangesNothing) {
  // The row fills store_id, a column that the script's own CREATE TABLE for products does not
  // have. If running the script replaced the table, that value would be lost and the dumps would
  // differ.
  db.execute("INSERT INTO products (id, name, store_id) VALUES ('p1', 'a', 's1')");
  // The steps below work on the file by its path, so the fixture's own connection is closed first.
  // db must not be used after this point in the test.
  db.close();
  // Taken after closing and before the script runs, so the script is the only step between the two
  // dumps.
  Json before = legacy::dumpDatabase(dbPath);
  legacy::writeDatabase(dbPath, splitSchemaScript(SCHEMA_SQL));
  EXPECT_EQ(legacy::dumpDatabase(dbPath), before);
}

// Checks the splitter on the real script and on a small made-up one. Cutting at every ";" is only
// correct while no statement or SQL comment in the script contains one; a stray ";" would raise
// the count or leave a piece that does not start with CREATE.
TEST(SchemaScript, SplitsIntoWholeCreateStatements) {
  auto statements = splitSchemaScript(SCHEMA_SQL);
  EXPECT_EQ(statements.size(), 43u);  // 41 tables and 2 indexes
  for (const std::string& s : statements) {
    // Pieces keep the line breaks around them, so leading blanks are skipped before the first 27
    // characters are taken. That is the length of both allowed openings, trailing space included.
    // A blank piece would make find_first_not_of return npos and substr throw, so this also relies
    // on blank pieces having been dropped.
    std::string head = s.substr(s.find_first_not_of(" \n"), 27);
    EXPECT_TRUE(head == "CREATE TABLE IF NOT EXISTS " || head == "CREATE INDEX IF NOT EXISTS ") << s;
  }
  // The input falls into three pieces: " a ", a line break with a space, and " b". The middle one
  // is blank and dropped; the others keep their spaces, which shows that pieces are not trimmed.
  // The last piece needs no closing ";".
  EXPECT_EQ(splitSchemaScript(" a ;\n ; b"), (std::vector<std::string>{" a ", " b"}));
  // rfind with position 0 can only match at the very start, so this tests for a prefix. The
  // statement returned here must begin directly with CREATE, without the blanks that split pieces
  // may carry, and the name followed by " (" proves that the entry is for services and not for a
  // table whose name merely starts that way.
  EXPECT_EQ(createTableStatement("services").rfind("CREATE TABLE IF NOT EXISTS services (", 0), 0u);
  EXPECT_EQ(createTableStatement("medicines"), "");
}

// Uses a bare Connection and no Database, so only the script runs and no migration. SQLite finds
// the statement ends itself here, which checks that the script is valid as one text and not only
// after splitSchemaScript() has cut it up.
TEST(SchemaScript, RunsAsOneBatchOnAnEmptyDatabase) {
  // The browser build hands the whole script to the engine at once.
  platform::TempDir dir;
  // Declared after dir, so the connection is released before the temporary directory object is
  // destroyed.
  auto conn = Connection::open(dir.file("batch.db"));
  conn->exec(SCHEMA_SQL);
  // 41 and not 42, because _checkout_requests is added by the migrations, which do not run in this
  // test.
  EXPECT_EQ(conn->select("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")[0]["n"],
            41);
}

// Checks the two lookups that decide whether a name may be used in SQL text. Names cannot be bound
// as parameters the way values can, so a lookup that accepted a wrong name would let it reach the
// statement itself. No database is needed, since the answers come from the schema lists alone.
TEST(SchemaLists, RefuseNamesOutsideTheSchema) {
  // column_ok is the expected answer for the table and column together, so it is false whenever
  // the table is unknown.
  struct Case {
    std::string table, column;
    bool table_ok, column_ok;
  };
  // A column counts only within its own table: id exists in products, yet medicines with id is
  // refused because the table is unknown. Matching is exact and covers the whole name, so NAME is
  // refused although SQLite itself ignores case in column names, and so is text that merely begins
  // with a real column name.
  const std::vector<Case> cases = {
      {"products", "store_id", true, true},          // added by the column pass
      {"stock_batches", "notes", true, true},        // added by the column pass
      {"system_configs", "key", true, true},
      {"feedback", "_synced_at", true, true},
      {"products", "stock_quantity", true, false},   // legacy column
      {"products", "name; DROP TABLE sales", true, false},
      {"products", "NAME", true, false},             // names are matched exactly
      {"medicines", "id", false, false},             // legacy table
      {"sqlite_master", "sql", false, false},
      {"purchase_orders_nullable_supplier", "id", false, false},
      {"", "", false, false},
  };
  for (const Case& c : cases) {
    // Table and column are checked separately, so a known table with an unknown column, such as
    // products with stock_quantity, must give true here and false on the next line.
    EXPECT_EQ(isSchemaTable(c.table), c.table_ok) << c.table;
    EXPECT_EQ(isSchemaColumn(c.table, c.column), c.column_ok) << c.table << "." << c.column;
  }
  // An unknown table gives an empty list and no exception, so a caller that loops over the columns
  // does nothing. Code that has to stop on an unknown table needs requireSchemaTable(), which
  // throws.
  EXPECT_TRUE(schemaColumns("medicines").empty());
}

}  // namespace
}  // namespace kelvane::store
