/*
 * Turns the session's cart into one stored row and back. Holding saves the lines as JSON text
 * beside the cart's total and discount; recalling parses that text, rebuilds the lines from the
 * current catalogue and feeds them through the cart editor. The row lives in the database and the
 * cart in local storage, with no transaction here covering both, so a failed second step is undone
 * by hand. Listing, counting and looking up share one filter: rows not soft-deleted that belong to
 * the store or to no store.
 */
#include "pos/held/held_transactions.h"

#include <algorithm>
#include <cmath>

#include "platform/json_input.h"
#include "platform/log.h"
#include "pos/money.h"
#include "store/error.h"
#include "store/ids.h"
#include "store/write_path.h"

namespace kelvane::pos {
namespace {

constexpr const char* kTable = "held_transactions";

// A missing, null or non-numeric field gives the fallback instead of throwing, so one odd field
// cannot stop a held sale from being read.
double num(const Json& row, const char* field, double fallback = 0) {
  auto it = row.find(field);
  return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The held lines, or nothing when the stored text is not a JSON list.
std::optional<Json> heldLines(const Json& row) {
  // The row is const, so the column must be present: a query whose rows come here has to select
  // items_json.
  if (!row["items_json"].is_string()) return std::nullopt;
  try {
    Json items = platform::parseJsonInput(row["items_json"].get<std::string>());
    if (items.is_array()) return items;
  } catch (const platform::JsonInputError&) {
  }
  return std::nullopt;
}

// An unknown id, a soft-deleted row and another store's row give the same not-found error.
Json heldRow(store::Database& db, const std::string& storeId, const std::string& heldId) {
  Json rows = db.query("SELECT * FROM held_transactions WHERE id = ? AND COALESCE(_deleted, 0) = 0 "
                       "AND (store_id = ? OR store_id IS NULL)",
                       Json::array({heldId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, "Held transaction not found");
  return rows[0];
}

bool differs(double a, double b) { return std::fabs(a - b) > 0.001; }

// Accepts JSON integers only, so 2.5, 2.0 and "2" all fail. Rebuilding reads the quantity as an
// int64 without further checks and relies on this.
bool wholeQuantity(const Json& line) {
  return line.contains("quantity") && line["quantity"].is_number_integer() && line["quantity"].get<int64_t>() >= 1 &&
         line["quantity"].get<int64_t>() <= kMaxLineQuantity;
}

}  // namespace

Json getHeldTransactions(store::Database& db, const std::string& storeId) {
  // rowid settles the order of rows that share a created_at.
  Json rows = db.query(
      "SELECT id, customer_id, customer_name, items_json, total_amount, discount, discount_type, is_reseller_sale, "
      "markup_type, notes, created_at FROM held_transactions WHERE COALESCE(_deleted, 0) = 0 "
      "AND (store_id = ? OR store_id IS NULL) ORDER BY created_at DESC, rowid DESC",
      Json::array({storeId}));
  for (Json& row : rows) {
    // Unreadable lines become an empty list, so the row still shows and can be discarded. This
    // must come before items_json is erased.
    Json items = heldLines(row).value_or(Json::array());
    row.erase("items_json");
    // Counts lines, not units, and includes entries that are not objects, which add 0 to the
    // subtotal.
    row["item_count"] = items.size();
    double subtotal = 0;
    for (const Json& line : items) subtotal += line.is_object() ? num(line, "subtotal") : 0;
    // Stored numbers can add up to infinity or beyond kMaxAmount; such a sum is listed as 0.
    row["subtotal"] = std::isfinite(subtotal) && std::fabs(subtotal) <= kMaxAmount ? roundMoney(subtotal) : 0.0;
    row["items"] = std::move(items);
    if (text(row, "customer_name").empty()) row["customer_name"] = kWalkInCustomer;
  }
  return rows;
}

int64_t getHeldTransactionCount(store::Database& db, const std::string& storeId) {
  return db.query("SELECT COUNT(*) AS n FROM held_transactions WHERE COALESCE(_deleted, 0) = 0 "
                  "AND (store_id = ? OR store_id IS NULL)",
                  Json::array({storeId}))[0]["n"]
      .get<int64_t>();
}

Json holdTransaction(CartSession& session, const std::optional<std::string>& customerId,
                     const std::optional<std::string>& notes) {
  store::Database& db = session.db();
  const CartState& cart = session.state();
  // This check and the customer lookup come before any write, so a refusal leaves nothing to undo.
  if (cart.cart.empty()) throw Error(ErrorCode::Conflict, "The cart is empty");
  Json customer = customerId ? requireStoreCustomer(db, session.storeId(), *customerId) : Json(nullptr);
  // The name is copied into the row, so the list shows it as it was when the sale was held.
  std::string customerName = kWalkInCustomer;
  if (!customer.is_null()) {
    customerName = text(customer, "first_name");
    std::string last = text(customer, "last_name");
    if (!last.empty()) customerName += " " + last;
  }
  // The total is a snapshot for the list. Recall does not read it back.
  CartTotals totals = cartTotals(cart.cart, cart.discount, cart.discountType,
                                 session.environment().settings.vatPercentage);
  // An applied reward takes the place of the cart's own discount: with a discountValue of 500 the
  // row holds 500 as "fixed", whatever cart.discount says.
  bool reward = !cart.redeemedOption.is_null();
  Json row{{"id", store::generateId(db.ports().random)},
           {"customer_id", customer.is_null() ? Json(nullptr) : customer["id"]},
           {"customer_name", customerName},
           {"items_json", cart.cart.dump()},
           {"total_amount", totals.total},
           {"discount", reward ? num(cart.redeemedOption, "discountValue") : cart.discount},
           {"discount_type", reward ? std::string("fixed") : cart.discountType},
           {"is_reseller_sale", cart.isResellerSale ? 1 : 0},
           {"markup_type", cart.isResellerSale ? cart.markupType : Json(nullptr)},
           {"notes", notes ? Json(*notes) : Json(nullptr)}};
  std::string id;
  try {
    id = store::insert(db, kTable, row, store::WriteOptions{.storeId = session.storeId()});
  } catch (const Error& e) {
    // Read-only passes through unchanged so the caller can tell it from a failed write; other
    // errors are logged and replaced by a general message.
    if (e.code() == ErrorCode::ReadOnly) throw;
    log::error(std::string("Failed to hold transaction: ") + e.what());
    throw Error(ErrorCode::Unavailable, "Failed to hold transaction");
  }
  session.editor().clearCart();
  Json view;
  try {
    view = session.finish();
  } catch (const Error&) {
    // The cart is still whole; a second copy parked beside it would be sold twice.
    store::remove(db, kTable, id, store::WriteOptions{.storeId = session.storeId()});
    throw Error(ErrorCode::Unavailable, "Failed to hold transaction");
  }
  view["id"] = id;
  view["notices"].push_back(Json{{"level", "success"}, {"message", "Transaction held successfully"}});
  return view;
}

RebuiltLines rebuildHeldLines(const Json& held, bool resellerSale, const CartEnvironment& env) {
  RebuiltLines out;
  for (const Json& line : held) {
    // A malformed line is counted as dropped and the rest still come back. The later reads of id
    // and quantity depend on this test.
    if (!line.is_object() || !line.contains("id") || !line["id"].is_string() || !wholeQuantity(line)) {
      ++out.dropped;
      continue;
    }
    const double heldPrice = num(line, "unit_price");
    const bool hasList = line.contains("original_unit_price") && line["original_unit_price"].is_number();
    // Without a stored list price the held price stands in for it, so the change checks compare
    // against what was charged.
    const double heldList = num(line, "original_unit_price", heldPrice);
    if (isServiceLine(line)) {
      // Starts from the held line and refreshes only the name, which keeps the agreed price even
      // when the service is gone.
      Json rebuilt = line;
      Json service = env.service(line["id"].get<std::string>());
      bool active = !service.is_null() && num(service, "is_active", 1) != 0;
      if (!service.is_null()) rebuilt["name"] = text(service, "name");
      // The price is compared only for an active service, so one line never raises both flags.
      if (!active) out.serviceMissing = true;
      else if (differs(std::max(0.0, num(service, "price")), heldList)) out.servicePriceChanged = true;
      rebuilt["original_unit_price"] = heldList;
      rebuilt["stock"] = nullptr;
      rebuilt["subtotal"] = roundMoney(heldPrice * static_cast<double>(line["quantity"].get<int64_t>()));
      out.lines.push_back(std::move(rebuilt));
      continue;
    }
    Json product = env.product(lineProductId(line));
    if (product.is_null()) {
      ++out.dropped;
      continue;
    }
    const double current = num(product, "unit_price");
    const bool spot = line.contains("is_spot_sourced") && line["is_spot_sourced"] == true;
    double price = current;
    if (resellerSale || spot)
      price = hasList ? roundMoney(std::max(0.0, current + heldPrice - heldList)) : std::max(heldPrice, current);
    // Compares list prices, so a markup alone is not reported as a change.
    if (differs(current, heldList)) out.productPriceChanged = true;

    // Starts from the catalogue product, unlike a service, so fields not copied below take today's
    // values.
    Json rebuilt = product;
    rebuilt["quantity"] = line["quantity"];
    rebuilt["unit_price"] = price;
    // Today's price becomes the new base, so holding and recalling again carries over the same
    // adjustment: 150 over 130 is still 20.
    rebuilt["original_unit_price"] = current;
    rebuilt["subtotal"] = roundMoney(price * static_cast<double>(line["quantity"].get<int64_t>()));
    rebuilt["is_spot_sourced"] = spot;
    if (line.contains("item_type")) rebuilt["item_type"] = line["item_type"];
    if (line.contains("product_id")) rebuilt["product_id"] = line["product_id"];
    if (spot) {
      // A spot line keeps its own id in place of the product's id copied above.
      rebuilt["id"] = line["id"];
      double cost = line.contains("sourcing_cost") && line["sourcing_cost"].is_number()
                        ? line["sourcing_cost"].get<double>()
                        : num(product, "cost_price");
      rebuilt["sourcing_cost"] = cost;
      std::string source = text(line, "sourcing_payment_source");
      // Anything but "external", including a missing value, is taken as the cash drawer.
      rebuilt["sourcing_payment_source"] = source == "external" ? source : std::string("cash_drawer");
      rebuilt["sourcing_partner"] = text(line, "sourcing_partner");
    }
    out.lines.push_back(std::move(rebuilt));
  }
  return out;
}

Json recallHeldTransaction(CartSession& session, const std::string& heldId, bool replaceCart) {
  store::Database& db = session.db();
  Json row = heldRow(db, session.storeId(), heldId);
  // A copy, because the editor is about to change the live cart and the failure path below needs
  // the old one.
  const CartState before = session.state();
  if (!before.cart.empty() && !replaceCart)
    throw Error(ErrorCode::Conflict, "Your current cart has " + std::to_string(before.cart.size()) +
                                         " item(s) that will be discarded.");
  // Parsed before the cart is touched, so unreadable text leaves both the cart and the row alone.
  std::optional<Json> lines = heldLines(row);
  if (!lines) {
    log::error("Held transaction " + heldId + " has unreadable items_json");
    throw Error(ErrorCode::Unavailable, "Failed to recall transaction");
  }
  bool reseller = num(row, "is_reseller_sale") == 1;
  RebuiltLines rebuilt = rebuildHeldLines(*lines, reseller, session.environment());

  CartEditor& editor = session.editor();
  editor.clearCart();
  double discount = num(row, "discount");
  // Unusable stored values fall back: a discount that is not finite to 0, an unknown discount type
  // to "fixed" and an unknown reseller markup to "reseller".
  editor.restoreCart(rebuilt.lines, std::isfinite(discount) ? discount : 0.0,
                     text(row, "discount_type") == "percentage" ? "percentage" : "fixed", reseller,
                     reseller ? Json(text(row, "markup_type") == "store" ? "store" : "reseller") : Json(nullptr));
  editor.reconcile();
  Json view = session.finish();
  try {
    store::remove(db, kTable, heldId, store::WriteOptions{.storeId = session.storeId()});
  } catch (const Error& e) {
    log::error(std::string("Failed to remove recalled held transaction: ") + e.what());
    // The new cart is already saved while the row still exists, so the old cart is put back;
    // otherwise the same sale would be in both places and could be sold twice.
    saveCart(db.ports().localStorage, session.storeId(), before);
    throw Error(e.code() == ErrorCode::ReadOnly ? ErrorCode::ReadOnly : ErrorCode::Unavailable,
                e.code() == ErrorCode::ReadOnly ? e.what() : "Failed to recall transaction");
  }

  Json customerId = nullptr;
  // The customer may have been removed since the sale was held; the recall then goes on without
  // one instead of failing.
  if (row["customer_id"].is_string() && !storeCustomer(db, session.storeId(), text(row, "customer_id")).is_null())
    customerId = row["customer_id"];
  view["customerId"] = customerId;
  Json notices = Json::array({Json{{"level", "success"}, {"message", "Transaction recalled"}}});
  if (rebuilt.dropped > 0)
    notices.push_back({{"level", "warning"},
                       {"message", std::to_string(rebuilt.dropped) +
                                       " item(s) from this held sale are no longer available and were not restored."}});
  if (rebuilt.productPriceChanged)
    notices.push_back({{"level", "info"},
                       {"message", "Some product prices have changed since this sale was held and were updated to "
                                   "current pricing."}});
  if (rebuilt.servicePriceChanged)
    notices.push_back({{"level", "info"},
                       {"message", "Catalog prices have changed for some services since held; original agreed "
                                   "pricing was preserved."}});
  if (rebuilt.serviceMissing)
    notices.push_back({{"level", "warning"},
                       {"message", "One or more services in this held sale are no longer active in the catalog. "
                                   "Preserved agreed quote."}});
  // The cart's own notices go after the recall's, so the success message stays first.
  for (const Json& n : view["notices"]) notices.push_back(n);
  view["notices"] = std::move(notices);
  return view;
}

void deleteHeldTransaction(store::Database& db, const std::string& storeId, const std::string& heldId) {
  // Called only for its not-found error, which keeps an id from another store from reaching the
  // delete.
  heldRow(db, storeId, heldId);
  store::remove(db, kTable, heldId, store::WriteOptions{.storeId = storeId});
}

}  // namespace kelvane::pos
