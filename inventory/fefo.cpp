// The FEFO draw of a sale line; see the header.
#include "inventory/fefo.h"

#include <vector>

#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/movements.h"
#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// One batch's share of the line. `taken` includes `oversold`, so the units the batch really held
// are the difference between them; `drawn` keeps a batch from entering the order twice.
struct Draw {
  std::string batchId;
  int64_t remainder = 0;  // what the batch still holds in this allocation
  int64_t taken = 0;
  int64_t oversold = 0;
  bool drawn = false;
};

// A quantity that is null or not a number counts as 0, so such a batch can only be oversold on.
int64_t quantityOf(const Json& batch) {
  const Json& q = batch["quantity"];
  return q.is_number() ? q.get<int64_t>() : 0;
}

// The batches to draw from, in order: the sellable ones, else one fallback.
Json candidateBatches(store::Database& db, const std::string& storeId, const SaleLine& line,
                      const store::WriteOptions& options) {
  Json sellable = getBatchesForProduct(db, storeId, line.productId);
  if (!sellable.empty()) return sellable;
  // Unexpired comes first, so an empty unexpired batch is chosen over an expired one that holds
  // stock.
  for (bool includeExpired : {false, true}) {
    Json any = getAnyActiveBatchForProduct(db, storeId, line.productId, includeExpired);
    if (!any.is_null()) return Json::array({any});
  }
  // Reached only when the product has no active batch at all. The result is therefore never empty,
  // which the caller relies on when it reads the first candidate.
  return Json::array(
      {getOrCreateTargetBatchForProduct(db, storeId, line.productId, line.costPrice.value_or(0), "SALE", options)});
}

}  // namespace

// Works in two phases: the whole allocation is settled in memory, then the rows and movements are
// written batch by batch. Selling 8 from batches of 2 and 3 takes 2 and 3, then charges the last 3
// to one of them.
std::string recordSaleItemStock(store::Database& db, const std::string& storeId, const SaleLine& line) {
  if (line.quantity < 1) throw Error(ErrorCode::InvalidArgument, "Quantity must be at least 1");
  store::WriteOptions options;
  options.storeId = storeId;
  options.correlationId = line.correlationId;
  const double cost = line.costPrice.value_or(0);

  return db.withinTransaction([&] {
    requireStoreProduct(db, storeId, line.productId);
    Json item{{"sale_id", line.saleId},
              {"product_id", line.productId},
              {"quantity", line.quantity},
              {"unit_price", line.unitPrice},
              {"list_price", line.listPrice ? Json(*line.listPrice) : Json(nullptr)},
              {"cost_price", cost},
              {"total_price", line.subtotal},
              {"stock_batch_id", nullptr}};
    // A spot-sourced line ends with its item row: no batch is named and no movement is written.
    if (line.isSpotSourced) return store::insert(db, "sale_items", item, options);

    Json candidates = candidateBatches(db, storeId, line, options);
    // The draw loop starts at the first candidate and the quantity is at least 1, so this is the
    // first batch drawn. The item is inserted before the batch rows because they carry its id.
    item["stock_batch_id"] = candidates[0]["id"];
    std::string saleItemId = store::insert(db, "sale_items", item, options);

    std::vector<Draw> draws;
    for (const Json& batch : candidates) draws.push_back({batch["id"].get<std::string>(), quantityOf(batch)});
    std::vector<size_t> order;  // indexes into draws, in the order taken
    int64_t remaining = line.quantity;
    // Takes `amount` from one batch; what exceeds its remainder is counted as oversold and the
    // remainder stops at 0. With 0 left and 3 to take, `taken` and `oversold` both grow by 3.
    auto take = [&](size_t i, int64_t amount) {
      Draw& d = draws[i];
      d.oversold += amount - std::min(amount, std::max<int64_t>(0, d.remainder));
      d.remainder = std::max<int64_t>(0, d.remainder - amount);
      d.taken += amount;
      remaining -= amount;
      if (!d.drawn) order.push_back(i);
      d.drawn = true;
    };
    // A candidate holding nothing takes all that remains, so an empty fallback batch absorbs the
    // whole line at once.
    for (size_t i = 0; i < draws.size() && remaining > 0; ++i)
      take(i, draws[i].remainder > 0 ? std::min(draws[i].remainder, remaining) : remaining);

    if (remaining > 0) {
      // The rest is charged to the batch touched last; drawn already, it has nothing left.
      Json extra = getAnyActiveBatchForProduct(db, storeId, line.productId, false);
      // The expired batches are asked only when no unexpired one exists.
      if (extra.is_null()) extra = getAnyActiveBatchForProduct(db, storeId, line.productId, true);
      std::string extraId = extra["id"].get<std::string>();
      // Looks for the batch among the draws already made. No movement is written yet, so its row
      // still shows the old quantity; a second draw from that figure would count the same units
      // twice.
      size_t at = draws.size();
      for (size_t i = 0; i < draws.size(); ++i)
        if (draws[i].batchId == extraId) at = i;
      if (at == draws.size()) draws.push_back({extraId, quantityOf(extra)});
      take(at, remaining);
    }

    const std::string movementDate = store::isoNow(db);
    // An owed shortfall is recorded whatever the state of the log, so the log is consulted only
    // for lines that are not owed.
    const bool logComplete = !line.recordShortfallAsOwed && movementLogIsComplete(db, storeId);
    for (size_t i : order) {
      const Draw& d = draws[i];
      store::insert(db, "sale_item_batches",
                    Json{{"sale_item_id", saleItemId}, {"stock_batch_id", d.batchId}, {"quantity", d.taken}}, options);
      // The sale movement carries all units taken, oversold ones included, and only the reason
      // tells the two kinds apart. A batch of 2 charged with 5 gets -5 here and +3 from the
      // adjustment below.
      NewMovement sale{line.productId, d.batchId, "sale", -d.taken, cost, kSaleReferenceType, line.saleId,
                       d.oversold > 0 ? kOversoldSaleReason : kSaleReason, line.cashierId, movementDate};
      writeMovement(db, storeId, sale, options);
      if (d.oversold <= 0) continue;
      if (line.recordShortfallAsOwed) {
        writeMovement(db, storeId,
                      NewMovement{line.productId, d.batchId, "adjustment", d.oversold, cost, kBackorderReferenceType,
                                  line.saleId, kBackorderReason, line.cashierId, movementDate},
                      options);
      } else if (logComplete) {
        writeMovement(db, storeId,
                      NewMovement{line.productId, d.batchId, "adjustment", d.oversold, cost, kOversellReferenceType,
                                  line.saleId, kOversellCompensationReason, line.cashierId, movementDate},
                      options);
      }
    }
    return saleItemId;
  });
}

}  // namespace kelvane::inventory
