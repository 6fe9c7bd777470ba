// Commands of stock: the movement ledger, batches, sale lines, counts,
// alerts and the overview. Reads are granted to the page; the writes the
// page makes (cost correction, quick stock count) name their permission;
// the writes that belong inside other operations (a sale line inside
// checkout, a bare movement or delta) are reachable from the CLI only.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/cents.h"
#include "inventory/alerts.h"
#include "inventory/batches.h"
#include "inventory/fefo.h"
#include "inventory/movement_history.h"
#include "inventory/movement_types.h"
#include "inventory/movements.h"
#include "inventory/overview.h"
#include "inventory/stock_count.h"
#include "inventory/stock_delta.h"
#include "inventory/stock_text.h"
#include "pos/checkout/sale_reads.h"

namespace kelvane::api {
namespace {

namespace inv = inventory;

// Fills CommandOptions by position: the grant flag first, then the permission. Reordering the
// members of that struct would change the meaning here without touching this line. Called without
// an argument, it registers a read that names no permission.
CommandOptions page(const std::string& permission = "") { return CommandOptions{true, permission}; }
// The permission has no default, unlike in page, so a command kept from the page still has to name
// the one it needs.
CommandOptions cliOnly(const std::string& permission) { return CommandOptions{false, permission}; }

// The store comes from the database and is never taken from the arguments, so a caller cannot pick
// another store by passing an id.
std::string store(CallContext& ctx) { return inv::requireActiveStore(ctx.db); }

// The signed-in user's id, for the rows that name who did the work.
std::string performer(CallContext& ctx) {
  Json user = identity::signedInUser(ctx.db);
  // The object test has to come first, because looking up "id" makes sense only on an object. No
  // user, a missing id and an id that is not a string all end in the same Unauthenticated error,
  // so callers always get a usable string.
  if (!user.is_object() || !user["id"].is_string()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
  return user["id"].get<std::string>();
}

// Takes the list by value and moves it on, so a freshly built result reaches the answer without a
// copy.
Json rows(Json list) { return Json{{"rows", std::move(list)}}; }

// A cashier's overview leads with their own takings instead of the stock
// value: the till's day figures (net of refunds) over the sales they rang up
// themselves, whatever else they may see. Null for every other role. The page
// names its own calendar day, as the till's day figures do; without one the
// day is the clock's UTC date.
Json mySalesToday(CallContext& ctx, const std::string& storeId, const Json& args) {
  Json user = identity::signedInUser(ctx.db);
  // A missing user or a missing role counts as not being a cashier and gives null, not an error,
  // so the rest of the overview still loads. The role alone decides here; permissions are not
  // looked at.
  if (!user.is_object() || user.value("role", "") != "sales_staff") return nullptr;
  // The fallback keeps the first ten characters of the ISO timestamp, which is the YYYY-MM-DD
  // part. A date sent by the page is used as given, so around midnight it may differ from the UTC
  // day.
  std::string day = optionalString("inventory.getInventoryOverview", args, "date")
                        .value_or(store::isoNow(ctx.db).substr(0, 10));
  // Passing the performer narrows the figures to the sales of the signed-in user; the other
  // arguments name only the store and the day.
  Json metrics = pos::getDaySalesMetrics(ctx.db, storeId, day, performer(ctx));
  return Json{{"title", "My sales today"},
              {"value", metrics["todaySales"]},
              {"transactions", metrics["todayTransactions"]},
              {"hint", "Net of refunds"},
              {"date", day}};
}

using ProductRead = Json (*)(store::Database&, const std::string&, const std::string&);

// A read of one product's batches: the product must be the store's.
void addProductRead(CommandTable& table, const std::string& name, ProductRead read) {
  // The handler runs long after this function has returned, so name and read are captured by
  // value; a reference to either would dangle by then.
  table.add(
      name,
      [name, read](CallContext& ctx, const Json& args) {
        std::string storeId = store(ctx);
        std::string productId = requireString(name, args, "productId");
        // Comes before the read, so a product that fails the store check never reaches it. Check
        // and read share one storeId, so both speak of the same store.
        inv::requireStoreProduct(ctx.db, storeId, productId);
        return rows(read(ctx.db, storeId, productId));
      },
      page());
}

}  // namespace

void registerInventoryStockCommands(CommandTable& table) {
  table.add("inventory.getMovementTypes", [](CallContext&, const Json&) { return inv::movementVocabulary(); }, page());

  table.add(
      "inventory.listMovements",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.listMovements";
        inv::MovementQuery query;
        query.from = optionalString(name, args, "from");
        query.to = optionalString(name, args, "to");
        // An explicit null counts as absent and leaves sinceDays at its default. from, to and
        // sinceDays may all be sent together; they are handed on side by side, and listMovements
        // decides how they combine.
        if (args.contains("sinceDays") && !args["sinceDays"].is_null())
          query.sinceDays = static_cast<int>(requireInteger(name, args, "sinceDays"));
        query.type = optionalString(name, args, "type").value_or("all");
        query.search = optionalString(name, args, "search").value_or("");
        query.productId = optionalString(name, args, "productId");
        query.offset = static_cast<int>(optionalInteger(name, args, "offset", 0));
        query.limit = static_cast<int>(optionalInteger(name, args, "limit", 100));
        return inv::listMovements(ctx.db, store(ctx), query);
      },
      page("view_stock_adjustment_history"));

  table.add(
      "inventory.getStockAdjustments",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.getStockAdjustments";
        // Pages by page number, starting at 1 with 50 entries by default, where listMovements
        // takes an offset starting at 0. The two sets of arguments are not interchangeable.
        return rows(inv::getStockAdjustments(ctx.db, store(ctx), static_cast<int>(optionalInteger(name, args, "page", 1)),
                                             static_cast<int>(optionalInteger(name, args, "limit", 50))));
      },
      page("view_stock_adjustment_history"));

  table.add(
      "inventory.getProductHistory",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.getProductHistory";
        // Only holders of view_activity_log see other people's entries.
        std::optional<std::string> userId = performer(ctx);
        // userId starts as the caller's own id and is replaced only for holders of
        // view_activity_log. For them an omitted userId leaves the filter unset. For everyone else
        // a userId in the arguments is ignored without an error, so a cashier asking for a
        // colleague's entries gets their own. Since performer runs first, even a holder must be
        // signed in.
        if (identity::currentUserHasPermission(ctx.db, {"view_activity_log"})) userId = optionalString(name, args, "userId");
        return inv::getProductHistory(ctx.db, store(ctx), requireString(name, args, "productId"), userId,
                                      inv::stockVisibility(ctx.db).costs);
      },
      page());

  table.add(
      "inventory.createStockMovement",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.createStockMovement";
        inv::NewMovement movement;
        movement.productId = requireString(name, args, "productId");
        movement.stockBatchId = requireString(name, args, "stockBatchId");
        movement.movementType = requireString(name, args, "movementType");
        movement.quantity = requireInteger(name, args, "quantity");
        // Stays unset when it is not given, so createStockMovement can tell an unknown cost from a
        // cost of 0.
        movement.unitCost = optionalNumber(name, args, "unitCost");
        movement.referenceType = optionalString(name, args, "referenceType");
        movement.referenceId = optionalString(name, args, "referenceId");
        movement.reason = optionalString(name, args, "reason");
        // Taken from the session and not from the arguments, so a movement cannot be entered in
        // someone else's name.
        movement.performedBy = performer(ctx);
        return Json{{"id", inv::createStockMovement(ctx.db, store(ctx), movement)}};
      },
      cliOnly("adjust_stock_counts"));

  // Both reads have the signature of ProductRead and differ only in the batches they select, so
  // they share one handler with the same store check.
  addProductRead(table, "inventory.getBatchesForProduct", inv::getBatchesForProduct);
  addProductRead(table, "inventory.getAllActiveBatchesForProduct", inv::getAllActiveBatchesForProduct);

  table.add(
      "inventory.getAnyActiveBatchForProduct",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.getAnyActiveBatchForProduct";
        std::string storeId = store(ctx);
        std::string productId = requireString(name, args, "productId");
        inv::requireStoreProduct(ctx.db, storeId, productId);
        // Expired batches are left out unless the caller asks for them with includeExpired. The
        // product check above runs first, so an answer here always concerns a product of the
        // active store.
        return Json{{"batch", inv::getAnyActiveBatchForProduct(ctx.db, storeId, productId,
                                                               optionalBool(name, args, "includeExpired", false))}};
      },
      page());

  table.add(
      "inventory.getOrCreateTargetBatchForProduct",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.getOrCreateTargetBatchForProduct";
        std::string storeId = store(ctx);
        std::string productId = requireString(name, args, "productId");
        // A missing unitCost is taken as 0 and then goes through the same check as a given one.
        // This happens before the transaction opens, so the arguments are dealt with before any
        // work on the database begins.
        double unitCost = inv::checkedCostPrice(optionalNumber(name, args, "unitCost").value_or(0));
        std::string prefix = optionalString(name, args, "batchNumberPrefix").value_or("");
        // The product check and the possible creation of a batch stand or fall together. The
        // lambda captures by reference, which holds because it has finished by the time
        // withinTransaction returns its result.
        return ctx.db.withinTransaction([&] {
          inv::requireStoreProduct(ctx.db, storeId, productId);
          return Json{{"batch", inv::getOrCreateTargetBatchForProduct(ctx.db, storeId, productId, unitCost, prefix)}};
        });
      },
      cliOnly("adjust_stock_counts"));

  table.add(
      "inventory.getProductStockQuantity",
      [](CallContext& ctx, const Json& args) {
        std::string storeId = store(ctx);
        std::string productId = requireString("inventory.getProductStockQuantity", args, "productId");
        inv::requireStoreProduct(ctx.db, storeId, productId);
        return Json{{"quantity", inv::getProductStockQuantity(ctx.db, storeId, productId)}};
      },
      page());

  table.add(
      "inventory.getStockBatchesForProductDetails",
      [](CallContext& ctx, const Json& args) {
        std::string storeId = store(ctx);
        std::string productId = requireString("inventory.getStockBatchesForProductDetails", args, "productId");
        inv::requireStoreProduct(ctx.db, storeId, productId);
        Json list = inv::getStockBatchesForProductDetails(ctx.db, storeId, productId);
        // A second read, used only for the id of its first row, which decorateBatchRows gets as
        // the batch to single out. The order in which getBatchesForProduct returns its rows
        // therefore matters here.
        Json sellable = inv::getBatchesForProduct(ctx.db, storeId, productId);
        inv::StockVisibility visibility = inv::stockVisibility(ctx.db);
        // The empty test guards sellable[0]: with no sellable batch an empty id is passed. The
        // rows are changed in place, so this must come before list is moved into the answer.
        inv::decorateBatchRows(list, sellable.empty() ? "" : sellable[0]["id"].get<std::string>(), visibility);
        // The flags come from the same visibility value that shaped the rows, so what the page is
        // told it may show or edit agrees with what the rows contain.
        return Json{{"rows", std::move(list)},
                    {"canSeeQuantities", visibility.quantities},
                    {"canSeeCost", visibility.costs},
                    {"canEditCost", visibility.editCost}};
      },
      page());

  table.add(
      "inventory.getAvailableStockBatches",
      [](CallContext& ctx, const Json&) { return rows(inv::getAvailableStockBatches(ctx.db, store(ctx))); }, page());

  table.add(
      "inventory.correctBatchCostPrice",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.correctBatchCostPrice";
        // Needed on top of edit_product_cost, because the answer carries both the previous and the
        // new cost. Testing it before the correction means that a refusal leaves the batch as it
        // was.
        if (!identity::currentUserHasPermission(ctx.db, {"view_cost_fields"}))
          throw Error(ErrorCode::PermissionDenied, "Permission denied: view_cost_fields");
        inv::CostCorrection done = inv::correctBatchCostPrice(ctx.db, store(ctx), requireString(name, args, "batchId"),
                                                              requireNumber(name, args, "costPrice"));
        // The figures come from the result of the correction, not from the arguments, so the
        // caller sees the price as the core settled it. changed tells whether anything was
        // altered.
        return Json{{"changed", done.changed}, {"costPrice", done.costPrice}, {"previousCostPrice", done.previous}};
      },
      page("edit_product_cost"));

  // The preview to correctBatchCostPrice: it works out what a new price would do and stores
  // nothing, so it can be called repeatedly while a price is being typed.
  table.add(
      "inventory.reviewBatchCostChange",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.reviewBatchCostChange";
        std::string storeId = store(ctx);
        Json batch = inv::requireStoreBatch(ctx.db, storeId, requireString(name, args, "batchId"));
        double next = inv::checkedCostPrice(requireNumber(name, args, "costPrice"));
        // A batch without a numeric cost counts as costing 0, and one without a numeric quantity
        // as holding 0 units, so the sums below always have numbers to work with.
        double previous = batch["cost_price"].is_number() ? batch["cost_price"].get<double>() : 0;
        int64_t units = batch["quantity"].is_number() ? batch["quantity"].get<int64_t>() : 0;
        // The stored cost is rounded before the comparison, so a batch at 4.999 and a new price of
        // 5.00 count as equal and canReview is false. The change in value is the price difference
        // times the units, rounded once at the end: from 4.00 to 4.50 with 12 units gives 6.00,
        // and from 4.00 to 3.50 gives -6.00.
        return Json{{"canReview", inv::roundToCents(previous) != next},
                    {"previousCostPrice", previous},
                    {"costPrice", next},
                    {"units", units},
                    {"stockValueChange", inv::roundToCents((next - previous) * static_cast<double>(units))},
                    {"note",
                     "Past sales keep the cost they were sold at. Future sales from this batch, stock value and the "
                     "product's average cost use the new price."}};
      },
      page("edit_product_cost"));

  table.add(
      "inventory.applyStockDelta",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.applyStockDelta";
        inv::StockDelta change;
        change.productId = requireString(name, args, "productId");
        change.delta = requireInteger(name, args, "delta");
        // Required here, unlike in createStockMovement, so the caller of a delta always has to
        // state a cost, even if it is 0.
        change.unitCost = requireNumber(name, args, "unitCost");
        change.reason = requireString(name, args, "reason");
        change.shortfallReason = optionalString(name, args, "shortfallReason");
        change.referenceId = optionalString(name, args, "referenceId");
        change.referenceType = optionalString(name, args, "referenceType");
        change.batchNumberPrefix = optionalString(name, args, "batchNumberPrefix").value_or("");
        change.performedBy = performer(ctx);
        // Answers with movementIds, as applyStockDelta returns them, where createStockMovement
        // gives a single id; callers must not expect the same shape from both.
        return Json{{"movementIds", inv::applyStockDelta(ctx.db, store(ctx), change)}};
      },
      cliOnly("adjust_stock_counts"));

  table.add(
      "inventory.recordSaleItemStock",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.recordSaleItemStock";
        inv::SaleLine line;
        line.saleId = requireString(name, args, "saleId");
        line.productId = requireString(name, args, "productId");
        line.quantity = requireInteger(name, args, "quantity");
        line.unitPrice = requireNumber(name, args, "unitPrice");
        // listPrice and costPrice stay unset when they are missing instead of becoming 0, so an
        // unknown price is not recorded as a free item. The subtotal is the caller's own figure
        // and is not worked out here from quantity and unit price.
        line.listPrice = optionalNumber(name, args, "listPrice");
        line.costPrice = optionalNumber(name, args, "costPrice");
        line.subtotal = requireNumber(name, args, "subtotal");
        line.cashierId = optionalString(name, args, "cashierId");
        // A cashier named in the arguments wins, which lets a sale line be recorded for the person
        // who made the sale. performer runs only when none is named, so only then can it raise
        // Unauthenticated.
        if (!line.cashierId) line.cashierId = performer(ctx);
        line.correlationId = optionalString(name, args, "correlationId");
        line.recordShortfallAsOwed = optionalBool(name, args, "recordShortfallAsOwed", false);
        line.isSpotSourced = optionalBool(name, args, "isSpotSourced", false);
        return Json{{"saleItemId", inv::recordSaleItemStock(ctx.db, store(ctx), line)}};
      },
      cliOnly("process_sales"));

  table.add(
      "inventory.recordQuickStockCount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.recordQuickStockCount";
        // The active store, the two arguments and the performer are evaluated in no fixed order,
        // so which of several problems is reported first is not something to rely on.
        inv::QuickCount done = inv::recordQuickStockCount(ctx.db, store(ctx), requireString(name, args, "productId"),
                                                          requireNumber(name, args, "countedQuantity"), performer(ctx));
        // auditId is null when the count returns no audit, and stockQuantity is given either way,
        // so a caller can refresh its figure without looking at auditId.
        return Json{{"auditId", done.auditId ? Json(*done.auditId) : Json(nullptr)},
                    {"stockQuantity", done.stockQuantity}};
      },
      page("adjust_stock_counts"));

  table.add(
      "inventory.getBatchDeficits",
      [](CallContext& ctx, const Json&) { return rows(inv::getBatchDeficits(ctx.db, store(ctx))); }, page());
  table.add(
      "inventory.getExpiringBatches",
      [](CallContext& ctx, const Json& args) {
        int64_t days = optionalInteger("inventory.getExpiringBatches", args, "days", 90);
        // The test is made on the 64-bit value before it is cut down to int, so a number such as
        // 5000000000 is refused and cannot wrap into a valid-looking one. Both ends are allowed: 0
        // and 36500 pass, -1 and 36501 do not.
        if (days < 0 || days > 36500)
          throw Error(ErrorCode::InvalidArgument, "Days must be between 0 and 36500");
        return rows(inv::getExpiringBatches(ctx.db, store(ctx), static_cast<int>(days)));
      },
      page());
  table.add(
      "inventory.getExpiryAlerts",
      [](CallContext& ctx, const Json&) { return rows(inv::getExpiryAlerts(ctx.db, store(ctx))); }, page());
  table.add(
      "inventory.getLowStockAlerts",
      [](CallContext& ctx, const Json&) { return rows(inv::getLowStockAlerts(ctx.db, store(ctx))); }, page());
  table.add(
      "inventory.getOversoldAlerts",
      [](CallContext& ctx, const Json&) { return rows(inv::getOversoldAlerts(ctx.db, store(ctx))); }, page());
  table.add(
      "inventory.getInventoryOverview",
      [](CallContext& ctx, const Json& args) {
        std::string storeId = store(ctx);
        Json overview = inv::getInventoryOverview(ctx.db, storeId, inv::stockVisibility(ctx.db).quantities);
        // The key is set for every role and holds null for those who are not cashiers, so the page
        // tests the value and not the presence of the card.
        overview["cards"]["mySalesToday"] = mySalesToday(ctx, storeId, args);
        return overview;
      },
      page());
  table.add(
      "inventory.countProductsNeedingAttention",
      [](CallContext& ctx, const Json&) {
        return Json{{"count", inv::countProductsNeedingAttention(ctx.db, store(ctx))}};
      },
      page());

  table.add(
      "inventory.describeStock",
      [](CallContext& ctx, const Json& args) {
        const char* name = "inventory.describeStock";
        int64_t quantity = requireInteger(name, args, "quantity");
        int64_t reorder = optionalInteger(name, args, "reorderLevel", 0);
        bool visible = inv::stockVisibility(ctx.db).quantities;
        // Works purely from the numbers in the arguments and reads no product or store. The
        // visibility flag goes into each text, so the wording can hold the quantity back from
        // those who may not see it.
        Json out{{"level", inv::stockLevel(quantity, reorder)},
                 {"text", inv::describeStock(quantity, reorder, visible)},
                 {"insufficientText", inv::formatInsufficientStock(quantity, visible)},
                 {"canSeeQuantities", visible}};
        // The warning is added only when a requested quantity is given, with null counting as not
        // given. Otherwise the key is missing from the answer altogether, unlike mySalesToday,
        // which is always there.
        if (args.contains("requested") && !args["requested"].is_null())
          out["backorderWarning"] =
              inv::formatBackorderWarning(quantity, requireInteger(name, args, "requested"), visible);
        return out;
      },
      page());
}

}  // namespace kelvane::api
