// The catalogue's data. The grants column reads, per role in the order
// admin, manager, specialist, sales_staff, auditor, 'x' for a default grant.
#include "identity/permission_catalog.h"

#include <algorithm>

namespace kelvane::identity {
namespace {

// Entries share these constants because catalogJson tells categories apart by their text; a
// differing spelling would show up as a category of its own.
constexpr const char* kSales = "Sales & POS";
constexpr const char* kInventory = "Inventory & Stock";
constexpr const char* kPrescriptions = "Prescriptions";
constexpr const char* kCustomers = "Customers & Loyalty";
constexpr const char* kReports = "Reports & Activity";
constexpr const char* kExpenses = "Expenses";
constexpr const char* kStaff = "Staff & Groups";
constexpr const char* kSettings = "Store & Settings";

// The one description in the catalogue; the other entries pass nullptr and catalogJson leaves the
// field out for them.
constexpr const char* kStockQuantitiesDescription =
    "Hides stock numbers on selling and browsing screens. Staff still see 'In stock', 'Low stock' and 'Out of "
    "stock'. Staff who can count, adjust or receive stock, view stock history or view reports still see "
    "quantities on those screens. This hides numbers from view; it does not encrypt the till's data. It takes "
    "effect on each till once that till is updated.";

// Row order is what the editor shows and the order in which defaultGroupPermissions returns keys.
// Each grants string needs exactly five characters, since it is indexed by role position without a
// length check. For example, "xx.x." on override_price grants it to admin, manager and
// sales_staff. The vector is filled during static initialization, so static initializers in other
// source files must not rely on it.
const std::vector<PermissionEntry> kCatalog = {
    {"process_sales", "Process Sales", kSales, nullptr, "xxxx."},
    {"apply_discounts", "Apply Discounts", kSales, nullptr, "xx..."},
    {"void_refund_sales", "Void / Refund Sales", kSales, nullptr, "xx..."},
    {"override_price", "Override Price at Checkout", kSales, nullptr, "xx.x."},
    {"hold_sales", "Hold / Resume a Sale", kSales, nullptr, "xxxx."},
    {"view_sales_history", "View Sales History", kSales, nullptr, "xxxxx"},
    {"reprint_receipt", "Reprint / Re-send a Receipt", kSales, nullptr, "xx.x."},
    {"run_daily_close", "Run Daily Close (End of Day)", kSales, nullptr, "xx..."},
    {"manage_products", "Manage Products & Categories", kInventory, nullptr, "xxx.."},
    {"adjust_stock_counts", "Adjust Stock Counts", kInventory, nullptr, "xxx.."},
    {"manage_purchase_orders", "Manage Purchase Orders", kInventory, nullptr, "xxx.."},
    {"receive_purchase_orders", "Receive Purchase Orders", kInventory, nullptr, "xxx.."},
    {"manage_suppliers", "Manage Suppliers", kInventory, nullptr, "xxx.."},
    {"request_stock_transfers", "Request Stock Transfers", kInventory, nullptr, "xxxx."},
    {"approve_stock_transfers", "Review Stock Transfers", kInventory, nullptr, "xx..."},
    {"view_cost_fields", "View Cost & Margin Fields", kInventory, nullptr, "xxx.x"},
    {"edit_product_cost", "Edit Product Cost Price", kInventory, nullptr, "xxx.."},
    {"edit_product_price", "Edit Product Selling Price", kInventory, nullptr, "xxx.."},
    {"delete_products", "Delete Products", kInventory, nullptr, "xx..."},
    {"perform_stock_audit", "Perform Stock Audit (Physical Count)", kInventory, nullptr, "xxx.."},
    {"view_stock_adjustment_history", "View Stock Adjustment History", kInventory, nullptr, "xxx.x"},
    {"print_product_labels", "Print Product Labels & Tags", kInventory, nullptr, "xxx.."},
    {"export_product_list", "Export Product List", kInventory, nullptr, "xxx.x"},
    {"view_suppliers", "View Supplier Details", kInventory, nullptr, "xxx.x"},
    {"delete_suppliers", "Delete Suppliers", kInventory, nullptr, "xx..."},
    {"view_stock_quantities", "View Stock Quantities", kInventory, kStockQuantitiesDescription, "xxxxx"},
    {"dispense_prescriptions", "Dispense Prescriptions", kPrescriptions, nullptr, "xxx.."},
    {"manage_prescriptions", "Manage Prescription Records", kPrescriptions, nullptr, "xxx.."},
    {"manage_customers", "Manage Customers", kCustomers, nullptr, "xxxx."},
    {"manage_loyalty", "Manage Loyalty Program", kCustomers, nullptr, "xx..."},
    {"delete_customers", "Delete Customers", kCustomers, nullptr, "xx..."},
    {"view_customer_balances", "View Customer Account Balances", kCustomers, nullptr, "xxxxx"},
    {"view_reports", "View Reports & Analytics", kReports, nullptr, "xx..x"},
    {"export_reports", "Export / Print Reports", kReports, nullptr, "xx..x"},
    {"view_activity_log", "View Activity Log", kReports, nullptr, "x...."},
    {"view_dashboard", "View Dashboard Overview", kReports, nullptr, "xxxxx"},
    {"view_financial_reports", "View Financial Reports (P&L, Margins)", kReports, nullptr, "xx..x"},
    {"record_expenses", "Record Expenses", kExpenses, nullptr, "xxxx."},
    {"view_all_expenses", "View All Expenses", kExpenses, nullptr, "xx..x"},
    {"manage_staff", "Manage Staff", kStaff, nullptr, "xx..."},
    {"manage_roles_permissions", "Manage Roles & Permission Groups", kStaff, nullptr, "x...."},
    {"manage_store_settings", "Manage Store Settings", kSettings, nullptr, "xx..."},
    {"manage_payment_accounts", "Manage Payment Accounts", kSettings, nullptr, "xx..."},
    {"manage_online_store", "Manage Online Store", kSettings, nullptr, "xx..."},
    {"backup_restore_data", "Backup / Restore Local Data", kSettings, nullptr, "xx..."},
    {"manage_device_settings", "Manage This Device's Settings", kSettings, nullptr, "xxx.."},
    {"install_app_updates", "Install App Updates", kSettings, nullptr, "xx..."},
    {"factory_reset", "Factory Reset Device", kSettings, nullptr, "x...."},
};

// The position in this list is also the column in every grants string and the index into the names
// in defaultGroupName. Reordering or inserting a role means changing all of them together.
const std::vector<std::string> kRoles = {"admin", "manager", "specialist", "sales_staff", "auditor"};

// Gives -1 for an unknown role, which callers must test before using it as an index. The match is
// exact, so "Admin" is not found.
int roleIndex(const std::string& role) {
  auto it = std::find(kRoles.begin(), kRoles.end(), role);
  return it == kRoles.end() ? -1 : static_cast<int>(it - kRoles.begin());
}

// Version 2 added these keys to the default groups of existing stores.
const std::vector<std::string> kV2AdminManager = {
    "hold_sales",         "view_sales_history",  "reprint_receipt",
    "run_daily_close",    "view_cost_fields",    "edit_product_cost",
    "edit_product_price", "delete_products",     "perform_stock_audit",
    "view_stock_adjustment_history",             "print_product_labels",
    "export_product_list", "view_suppliers",     "delete_suppliers",
    "delete_customers",   "view_customer_balances", "view_dashboard",
    "view_financial_reports", "manage_device_settings", "install_app_updates",
};
// The upgrade lists are written out by hand and not derived from the grants column, so changing a
// default grant in kCatalog does not change what an upgrade hands out. Compared with the admin and
// manager list, this one lacks the delete keys, receipt reprints, the daily close, financial
// reports and app updates.
const std::vector<std::string> kV2Specialist = {
    "hold_sales",         "view_sales_history",   "view_cost_fields",
    "edit_product_cost",  "edit_product_price",   "perform_stock_audit",
    "view_stock_adjustment_history",              "print_product_labels",
    "export_product_list", "view_suppliers",      "view_customer_balances",
    "view_dashboard",     "manage_device_settings",
};
// override_price and request_stock_transfers are in this list alone; an upgrade to version 2 does
// not add them to the other default groups.
const std::vector<std::string> kV2SalesStaff = {
    "hold_sales",      "view_sales_history", "reprint_receipt", "override_price",
    "request_stock_transfers", "view_customer_balances", "view_dashboard",
};
// Holds nothing but view and export keys, in line with the auditor column of the catalogue.
const std::vector<std::string> kV2Auditor = {
    "view_sales_history", "view_cost_fields", "view_stock_adjustment_history", "view_suppliers",
    "view_customer_balances", "view_dashboard", "view_financial_reports", "export_product_list",
};

}  // namespace

// Hands out the shared list itself, not a copy, so references to its entries stay valid while the
// program runs.
const std::vector<PermissionEntry>& permissionCatalog() { return kCatalog; }

// Searches from the top and compares text exactly. The pointer leads into kCatalog, which is never
// changed, so callers may keep it but do not own it. An unknown key gives nullptr.
const PermissionEntry* findPermission(const std::string& key) {
  for (const auto& entry : kCatalog)
    if (key == entry.key) return &entry;
  return nullptr;
}

bool isCatalogKey(const std::string& key) { return findPermission(key) != nullptr; }

const std::vector<std::string>& builtInRoles() { return kRoles; }

bool isBuiltInRole(const std::string& role) { return roleIndex(role) >= 0; }

// The names run parallel to kRoles: "sales_staff" is at index 3 and gives "Sales Staff".
std::optional<std::string> defaultGroupName(const std::string& role) {
  static const char* names[] = {"Admin", "Manager", "Specialist", "Sales Staff", "Auditor"};
  int index = roleIndex(role);
  if (index < 0) return std::nullopt;
  return std::string(names[index]);
}

// Reads one column of the grants. For auditor the index is 4, so "xxx.x" on view_cost_fields adds
// that key while "xxx.." on manage_products does not.
std::vector<std::string> defaultGroupPermissions(const std::string& role) {
  std::vector<std::string> keys;
  int index = roleIndex(role);
  // An unknown role has index -1 and must leave here, before grants is indexed with it.
  if (index < 0) return keys;
  for (const auto& entry : kCatalog)
    if (entry.grants[index] == 'x') keys.emplace_back(entry.key);
  return keys;
}

// Unknown keys give false as well, so false does not mean that a key is missing from the
// catalogue: view_dashboard is in it and can be granted.
bool isEnforcedPermission(const std::string& key) { return isCatalogKey(key) && key != "view_dashboard"; }

// Returns what one version added, not the sum up to it. A store going from version 1 to 3
// therefore needs the lists of both 2 and 3. Unknown roles and other versions get an empty list.
std::vector<std::string> defaultGroupAdditions(int version, const std::string& role) {
  if (version == 2) {
    if (role == "admin" || role == "manager") return kV2AdminManager;
    if (role == "specialist") return kV2Specialist;
    if (role == "sales_staff") return kV2SalesStaff;
    if (role == "auditor") return kV2Auditor;
    return {};
  }
  // allGroupAdditions returns the same key for version 3, so a default group is offered it twice
  // and whoever merges the lists must cope with the duplicate.
  if (version == 3 && isBuiltInRole(role)) return {"view_stock_quantities"};
  return {};
}

// Covers groups that are not based on a built-in role too. Without this key their members would
// find stock numbers hidden after the upgrade.
std::vector<std::string> allGroupAdditions(int version) {
  if (version == 3) return {"view_stock_quantities"};
  return {};
}

Json catalogJson() {
  Json permissions = Json::array();
  Json categories = Json::array();
  for (const auto& entry : kCatalog) {
    Json row = {{"key", entry.key},
                {"label", entry.label},
                {"category", entry.category},
                {"enforced", isEnforcedPermission(entry.key)}};
    // A null pointer cannot become a JSON string, so the field is left out instead of being set to
    // null.
    if (entry.description) row["description"] = entry.description;
    permissions.push_back(std::move(row));
    // Adds a category only when it is first met, so the list follows catalogue order, from "Sales
    // & POS" to "Store & Settings".
    if (std::find(categories.begin(), categories.end(), Json(entry.category)) == categories.end())
      categories.push_back(entry.category);
  }
  Json defaults = Json::object();
  Json roles = Json::array();
  // A Json object sorts its keys by name, so defaults loses the seeding order; the roles array is
  // what keeps it.
  for (const auto& role : kRoles) {
    defaults[role] = defaultGroupPermissions(role);
    // The name is read without a check because each role comes from kRoles and so has one.
    roles.push_back(Json{{"value", role}, {"label", *defaultGroupName(role)}});
  }
  return Json{{"version", PERMISSION_CATALOG_VERSION},
              {"permissions", permissions},
              {"categories", categories},
              {"defaults", defaults},
              {"roles", roles}};
}

}  // namespace kelvane::identity
