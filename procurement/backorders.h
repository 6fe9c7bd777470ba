// Owed units ("backorders"): units a sale took that no batch held, recorded
// by the sale as "backorder" movements, and paid back by the first delivery
// of the product as "backorder_settlement" movements on the new batch. The
// ledger is the only record: owed = Σ backorder quantities of a sale and
// product, settled = Σ |settlement quantities|, outstanding = owed − settled.
// Sales are paid back oldest first (by their first owed movement), and a
// sale whose owed units were paid at another cost is re-costed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::procurement {

inline constexpr const char* kSettlementSeparator = " — ";

// One delivery line's units, to pay back owed units with.
struct Settlement {
  std::string lineId;        // the order line
  int64_t alreadyReceived = 0;  // the line's received count before this delivery
  std::string productId;
  std::string batchId;       // the new batch the units come from
  int64_t units = 0;         // base units received
  double unitCost = 0;       // per base unit
  std::string orderId;
  std::optional<std::string> performedBy;
  std::string movementDate;
};

// Writes one "adjustment" settlement movement per sale with outstanding owed
// units, oldest first, until the units run out, and re-costs each sale
// touched. Returns the units settled. Movement ids derive from (line,
// already received, sale), so a second device settling the same delivery
// writes the same rows. REQUIRES: inside the receipt's transaction.
int64_t settleBackordersOnReceipt(store::Database& db, const std::string& storeId, const Settlement& settlement,
                                  const store::WriteOptions& options = {});

// Re-costs the sale's non-deleted items of the product from its owed record:
// the owed units cost what their settlements cost (those with a cost above 0)
// instead of the average cost they were sold at, spread over all the units
// the sale took of that product, rounded to the cent. Writes only items whose
// cost differs. REQUIRES: inside a transaction.
void recostSale(store::Database& db, const std::string& storeId, const std::string& saleId,
                const std::string& productId, const store::WriteOptions& options = {});

// After a pull: re-costs every (sale, product) pair named by a pulled
// "backorder_settlement" movement, or by a pulled sale item whose sale has a
// settlement, in one transaction (inside an open one, a savepoint of it). A
// failure is reported to crash logging (area "sync-pull-recost") and rolls
// the re-costing back; the pulled rows stay. Nothing runs while an administrator inspects the till (writes are
// refused then). Returns the pairs re-costed.
int recostSalesTouchedByPull(store::Database& db, const std::string& storeId, const store::Json& pulledMovements,
                             const store::Json& pulledSaleItems);

struct OutstandingBackorder {
  std::string productId;
  std::string name;
  std::string displayName;
  double outstanding = 0;
};
// Per non-deleted product of the store (all, or those of `productIds`), the
// sum of its sales' outstanding owed units, by name; products owing nothing
// are left out. A read that fails answers an empty list: screens that show
// it are hints, never blocked by it.
std::vector<OutstandingBackorder> getOutstandingBackorders(store::Database& db, const std::string& storeId,
                                                           const std::optional<std::vector<std::string>>& productIds);

inline constexpr const char* kOwedNoticeClosing =
    "Those sales are re-costed at this delivery's cost, so profit already reported for the days they were sold "
    "will change.";
// What the receive screen says about a delivery of `received` units of a
// product owing `owed`: the figures for people who may see quantities,
// a sentence without them for everyone else.
std::string describeOwedSettlement(double owed, int64_t received, bool canSeeQuantities);

// {originallyOwed, settled, outstanding, status, settlements[], byProduct[]}
// for one sale's detail.
store::Json getSaleStockReconciliation(store::Database& db, const std::string& storeId, const std::string& saleId);

}  // namespace kelvane::procurement
