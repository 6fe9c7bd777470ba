// The base schema script and the schema's fixed lists.
//
// The script only creates what is missing ("IF NOT EXISTS"), so it is safe on
// every open and on databases of every earlier version. It creates no index
// over a column an older database may still lack: the browser build runs the
// script as one batch that stops at the first failing statement, so such
// indexes are left to the migrations (readPathIndexes()).
//
// The column lists are derived from the script and the column pass, the same
// two steps that build a database, so they cannot drift from what a current
// database holds.
#include "store/schema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"
#include "store/error.h"

namespace kelvane::store {

// Holds the fixed description of the database and answers lookups against it. The script is parsed
// at run time rather than mirrored by hand: splitSchemaScript() cuts it into statements, the
// private helpers pull out table names, column definitions and affinities, and lists() layers the
// entries of columnPass() on top. That result is built once, on the first lookup, and the table
// and column lookups read the same cached copy. Index definitions are kept separately as plain
// data, so a change to an index in the script has to be repeated there by hand.
const char* const SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  generic_name TEXT,
  category_id TEXT,
  manufacturer TEXT,
  nafdac_number TEXT,
  dosage_form TEXT,
  strength TEXT,
  pack_size TEXT,
  unit_of_measure TEXT,
  description TEXT,
  indications TEXT,
  contraindications TEXT,
  side_effects TEXT,
  storage_conditions TEXT,
  selling_price REAL DEFAULT 0,
  markup_percentage REAL DEFAULT 0,
  reorder_level INTEGER DEFAULT 10,
  requires_prescription INTEGER DEFAULT 0,
  is_controlled INTEGER DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  show_online INTEGER DEFAULT 1,
  barcode TEXT,
  base_unit TEXT DEFAULT 'Unit',
  bulk_unit TEXT,
  units_per_bulk INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock_batches (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  batch_number TEXT,
  expiry_date TEXT,
  quantity INTEGER DEFAULT 0,
  cost_price REAL,
  supplier_id TEXT,
  manufacture_date TEXT,
  location TEXT,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_stock_batches_product_id ON stock_batches(product_id);

CREATE TABLE IF NOT EXISTS categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  parent_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS customers (
  id TEXT PRIMARY KEY,
  first_name TEXT NOT NULL,
  last_name TEXT,
  email TEXT,
  phone TEXT,
  address TEXT,
  date_of_birth TEXT,
  gender TEXT,
  allergies TEXT,
  medical_conditions TEXT,
  credit_limit REAL DEFAULT 0,
  outstanding_balance REAL DEFAULT 0,
  loyalty_points INTEGER DEFAULT 0,
  notes TEXT,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sales (
  id TEXT PRIMARY KEY,
  transaction_number TEXT UNIQUE NOT NULL,
  customer_id TEXT,
  user_id TEXT,
  prescription_id TEXT,
  subtotal REAL NOT NULL,
  tax_amount REAL DEFAULT 0,
  discount_total REAL DEFAULT 0,
  total_amount REAL NOT NULL,
  amount_paid REAL DEFAULT 0,
  change_given REAL DEFAULT 0,
  payment_method TEXT,
  payment_details TEXT,
  payment_status TEXT DEFAULT 'completed',
  transaction_date TEXT,
  notes TEXT,
  tax_percentage REAL DEFAULT 0,
  discount_percentage REAL DEFAULT 0,
  discount_amount REAL DEFAULT 0,
  discount_type TEXT DEFAULT 'fixed',
  points_earned REAL DEFAULT 0,
  points_redeemed REAL DEFAULT 0,
  receipt_printed INTEGER DEFAULT 0,
  is_reseller_sale INTEGER DEFAULT 0,
  markup_type TEXT DEFAULT 'reseller',
  reseller_commission_percentage REAL DEFAULT 0,
  reseller_commission_amount REAL DEFAULT 0,
  reseller_markup_amount REAL DEFAULT 0,
  reseller_commission_redeemed INTEGER DEFAULT 0,
  reseller_commission_redeemed_amount REAL DEFAULT 0,
  reseller_commission_claim_type TEXT,
  reseller_commission_redeemed_at TEXT,
  reseller_commission_redeemed_by TEXT,
  reseller_commission_owed_back REAL,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sale_items (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  stock_batch_id TEXT,
  quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL,
  list_price REAL,
  cost_price REAL DEFAULT 0,
  discount_amount REAL DEFAULT 0,
  total_price REAL NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sale_item_batches (
  id TEXT PRIMARY KEY,
  sale_item_id TEXT NOT NULL,
  stock_batch_id TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS prescriptions (
  id TEXT PRIMARY KEY,
  prescription_number TEXT,
  customer_id TEXT,
  user_id TEXT,
  patient_name TEXT,
  patient_phone TEXT,
  patient_age INTEGER,
  doctor_name TEXT,
  doctor_license TEXT,
  status TEXT DEFAULT 'pending',
  priority TEXT DEFAULT 'normal',
  insurance TEXT,
  total_cost REAL DEFAULT 0,
  notes TEXT,
  issued_at TEXT,
  dispensed_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS prescription_items (
  id TEXT PRIMARY KEY,
  prescription_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  strength TEXT,
  dosage TEXT,
  quantity INTEGER,
  instructions TEXT,
  cost REAL DEFAULT 0,
  unit_cost REAL DEFAULT 0,
  refills_authorized INTEGER DEFAULT 0,
  refills_used INTEGER DEFAULT 0,
  refill_interval_days INTEGER DEFAULT 30,
  next_refill_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (prescription_id) REFERENCES prescriptions(id)
);

CREATE TABLE IF NOT EXISTS returns (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  reason TEXT,
  total_refunded REAL DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS return_items (
  id TEXT PRIMARY KEY,
  return_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL,
  subtotal REAL NOT NULL,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (return_id) REFERENCES returns(id)
);

CREATE TABLE IF NOT EXISTS _sync_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  operation TEXT NOT NULL,
  payload TEXT,
  created_at TEXT NOT NULL,
  retry_count INTEGER DEFAULT 0,
  last_error TEXT,
  next_retry_at TEXT
);

CREATE TABLE IF NOT EXISTS _sync_state (
  store_id TEXT NOT NULL DEFAULT '',
  table_name TEXT NOT NULL,
  last_synced_at TEXT,
  server_cursor TEXT,
  rewind_count INTEGER NOT NULL DEFAULT 0,
  rewound_from TEXT,
  PRIMARY KEY (store_id, table_name)
);

CREATE TABLE IF NOT EXISTS _pending_stock_deltas (
  movement_id TEXT PRIMARY KEY,
  stock_batch_id TEXT NOT NULL,
  quantity REAL NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS _pending_command_results (
  command_id TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  result TEXT,
  recorded_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS _sync_conflicts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  fields TEXT,
  detected_at TEXT NOT NULL,
  resolved_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_sync_conflicts_unresolved ON _sync_conflicts(table_name, record_id, resolved_at);

CREATE TABLE IF NOT EXISTS customer_payments (
  id TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL,
  amount REAL NOT NULL,
  payment_method TEXT,
  notes TEXT,
  payment_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  FOREIGN KEY (customer_id) REFERENCES customers(id)
);

CREATE TABLE IF NOT EXISTS stores (
  id TEXT PRIMARY KEY,
  name TEXT,
  store_slug TEXT UNIQUE,
  store_slug_changed_at TEXT,
  storefront_dirty_at TEXT,
  paystack_subaccount_code TEXT,
  paystack_subaccount_country TEXT,
  paystack_bank_code TEXT,
  paystack_account_number_last4 TEXT,
  paystack_fee_dirty_at TEXT,
  store_type TEXT DEFAULT 'store',
  device_id TEXT UNIQUE,
  user_id TEXT,
  location TEXT,
  address TEXT,
  phone TEXT,
  email TEXT,
  logo_url TEXT,
  currency TEXT DEFAULT 'NGN',
  vat_percentage REAL DEFAULT 0,
  is_initialized INTEGER DEFAULT 0,
  theme TEXT DEFAULT 'default',
  pcn_license TEXT,
  registration_number TEXT,
  tax_number TEXT,
  reseller_commission_percentage REAL DEFAULT 0,
  receipt_header TEXT,
  receipt_footer TEXT,
  receipt_tagline TEXT,
  show_logo_on_receipt INTEGER DEFAULT 1,
  receipt_logo_position TEXT DEFAULT 'above',
  show_contact_on_receipt INTEGER DEFAULT 1,
  show_phone_on_receipt INTEGER DEFAULT 1,
  show_address_on_receipt INTEGER DEFAULT 1,
  show_barcode_on_receipt INTEGER DEFAULT 1,
  hide_powered_by INTEGER DEFAULT 0,
  low_stock_warning INTEGER DEFAULT 1,
  expiry_warning INTEGER DEFAULT 1,
  expiry_warning_days INTEGER DEFAULT 90,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  auto_sync_enabled INTEGER DEFAULT 1,
  auto_sync_interval INTEGER DEFAULT 30,
  show_retail_suggestions INTEGER DEFAULT 0,
  require_payment_account INTEGER DEFAULT 0,
  enabled_payment_methods TEXT DEFAULT '["cash","card","transfer","credit","mixed"]',
  online_store_enabled INTEGER DEFAULT 0,
  custom_units TEXT DEFAULT '[]',
  is_demo INTEGER DEFAULT 0,
  require_sale_notes INTEGER DEFAULT 0,
  display_stock_levels INTEGER DEFAULT 1,
  loyalty_program_enabled INTEGER DEFAULT 1,
  loyalty_points_per_currency REAL DEFAULT 0.01,
  uppercase_display_enabled INTEGER DEFAULT 1,
  loyalty_defaults_seeded_at TEXT,
  permission_groups_seeded_at TEXT,
  permission_catalog_version INTEGER,
  staff_can_request_transfers INTEGER DEFAULT 0,
  markup_sales_enabled INTEGER DEFAULT 0,
  allow_sale_without_stock INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS expenses (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  category TEXT NOT NULL,
  description TEXT,
  amount REAL NOT NULL,
  date TEXT NOT NULL,
  payment_method TEXT,
  vendor_name TEXT,
  reference_number TEXT,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  store_id TEXT,
  covers_months INTEGER
);

CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  first_name TEXT,
  last_name TEXT,
  username TEXT,
  email TEXT UNIQUE,
  pin TEXT,
  role TEXT DEFAULT 'staff',
  store_id TEXT,
  is_active INTEGER DEFAULT 1,
  auto_lock_duration INTEGER DEFAULT 5,
  permission_group_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0,
  UNIQUE (store_id, username)
);

CREATE TABLE IF NOT EXISTS audit_logs (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  action TEXT,
  table_name TEXT,
  record_id TEXT,
  details TEXT,
  correlation_id TEXT,
  occurrence_count INTEGER DEFAULT 1,
  last_occurred_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS purchase_orders (
  id TEXT PRIMARY KEY,
  order_number TEXT,
  supplier_id TEXT,
  ordered_by TEXT,
  order_date TEXT,
  status TEXT DEFAULT 'pending',
  type TEXT DEFAULT 'standard',
  payment_status TEXT DEFAULT 'unpaid',
  amount_paid REAL DEFAULT 0,
  due_date TEXT,
  total_amount REAL DEFAULT 0,
  notes TEXT,
  created_at TEXT,
  received_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS purchase_order_items (
  id TEXT PRIMARY KEY,
  po_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  bulk_quantity INTEGER NOT NULL,
  quantity_received INTEGER DEFAULT 0,
  units_per_bulk INTEGER NOT NULL,
  unit_cost REAL NOT NULL,
  subtotal REAL NOT NULL,
  selling_price REAL,
  cost_price_override REAL,
  lot_number TEXT,
  expiry_date TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS suppliers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  contact_person TEXT,
  phone TEXT,
  email TEXT,
  address TEXT,
  tax_id TEXT,
  payment_terms INTEGER DEFAULT 30,
  rating REAL DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock_audits (
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL,
  expected_quantity INTEGER NOT NULL,
  actual_quantity INTEGER NOT NULL,
  difference INTEGER NOT NULL,
  expected_cost_price REAL,
  actual_cost_price REAL,
  cost_price_difference REAL,
  expected_selling_price REAL,
  actual_selling_price REAL,
  selling_price_difference REAL,
  notes TEXT,
  user_id TEXT NOT NULL,
  status TEXT DEFAULT 'pending',
  reconciled_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS stock_audit_drafts (
  store_id TEXT PRIMARY KEY,
  user_id TEXT,
  items_json TEXT NOT NULL,
  updated_at TEXT
);

CREATE TABLE IF NOT EXISTS stock_adjustment_drafts (
  store_id TEXT PRIMARY KEY,
  user_id TEXT,
  draft_json TEXT NOT NULL,
  updated_at TEXT
);

CREATE TABLE IF NOT EXISTS held_transactions (
  id TEXT PRIMARY KEY,
  customer_id TEXT,
  customer_name TEXT,
  items_json TEXT NOT NULL,
  total_amount REAL NOT NULL,
  discount REAL DEFAULT 0,
  discount_type TEXT,
  is_reseller_sale INTEGER DEFAULT 0,
  markup_type TEXT,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS loyalty_transactions (
  id TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL,
  points REAL NOT NULL,
  type TEXT NOT NULL,
  transaction_id TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS loyalty_tiers (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  name TEXT NOT NULL,
  min_spend REAL DEFAULT 0,
  points_multiplier REAL DEFAULT 1,
  benefits TEXT,
  color TEXT DEFAULT 'bg-gray-400',
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS loyalty_redemption_options (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  label TEXT NOT NULL,
  points_cost REAL DEFAULT 0,
  discount_value REAL DEFAULT 0,
  description TEXT,
  icon_key TEXT DEFAULT 'tag',
  is_active INTEGER DEFAULT 1,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS feedback (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  type TEXT NOT NULL,
  content TEXT NOT NULL,
  contact_email TEXT,
  status TEXT DEFAULT 'pending',
  fingerprint TEXT,
  occurrence_count INTEGER DEFAULT 1,
  last_occurred_at TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _deleted INTEGER DEFAULT 0,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT
);

CREATE TABLE IF NOT EXISTS stock_movements (
  id TEXT PRIMARY KEY,
  stock_batch_id TEXT,
  product_id TEXT NOT NULL,
  movement_type TEXT NOT NULL,
  quantity INTEGER NOT NULL,
  unit_cost REAL,
  total_cost REAL,
  reference_id TEXT,
  reference_type TEXT,
  reason TEXT,
  performed_by TEXT,
  movement_date TEXT,
  status TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS payment_accounts (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  store_id TEXT,
  name TEXT NOT NULL,
  account_type TEXT NOT NULL,
  account_number TEXT,
  bank_name TEXT,
  is_active INTEGER DEFAULT 1,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS permission_groups (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  name TEXT NOT NULL,
  based_on_role TEXT NOT NULL,
  is_default INTEGER DEFAULT 0,
  permissions TEXT NOT NULL DEFAULT '[]',
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS system_configs (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT
);

CREATE TABLE IF NOT EXISTS requested_products (
  id TEXT PRIMARY KEY,
  product_name TEXT NOT NULL,
  requested_by_customer TEXT,
  request_count INTEGER DEFAULT 1,
  quantity INTEGER DEFAULT 1,
  notes TEXT,
  status TEXT DEFAULT 'pending',
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS supplier_payments (
  id TEXT PRIMARY KEY,
  supplier_id TEXT NOT NULL,
  po_id TEXT,
  amount REAL NOT NULL,
  payment_date TEXT NOT NULL,
  payment_method TEXT,
  reference_note TEXT,
  created_at TEXT,
  updated_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  name TEXT NOT NULL,
  code TEXT,
  description TEXT,
  category TEXT,
  price REAL DEFAULT 0,
  is_active INTEGER DEFAULT 1,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sale_services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  sale_id TEXT NOT NULL,
  service_id TEXT,
  service_name TEXT NOT NULL,
  quantity INTEGER DEFAULT 1,
  unit_price REAL DEFAULT 0,
  total_price REAL DEFAULT 0,
  notes TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
);

CREATE TABLE IF NOT EXISTS return_services (
  id TEXT PRIMARY KEY,
  store_id TEXT,
  return_id TEXT NOT NULL,
  sale_service_id TEXT,
  quantity INTEGER DEFAULT 1,
  refund_amount REAL DEFAULT 0,
  reason TEXT,
  created_at TEXT,
  updated_at TEXT,
  deleted_at TEXT,
  _version INTEGER DEFAULT 1,
  _synced INTEGER DEFAULT 0,
  _synced_at TEXT,
  _deleted INTEGER DEFAULT 0
)
)SQL";

namespace {

// synced() copies this vector, so columnPass() has to run for the first time after this file's
// globals are initialised; an earlier call could copy it before it is filled.
const std::vector<std::string> kSyncBlock = {
    "_version INTEGER DEFAULT 1", "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"};

// An entry whose definitions start with the sync block.
ColumnPassEntry synced(std::string table, std::vector<std::string> more) {
  // The block comes first, so synced("customers", {"store_id TEXT"}) yields five definitions:
  // _version, _synced, _synced_at, _deleted, then store_id. Repeating a column the script already
  // declares does no harm in the derived lists, because lists() drops names it has seen.
  std::vector<std::string> defs = kSyncBlock;
  defs.insert(defs.end(), more.begin(), more.end());
  return ColumnPassEntry{std::move(table), std::move(defs)};
}

using platform::trim;

// Used for comparisons only. The table and column names that end up in the lists keep the case
// they have in the script.
std::string lower(const std::string& text) { return platform::toLowerAscii(text); }

// The word after "CREATE TABLE IF NOT EXISTS", or "" for other statements.
std::string createdTable(const std::string& statement) {
  // Has to be lower case with single spaces and one trailing space, because it is compared
  // character by character with the lowered start of the statement.
  static const std::string prefix = "create table if not exists ";
  std::string text = trim(statement);
  // A doubled space or a line break between these words makes the statement look like something
  // other than a table. SQLite would still create the table, but the schema lists would not know
  // it. An SQL comment ahead of CREATE has the same effect, so keep both out of the script.
  if (lower(text.substr(0, prefix.size())) != prefix) return "";
  size_t begin = text.find_first_not_of(' ', prefix.size());
  // The name ends at a space or at the parenthesis, so "products (" and "products(" both give
  // "products". A line break does not end it, so the name needs one of those two characters right
  // after it on its own line.
  size_t end = text.find_first_of(" (", begin);
  return text.substr(begin, end - begin);
}

// The column definitions of a CREATE TABLE statement, in order: each
// top-level element of the parenthesised list that is not a table
// constraint. Commas inside quotes or parentheses do not split.
std::vector<std::string> columnDefinitions(const std::string& statement) {
  // The first "(" and the last ")" bracket the whole list, even when its last element has
  // parentheses of its own. In prescription_items the text ends with "REFERENCES
  // prescriptions(id)" and then the closing ")", and rfind picks the latter.
  size_t open = statement.find('(');
  size_t close = statement.rfind(')');
  // The script is compiled in, so a statement without a proper list is a programming mistake and
  // raises std::logic_error instead of the store's Error. It surfaces at the first lookup that
  // goes through lists(), not at start-up.
  if (open == std::string::npos || close == std::string::npos || close < open)
    throw std::logic_error("malformed CREATE TABLE in the schema script");
  std::vector<std::string> elements;
  std::string current;
  // Counts parentheses opened inside the list; the list's own pair lies outside the loop's range.
  // A comma therefore separates elements only at depth 0, which keeps "PRIMARY KEY (store_id,
  // table_name)" in one piece.
  int depth = 0;
  // Holds the character that opened the current quoted text, or 0 outside quotes. Remembering
  // which one it was matters for the default '["cash","card",...]': the double quotes inside it do
  // not end the single-quoted text, so its commas do not split the column.
  char quote = 0;
  for (size_t i = open + 1; i < close; ++i) {
    char c = statement[i];
    if (quote) {
      // A doubled quote, SQL's escape for a quote inside a literal, closes here and reopens on the
      // next character. The scan is inside quotes again before it meets any other character, so no
      // special case is needed.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      elements.push_back(current);
      current.clear();
      // Skips the append below, so the separating comma ends up in neither of the two elements.
      continue;
    }
    current += c;
  }
  // No comma follows the last element, so it is still in the buffer when the loop ends. Without
  // this line each table would lose its final column or constraint.
  elements.push_back(current);
  std::vector<std::string> columns;
  for (const std::string& element : elements) {
    // For a table constraint this is its leading keyword: "UNIQUE (store_id, username)" gives
    // "UNIQUE", and "FOREIGN KEY (...)" gives "FOREIGN".
    std::string name = definitionColumn(element);
    std::string keyword = lower(name);
    // Only the first word decides, so "id TEXT PRIMARY KEY" stays a column while "PRIMARY KEY
    // (store_id, table_name)" is dropped. A new kind of table constraint in the script needs its
    // keyword added here, or it would be listed as a column.
    if (keyword == "primary" || keyword == "unique" || keyword == "foreign" || keyword == "check" ||
        keyword == "constraint")
      continue;
    columns.push_back(trim(element));
  }
  return columns;
}

// SQLite's affinity rules applied to a column definition's declared type
// (the words between the name and the first constraint keyword).
ColumnAffinity definitionAffinity(const std::string& definition) {
  std::string text = lower(trim(definition));
  // The name is cut off before the type is searched, because names can contain type fragments.
  // "points_earned REAL DEFAULT 0" holds "int" inside "points" and would otherwise come out as
  // Integer instead of Real.
  size_t nameEnd = text.find_first_of(" \t\r\n(");
  std::string type;
  if (nameEnd != std::string::npos) {
    // Each word carries a leading space so that it matches only at the start of a word. The short
    // ones, "not" and "as", also carry a trailing space so that they match only as whole words.
    static const char* const kConstraintWords[] = {" primary", " not ", " null", " default", " unique",
                                                   " check",   " references", " collate", " generated",
                                                   " constraint", " as "};
    // The added spaces let a word match at either edge of the text, for instance a NOT or AS that
    // comes last. Line breaks and tabs are not turned into spaces, so a constraint word is
    // recognised only when a plain space stands before it.
    std::string rest = " " + text.substr(nameEnd) + " ";
    size_t end = rest.size();
    // Keeps the earliest match. A word that is absent gives npos, which std::min discards in
    // favour of the current end. For "quantity INTEGER DEFAULT 0" the cut falls before " default"
    // and leaves "integer"; with no constraint word the whole rest is the type.
    for (const char* word : kConstraintWords) end = std::min(end, rest.find(word));
    type = rest.substr(0, end);
  }
  // The order of these tests is part of SQLite's rule, since a type name can match more than one.
  // "FLOATING POINT" contains both "floa" and "int" and is Integer, so this test has to stay ahead
  // of the Real one.
  if (type.find("int") != std::string::npos) return ColumnAffinity::Integer;
  if (type.find("char") != std::string::npos || type.find("clob") != std::string::npos ||
      type.find("text") != std::string::npos)
    return ColumnAffinity::Text;
  // A definition that is only a name, or a name followed directly by a constraint, has no declared
  // type and gets Blob affinity, as in SQLite. This has to be settled before the Numeric fallback,
  // which would otherwise take the empty type.
  if (trim(type).empty() || type.find("blob") != std::string::npos) return ColumnAffinity::Blob;
  if (type.find("real") != std::string::npos || type.find("floa") != std::string::npos ||
      type.find("doub") != std::string::npos)
    return ColumnAffinity::Real;
  // What remains are types matching none of the fragments, such as DECIMAL or BOOLEAN.
  return ColumnAffinity::Numeric;
}

// The result of one parse of the script plus the column pass. The members describe the same set of
// tables, and columns and affinities hold the same column names, because both are filled in one
// place, the add lambda in lists().
struct SchemaLists {
  // In script order, which the maps below do not preserve.
  std::vector<std::string> tables;
  // Table name to the script's own statement, trimmed and without its semicolon. Columns that come
  // only from the column pass are not in this text.
  std::map<std::string, std::string> createStatements;
  // Table name to its column names, in the order of the script's definitions followed by the
  // pass's additions.
  std::map<std::string, std::vector<std::string>> columns;
  // For the constant-time guards: table -> column -> affinity.
  std::unordered_map<std::string, std::unordered_map<std::string, ColumnAffinity>> affinities;
};

// Source of the table and column lookups below. The returned object is never changed after it is
// built and lives until the program ends, so references into it stay valid. The functions it calls
// while building must not call lists() themselves, directly or through a lookup such as
// schemaColumns(), because re-entering the initialisation of a local static is undefined
// behaviour.
const SchemaLists& lists() {
  // Built on the first call, and C++ makes concurrent first callers wait for it. If the build
  // throws, the static stays uninitialised, so the next call parses again and fails in the same
  // way.
  static const SchemaLists built = [] {
    SchemaLists out;
    // Records one definition in both the ordered list and the affinity map. Script definitions and
    // pass definitions both go through here, which keeps the two structures in step.
    auto add = [&](const std::string& table, const std::string& definition) {
      std::string column = definitionColumn(definition);
      // Creates the table's entry on first use, and that is what makes the table known to the
      // column pass check further down.
      std::vector<std::string>& columns = out.columns[table];
      // The first definition of a column wins, and the script is read before the pass. For
      // example, suppliers.payment_terms is INTEGER in the script and TEXT in the pass, and its
      // affinity here is Integer. Names are compared exactly, including case.
      if (std::find(columns.begin(), columns.end(), column) != columns.end()) return;
      columns.push_back(column);
      out.affinities[table].emplace(column, definitionAffinity(definition));
    };
    for (const std::string& statement : splitSchemaScript(SCHEMA_SQL)) {
      std::string table = createdTable(statement);
      // The script's CREATE INDEX statements end up here; their definitions are reported by
      // schemaIndexes() instead.
      if (table.empty()) continue;
      out.tables.push_back(table);
      out.createStatements[table] = trim(statement);
      for (const std::string& definition : columnDefinitions(statement)) add(table, definition);
    }
    // The column pass appends what a table lacks, in the pass's order.
    for (const ColumnPassEntry& entry : columnPass()) {
      // A pass entry for a table the script does not create is ignored. Without this check add()
      // would create a column list for it, and isSchemaTable() would accept a table that is
      // missing from schemaTables().
      if (out.columns.find(entry.table) == out.columns.end()) continue;
      // Most of these definitions repeat script columns and are dropped. For products the script
      // gives 33 columns and the pass contributes only store_id, which becomes the 34th. For
      // stock_batches it appends selling_price, received_date, notes and store_id, in that order.
      for (const std::string& definition : entry.definitions) add(entry.table, definition);
    }
    return out;
  }();
  return built;
}

}  // namespace

// Returns the statements in script order, without their semicolons but with surrounding line
// breaks intact, so a caller that compares or stores the text has to trim it. "A; B;" gives "A"
// and " B".
std::vector<std::string> splitSchemaScript(const std::string& script) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes size() so that a start just past a final semicolon still ends cleanly:
  // find() accepts that position, the piece is empty and is dropped, and the next start lies
  // beyond the end. An empty script takes the same path and returns no statements.
  while (start <= script.size()) {
    // Each semicolon splits, including one inside a quoted default, an SQL comment or a trigger
    // body. The script has to keep semicolons for statement ends only.
    size_t end = script.find(';', start);
    // The script's last statement has no semicolon after it, so the rest of the text counts as a
    // statement too.
    if (end == std::string::npos) end = script.size();
    std::string piece = script.substr(start, end - start);
    // Drops pieces that are only whitespace, such as the line break after a final semicolon.
    if (piece.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// Returns the table's CREATE statement as the script words it, including IF NOT EXISTS, or an
// empty string for a table the script does not create. It can lack columns that schemaColumns()
// reports: the text for products has no store_id, which only the column pass adds. A table
// recreated from this text therefore needs the pass applied afterwards. The reference stays valid
// for the life of the program.
const std::string& createTableStatement(const std::string& table) {
  static const std::string none;
  const auto& statements = lists().createStatements;
  auto it = statements.find(table);
  return it == statements.end() ? none : it->second;
}

// Returns the first word of a definition in its original case, so "store_id TEXT" gives
// "store_id". It also stops at "(", so a constraint written without a space, like "UNIQUE(a, b)",
// still gives its keyword. Text without any separator is returned whole, and blank text gives "".
// Quotes around a name would be kept as part of it.
std::string definitionColumn(const std::string& definition) {
  std::string text = trim(definition);
  size_t end = text.find_first_of(" \t\r\n(");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Lists, per table, the columns to make sure of in a database that may predate them. Entries made
// with synced() also cover the sync columns; plain entries name just what they list. No definition
// here is NOT NULL, UNIQUE or PRIMARY KEY, even where the script has it, as with store_slug or
// product_name. Keep it so: SQLite's ALTER TABLE ADD COLUMN refuses UNIQUE and PRIMARY KEY, and
// refuses NOT NULL without a non-null default.
const std::vector<ColumnPassEntry>& columnPass() {
  // Order matters within an entry, because columns missing from the script are appended to the
  // schema lists in this sequence. A table may appear more than once, as suppliers does; the lists
  // merge its entries. A column added to the script for an existing table needs a line here too,
  // since CREATE TABLE IF NOT EXISTS leaves a table that already exists unchanged.
  static const std::vector<ColumnPassEntry> entries = {
      synced("products", {"is_active INTEGER DEFAULT 1", "store_id TEXT"}),
      synced("stock_batches",
             {"supplier_id TEXT", "manufacture_date TEXT", "batch_number TEXT", "quantity INTEGER DEFAULT 0",
              "cost_price REAL DEFAULT 0", "selling_price REAL DEFAULT 0", "expiry_date TEXT", "received_date TEXT",
              "notes TEXT", "store_id TEXT"}),
      synced("categories", {"is_active INTEGER DEFAULT 1", "parent_id TEXT", "store_id TEXT"}),
      synced("customers", {"store_id TEXT"}),
      synced("suppliers",
             {"contact_person TEXT", "email TEXT", "phone TEXT", "address TEXT", "tax_id TEXT", "payment_terms TEXT",
              "rating REAL DEFAULT 0", "is_active INTEGER DEFAULT 1", "deleted_at TEXT", "store_id TEXT"}),
      synced("sales",
             {"amount_paid REAL DEFAULT 0",
              "change_given REAL DEFAULT 0",
              "tax_percentage REAL DEFAULT 0",
              "discount_percentage REAL DEFAULT 0",
              "discount_amount REAL DEFAULT 0",
              "discount_type TEXT DEFAULT 'fixed'",
              "points_earned REAL DEFAULT 0",
              "points_redeemed REAL DEFAULT 0",
              "cashier_id TEXT",
              "payment_details TEXT",
              "prescription_id TEXT",
              "store_id TEXT",
              "is_reseller_sale INTEGER DEFAULT 0",
              "reseller_commission_percentage REAL DEFAULT 0",
              "reseller_commission_amount REAL DEFAULT 0",
              "reseller_markup_amount REAL DEFAULT 0",
              "reseller_commission_redeemed INTEGER DEFAULT 0",
              "reseller_commission_redeemed_amount REAL DEFAULT 0",
              "reseller_commission_claim_type TEXT",
              "reseller_commission_redeemed_at TEXT",
              "reseller_commission_redeemed_by TEXT",
              "markup_type TEXT DEFAULT 'reseller'",
              "reseller_commission_owed_back REAL"}),
      synced("sale_items", {"store_id TEXT", "list_price REAL"}),
      {"sale_item_batches", {"store_id TEXT"}},
      synced("prescriptions", {"user_id TEXT", "dispensed_at TEXT", "store_id TEXT"}),
      synced("prescription_items",
             {"refills_authorized INTEGER DEFAULT 0", "refills_used INTEGER DEFAULT 0",
              "refill_interval_days INTEGER DEFAULT 30", "next_refill_date TEXT", "product_name TEXT DEFAULT ''",
              "strength TEXT", "dosage TEXT", "quantity INTEGER DEFAULT 0", "instructions TEXT", "cost REAL DEFAULT 0",
              "unit_cost REAL DEFAULT 0", "store_id TEXT"}),
      synced("expenses", {"user_id TEXT", "store_id TEXT", "covers_months INTEGER", "notes TEXT"}),
      synced("users", {"store_id TEXT", "first_name TEXT", "last_name TEXT", "auto_lock_duration INTEGER DEFAULT 5",
                       "permission_group_id TEXT"}),
      {"permission_groups",
       {"store_id TEXT", "name TEXT", "based_on_role TEXT", "is_default INTEGER DEFAULT 0",
        "permissions TEXT DEFAULT '[]'", "created_at TEXT", "updated_at TEXT", "_version INTEGER DEFAULT 1",
        "_synced INTEGER DEFAULT 0", "_synced_at TEXT", "_deleted INTEGER DEFAULT 0"}},
      synced("audit_logs", {"store_id TEXT", "correlation_id TEXT", "occurrence_count INTEGER DEFAULT 1",
                            "last_occurred_at TEXT"}),
      {"loyalty_tiers", {"store_id TEXT"}},
      {"loyalty_redemption_options", {"store_id TEXT", "discount_value REAL DEFAULT 0"}},
      synced("returns", {"store_id TEXT"}),
      {"return_items", {"store_id TEXT"}},
      synced("purchase_orders",
             {"ordered_by TEXT", "order_date TEXT", "order_number TEXT", "supplier_id TEXT",
              "payment_status TEXT DEFAULT 'unpaid'", "amount_paid REAL DEFAULT 0", "due_date TEXT", "store_id TEXT",
              "type TEXT DEFAULT 'standard'"}),
      synced("purchase_order_items",
             {"store_id TEXT", "selling_price REAL", "cost_price_override REAL", "lot_number TEXT", "expiry_date TEXT",
              "quantity_received INTEGER DEFAULT 0"}),
      synced("suppliers", {"contact_person TEXT", "email TEXT", "phone TEXT", "address TEXT", "payment_terms TEXT",
                           "is_active INTEGER DEFAULT 1"}),
      synced("stock_audits",
             {"expected_cost_price REAL", "actual_cost_price REAL", "cost_price_difference REAL",
              "expected_selling_price REAL", "actual_selling_price REAL", "selling_price_difference REAL",
              "store_id TEXT"}),
      synced("held_transactions", {"store_id TEXT", "discount REAL DEFAULT 0", "discount_type TEXT",
                                   "is_reseller_sale INTEGER DEFAULT 0", "markup_type TEXT"}),
      synced("loyalty_transactions", {"store_id TEXT"}),
      {"customer_payments", {"store_id TEXT"}},
      {"stores",
       {"location TEXT",
        "created_at TEXT",
        "pcn_license TEXT",
        "receipt_header TEXT",
        "receipt_footer TEXT",
        "receipt_tagline TEXT",
        "show_logo_on_receipt INTEGER DEFAULT 1",
        "show_contact_on_receipt INTEGER DEFAULT 1",
        "show_phone_on_receipt INTEGER DEFAULT 1",
        "show_address_on_receipt INTEGER DEFAULT 1",
        "hide_powered_by INTEGER DEFAULT 0",
        "low_stock_warning INTEGER DEFAULT 1",
        "expiry_warning INTEGER DEFAULT 1",
        "expiry_warning_days INTEGER DEFAULT 90",
        "_version INTEGER DEFAULT 1",
        "_synced INTEGER DEFAULT 0",
        "_synced_at TEXT",
        "_deleted INTEGER DEFAULT 0",
        "auto_sync_enabled INTEGER DEFAULT 1",
        "auto_sync_interval INTEGER DEFAULT 30",
        "show_retail_suggestions INTEGER DEFAULT 0",
        "require_payment_account INTEGER DEFAULT 0",
        "enabled_payment_methods TEXT DEFAULT '[\"cash\",\"card\",\"transfer\",\"credit\",\"mixed\"]'",
        "online_store_enabled INTEGER DEFAULT 0",
        "registration_number TEXT",
        "custom_units TEXT DEFAULT '[]'",
        "is_demo INTEGER DEFAULT 0",
        "require_sale_notes INTEGER DEFAULT 0",
        "display_stock_levels INTEGER DEFAULT 1",
        "loyalty_program_enabled INTEGER DEFAULT 1",
        "loyalty_points_per_currency REAL DEFAULT 0.01",
        "uppercase_display_enabled INTEGER DEFAULT 1",
        "tax_number TEXT",
        "reseller_commission_percentage REAL DEFAULT 0",
        "loyalty_defaults_seeded_at TEXT",
        "permission_groups_seeded_at TEXT",
        "permission_catalog_version INTEGER",
        "receipt_logo_position TEXT DEFAULT 'above'",
        "show_barcode_on_receipt INTEGER DEFAULT 1",
        "store_slug_changed_at TEXT",
        "storefront_dirty_at TEXT",
        "staff_can_request_transfers INTEGER DEFAULT 0",
        "markup_sales_enabled INTEGER DEFAULT 0",
        "allow_sale_without_stock INTEGER DEFAULT 0",
        "paystack_subaccount_code TEXT",
        "paystack_subaccount_country TEXT",
        "paystack_bank_code TEXT",
        "paystack_account_number_last4 TEXT",
        "paystack_fee_dirty_at TEXT"}},
      {"feedback",
       {"updated_at TEXT", "_version INTEGER DEFAULT 1", "_deleted INTEGER DEFAULT 0", "_synced INTEGER DEFAULT 0",
        "_synced_at TEXT", "fingerprint TEXT", "occurrence_count INTEGER DEFAULT 1", "last_occurred_at TEXT"}},
      synced("stock_movements", {"stock_batch_id TEXT", "store_id TEXT", "status TEXT", "unit_cost REAL"}),
      {"payment_accounts", {"user_id TEXT", "store_id TEXT"}},
      synced("requested_products", {"quantity INTEGER DEFAULT 1", "notes TEXT", "store_id TEXT"}),
      synced("supplier_payments", {"store_id TEXT"}),
      {"sale_services", {"store_id TEXT"}},
      {"return_services", {"store_id TEXT"}},
      {"_sync_queue", {"next_retry_at TEXT"}},
      {"_sync_state", {"server_cursor TEXT", "rewind_count INTEGER DEFAULT 0", "rewound_from TEXT"}},
  };
  return entries;
}

// Gives, for example, "CREATE INDEX IF NOT EXISTS idx_sales_store_id_created_at ON sales(store_id,
// created_at)". Names are inserted without quoting, so they have to be plain identifiers. IF NOT
// EXISTS looks only at the index name: changing the columns under an old name has no effect on a
// database that already has that index, so a changed index needs a new name or an explicit drop
// first.
std::string IndexDefinition::createStatement() const {
  std::string sql = "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + "(";
  // The separator goes before each column except the first. An empty column list would produce
  // "()", which SQLite rejects, so a definition needs at least one column.
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  return sql + ")";
}

// Indexes to create once the column pass has run, because several of them use store_id, which on
// tables such as sales and products comes only from the pass. idx_stock_batches_product_id also
// stands in the script under the same name and column, so creating it again does nothing.
const std::vector<IndexDefinition>& readPathIndexes() {
  // Column order within an index matters: SQLite can seek on a leading run of columns, so
  // {"store_id", "created_at"} serves one store's rows over a time range but is little help for a
  // search by created_at alone. That is why products has an index in each order. In the wider
  // stock_movements index the trailing columns are there to be read from the index, so a query
  // that needs another column goes back to the table.
  static const std::vector<IndexDefinition> indexes = {
      {"idx_stock_batches_product_id", "stock_batches", {"product_id"}},
      {"idx_sale_items_sale_id", "sale_items", {"sale_id"}},
      {"idx_returns_sale_id", "returns", {"sale_id"}},
      {"idx_return_items_product_id", "return_items", {"product_id"}},
      {"idx_sales_customer_id", "sales", {"customer_id"}},
      {"idx_sales_created_at", "sales", {"created_at"}},
      {"idx_sales_store_id_created_at", "sales", {"store_id", "created_at"}},
      {"idx_stock_movements_product_id", "stock_movements", {"product_id"}},
      {"idx_stock_movements_reference_id", "stock_movements", {"reference_id"}},
      {"idx_stock_movements_stock_batch_id", "stock_movements", {"stock_batch_id"}},
      // Covers the stock value's change over the month: the movements of a
      // month, read off this index alone, never row by row from the table.
      {"idx_stock_movements_store_created_flow", "stock_movements",
       {"store_id", "created_at", "_deleted", "movement_type", "quantity", "unit_cost"}},
      {"idx_audit_logs_record_id", "audit_logs", {"record_id"}},
      {"idx_audit_logs_store_id_created_at", "audit_logs", {"store_id", "created_at"}},
      {"idx_products_barcode", "products", {"barcode"}},
      {"idx_products_name", "products", {"name"}},
      {"idx_products_store_id_barcode", "products", {"store_id", "barcode"}},
      {"idx_products_store_id_created_at", "products", {"store_id", "created_at", "_deleted"}},
      {"idx_products_category_id_store_id", "products", {"category_id", "store_id", "_deleted"}},
      {"idx_products_created_at_store_id", "products", {"created_at", "store_id", "_deleted"}},
      {"idx_stock_movements_reference_type", "stock_movements", {"reference_type"}},
      {"idx_stock_audits_product_id", "stock_audits", {"product_id"}},
      {"idx_sync_queue_table_name_record_id", "_sync_queue", {"table_name", "record_id"}},
      {"idx_sale_services_sale_id", "sale_services", {"sale_id"}},
      {"idx_return_services_return_id", "return_services", {"return_id"}},
  };
  return indexes;
}

// Kept out of readPathIndexes(), so code that creates only that list does not create this index.
// It orders one store's sales by transaction_date, where the similar index in the list uses
// created_at. schemaIndexes() reuses this definition, so the name and columns are written once.
const IndexDefinition& salesDayIndex() {
  static const IndexDefinition index{"idx_sales_store_id_transaction_date", "sales", {"store_id", "transaction_date"}};
  return index;
}

// Returns the full set of named indexes: the read path list, the one index that otherwise exists
// only in the script, and the sales day index. The indexes SQLite makes by itself for UNIQUE
// constraints and text primary keys are not included, so a comparison with a real database has to
// leave those aside.
const std::vector<IndexDefinition>& schemaIndexes() {
  static const std::vector<IndexDefinition> indexes = [] {
    // A copy, so the additions below do not reach the list that readPathIndexes() returns.
    std::vector<IndexDefinition> all = readPathIndexes();
    // Repeats by hand the CREATE INDEX for _sync_conflicts in the script, because lists() does not
    // read index statements. The two have to be changed together. The script's other index needs
    // no line here, as readPathIndexes() already holds it.
    all.push_back({"idx_sync_conflicts_unresolved", "_sync_conflicts", {"table_name", "record_id", "resolved_at"}});
    all.push_back(salesDayIndex());
    return all;
  }();
  return indexes;
}

// Returns the tables in script order, including the local bookkeeping ones whose names start with
// an underscore, such as _sync_queue. A caller that wants only business tables has to filter them
// out.
const std::vector<std::string>& schemaTables() { return lists().tables; }

// Returns the column names, script columns first and the pass's additions after them. A database
// that was upgraded step by step can hold the same columns in another order, so match them by name
// and not by position. An unknown table gives an empty list instead of an error.
const std::vector<std::string>& schemaColumns(const std::string& table) {
  static const std::vector<std::string> none;
  const auto& columns = lists().columns;
  auto it = columns.find(table);
  return it == columns.end() ? none : it->second;
}

// Works because a table enters the column map only together with its first column, so an empty
// list means the table is unknown. The match is exact: "Products" is rejected, although SQLite
// itself ignores case in table names.
bool isSchemaTable(const std::string& table) { return !schemaColumns(table).empty(); }

// Searches the ordered list from the front, so the cost grows with the table's width.
// schemaHasColumn() gives the same answer through hash lookups and suits checks made for many
// columns. An unknown table gives false.
bool isSchemaColumn(const std::string& table, const std::string& column) {
  const auto& cols = schemaColumns(table);
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

// Turns an unknown name into an InvalidArgument error that quotes the name, and returns normally
// otherwise. Call it before a table name is placed in SQL text, since SQLite cannot bind
// identifiers as parameters.
void requireSchemaTable(const std::string& table) {
  if (!isSchemaTable(table)) throw Error(ErrorCode::InvalidArgument, "Unknown table \"" + table + "\"");
}

// Relies on each listed column having an affinity, even one declared without a type, which counts
// as Blob. A missing value therefore means only that the table or the column is unknown.
bool schemaHasColumn(const std::string& table, const std::string& column) {
  return schemaColumnAffinity(table, column).has_value();
}

// Returns the affinity taken from the column's first definition, with the script ahead of the
// pass. An unknown table and an unknown column both give nullopt; a caller that has to tell them
// apart checks isSchemaTable() first. The value describes the declared schema, not the type found
// in an opened database. For example, sales.points_earned gives Real, and products.store_id, known
// only from the pass, gives Text.
std::optional<ColumnAffinity> schemaColumnAffinity(const std::string& table, const std::string& column) {
  const auto& affinities = lists().affinities;
  auto t = affinities.find(table);
  if (t == affinities.end()) return std::nullopt;
  auto c = t->second.find(column);
  if (c == t->second.end()) return std::nullopt;
  return c->second;
}

}  // namespace kelvane::store
