// The application frame as data; see page_frame.h.
#include "settings/page_frame.h"

#include <algorithm>
#include <vector>

#include "identity/access.h"
#include "identity/permissions.h"
#include "identity/roles.h"
#include "identity/session.h"
#include "inventory/alerts.h"
#include "settings/store_profile.h"
#include "settings/terminology.h"
#include "store/preferences.h"

namespace kelvane::settings {
namespace {

namespace prefs = store::preferences;

// The condition under which a page's button is offered, decided in Viewer::passes. The rules that
// test a key (Permission, AdminAndPermission, Expense) read it from Action::permission, so an
// action using one of them must set it; the other rules ignore that field.
enum class Rule {
  None,
  AdminOnly,          // can manage stock batches
  Permission,         // hasPermission(key)
  AdminAndPermission, // can manage stock batches and hasPermission(key)
  AuditOnly,          // perform_stock_audit
  Transfer,           // can manage stock batches, is an administrator, more than one store here
  Expense,            // (can manage stock batches or role sales_staff) and hasPermission(key)
};

// A button of a page, or an empty slot when there is no label. An action with a label must also
// have `to`, because actionJson writes both without checking them.
struct Action {
  const char* label = nullptr;  // nullptr: no action
  const char* to = nullptr;
  Rule rule = Rule::None;
  const char* permission = nullptr;
  const char* opens = nullptr;  // an overlay the page opens in place of navigating
};

// What a page shows in its header. `fallback` takes the place of `primary` only when the viewer
// may not use the primary action; it is not a third button.
struct Row {
  const char* path;
  const char* title;
  const char* description;
  Action primary;
  Action secondary;
  Action fallback;
};

// The empty slot: its null label makes Viewer::passes refuse it, although its rule is None.
constexpr Action kNone{};
constexpr Action kAddProduct{"Add Product", "/inventory/catalog?action=add", Rule::AdminOnly};
constexpr Action kStartAudit{"Start Audit", "/inventory/audits", Rule::AuditOnly, nullptr, "stock_count"};

// The order matters: pageFrame takes the first row whose path covers the route, so a deeper path
// must stand before the one above it. "/procurement/new" comes before "/procurement"; the other
// way round it would get the title and button of the general page. A page without a row of its
// own, such as "/inventory/audits", falls through to "/inventory".
const std::vector<Row> kPageTable = {
    {"/dashboard", "Dashboard", "Your store's daily overview.", {"New Sale", "/pos"}, kNone, kNone},
    {"/inventory/catalog", "Product Catalog", "Manage your pharmacy's core product database and pricing.", kAddProduct,
     kStartAudit, kNone},
    {"/inventory/services", "Services Catalog", "Manage walk-in spa, styling, clinic, or repair services.",
     {"Add Service", "/inventory/services?action=add", Rule::AdminOnly}, kNone, kNone},
    {"/inventory/overview", "Inventory Dashboard", "Overview of your inventory health and metrics.", kAddProduct,
     kStartAudit, kNone},
    {"/inventory/adjustments", "Stock Adjustments", "Every stock correction made outside a sale, purchase, or transfer.",
     {"Adjust Stock", "/inventory/adjustments?action=create", Rule::Permission, "adjust_stock_counts"}, kStartAudit,
     kNone},
    {"/inventory/ledger", "Stock Movements",
     "Full audit trail of every stock movement: sales, receipts, and adjustments.",
     {"Transfer Stock", "/inventory/ledger?action=transfer", Rule::Transfer}, kStartAudit, kAddProduct},
    {"/inventory", "Inventory Dashboard", "Overview of your inventory health and metrics.", kAddProduct, kStartAudit,
     kNone},
    {"/customers", "Customer Management", "View and manage customer profiles, credit, and history.",
     {"Add Customer", "/customers?action=add", Rule::Permission, "manage_customers"}, kNone, kNone},
    {"/sales", "Sales History", "View and manage past transactions and returns.", kNone, kNone, kNone},
    {"/prescriptions", "Prescription Management", "Track and fulfill patient prescriptions securely.",
     {"New Prescription", "/prescriptions?action=add", Rule::Permission, "manage_prescriptions"}, kNone, kNone},
    {"/procurement/vendors", "Vendors & Suppliers", "Manage supplier directory and view debt.",
     {"Add Supplier", "/procurement/vendors?action=add", Rule::AdminAndPermission, "manage_suppliers"}, kNone, kNone},
    {"/procurement/requests", "Requested Products", "View and manage products requested by staff or customers.",
     {"Request Product", "/procurement/requests?action=add", Rule::AdminOnly}, kNone, kNone},
    {"/procurement/new", "Create Purchase Order", "Make new purchase orders.", kNone, kNone, kNone},
    {"/procurement", "Procurement", "Manage suppliers, create purchase orders, and track deliveries.",
     {"Create Order", "/procurement/new", Rule::AdminAndPermission, "manage_purchase_orders"}, kNone, kNone},
    {"/expenses", "Expenses", "Track and manage your pharmacy's operational expenses.",
     {"Add Expense", "/expenses?action=add", Rule::Expense, "record_expenses"}, kNone, kNone},
    {"/reports", "Reporting Center", "View performance metrics and generate detailed reports.", kNone, kNone, kNone},
    {"/settings", "Settings", "Manage your pharmacy configuration and preferences.", kNone, kNone, kNone},
};

// The four screens of the bottom bar (and of swipe navigation), in order.
const std::vector<const char*> kDirectPaths = {"/dashboard", "/inventory", "/pos", "/customers"};
// Compared as a whole with the path of a navigation entry, so the query has to match it exactly.
constexpr const char* kDailyClosePath = "/reports?tab=daily_close";

// Reduces a route to the bare path that all comparisons here expect: "/inventory/?tab=a#b" becomes
// "/inventory". The root keeps its slash, and an empty route or one that is only a query becomes
// "/".
std::string pathOf(const std::string& route) {
  std::string path = route.substr(0, route.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

// `path` is `base` or lies below it ("/inventory" covers "/inventory/x",
// never "/inventoryx").
bool covers(const std::string& base, const std::string& path) {
  // Needs its own case, because the test below looks for a slash right after the base and "/pos"
  // has a "p" there.
  if (base == "/") return true;
  // The length is compared first, so that reading the character after the base stays in range.
  return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/');
}

// What the viewer of one frame may do, worked out once for all the rules. It holds a reference to
// the facts, which must outlive it. `held` has to stay declared before the two flags: members are
// initialised in that order, and both flags are read from it.
struct Viewer {
  const FrameFacts& facts;
  identity::HeldPermissions held;
  bool stockManager;
  bool administrator;

  explicit Viewer(const FrameFacts& f)
      : facts(f), held(f.user, f.group), stockManager(held.has("manage_products")), administrator(held.has("manage_staff")) {}

  // The role is normalised before comparing. The object check comes first because `value` throws
  // on a null user, which is what a signed-out device has.
  bool salesStaff() const {
    return facts.user.is_object() && identity::normaliseRole(facts.user.value("role", Json(nullptr))) == "sales_staff";
  }

  // Decides whether an action is offered. Empty slots are refused first, before their rule is
  // looked at.
  bool passes(const Action& action) const {
    if (action.label == nullptr) return false;
    switch (action.rule) {
      case Rule::None: return true;
      case Rule::AdminOnly: return stockManager;
      case Rule::Permission: return held.has(action.permission);
      case Rule::AdminAndPermission: return stockManager && held.has(action.permission);
      case Rule::AuditOnly: return held.has("perform_stock_audit");
      case Rule::Transfer: return stockManager && administrator && facts.localStores.size() > 1;
      case Rule::Expense: return (stockManager || salesStaff()) && held.has(action.permission);
    }
    // Reached only by a value outside the enum, which then offers nothing.
    return false;
  }
};

// Meant for actions that passed Viewer::passes, which have a label. `opens` is left out when
// unset, so its presence alone tells the page to show an overlay.
Json actionJson(const Action& action) {
  Json out{{"label", action.label}, {"to", action.to}};
  if (action.opens != nullptr) out["opens"] = action.opens;
  return out;
}

// Matches the whole item path, query included, which is how Daily Close gets a different icon from
// the reports page it belongs to. Inventory is handled apart because its icon depends on the store
// type; an unknown path gets a plain circle.
const char* iconFor(const std::string& path, bool pharmacy) {
  static const std::vector<std::pair<const char*, const char*>> kIcons = {
      {"/dashboard", "dashboard"},      {"/pos", "cart"},       {"/prescriptions", "prescription"},
      {"/customers", "users"},          {"/procurement", "truck"}, {"/expenses", "wallet"},
      {"/reports?tab=daily_close", "calendar-check"}, {"/reports", "chart"}, {"/activity-log", "activity"},
      {"/settings", "settings"},
  };
  if (path == "/inventory") return pharmacy ? "pill" : "package";
  for (const auto& [p, icon] : kIcons)
    if (path == p) return icon;
  return "circle";
}

const char* tooltipFor(const std::string& path) {
  if (path == "/prescriptions") return "Manage prescription queues and fulfillments";
  if (path == "/procurement") return "Manage purchase orders and vendor relations";
  return nullptr;
}

// Builds one entry for the sidebar, drawer or bottom bar. The query is cut from the item's path
// before the comparison, since `routePath` has none. An item is also active on the pages below it:
// "/inventory" is lit on "/inventory/ledger".
Json navItem(std::string label, const std::string& itemPath, const std::string& routePath, bool pharmacy) {
  Json item{{"label", std::move(label)}, {"path", itemPath}, {"icon", iconFor(itemPath, pharmacy)},
            {"active", covers(pathOf(itemPath), routePath)}};
  // The key is present only for items that have a tooltip.
  if (const char* tip = tooltipFor(itemPath)) item["tooltip"] = tip;
  return item;
}

const char* layoutOf(const std::string& path) {
  if (covers("/pos", path)) return "pos";
  if (covers("/settings", path)) return "settings";
  return "default";
}

// The settings tab a /settings/<tab> path names, or nothing for /settings.
std::optional<std::string> settingsTabOf(const std::string& path) {
  const std::string prefix = "/settings/";
  // Plain "/settings" has no slash after it and so names no tab.
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string tab = path.substr(prefix.size());
  // Anything deeper is dropped: "/settings/a/b" gives "a".
  return tab.substr(0, tab.find('/'));
}

// Where the viewer must go instead of `path`, or null to stay. The order of the checks is the
// order of precedence: till inspection, then sign-in, then page rights, then settings tabs. The
// later checks need a user object, so the sign-in check has to come before them.
Json redirectFor(const Viewer& viewer, const std::string& path) {
  const FrameFacts& facts = viewer.facts;
  // An inspection holds every route on its own page, whether or not someone is signed in. That
  // page itself gives null, or it would redirect to itself.
  if (facts.inspecting) return path == "/inspect" ? Json(nullptr) : Json{{"to", "/inspect"}};
  if (!facts.user.is_object()) return Json{{"to", "/login"}};
  // All guards covering the path must allow it: a pass moves on to the next guard, and the first
  // refusal sends the user to the dashboard with a notice.
  for (const Json& guard : identity::routeGuards()) {
    if (!covers(guard["path"].get<std::string>(), path)) continue;
    // A guard without a permission key passes an empty string on to routeAllowed.
    std::string permission = guard["permission"].is_string() ? guard["permission"].get<std::string>() : "";
    if (!identity::routeAllowed(facts.user, facts.group, permission, guard["allowSalesStaff"].get<bool>()))
      return Json{{"to", "/dashboard"}, {"notice", kNoPermissionNotice}};
  }
  if (auto tab = settingsTabOf(path)) {
    std::string resolved = identity::resolveSettingsTab(*tab, viewer.held, facts.inspecting, facts.impersonating);
    // The tab this address opens for someone holding every right: when the
    // user's answer differs, the address names a tab they may not open.
    identity::HeldPermissions everything(Json{{"role", "store_owner"}}, nullptr);
    std::string intended = identity::resolveSettingsTab(*tab, everything, facts.inspecting, facts.impersonating);
    // Only a difference between the two answers redirects. When both resolve the address to the
    // same tab the user stays, even if that tab is not the one written in the address.
    if (resolved != intended) return Json{{"to", "/settings/" + resolved}};
  }
  return nullptr;
}

// The question asked before leaving the active store, or null when it has no draft. It looks at
// that store's drafts alone, unlike exitQuestion, which covers a count for any store on the
// device.
Json switchQuestion(const FrameFacts& facts) {
  if (!facts.auditDraft && !facts.adjustmentDraft) return nullptr;
  // The name can be null or empty, and the sentence still has to read well, so a general phrase
  // stands in.
  std::string store = facts.storeName.is_string() && !facts.storeName.get<std::string>().empty()
                          ? facts.storeName.get<std::string>()
                          : "this store";
  // Both drafts together must be tested first, as either of the single cases would match them too.
  if (facts.auditDraft && facts.adjustmentDraft)
    return Json{{"title", "Work in Progress"},
                {"text", "You have an unfinished stock audit and adjustment in progress for " + store +
                             ". Your in-progress work stays saved locally on this device and will be waiting when you "
                             "return."}};
  if (facts.adjustmentDraft)
    return Json{{"title", "Stock Adjustment in Progress"},
                {"text", "You have an unfinished stock adjustment in progress for " + store +
                             ". Your in-progress items stay saved locally on this device and will be waiting when you "
                             "return."}};
  return Json{{"title", "Stock Audit in Progress"},
              {"text", "You have an active stock count in progress for " + store +
                           ". Your counted rows stay saved locally on this device and will be waiting when you return."}};
}

// The store's name goes to everyone, but the list of stores is filled only for administrators; for
// others it is an empty array and `canSwitch` is false.
Json storeSwitcher(const Viewer& viewer) {
  const FrameFacts& facts = viewer.facts;
  std::string name = facts.storeName.is_string() && !facts.storeName.get<std::string>().empty()
                         ? facts.storeName.get<std::string>()
                         : "Kelvane";
  Json stores = Json::array();
  if (viewer.administrator) {
    // A copy, because a row may be added to it while the facts stay as they were read.
    Json rows = facts.localStores;
    // With no stores known locally the active one is listed by itself, so an administrator still
    // sees where the device is working.
    if (rows.empty() && facts.activeStoreId.is_string())
      rows.push_back(Json{{"id", facts.activeStoreId}, {"name", facts.storeName}});
    for (const Json& row : rows)
      stores.push_back(Json{{"id", row["id"]}, {"name", row.value("name", Json(nullptr))},
                            {"active", row["id"] == facts.activeStoreId}});
  }
  return Json{{"canSwitch", viewer.administrator}, {"storeName", name}, {"stores", stores},
              {"switchQuestion", switchQuestion(facts)}};
}

// Shared by both exit questions, since a count in progress matters to an account switch as much as
// to a sign-out.
constexpr const char* kCountText =
    "A cycle count is in progress. It is saved on this device and opens where you left off when you, or a colleague, "
    "sign back in here. If this till was online while counting, the counted rows are also held in the store's cloud "
    "count session, so another till can take the count over from Cycle Count. Rows counted offline only reach that "
    "session once this till is back online with Cycle Count open. Nothing changes stock until the count is submitted.";

// The question asked before an account switch or a sign-out, or null when nothing is at stake.
// Unsynced changes count only for a sign-out: with 3 pending changes and no count, switching asks
// nothing and signing out warns about "3 offline transactions".
Json exitQuestion(const FrameFacts& facts, bool logout) {
  bool pending = logout && facts.pendingChanges > 0;
  if (!pending && !facts.countInProgress) return nullptr;
  std::string text = facts.countInProgress ? kCountText : "";
  if (pending) {
    // When both reasons apply, the count text comes first and a blank line separates the two.
    if (!text.empty()) text += "\n\n";
    text += "You have " + std::to_string(facts.pendingChanges) + " offline transaction" +
            (facts.pendingChanges == 1 ? "" : "s") +
            " pending sync. If you log out now, another user logging into this device will sync them on their account.";
  }
  // Unsynced changes outweigh a count: they set the title and the button text, and they alone mark
  // the step as destructive.
  return Json{{"title", pending ? "Unsynced Changes Detected" : "Cycle count in progress"},
              {"text", text},
              {"confirmLabel", !logout ? "Switch account" : pending ? "Sign Out Anyway" : "Sign out"},
              {"destructive", pending},
              {"cancelLabel", "Stay signed in"}};
}

// The SQL must take the store id as its single parameter. Without an active store the answer is
// false and no query is run.
bool hasRows(store::Database& db, const char* sql, const Json& storeId) {
  if (!storeId.is_string()) return false;
  return !db.query(sql, Json::array({storeId})).empty();
}

}  // namespace

// Collects in one pass everything a frame depends on, so that pageFrame can work from the facts
// without a database. The order follows the data: the group needs the user, the drafts need the
// active store, and the badge needs the user, the group, the store and its type.
FrameFacts FrameFacts::read(store::Database& db) {
  FrameFacts facts;
  facts.user = identity::signedInUser(db);
  facts.group = identity::signedInGroup(db, facts.user);
  // The presence of the key is what counts; its value is not looked at.
  facts.inspecting = prefs::readString(db.ports().sessionStorage, prefs::StorageKeys::tillInspection).has_value();
  facts.impersonating = identity::isImpersonating(db);
  ActiveStore active = resolveActiveStore(db, identity::currentSessionUser(db));
  facts.activeStoreId = active.activeStoreId ? Json(*active.activeStoreId) : Json(nullptr);
  // Without a profile the store's name and type keep the values the struct starts with.
  if (active.profile.is_object()) {
    facts.storeName = active.profile.value("name", Json(nullptr));
    facts.storeType = effectiveStoreType(active.profile.value("store_type", Json(nullptr)));
  }
  facts.localStores = getLocalStores(db);
  facts.auditDraft = hasRows(db, "SELECT 1 FROM stock_audit_drafts WHERE store_id = ?", facts.activeStoreId);
  facts.adjustmentDraft = hasRows(db, "SELECT 1 FROM stock_adjustment_drafts WHERE store_id = ?", facts.activeStoreId);
  // Any store's draft counts here, while `auditDraft` above is about the active store alone. A
  // count left in another store must still be mentioned when the user leaves the device.
  facts.countInProgress = !db.query("SELECT 1 FROM stock_audit_drafts LIMIT 1").empty();
  // COUNT gives one row even for an empty queue, so reading the first row is in range.
  facts.pendingChanges = db.query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"].get<int64_t>();
  // Only "false" keeps the sidebar open; nothing stored, or anything else, collapses it.
  if (facts.user.is_object() && facts.activeStoreId.is_string()) {
    // The badge belongs to the Inventory item, so the navigation is worked out first; the products
    // are counted only for a user who has that item.
    Json items = identity::navigationFor(facts.user, facts.group, facts.storeType == "pharmacy");
    bool shown = std::any_of(items.begin(), items.end(), [](const Json& item) { return item["path"] == "/inventory"; });
    // Nothing to flag draws no badge, the same as a user without the item.
    int64_t count = shown ? inventory::countProductsNeedingAttentionKept(db, facts.activeStoreId.get<std::string>()) : 0;
    if (count > 0) facts.inventoryBadge = count;
  }
  // Compares an optional with a text: an empty one is unequal to "false" and so gives true.
  facts.sidebarCollapsed = prefs::readString(db.ports().localStorage, prefs::StorageKeys::sidebarCollapsed) != "false";
  return facts;
}

// Builds the whole frame for one route from the facts alone, so the same facts and route give the
// same result. It is filled in even when `redirect` sends the user elsewhere.
Json pageFrame(const FrameFacts& facts, const std::string& route) {
  Viewer viewer(facts);
  const std::string path = pathOf(route);
  const bool pharmacy = facts.storeType == "pharmacy";

  // All the header keys are set up front, with null for "none", so they are present even on a page
  // that matches no row below.
  Json out{{"route", route}, {"layout", layoutOf(path)}, {"hideHeaderOnNarrow", covers("/procurement/new", path)},
           {"title", "Kelvane"}, {"description", nullptr}, {"greeting", nullptr}, {"primaryAction", nullptr},
           {"secondaryAction", nullptr}};
  for (const Row& row : kPageTable) {
    if (!covers(row.path, path)) continue;
    out["title"] = row.title;
    out["description"] = row.description;
    // The fallback is tried only after the primary is refused. On "/inventory/ledger" a stock
    // manager with a single store may not transfer and is offered Add Product instead. Where the
    // fallback is an empty slot, `passes` refuses it and the key stays null.
    if (viewer.passes(row.primary))
      out["primaryAction"] = actionJson(row.primary);
    else if (viewer.passes(row.fallback))
      out["primaryAction"] = actionJson(row.fallback);
    if (viewer.passes(row.secondary)) out["secondaryAction"] = actionJson(row.secondary);
    // Stopping at the first match is what gives the order of the table its meaning.
    break;
  }
  // The root is greeted like the dashboard, though no row of the table covers it and it keeps the
  // default title.
  if ((path == "/" || path == "/dashboard") && facts.user.is_object()) {
    // A missing field and one that is not a string both read as empty, so a null first name falls
    // back to the username.
    auto text = [&](const char* key) {
      auto it = facts.user.find(key);
      return it != facts.user.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string firstName = text("first_name").empty() ? text("username") : text("first_name");
    out["greeting"] = Json{{"firstName", firstName}};
  }

  Json sidebar = Json::array();
  Json more = Json::array();
  if (facts.user.is_object()) {
    // The sidebar takes every item the user's rights allow. The drawer gets what is left after
    // removing the items of the bottom bar and Daily Close.
    Json items = identity::navigationFor(facts.user, facts.group, pharmacy);
    for (const Json& entry : items) {
      std::string itemPath = entry["path"].get<std::string>();
      Json item = navItem(entry["label"].get<std::string>(), itemPath, path, pharmacy);
      // Copied here, because the same item may be moved into the drawer afterwards.
      sidebar.push_back(item);
      // Looks for the exact path, unlike the `direct` further down, which also accepts pages below
      // one of the four.
      bool direct = std::find(kDirectPaths.begin(), kDirectPaths.end(), itemPath) != kDirectPaths.end();
      // Daily Close stays a sidebar shortcut; the drawer keeps to the main screens.
      if (!direct && itemPath != kDailyClosePath) more.push_back(std::move(item));
    }
  }
  // The same four screens for every signed-in user, whatever their rights; `redirect` deals with a
  // page they may not open. The paths repeat kDirectPaths in order and must be changed together
  // with it.
  Json bottom = Json::array();
  if (facts.user.is_object()) {
    bottom.push_back(navItem("Home", "/dashboard", path, pharmacy));
    bottom.push_back(navItem("Inventory", "/inventory", path, pharmacy));
    Json pos = navItem("Point of Sale", "/pos", path, pharmacy);
    pos["raised"] = true;
    bottom.push_back(std::move(pos));
    bottom.push_back(navItem("Customers", "/customers", path, pharmacy));
  }
  // A page below one of the four counts as part of it: on "/inventory/catalog" the Inventory
  // button is active and the drawer button is not, while "/expenses" lights up the drawer.
  bool direct = std::any_of(kDirectPaths.begin(), kDirectPaths.end(), [&](const char* p) { return covers(p, path); });

  out["sidebarItems"] = std::move(sidebar);
  out["bottomItems"] = std::move(bottom);
  out["moreItems"] = std::move(more);
  out["moreActive"] = facts.user.is_object() && !direct;
  out["inventoryBadge"] = facts.inventoryBadge;
  out["sidebarCollapsed"] = facts.sidebarCollapsed;
  out["redirect"] = redirectFor(viewer, path);
  out["storeSwitcher"] = storeSwitcher(viewer);
  // Both questions are prepared in advance, so the page can ask at once whichever way the user
  // leaves.
  out["exitQuestions"] = Json{{"switch", exitQuestion(facts, false)}, {"logout", exitQuestion(facts, true)}};
  return out;
}

// Stored as text. FrameFacts::read looks for exactly "false", so that spelling has to stay the
// same in both places.
void setSidebarCollapsed(store::Database& db, bool collapsed) {
  prefs::writeString(db.ports().localStorage, prefs::StorageKeys::sidebarCollapsed, collapsed ? "true" : "false");
}

// Reads the lock from local storage. A missing value, or one that is not an object, reads as
// unlocked.
Json lockState(store::Database& db) {
  Json state = prefs::readJson(db.ports().localStorage, prefs::kAutolockKey, Json::object());
  if (!state.is_object()) state = Json::object();
  // Comparing with `true` accepts just the boolean: a stored "true" or 1 leaves the screen
  // unlocked, and no conversion can throw.
  bool locked = state.value("isLocked", Json(false)) == true;
  // A sign-in unlocks without clearing the flag, so it counts only while locked.
  return Json{{"isLocked", locked},
              {"forceAccountSelection", locked && state.value("forceAccountSelection", Json(false)) == true}};
}

// Locks by changing the stored object rather than replacing it, so any other keys in it are kept.
// `forceAccountSelection` is written on every lock, which overwrites a flag left from an earlier
// one.
Json lockScreen(store::Database& db, bool accountSelection) {
  auto& local = db.ports().localStorage;
  Json state = prefs::readJson(local, prefs::kAutolockKey, Json::object());
  if (!state.is_object()) state = Json::object();
  state["isLocked"] = true;
  state["forceAccountSelection"] = accountSelection;
  prefs::writeJson(local, prefs::kAutolockKey, state);
  // The answer is read back from storage, so it is what the next call to lockState will report.
  return lockState(db);
}

}  // namespace kelvane::settings
