// Commands of checkout and the sale history. Checkout reads the cart of this
// device and the store's payment rules itself; the page sends only what the
// cashier chose (method, tendered text, splits, accounts, customer, note) and
// shows the figures and refusals these answer. See pos/README.md for the
// arguments, answers and refusals of each.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/batches.h"
#include "pos/cart/cart_session.h"
#include "pos/checkout/checkout.h"
#include "pos/checkout/demo_sale.h"
#include "pos/checkout/reseller_commission.h"
#include "pos/checkout/sale_reads.h"
#include "pos/money.h"

namespace kelvane::api {
namespace {

// Connects the page's checkout and sale-history commands to the functions of pos. A handler reads
// its arguments from JSON, takes the active store or builds a CartSession from the database, calls
// into pos and returns the answer as JSON. Nothing is kept here between calls, so checking a
// payment and completing a sale each start again from the arguments and the database. The
// permission named at registration differs by purpose, and some sale reads then narrow the answer
// further by who is signed in.
CommandOptions pageWith(const char* permission) { return CommandOptions{.grantedToPage = true, .permission = permission}; }

// Asked again on each call and handed to every CartSession built in this file.
bool canSeeQuantities(CallContext& ctx) {
  return identity::currentUserHasPermission(ctx.db, {"view_stock_quantities"});
}

// The store comes from the database and not from the arguments, so the page cannot pick another
// store by sending an id.
std::string activeStore(CallContext& ctx) { return inventory::requireActiveStore(ctx.db); }

// Without the activity log a cashier sees only their own sales: the user id
// every sale read is then limited to.
std::optional<std::string> ownSalesOnly(CallContext& ctx) {
  // No value means no limit: callers pass the result on as an optional user filter.
  if (identity::currentUserHasPermission(ctx.db, {"view_activity_log"})) return std::nullopt;
  // A missing user id must still give a value here, because nullopt would lift the limit
  // altogether.
  return ctx.db.getCurrentUserId().value_or("");
}

void registerPaymentCommands(CommandTable& table) {
  table.add(
      "pos.getPaymentOptions",
      [](CallContext& ctx, const Json&) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::paymentOptions(session);
      },
      pageWith("process_sales"));
  table.add(
      "pos.setDefaultPaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "pos.setDefaultPaymentAccount";
        std::string store = activeStore(ctx);
        pos::setDefaultPaymentAccount(ctx.db, store, requireString(cmd, args, "method"),
                                      optionalString(cmd, args, "accountId"));
        // The accounts are read back after the write, so the page gets what is stored and not an
        // echo of what it sent.
        return Json{{"defaultAccounts", pos::defaultPaymentAccounts(ctx.db, store)}};
      },
      pageWith("process_sales"));
  table.add(
      "pos.getQuickCashOptions",
      [](CallContext& ctx, const Json& args) {
        // The total is optional: a caller may ask about an amount of its own, and without one the
        // current cart's total is used.
        std::optional<double> total = optionalNumber("pos.getQuickCashOptions", args, "total");
        if (total) {
          pos::checkedAmount(*total, "Total");
        } else {
          pos::CartSession session(ctx.db, canSeeQuantities(ctx));
          // get<double> throws unless "total" is a JSON number, so paymentOptions has to keep
          // answering one under that key.
          total = pos::paymentOptions(session)["total"].get<double>();
        }
        return Json{{"options", pos::getQuickCashOptions(*total)}};
      },
      CommandOptions{.grantedToPage = true});
  table.add(
      "pos.validatePayment",
      [](CallContext& ctx, const Json& args) {
        // completeSale reads the payment with this same function, so both commands accept the same
        // payment fields. Keep them on one parser, or a payment could pass here and be read
        // differently at the sale.
        pos::PaymentInput payment = pos::paymentInputFromJson(args);
        auto customer = optionalString("pos.validatePayment", args, "customerId");
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::validatePayment(session, payment, customer);
      },
      pageWith("process_sales"));
  table.add(
      "pos.completeSale",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "pos.completeSale";
        pos::CheckoutRequest request;
        // The id has to come from the page; this handler makes none up and hands it on with the
        // rest of the request.
        request.requestId = requireString(cmd, args, "requestId");
        request.payment = pos::paymentInputFromJson(args);
        request.customerId = optionalString(cmd, args, "customerId");
        request.prescriptionId = optionalString(cmd, args, "prescriptionId");
        request.isRefill = optionalBool(cmd, args, "isRefill", false);
        // The session is built only after all arguments have been read, so a malformed request is
        // refused before the cart is opened.
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::completeSale(session, request);
      },
      pageWith("process_sales"));
}

void registerSaleReadCommands(CommandTable& table) {
  table.add(
      "pos.getRecentSales",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "pos.getRecentSales";
        pos::RecentSalesQuery query;
        query.userId = optionalString(cmd, args, "userId");
        // This must come after the userId argument is read, because it overwrites it. A cashier
        // without view_activity_log who sends userId "u2" still gets only their own sales; with
        // the two lines swapped, the page's value would win.
        if (auto own = ownSalesOnly(ctx)) query.userId = own;
        query.from = optionalString(cmd, args, "from");
        query.to = optionalString(cmd, args, "to");
        query.offset = optionalInteger(cmd, args, "offset", 0);
        // The limit is set only when one was sent, with null counting as absent; otherwise the
        // default inside RecentSalesQuery stands.
        if (args.contains("limit") && !args["limit"].is_null()) query.limit = requireInteger(cmd, args, "limit");
        return pos::getRecentSales(ctx.db, activeStore(ctx), query);
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getSaleByTransactionNumber",
      [](CallContext& ctx, const Json& args) {
        return Json{{"sale", pos::getSaleByTransactionNumber(
                                 ctx.db, activeStore(ctx),
                                 requireString("pos.getSaleByTransactionNumber", args, "transactionNumber"))}};
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getSalesTotalsByPaymentMethod",
      [](CallContext& ctx, const Json& args) {
        return Json{{"totals", pos::getSalesTotalsByPaymentMethod(
                                   ctx.db, activeStore(ctx), requireString("pos.getSalesTotalsByPaymentMethod", args, "date"))}};
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getTransactionCountByDate",
      [](CallContext& ctx, const Json& args) {
        return Json{{"count", pos::getTransactionCountByDate(ctx.db, activeStore(ctx),
                                                             requireString("pos.getTransactionCountByDate", args, "date"))}};
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getDaySalesMetrics",
      [](CallContext& ctx, const Json& args) {
        Json metrics = pos::getDaySalesMetrics(ctx.db, activeStore(ctx),
                                               requireString("pos.getDaySalesMetrics", args, "date"), ownSalesOnly(ctx));
        // The average basket is not shown to sales staff.
        Json user = ctx.db.getCurrentUser();
        // is_object is tested first because value() throws on any other JSON type. The key stays
        // in the answer with null, so the page can tell a withheld figure from a zero.
        if (user.is_object() && user.value("role", "") == "sales_staff") metrics["avgBasket"] = nullptr;
        return metrics;
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getSaleById",
      [](CallContext& ctx, const Json& args) {
        return Json{{"sale", pos::getSaleById(ctx.db, activeStore(ctx), requireString("pos.getSaleById", args, "saleId"))}};
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getTransactionDetails",
      [](CallContext& ctx, const Json& args) {
        std::string store = activeStore(ctx);
        std::string saleId = requireString("pos.getTransactionDetails", args, "saleId");
        // The details are loaded first, since the profit below is worked out from their
        // returnsData and items.
        Json details = pos::getTransactionDetails(ctx.db, store, saleId);
        // What the dialog may offer and show is decided here, not by the page.
        details["canReprint"] = identity::currentUserHasPermission(ctx.db, {"reprint_receipt"});
        Json user = ctx.db.getCurrentUser();
        if (user.is_object() && user.value("role", "") == "sales_staff") {
          details["totalProfit"] = nullptr;
        } else {
          // The store is part of the condition, so a sale id of another store finds no row and the
          // revenue then starts from 0.
          Json sale = ctx.db.query("SELECT total_amount FROM sales WHERE id = ? AND store_id = ?", Json::array({saleId, store}));
          // Reads a missing, null or non-numeric column as 0. The contains test has to come first,
          // since operator[] on a const Json may not be used with an absent key.
          auto number = [](const Json& row, const char* key) { return row.contains(key) && row[key].is_number() ? row[key].get<double>() : 0.0; };
          double profit = sale.empty() ? 0.0 : number(sale[0], "total_amount");
          // Refunded money comes off the revenue, and the loop below leaves out the cost of
          // returned units, so a return is taken out on both sides.
          profit -= number(details["returnsData"], "totalRefunded");
          for (const Json& line : details["items"]) {
            // The cost stored on the sale line wins whenever it is a number, even 0; only without
            // one does med_cost_price serve. With neither, the line costs 0.
            double cost = line.contains("cost_price") && line["cost_price"].is_number() ? number(line, "cost_price") : number(line, "med_cost_price");
            profit -= cost * (number(line, "quantity") - number(line, "returned_quantity"));
          }
          // Rounded once at the end, so fractions of a cent on single lines do not add up. A sale
          // of 100 with 20 refunded and one line of 10 units at cost 8, 2 of them returned, gives
          // 100 - 20 - 8 * 8 = 16.
          details["totalProfit"] = pos::roundMoney(profit);
        }
        return details;
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getSaleItemBatches",
      [](CallContext& ctx, const Json& args) {
        return Json{{"batches", pos::getSaleItemBatches(ctx.db, activeStore(ctx),
                                                        requireString("pos.getSaleItemBatches", args, "saleItemId"))}};
      },
      pageWith("view_sales_history"));
  table.add(
      "pos.getPendingResellerCommissionTotal",
      [](CallContext& ctx, const Json&) {
        return Json{{"total", pos::getPendingResellerCommissionTotal(ctx.db, activeStore(ctx))}};
      },
      pageWith("void_refund_sales"));
  table.add(
      "pos.redeemResellerCommission",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "pos.redeemResellerCommission";
        // The redeeming user is read from the database, not from the arguments, and may be absent.
        // Without a claimType the claim counts as "commission".
        return pos::redeemResellerCommission(ctx.db, activeStore(ctx), requireString(cmd, args, "saleId"),
                                             ctx.db.getCurrentUserId(),
                                             optionalString(cmd, args, "claimType").value_or("commission"));
      },
      pageWith("void_refund_sales"));
  table.add(
      "pos.createSale",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "pos.createSale";
        // Unlike pos.completeSale, this builds no CartSession: the sale and its items are taken
        // from the arguments as given.
        return pos::createSale(ctx.db, activeStore(ctx), requireObject(cmd, args, "sale"),
                               requireArray(cmd, args, "items"));
      },
      pageWith("backup_restore_data"));
}

}  // namespace

void registerPosCheckoutCommands(CommandTable& table) {
  registerPaymentCommands(table);
  registerSaleReadCommands(table);
}

}  // namespace kelvane::api
