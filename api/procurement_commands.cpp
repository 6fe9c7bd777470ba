// Commands of purchasing: purchase orders and their receipt, owed units,
// suppliers and their payments, requested products. Reads are granted to the
// page; each write names the permission the core checks. The JSON shapes are
// listed in procurement/README.md.
#include <cmath>
#include <map>

#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/batches.h"
#include "inventory/stock_text.h"
#include "procurement/backorders.h"
#include "procurement/order_math.h"
#include "procurement/order_reads.h"
#include "procurement/purchase_orders.h"
#include "procurement/requested_products.h"
#include "procurement/suppliers.h"
#include "store/field_error.h"

namespace kelvane::api {
namespace {

namespace pr = procurement;

// Turns the page's purchasing calls into typed requests for the procurement functions and shapes
// their results as JSON. The field readers wholeField, numberField and textField refuse values of
// the wrong kind and name the field at fault; orderInput and receivedLines use them to build whole
// orders and receipts, while other handlers read their few arguments directly. Commands bound to a
// store look it up in the database and do not accept it as an argument. A few commands only
// calculate and need no store at all. No state is held here between calls.
CommandOptions page(const std::string& permission = "") { return CommandOptions{true, permission}; }

std::string store(CallContext& ctx) { return inventory::requireActiveStore(ctx.db); }

// Used where the one permission named at registration is not enough: for a second permission, or
// to shape an answer by what the user may do.
bool holds(CallContext& ctx, const char* permission) {
  return identity::currentUserHasPermission(ctx.db, {permission});
}

// The two flags are matched by position, manage first and receive second. Both are bool, so
// swapping them would compile and exchange the two rights.
pr::OrderViewer viewer(CallContext& ctx) {
  return pr::OrderViewer{holds(ctx, "manage_purchase_orders"), holds(ctx, "receive_purchase_orders")};
}

// A whole number given as a JSON number (12 or 12.0); absent or null gives
// nothing; anything else (text, a fraction, NaN) is refused on the field.
std::optional<int64_t> wholeField(const Json& object, const std::string& key, const char* message) {
  // find gives end() for an absent key and adds nothing, so the caller's object stays as it was.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double v = it->get<double>();
    // 9e15 lies just under 2^53, up to which a double holds every whole number exactly, and far
    // inside int64_t, so the cast loses nothing. 12.0 gives 12, while 12.5 falls through to the
    // refusal. The sign is not judged: -3 comes back as -3, and a caller with a lower bound has to
    // test it.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  }
  throw FieldError(ErrorCode::InvalidArgument, key, message);
}

// A number, absent, null or "" (nothing typed); text or NaN is refused on the field.
std::optional<double> numberField(const Json& object, const std::string& key, const char* message) {
  // An empty text counts as nothing typed, while 0 is a real value. Callers that use value_or(0)
  // merge the two; those that keep the optional can still tell them apart.
  auto it = object.find(key);
  if (it == object.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return std::nullopt;
  // is_number has to be tested first, because get<double> throws its own error on text and the
  // field name would be lost. Only the kind of value is checked here, not its range, whatever the
  // message says.
  if (!it->is_number() || !std::isfinite(it->get<double>())) throw FieldError(ErrorCode::InvalidArgument, key, message);
  return it->get<double>();
}

// Absent, null and empty text all come back as nothing, so callers have a single case for "not
// filled in". The text is not trimmed: a single space is kept as a value.
std::optional<std::string> textField(const Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw FieldError(ErrorCode::InvalidArgument, key, "\"" + key + "\" must be text");
  if (it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Shared by orderInput and computeOrderTotals, so the form's preview and the saved order refuse a
// bad quantity in the same words.
const char* kBulkQuantity = "Quantity must be a whole number of at least 1";
// Differs from the order message in allowing 0. It serves both the receipt lines and the
// settlement preview.
const char* kReceivedQuantity = "Quantity must be a whole number of 0 or more";

// Creating, creating with receipt and updating all read their order here, so a new field or
// default applies to the three of them. Fields typed by the user are refused by field name; a
// broken structure is refused as a bad argument of the command.
pr::OrderInput orderInput(const std::string& command, const Json& args) {
  pr::OrderInput input;
  input.supplierId = textField(args, "supplierId");
  input.notes = textField(args, "notes").value_or("");
  // An omitted status means unpaid, the same default computeOrderTotals uses, so the preview and
  // the order start from the same assumption.
  input.paymentStatus = textField(args, "paymentStatus").value_or("unpaid");
  input.amountPaid = numberField(args, "amountPaid", "Amount paid must be 0 or more").value_or(0);
  input.dueDate = textField(args, "dueDate");
  input.type = textField(args, "type").value_or("standard");
  // Only the presence and type of the list are tested here, not how many entries it has.
  if (!args.contains("lines") || !args["lines"].is_array())
    throw FieldError(ErrorCode::InvalidArgument, "lines", "Add at least one item to the order");
  for (const Json& l : args["lines"]) {
    if (!l.is_object()) badArgument(command, "lines", "an array of objects");
    pr::OrderLine line;
    // The product id is picked by the page and not typed, so a missing one is an argument error of
    // the command, not a message on a field.
    line.productId = requireString(command, l, "productId");
    // A quantity left out becomes 0 here and is passed on as such.
    line.bulkQuantity = wholeField(l, "bulkQuantity", kBulkQuantity).value_or(0);
    line.unitCost = numberField(l, "unitCost", "Unit cost must be 0 or more").value_or(0);
    // The units per bulk, the two prices below, the lot and the expiry stay optional, so the order
    // code can tell "not given" from a given value such as a price of 0.
    line.unitsPerBulk = wholeField(l, "unitsPerBulk", "Units per bulk must be a whole number of at least 1");
    line.sellingPrice = numberField(l, "sellingPrice", "Selling price must be 0 or more");
    line.costPriceOverride = numberField(l, "costPriceOverride", "Cost price must be 0 or more");
    line.lotNumber = textField(l, "lotNumber");
    line.expiryDate = textField(l, "expiryDate");
    // Leaving the flag out asks for repricing; a page that wants the selling price left alone has
    // to send false.
    line.reprice = optionalBool(command, l, "reprice", true);
    input.lines.push_back(std::move(line));
  }
  return input;
}

// Unlike an order, a receipt may come without lines: absent or null gives an empty list, which is
// handed on as it is. Any other value that is not an array is refused.
std::vector<pr::ReceivedLine> receivedLines(const std::string& command, const Json& args) {
  std::vector<pr::ReceivedLine> out;
  if (!args.contains("lines") || args["lines"].is_null()) return out;
  for (const Json& l : requireArray(command, args, "lines")) {
    if (!l.is_object()) badArgument(command, "lines", "an array of objects");
    pr::ReceivedLine line;
    line.itemId = requireString(command, l, "itemId");
    // The quantity stays optional, because "no quantity given" and "0 received" are different
    // statements to receivePurchaseOrder.
    line.quantity = wholeField(l, "quantityReceived", kReceivedQuantity);
    line.costPrice = numberField(l, "costPrice", "Cost price must be 0 or more");
    line.sellingPrice = numberField(l, "sellingPrice", "Selling price must be 0 or more");
    line.lotNumber = textField(l, "lotNumber");
    line.expiryDate = textField(l, "expiryDate");
    out.push_back(std::move(line));
  }
  return out;
}

Json success() { return Json{{"success", true}}; }

void registerOrderCommands(CommandTable& table) {
  table.add(
      "procurement.createPurchaseOrder",
      [](CallContext& ctx, const Json& args) {
        // The order in which C++ evaluates these arguments is not fixed. With both no open store
        // and a bad order, either refusal may come first, so nothing should rely on which one is
        // shown.
        pr::CreatedOrder done = pr::createPurchaseOrder(ctx.db, store(ctx), orderInput("procurement.createPurchaseOrder", args));
        // The order number is derived from the order id by a function and not returned by the
        // creation itself.
        return Json{{"orderId", done.orderId},
                    {"orderNumber", pr::orderNumber(done.orderId)},
                    {"sellingPricesUpdated", done.sellingPricesUpdated}};
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.createAndReceivePurchaseOrder",
      [](CallContext& ctx, const Json& args) {
        // The registration holds a single permission, here manage_purchase_orders, but this
        // command also receives goods. The second one is therefore checked by hand, before
        // anything is created.
        if (!holds(ctx, "receive_purchase_orders"))
          throw Error(ErrorCode::PermissionDenied, "You do not have permission to do this (receive_purchase_orders)");
        pr::CreatedOrder done = pr::createAndReceivePurchaseOrder(
            ctx.db, store(ctx), orderInput("procurement.createAndReceivePurchaseOrder", args));
        // The status can be a fixed text because this point is reached only when the call above
        // has returned without throwing.
        return Json{{"orderId", done.orderId},
                    {"orderNumber", pr::orderNumber(done.orderId)},
                    {"status", "received"},
                    {"unitsSettled", done.unitsSettled},
                    {"sellingPricesUpdated", done.sellingPricesUpdated}};
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.updatePurchaseOrder",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.updatePurchaseOrder";
        // The update carries a whole order, not a set of changes: orderInput fills what is missing
        // with defaults, so omitted notes become empty and an omitted paymentStatus becomes
        // "unpaid". The page has to send the fields it wants kept.
        int changed = pr::updatePurchaseOrder(ctx.db, store(ctx), requireString(name, args, "orderId"), orderInput(name, args));
        return Json{{"success", true}, {"sellingPricesUpdated", changed}};
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.updatePurchaseOrderStatus",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.updatePurchaseOrderStatus";
        pr::updatePurchaseOrderStatus(ctx.db, store(ctx), requireString(name, args, "orderId"),
                                      requireString(name, args, "status"));
        return success();
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.deletePurchaseOrder",
      [](CallContext& ctx, const Json& args) {
        pr::deletePurchaseOrder(ctx.db, store(ctx), requireString("procurement.deletePurchaseOrder", args, "orderId"));
        return success();
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.getPurchaseOrders",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.getPurchaseOrders";
        pr::OrderQuery query;
        // "all" stands in when no status is sent, so the function gets a text in either case.
        query.status = optionalString(name, args, "status").value_or("all");
        query.search = optionalString(name, args, "search").value_or("");
        query.offset = static_cast<int>(optionalInteger(name, args, "offset", 0));
        query.limit = static_cast<int>(optionalInteger(name, args, "limit", 50));
        // Only holders of view_activity_log see other people's orders.
        if (holds(ctx, "view_activity_log")) {
          // Leaving out userId leaves orderedBy unset, which asks for the orders of everyone.
          query.orderedBy = optionalString(name, args, "userId");
        } else {
          Json user = identity::signedInUser(ctx.db);
          // A userId in the arguments is ignored here. Without a usable id orderedBy is still
          // given a value, because an unset one would ask for everybody's orders. user is not
          // const, so a missing "id" reads as null instead of being an error.
          query.orderedBy = user.is_object() && user["id"].is_string() ? user["id"].get<std::string>() : std::string();
        }
        return pr::getPurchaseOrders(ctx.db, store(ctx), query, viewer(ctx));
      },
      page());

  table.add(
      "procurement.getPurchaseOrderById",
      [](CallContext& ctx, const Json& args) {
        return Json{{"order", pr::getPurchaseOrderById(ctx.db, store(ctx),
                                                       requireString("procurement.getPurchaseOrderById", args, "orderId"),
                                                       viewer(ctx))}};
      },
      page());

  table.add(
      "procurement.getPurchaseOrderItemsForDetail",
      [](CallContext& ctx, const Json& args) {
        return Json{{"rows", pr::getPurchaseOrderItemsForDetail(
                                 ctx.db, store(ctx), requireString("procurement.getPurchaseOrderItemsForDetail", args, "orderId"))}};
      },
      page());

  table.add(
      "procurement.isReceivablePurchaseOrderStatus",
      [](CallContext&, const Json& args) {
        // Depends on the status text alone, so no store has to be open. The page can ask this
        // instead of keeping its own list of statuses.
        return Json{{"receivable", pr::isReceivablePurchaseOrderStatus(
                                       requireString("procurement.isReceivablePurchaseOrderStatus", args, "status"))}};
      },
      page());

  table.add(
      "procurement.computeOrderTotals",
      [](CallContext&, const Json& args) {
        // A pure calculation: the call context is not used and nothing is saved, so the page may
        // call it while an order is still being typed.
        const char* name = "procurement.computeOrderTotals";
        // Only an immediate order takes cost overrides into account; for any other type they are
        // dropped below, even if the page sends them.
        const bool immediate = optionalString(name, args, "type").value_or("standard") == "immediate";
        std::vector<pr::LineFigures> figures;
        Json lines = Json::array();
        for (const Json& l : requireArray(name, args, "lines")) {
          if (!l.is_object()) badArgument(name, "lines", "an array of objects");
          // The figures are matched by position: bulk quantity, units per bulk, unit cost,
          // override. Missing values get neutral defaults, 0 bulks of 1 unit at cost 0, so a
          // half-filled line still calculates.
          pr::LineFigures f{wholeField(l, "bulkQuantity", kBulkQuantity).value_or(0),
                            wholeField(l, "unitsPerBulk", "Units per bulk must be a whole number of at least 1").value_or(1),
                            numberField(l, "unitCost", "Unit cost must be 0 or more").value_or(0),
                            immediate ? numberField(l, "costPriceOverride", "Cost price must be 0 or more") : std::nullopt};
          figures.push_back(f);
          // The same figures feed the line's answer and the totals below. Units per bulk under 1
          // count as 1 for baseUnits: 3 bulks of 12 give 36, and 3 bulks of 0 give 3.
          lines.push_back(Json{{"baseUnitCost", pr::resolveBaseUnitCost(f.costPriceOverride, f.unitCost, f.unitsPerBulk)},
                               {"lineTotal", pr::lineTotal(f, immediate)},
                               {"baseUnits", f.bulkQuantity * std::max<int64_t>(1, f.unitsPerBulk)}});
        }
        // The total has to be known before the amount paid, which is validated against it in the
        // answer below.
        double total = pr::orderTotal(figures, immediate);
        std::string status = optionalString(name, args, "paymentStatus").value_or("unpaid");
        double entered = numberField(args, "amountPaid", "Amount paid must be 0 or more").value_or(0);
        // amountPaid is the figure validatedAmountPaid returns, which need not be the one entered,
        // so the page should show this one.
        return Json{{"lines", lines},
                    {"total", total},
                    {"totalBaseUnits", pr::totalBaseUnits(figures)},
                    {"amountPaid", pr::validatedAmountPaid(status, entered, total)}};
      },
      page());

  table.add(
      "procurement.receivePurchaseOrder",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.receivePurchaseOrder";
        // The list from receivedLines may be empty, so a receipt can be requested with the order
        // id alone.
        pr::ReceiptOutcome out =
            pr::receivePurchaseOrder(ctx.db, store(ctx), requireString(name, args, "orderId"), receivedLines(name, args));
        return Json{{"result", out.result},
                    {"unitsReceived", out.unitsReceived},
                    {"unitsSettled", out.unitsSettled},
                    {"sellingPricesUpdated", out.sellingPricesUpdated}};
      },
      page("receive_purchase_orders"));

  // The one command of this file registered with grantedToPage false: it is not offered to the
  // page, though it still names a permission.
  table.add(
      "procurement.promoteDraftPurchaseOrdersToPending",
      [](CallContext& ctx, const Json&) {
        return Json{{"promoted", pr::promoteDraftPurchaseOrdersToPending(ctx.db, store(ctx))}};
      },
      CommandOptions{false, "manage_purchase_orders"});

  table.add(
      "procurement.getActiveSuppliersForPO",
      [](CallContext& ctx, const Json&) { return Json{{"rows", pr::getActiveSuppliersForPO(ctx.db, store(ctx))}}; },
      page());
  table.add(
      "procurement.getActiveProductsForPO",
      [](CallContext& ctx, const Json&) { return Json{{"rows", pr::getActiveProductsForPO(ctx.db, store(ctx))}}; },
      page());

  table.add(
      "procurement.getDroppedReceiptSignal",
      [](CallContext& ctx, const Json& args) {
        return Json{{"signal", pr::getDroppedReceiptSignal(ctx.db, store(ctx),
                                                           requireString("procurement.getDroppedReceiptSignal", args, "orderId"))}};
      },
      page());
  table.add(
      "procurement.dismissDroppedReceiptSignal",
      [](CallContext& ctx, const Json& args) {
        std::vector<int64_t> ids;
        for (const Json& id : requireArray("procurement.dismissDroppedReceiptSignal", args, "conflictIds")) {
          // Conflict ids must be JSON integers. Unlike wholeField, this refuses 3.0, and a single
          // bad entry stops the call before anything is dismissed.
          if (!id.is_number_integer()) badArgument("procurement.dismissDroppedReceiptSignal", "conflictIds", "an array of integers");
          ids.push_back(id.get<int64_t>());
        }
        return Json{{"dismissed", pr::dismissDroppedReceiptSignal(ctx.db, ids)}};
      },
      page("receive_purchase_orders"));
}

void registerBackorderCommands(CommandTable& table) {
  table.add(
      "procurement.getOutstandingBackorders",
      [](CallContext& ctx, const Json& args) {
        // Absent and empty are kept apart: without productIds the optional stays unset, while []
        // reaches the function as a list with no ids. The emplace below makes that difference.
        std::optional<std::vector<std::string>> ids;
        if (args.contains("productIds") && !args["productIds"].is_null()) {
          ids.emplace();
          for (const Json& id : requireArray("procurement.getOutstandingBackorders", args, "productIds")) {
            if (!id.is_string()) badArgument("procurement.getOutstandingBackorders", "productIds", "an array of texts");
            ids->push_back(id.get<std::string>());
          }
        }
        Json rows = Json::array();
        // The figures go into the answer as numbers here; previewOwedSettlement, by contrast,
        // blanks them for users who may not see quantities.
        for (const pr::OutstandingBackorder& b : pr::getOutstandingBackorders(ctx.db, store(ctx), ids))
          rows.push_back(Json{{"productId", b.productId}, {"name", b.name}, {"displayName", b.displayName},
                              {"outstanding", b.outstanding}});
        return Json{{"rows", rows}};
      },
      page());

  table.add(
      "procurement.previewOwedSettlement",
      [](CallContext& ctx, const Json& args) {
        // Adds up what the typed lines would bring in per product, then sets that against the
        // units still owed. It only reads, so it can be repeated on every change of the form.
        const char* name = "procurement.previewOwedSettlement";
        std::string storeId = store(ctx);
        std::map<std::string, int64_t> received;  // base units per product, at today's packaging
        std::vector<std::string> ids;
        for (const Json& l : requireArray(name, args, "lines")) {
          if (!l.is_object()) badArgument(name, "lines", "an array of objects");
          std::string productId = requireString(name, l, "productId");
          // Looks the product up in the active store for its current packaging; the page sends
          // bulks and has no say in the units per bulk.
          Json product = inventory::requireStoreProduct(ctx.db, storeId, productId);
          // A packaging that is not a whole number, null included, counts as single units.
          int64_t upb = product["units_per_bulk"].is_number_integer() ? product["units_per_bulk"].get<int64_t>() : 1;
          int64_t bulk = wholeField(l, "bulkQuantity", kReceivedQuantity).value_or(0);
          // wholeField lets negative numbers through, so the bound is tested here. Otherwise a
          // line of -2 would quietly reduce what other lines of the same product bring in.
          if (bulk < 0) throw FieldError(ErrorCode::InvalidArgument, "bulkQuantity", kReceivedQuantity);
          // This test has to stand before the addition, because operator[] creates the entry.
          // Swapped, no id would ever be listed. It also keeps a product on several lines to one
          // id.
          if (!received.count(productId)) ids.push_back(productId);
          // Lines of the same product add up: 2 bulks and 1 bulk at 10 units each make 30. Units
          // per bulk under 1 count as 1.
          received[productId] += bulk * std::max<int64_t>(1, upb);
        }
        // Read once for all rows, so the numbers and the sentence in each row follow the same
        // rule.
        const bool quantities = inventory::stockVisibility(ctx.db).quantities;
        Json rows = Json::array();
        for (const pr::OutstandingBackorder& b : pr::getOutstandingBackorders(ctx.db, storeId, ids)) {
          int64_t units = received[b.productId];
          // Products whose lines add up to 0 settle nothing and get no row.
          if (units <= 0) continue;
          // Without the right to see quantities both figures are null but the row stays, and
          // describeOwedSettlement is told to word its sentence accordingly.
          rows.push_back(Json{{"productId", b.productId},
                              {"name", b.displayName},
                              {"owed", quantities ? Json(b.outstanding) : Json(nullptr)},
                              {"received", quantities ? Json(units) : Json(nullptr)},
                              {"text", pr::describeOwedSettlement(b.outstanding, units, quantities)}});
        }
        // The closing sentence belongs to the rows: without any it is null, so the page has no
        // notice to show.
        return Json{{"rows", rows}, {"closing", rows.empty() ? Json(nullptr) : Json(pr::kOwedNoticeClosing)}};
      },
      page());

  table.add(
      "procurement.getSaleStockReconciliation",
      [](CallContext& ctx, const Json& args) {
        return pr::getSaleStockReconciliation(ctx.db, store(ctx),
                                              requireString("procurement.getSaleStockReconciliation", args, "saleId"));
      },
      page());

  table.add(
      "procurement.deriveSaleStockOwedStatus",
      [](CallContext&, const Json& args) {
        const char* name = "procurement.deriveSaleStockOwedStatus";
        // Works on the two numbers alone; both are required, and no store or sale is looked up.
        return Json{{"status", pr::deriveSaleStockOwedStatus(requireNumber(name, args, "owed"),
                                                             requireNumber(name, args, "settled"))}};
      },
      page());
}

void registerSupplierCommands(CommandTable& table) {
  table.add(
      "procurement.getSuppliers",
      [](CallContext& ctx, const Json&) {
        // The debt figures below are summed from these same rows, so the headline always matches
        // the list sent with it.
        Json rows = pr::getSuppliers(ctx.db, store(ctx));
        double debt = 0;
        int owed = 0;
        for (const Json& row : rows)
          if (row["hasDebt"].get<bool>()) {
            // debtAmount is read only for rows flagged with hasDebt, so a row without debt need
            // not carry a number there; get<double> would throw on null. Debts of 50 and 30 give a
            // total of 80 and 2 suppliers owed.
            debt += row["debtAmount"].get<double>();
            ++owed;
          }
        // The flags under "editable" use the permission names the supplier writes below are
        // registered with, so the page can hide what would be refused. Change both places
        // together. Creating and editing share one permission, deleting has its own.
        return Json{{"rows", rows},
                    {"totalDebt", debt},
                    {"suppliersOwed", owed},
                    {"editable",
                     {{"create", holds(ctx, "manage_suppliers")},
                      {"edit", holds(ctx, "manage_suppliers")},
                      {"delete", holds(ctx, "delete_suppliers")}}}};
      },
      page("view_suppliers"));

  table.add(
      "procurement.createSupplier",
      [](CallContext& ctx, const Json& args) {
        return Json{{"id", pr::createSupplier(ctx.db, store(ctx), requireObject("procurement.createSupplier", args, "data"))}};
      },
      page("manage_suppliers"));

  table.add(
      "procurement.updateSupplier",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.updateSupplier";
        pr::updateSupplier(ctx.db, store(ctx), requireString(name, args, "supplierId"), requireObject(name, args, "data"));
        return success();
      },
      page("manage_suppliers"));

  table.add(
      "procurement.updateSupplierRating",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.updateSupplierRating";
        // Answers the rating returned by the update and not the number sent, so the page should
        // display this value.
        return Json{{"rating", pr::updateSupplierRating(ctx.db, store(ctx), requireString(name, args, "supplierId"),
                                                        requireNumber(name, args, "rating"))}};
      },
      page("manage_suppliers"));

  table.add(
      "procurement.getSupplierOutstandingBalance",
      [](CallContext& ctx, const Json& args) {
        return Json{{"amount", pr::getSupplierOutstandingBalance(
                                   ctx.db, store(ctx), requireString("procurement.getSupplierOutstandingBalance", args, "supplierId"))}};
      },
      page("view_suppliers"));

  table.add(
      "procurement.deleteSupplier",
      [](CallContext& ctx, const Json& args) {
        pr::deleteSupplier(ctx.db, store(ctx), requireString("procurement.deleteSupplier", args, "supplierId"));
        return success();
      },
      page("delete_suppliers"));

  table.add(
      "procurement.recordSupplierPayment",
      [](CallContext& ctx, const Json& args) {
        const char* name = "procurement.recordSupplierPayment";
        pr::SupplierPayment payment;
        payment.supplierId = requireString(name, args, "supplierId");
        // A missing amount becomes 0 and is passed on as such. Text is refused right here with the
        // same message the user sees on the field.
        payment.amount = numberField(args, "amount", "Enter a payment amount above 0").value_or(0);
        // The order is optional, as are the date, method and note below; an empty text in any of
        // them counts as not given.
        payment.orderId = textField(args, "orderId");
        payment.paymentDate = textField(args, "paymentDate");
        payment.paymentMethod = textField(args, "paymentMethod");
        payment.referenceNote = textField(args, "referenceNote");
        pr::PaymentOutcome out = pr::recordSupplierPayment(ctx.db, store(ctx), payment);
        // The ids come as a list, so the page should not assume that one payment makes exactly one
        // record. The balance comes from the same outcome, which spares a second call.
        return Json{{"paymentIds", out.paymentIds}, {"balance", out.balance}};
      },
      page("manage_suppliers"));

  table.add(
      "procurement.getSupplierPayments",
      [](CallContext& ctx, const Json& args) {
        return Json{{"rows", pr::getSupplierPayments(ctx.db, store(ctx),
                                                     requireString("procurement.getSupplierPayments", args, "supplierId"))}};
      },
      page("view_suppliers"));
}

void registerRequestCommands(CommandTable& table) {
  table.add(
      "procurement.logRequestedProduct",
      [](CallContext& ctx, const Json& args) {
        // This write is registered without a permission, so any signed-in user may log a request.
        // The sign-in is therefore tested here, before the arguments are read.
        Json user = identity::signedInUser(ctx.db);
        if (!user.is_object()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
        pr::RequestedProduct request;
        request.productName = textField(args, "productName").value_or("");
        request.customer = textField(args, "customer");
        // A request without a quantity stands for one unit.
        request.quantity = wholeField(args, "quantity", "Quantity must be a whole number of at least 1").value_or(1);
        request.note = textField(args, "note");
        pr::LoggedRequest done = pr::logRequestedProduct(ctx.db, store(ctx), request);
        return Json{{"id", done.id}, {"merged", done.merged}};
      },
      page());

  table.add(
      "procurement.getRequestedProducts",
      [](CallContext& ctx, const Json& args) {
        // Without a status only the pending requests are asked for, not all of them.
        return Json{{"rows", pr::getRequestedProducts(
                                 ctx.db, store(ctx),
                                 optionalString("procurement.getRequestedProducts", args, "status").value_or("pending"))}};
      },
      page());

  table.add(
      "procurement.markRequestedProductAsOrdered",
      [](CallContext& ctx, const Json& args) {
        pr::markRequestedProductAsOrdered(ctx.db, store(ctx),
                                          requireString("procurement.markRequestedProductAsOrdered", args, "id"));
        return success();
      },
      page("manage_purchase_orders"));

  table.add(
      "procurement.deleteRequestedProduct",
      [](CallContext& ctx, const Json& args) {
        pr::deleteRequestedProduct(ctx.db, store(ctx), requireString("procurement.deleteRequestedProduct", args, "id"));
        return success();
      },
      page("manage_purchase_orders"));
}

}  // namespace

// The four groups are independent of each other and only split the long list of registrations, so
// their order carries no meaning.
void registerProcurementCommands(CommandTable& table) {
  registerOrderCommands(table);
  registerBackorderCommands(table);
  registerSupplierCommands(table);
  registerRequestCommands(table);
}

}  // namespace kelvane::api
