// Owed units and their settlement; see the header.
#include "procurement/backorders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "inventory/cents.h"
#include "inventory/movement_types.h"
#include "inventory/movements.h"
#include "inventory/products_display.h"
#include "inventory/store_scope.h"
#include "procurement/order_math.h"
#include "procurement/row_values.h"

namespace kelvane::procurement {
namespace {

using store::Json;
// Keeps the account of owed units entirely in stock_movements and works each figure out from those
// rows when it is asked for. On a receipt, owedSales lists who is owed, a settlement movement is
// written for each sale in turn, and recostSale then reads the ledger again to correct the cost of
// that sale's items. After a pull the same recostSale runs for the sales the pulled rows name. The
// remaining functions write nothing: they sum the ledger for the screens or put the figures into
// words.
constexpr double kEpsilon = 0.000001;

// The ledger rows that record owed units and their settlement.
const std::string kOwedRowsSql =
    " AND COALESCE(_deleted, 0) = 0 AND reference_type IN ('backorder', 'backorder_settlement') ";
// Owed and settled units of one group of those rows.
const char* kOwedSumsSql =
    "SUM(CASE WHEN reference_type = 'backorder' THEN quantity ELSE 0 END) AS owed, "
    "SUM(CASE WHEN reference_type = 'backorder_settlement' THEN ABS(quantity) ELSE 0 END) AS settled";


struct OwedSale {
  std::string saleId;
  double outstanding = 0;
};

// The product's sales with outstanding owed units, oldest first owed.
std::vector<OwedSale> owedSales(store::Database& db, const std::string& storeId, const std::string& productId) {
  // Grouping by reference_id gives one row per sale. first_owed joins movement date, creation time
  // and id into one text, so that equal dates still sort the same way each time; MIN skips the
  // NULLs of settlement rows and is itself NULL when the sale has no backorder row.
  Json rows = db.query(
      std::string("SELECT reference_id AS sale_id, ") + kOwedSumsSql +
          ", MIN(CASE WHEN reference_type = 'backorder' THEN COALESCE(movement_date, '') || '|' || "
      "COALESCE(created_at, '') || '|' || id END) AS first_owed "
      "FROM stock_movements WHERE product_id = ? AND " + inventory::inActiveStoreSql("") + kOwedRowsSql +
          "AND reference_id IS NOT NULL GROUP BY reference_id ORDER BY first_owed",
      Json::array({productId, storeId}));
  std::vector<OwedSale> out;
  for (const Json& r : rows) {
    if (r["first_owed"].is_null()) continue;  // settled without ever owing: nothing to pay back
    // Rounded before the comparison, so that fractions left over from adding doubles don't count
    // as owed. A sale settled beyond what it owed comes out negative and is dropped by the next
    // test.
    double outstanding = roundUnits(numberOf(r["owed"]) - numberOf(r["settled"]));
    if (outstanding > kEpsilon) out.push_back({textOf(r["sale_id"]), outstanding});
  }
  return out;
}

}  // namespace

int64_t settleBackordersOnReceipt(store::Database& db, const std::string& storeId, const Settlement& s,
                                  const store::WriteOptions& options) {
  if (s.units <= 0) return 0;
  // Counts down as sales are paid. With 10 units arriving and sales owing 4, 3 and 8, they get 4,
  // 3 and 3; the last still owes 5 and waits for another delivery.
  int64_t remaining = s.units;
  for (const OwedSale& sale : owedSales(db, storeId, s.productId)) {
    if (remaining <= 0) break;
    // Stock moves in whole units; a fractional owed figure (older rows) is
    // settled up to its whole part plus one, never beyond what arrived.
    int64_t settle = std::min<int64_t>(remaining, static_cast<int64_t>(std::ceil(sale.outstanding - kEpsilon)));
    if (settle <= 0) continue;
    // A sale owing 2.5 with 10 units left takes 3, and 7 go on to the next sale. That sale then
    // stands at -0.5 and owedSales no longer lists it.
    remaining -= settle;
    inventory::NewMovement m;
    // alreadyReceived tells deliveries of one order line apart. Without it, a second delivery
    // paying the same sale would derive the id of the first settlement.
    m.id = derivedReceiptId({"po_receipt_backorder_settlement", s.lineId, std::to_string(s.alreadyReceived),
                             sale.saleId});
    m.productId = s.productId;
    m.stockBatchId = s.batchId;
    m.movementType = "adjustment";
    // Negative because the units leave the new batch; this is why the sums over settlements take
    // the absolute value.
    m.quantity = -settle;
    m.unitCost = s.unitCost;
    // The reference type, not the movement type, is what makes the ledger queries count this row
    // as a settlement.
    m.referenceType = inventory::kBackorderSettlementReferenceType;
    m.referenceId = sale.saleId;
    // The order id is kept just as the tail of this text, and getSaleStockReconciliation cuts it
    // out again after the separator, so the two must change together.
    m.reason = std::string(inventory::kBackorderSettlementReason) + kSettlementSeparator + s.orderId;
    m.performedBy = s.performedBy;
    m.movementDate = s.movementDate;
    inventory::writeMovement(db, storeId, m, options);
    // Must follow the write: recostSale reads the settlements from the ledger, this new one
    // included.
    recostSale(db, storeId, sale.saleId, s.productId, options);
  }
  return s.units - remaining;
}

// Works the cost out afresh from the ledger each time and never builds on the stored cost_price,
// so running it twice, or on another device with the same rows, gives the same cost.
void recostSale(store::Database& db, const std::string& storeId, const std::string& saleId,
                const std::string& productId, const store::WriteOptions& options) {
  // The order matters: settlements cover the owed units one after another, and those past the owed
  // count no longer affect the cost.
  Json ledger = db.query(
      "SELECT reference_type, quantity, unit_cost FROM stock_movements WHERE product_id = ? AND reference_id = ? AND " +
          inventory::inActiveStoreSql("") + kOwedRowsSql + "ORDER BY COALESCE(movement_date, ''), COALESCE(created_at, ''), rowid",
      Json::array({productId, saleId, storeId}));
  double owedUnits = 0, owedValue = 0;
  for (const Json& m : ledger)
    if (textOf(m["reference_type"]) == "backorder") {
      owedUnits += numberOf(m["quantity"]);
      owedValue += numberOf(m["quantity"]) * numberOf(m["unit_cost"]);
    }
  if (owedUnits <= kEpsilon) return;
  // The average cost of the owed units, weighted by quantity: 2 units at 50 and 1 at 80 give 180 /
  // 3 = 60. The return above keeps the divisor from being zero.
  const double owedCost = owedValue / owedUnits;

  Json items = db.query(
      "SELECT id, quantity, cost_price FROM sale_items WHERE sale_id = ? AND product_id = ? AND " +
          inventory::inActiveStoreSql("") + " AND COALESCE(_deleted, 0) = 0",
      Json::array({saleId, productId, storeId}));
  double sold = 0;
  for (const Json& item : items) sold += numberOf(item["quantity"]);
  // Without sold units there is nothing to spread the difference over, and the division further
  // down would be by zero.
  if (sold <= 0) return;

  double uncovered = owedUnits, extra = 0;
  for (const Json& m : ledger) {
    if (textOf(m["reference_type"]) != "backorder_settlement") continue;
    double cost = numberOf(m["unit_cost"]);
    if (cost <= 0) continue;  // a delivery without a cost says nothing about what the units cost
    double units = std::fabs(numberOf(m["quantity"]));
    // Just the part of a settlement that still covers owed units counts: 3 units paid against 2.5
    // owed count as 2.5, and uncovered then falls to -0.5, which max turns into 0 for the next
    // row. A cheaper delivery makes the term negative and lowers the cost.
    extra += std::min(units, std::max(0.0, uncovered)) * (cost - owedCost);
    // A settlement skipped for having no cost doesn't get this far, so its units stay uncovered
    // and a later settlement can still price them.
    uncovered -= units;
  }
  // Example: 10 sold, 4 of them owed at 50 and settled at 60. extra is 4 * 10 = 40, and the cost
  // becomes 50 + 40 / 10 = 54 for each of the 10.
  const double cost = inventory::roundToCents(owedCost + extra / sold);
  // All items of the product in the sale get the same cost. The stored cost is rounded before it
  // is compared, so a difference below a cent causes no write; a missing or non-numeric cost
  // counts as different.
  for (const Json& item : items)
    if (!item["cost_price"].is_number() || inventory::roundToCents(item["cost_price"].get<double>()) != cost)
      store::update(db, "sale_items", item["id"].get<std::string>(), Json{{"cost_price", cost}}, options);
}

int recostSalesTouchedByPull(store::Database& db, const std::string& storeId, const Json& pulledMovements,
                             const Json& pulledSaleItems) {
  // A set, so a sale named by both a settlement and an item, or by several items, is re-costed
  // once.
  std::set<std::pair<std::string, std::string>> pairs;  // (sale, product)
  if (pulledMovements.is_array())
    for (const Json& m : pulledMovements)
      if (textOf(m["reference_type"]) == inventory::kBackorderSettlementReferenceType && m["reference_id"].is_string())
        pairs.emplace(textOf(m["reference_id"]), textOf(m["product_id"]));
  if (pulledSaleItems.is_array())
    for (const Json& item : pulledSaleItems) {
      if (!item["sale_id"].is_string()) continue;
      // Most sales never owed anything; asking for a settlement first keeps a pulled item from
      // starting a re-cost that has nothing to work with.
      if (!db.query("SELECT 1 AS x FROM stock_movements WHERE reference_id = ? AND product_id = ? AND "
                    "reference_type = 'backorder_settlement' AND COALESCE(_deleted, 0) = 0 LIMIT 1",
                    Json::array({item["sale_id"], textOf(item["product_id"])}))
               .empty())
        pairs.emplace(textOf(item["sale_id"]), textOf(item["product_id"]));
    }
  if (pairs.empty()) return 0;
  try {
    store::assertWritable(db);
  } catch (const Error&) {
    return 0;  // an inspection writes nothing; the next pull outside it re-costs
  }
  auto recostAll = [&] {
    for (const auto& [sale, product] : pairs) recostSale(db, storeId, sale, product, forStore(storeId));
  };
  try {
    if (!db.isInTransaction()) {
      // No transaction is open, so one is started around all the pairs: either each of them is
      // re-costed or none is.
      db.transaction(recostAll);
    } else {
      // Inside the caller's transaction (a pulled page) a failure must undo
      // only the re-costing, never the caller's rows.
      db.execute("SAVEPOINT recost_pulled_sales");
      try {
        recostAll();
      } catch (...) {
        db.execute("ROLLBACK TO recost_pulled_sales");
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released
        // as well.
        db.execute("RELEASE recost_pulled_sales");
        // Passed on to the outer catch, which reports it and answers 0, so the caller's
        // transaction can carry on.
        throw;
      }
      db.execute("RELEASE recost_pulled_sales");
    }
  } catch (const std::exception& e) {
    db.ports().crashReporter.reportNonFatal(e.what(), Json{{"area", "sync-pull-recost"}});
    return 0;
  }
  // Counts the pairs looked at, including those whose cost was already right.
  return static_cast<int>(pairs.size());
}

std::vector<OutstandingBackorder> getOutstandingBackorders(store::Database& db, const std::string& storeId,
                                                           const std::optional<std::vector<std::string>>& productIds) {
  std::vector<OutstandingBackorder> out;
  // A list that is given but empty asks for no product, while no list at all asks for every one.
  if (productIds && productIds->empty()) return out;
  try {
    // The inner query nets each sale separately, and the outer WHERE drops sales owing nothing
    // before they are added up. A sale at 2.5 owed and 3 settled therefore takes nothing off
    // another that owes 4: the product shows 4, not 3.5.
    std::string sql =
        std::string("SELECT p.id, p.name, o.owed - o.settled AS outstanding FROM (SELECT product_id, reference_id, ") +
        kOwedSumsSql + " FROM stock_movements WHERE " + inventory::inActiveStoreSql("") + kOwedRowsSql +
        "AND reference_id IS NOT NULL";
    Json params = Json::array({storeId});
    if (productIds) {
      sql += " AND product_id IN (";
      for (size_t i = 0; i < productIds->size(); ++i) {
        sql += i ? ", ?" : "?";
        params.push_back((*productIds)[i]);
      }
      sql += ")";
    }
    sql += " GROUP BY product_id, reference_id) o JOIN products p ON p.id = o.product_id "
           "AND COALESCE(p._deleted, 0) = 0 AND " + inventory::inActiveStoreSql("p") +
           " WHERE o.owed - o.settled > 0.000001 ORDER BY p.name, p.id";
    // Parameters follow the order of the placeholders in the text: the store for the movements,
    // the product ids, then the store for the products.
    params.push_back(storeId);
    const bool uppercase = inventory::catalogueSettings(db).uppercaseDisplay;
    for (const Json& r : db.query(sql, params)) {
      // The query gives one row per sale, sorted by name and id, so rows of one product are
      // neighbours and comparing with the last entry is enough to merge them.
      if (!out.empty() && out.back().productId == textOf(r["id"])) {
        out.back().outstanding = roundUnits(out.back().outstanding + numberOf(r["outstanding"]));
        continue;
      }
      out.push_back({textOf(r["id"]), textOf(r["name"]), inventory::displayName(textOf(r["name"]), uppercase),
                     roundUnits(numberOf(r["outstanding"]))});
    }
  } catch (const std::exception&) {
    // Drops what was gathered before the failure, so a caller never sees half a list.
    out.clear();
  }
  return out;
}

std::string describeOwedSettlement(double owed, int64_t received, bool canSeeQuantities) {
  if (!canSeeQuantities)
    return "Some of this was already sold before the delivery and is taken off what goes on the shelf.";
  // Prints whole figures without decimals and fractions as they are: 3 gives "3", 2.5 gives "2.5".
  auto units = [](double x) {
    char out[32];
    std::snprintf(out, sizeof out, "%.6g", roundUnits(x));
    return std::string(out);
  };
  std::string text = units(owed) + " already sold before this delivery.";
  if (static_cast<double>(received) <= owed) return text + " All " + units(static_cast<double>(received)) +
                                                    " go to those sales; none go on the shelf.";
  // With 3 owed and 10 received: "3 already sold before this delivery. 7 will go on the shelf."
  return text + " " + units(static_cast<double>(received) - owed) + " will go on the shelf.";
}

Json getSaleStockReconciliation(store::Database& db, const std::string& storeId, const std::string& saleId) {
  Json rows = db.query(
      "SELECT m.product_id, m.reference_type, m.quantity, m.unit_cost, m.reason, m.movement_date, "
      "p.name AS product_name FROM stock_movements m "
      "LEFT JOIN products p ON p.id = m.product_id WHERE m.reference_id = ? AND " + inventory::inActiveStoreSql("m") +
          " AND COALESCE(m._deleted, 0) = 0 AND m.reference_type IN ('backorder', 'backorder_settlement') "
          "ORDER BY COALESCE(m.movement_date, ''), COALESCE(m.created_at, ''), m.rowid",
      Json::array({saleId, storeId}));
  struct Totals {
    std::string name;
    double owed = 0, settled = 0;
  };
  std::map<std::string, Totals> byProduct;
  // The map sorts by id; this list keeps the order in which products first appear in the ledger,
  // and the answer follows it.
  std::vector<std::string> productOrder;
  Json settlements = Json::array();
  double owed = 0, settled = 0;
  const bool uppercase = inventory::catalogueSettings(db).uppercaseDisplay;
  for (const Json& r : rows) {
    std::string productId = textOf(r["product_id"]);
    // Has to come before the lookup below, which creates the missing entry and would make each
    // product look already seen.
    if (!byProduct.count(productId)) productOrder.push_back(productId);
    Totals& t = byProduct[productId];
    t.name = inventory::displayName(textOf(r["product_name"]), uppercase);
    double q = numberOf(r["quantity"]);
    if (textOf(r["reference_type"]) == "backorder") {
      t.owed += q;
      owed += q;
      continue;
    }
    t.settled += std::fabs(q);
    settled += std::fabs(q);
    std::string reason = textOf(r["reason"]);
    // Finds where the order id starts in the reason written by settleBackordersOnReceipt; a reason
    // without the separator gives a null orderId.
    size_t at = reason.find(kSettlementSeparator);
    settlements.push_back(Json{{"productId", productId},
                               {"productName", t.name},
                               {"quantity", std::fabs(q)},
                               {"unitCost", numberOf(r["unit_cost"])},
                               {"orderId", at == std::string::npos
                                               ? Json(nullptr)
                                               : Json(reason.substr(at + std::string(kSettlementSeparator).size()))},
                               {"movementDate", r["movement_date"]}});
  }
  Json products = Json::array();
  for (const std::string& id : productOrder) {
    const Totals& t = byProduct[id];
    products.push_back(Json{{"productId", id},
                            {"productName", t.name},
                            {"owed", roundUnits(t.owed)},
                            {"settled", roundUnits(t.settled)},
                            {"outstanding", roundUnits(std::max(0.0, t.owed - t.settled))},
                            {"status", deriveSaleStockOwedStatus(t.owed, t.settled)}});
  }
  // Sums stay unrounded until here, so rounding errors don't pile up row by row. Settling more
  // than was owed shows as 0 outstanding, not as a negative figure.
  return Json{{"originallyOwed", roundUnits(owed)},
              {"settled", roundUnits(settled)},
              {"outstanding", roundUnits(std::max(0.0, owed - settled))},
              {"status", deriveSaleStockOwedStatus(owed, settled)},
              {"settlements", std::move(settlements)},
              {"byProduct", std::move(products)}};
}

}  // namespace kelvane::procurement
