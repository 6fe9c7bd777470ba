// Overview figures; see the header.
#include "inventory/overview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <set>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "inventory/alerts.h"
#include "inventory/batch_terms.h"
#include "inventory/stock_text.h"
#include "inventory/store_scope.h"
#include "platform/time_text.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// Held as int64_t so that a number of days multiplied by it is worked out in 64 bits; 30 days is
// 2592000000, more than a 32-bit int holds.
constexpr int64_t kDayMs = 86400000;

// Conditions for a live product (alias p) and, below, a live batch (alias b). Each carries one
// placeholder for the store id, so that id must be bound at the place where the fragment stands in
// the statement.
const std::string kProductOfStoreSql =
    "COALESCE(p._deleted, 0) = 0 AND " + inActiveStoreSql("p");
const std::string kBatchOfStoreSql = inActiveStoreSql("b") + " AND COALESCE(b._deleted, 0) = 0";

// A SUM over no rows comes back as null, and this turns it into 0 so the arithmetic after it needs
// no null case.
double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }
// Rounds to the nearest whole number, halves away from zero: 2.5 gives 3. Null or text gives 0.
int64_t whole(const Json& v) { return v.is_number() ? static_cast<int64_t>(std::llround(v.get<double>())) : 0; }

// Cuts the parts out by position, so "2024-03-09" gives "09/03/2024" and any time after the tenth
// character is dropped. Shorter text, the empty string included, is returned as it is.
std::string dayMonthYear(const std::string& isoDate) {
  if (isoDate.size() < 10) return isoDate;
  return isoDate.substr(8, 2) + "/" + isoDate.substr(5, 2) + "/" + isoDate.substr(0, 4);
}

// Units and revenue per product over [fromMs, toMs): sales minus returns, each floored at 0.
std::map<std::string, std::pair<double, double>> netSales(store::Database& db, const std::string& storeId,
                                                          int64_t fromMs, int64_t toMs) {
  // The bounds are compared with created_at as text, which follows time order only while both are
  // written in the same ISO form.
  std::string from = platform::toIsoUtc(fromMs), to = platform::toIsoUtc(toMs);
  Json sold = db.query(
      "SELECT si.product_id, SUM(si.quantity) AS units, SUM(si.total_price) AS revenue FROM sale_items si "
      "JOIN sales s ON s.id = si.sale_id WHERE " + inActiveStoreSql("s") + " AND COALESCE(s._deleted, 0) = 0 "
      "AND COALESCE(si._deleted, 0) = 0 AND s.created_at >= ? AND s.created_at < ? GROUP BY si.product_id",
      Json::array({storeId, from, to}));
  // A return counts in the period in which it was made, whatever the date of the sale: goods sold
  // last week and returned today reduce today's period.
  Json returned = db.query(
      "SELECT ri.product_id, SUM(ri.quantity) AS units, SUM(ri.subtotal) AS value FROM return_items ri "
      "JOIN returns r ON r.id = ri.return_id WHERE " + inActiveStoreSql("r") + " "
      "AND COALESCE(r._deleted, 0) = 0 AND COALESCE(ri._deleted, 0) = 0 AND r.created_at >= ? AND r.created_at < ? "
      "GROUP BY ri.product_id",
      Json::array({storeId, from, to}));
  std::map<std::string, std::pair<double, double>> out;
  // GROUP BY gives one row for each product, so no entry is written over here.
  for (const Json& row : sold) out[row["product_id"].get<std::string>()] = {number(row["units"]), number(row["revenue"])};
  for (const Json& row : returned) {
    auto it = out.find(row["product_id"].get<std::string>());
    // A product returned but not sold in the period gets no entry.
    if (it == out.end()) continue;
    // With 3 units sold and 5 returned the result is 0, not -2. Units and revenue are floored
    // separately, so one can reach 0 while the other does not.
    it->second.first = std::max(0.0, it->second.first - number(row["units"]));
    it->second.second = std::max(0.0, it->second.second - number(row["value"]));
  }
  return out;
}

std::string_view textView(sqlite3_stmt* stmt, int column) {
  // The text must be fetched before its byte count, since fetching may convert the value. The view
  // points into SQLite's own memory and ends when the statement steps on, so a caller that keeps
  // the text must copy it.
  const unsigned char* value = sqlite3_column_text(stmt, column);
  return value ? std::string_view(reinterpret_cast<const char*>(value), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
               : std::string_view();
}

// One product of the store with the stock figures the overview reads. Kept
// small and free of text: a store holds 100 000 of them at once.
struct ProductStock {
  // Links the product to its batches in storeStock and to its name in overviewRowsOf.
  int64_t rowid = 0;
  double reorderLevel = 0;  // 0 when none is set
  // The product's own flag; the two stock sums below go by the state of the batches instead.
  bool active = false;
  double unexpired = 0;  // active batches not expired: the stock that counts against the reorder level
  double onHand = 0;     // every active batch
};

// What storeStock gathers and both batchStatsOf and overviewRowsOf read, so one pass over the
// tables can serve the cards and the list. The products stay in ascending rowid order. The counts
// and the value come from batches, including those of inactive products.
struct StoreStock {
  std::vector<ProductStock> products;
  int64_t categories = 0;
  int64_t expiring = 0, expired = 0, missingExpiry = 0;
  double value = 0;
};

// Every figure of the cards and of the low-stock list from one pass over the
// store's products and one over its batches. Worked out per product with a
// subquery each, they took seconds on a store of 100 000 products: every
// batch was reached twice through the product index. The batch rules stay
// in SQL (each batch's flags are computed by the statement); only the sums
// are made here. Batches find their product's rowid by the id index alone.
StoreStock storeStock(store::Database& db, const std::string& storeId, int days) {
  StoreStock out;
  // The transparent comparison lets a string_view be looked up without first building a string.
  std::set<std::string, std::less<>> categories;
  // Held until the function returns, so both passes run under the same lock while the connection
  // is used directly.
  auto lock = db.lock();
  store::Connection& conn = db.connection();
  // The order by rowid is a condition of the binary search in the second pass; without it batches
  // would miss their products. A null is_active counts as active.
  conn.each("SELECT p.rowid, p.reorder_level, p.category_id, COALESCE(p.is_active, 1) = 1 FROM products p WHERE " +
                kProductOfStoreSql + " ORDER BY p.rowid",
            Json::array({storeId}), [&](sqlite3_stmt* stmt) {
              ProductStock product;
              product.rowid = sqlite3_column_int64(stmt, 0);
              // A level stored as null or text leaves the default 0, which batchStatsOf takes as
              // no level set.
              int type = sqlite3_column_type(stmt, 1);
              if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) product.reorderLevel = sqlite3_column_double(stmt, 1);
              if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
                std::string_view category = textView(stmt, 2);
                // The string is copied only for a category not met before, so products sharing a
                // category cost a lookup and no allocation.
                if (categories.find(category) == categories.end()) categories.emplace(category);
              }
              product.active = sqlite3_column_int(stmt, 3) != 0;
              // Inactive products are kept too: they count in the total, and their batches must
              // still find them.
              out.products.push_back(product);
            });
  out.categories = static_cast<int64_t>(categories.size());
  // CROSS JOIN makes SQLite keep the batches as the outer loop and look up each product by id. The
  // days modifier is bound first because its placeholder comes before the store's. With 30 days, a
  // batch counts as expiring from tomorrow up to and including the thirtieth day; one expiring
  // today does not.
  conn.each(
      "SELECT p.rowid, b.quantity, " + std::string(kActiveBatchSql) + ", " + kExpiredBatchSql +
          ", b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) > date('now') "
          "AND date(b.expiry_date) <= date('now', ?), (b.expiry_date IS NULL OR b.expiry_date = '') AND b.quantity > 0, "
          "b.quantity * COALESCE(b.cost_price, 0) FROM stock_batches b CROSS JOIN products p ON p.id = b.product_id "
          "WHERE " + kBatchOfStoreSql,
      Json::array({"+" + std::to_string(days) + " days", storeId}), [&](sqlite3_stmt* stmt) {
        // The products are in rowid order: found by halving, with no index
        // of 100 000 entries built on the side.
        int64_t rowid = sqlite3_column_int64(stmt, 0);
        // Gives the first product whose rowid is not below the batch's, which may be a later
        // product or the end. The next line therefore checks both before the entry is used.
        auto it = std::lower_bound(out.products.begin(), out.products.end(), rowid,
                                   [](const ProductStock& p, int64_t row) { return p.rowid < row; });
        if (it == out.products.end() || it->rowid != rowid) return;  // a deleted product's batch, or another store's
        ProductStock& product = *it;
        double quantity = sqlite3_column_double(stmt, 1);
        bool active = sqlite3_column_int(stmt, 2) != 0;
        bool expired = sqlite3_column_int(stmt, 3) != 0;
        // Expired stock that is still active counts as on hand but not as unexpired. Active
        // batches of 8 good and 5 expired units give 13 and 8.
        if (active) product.onHand += quantity;
        if (active && !expired) product.unexpired += quantity;
        out.expired += expired;
        // A flag can be null when the expiry date cannot be read as a date; SQLite hands that over
        // as 0, so the batch is not counted.
        out.expiring += sqlite3_column_int(stmt, 4) != 0;
        out.missingExpiry += sqlite3_column_int(stmt, 5) != 0;
        // Summed without asking whether the batch is active or expired. A missing cost price adds
        // 0.
        out.value += sqlite3_column_double(stmt, 6);
      });
  return out;
}

// Goes by unexpired stock. With a reorder level of 10, no units is critical, 1 to 10 is low and 11
// is neither. A product is never in both counts, so the low-stock card can add them together.
Json batchStatsOf(const StoreStock& stock) {
  int64_t active = 0, low = 0, critical = 0;
  for (const ProductStock& p : stock.products) {
    if (!p.active) continue;
    ++active;
    // Without a reorder level a product is in neither count, even when it has no stock.
    if (p.reorderLevel <= 0) continue;
    if (p.unexpired <= 0) ++critical;
    else if (p.unexpired <= p.reorderLevel) ++low;
  }
  // The total includes inactive products. The value is rounded to two decimals here, once, after
  // the summing: 10.126 becomes 10.13.
  return Json{{"totalProducts", static_cast<int64_t>(stock.products.size())},
              {"activeProducts", active},
              {"lowStock", low},
              {"criticalStock", critical},
              {"expiringSoon", stock.expiring},
              {"expired", stock.expired},
              {"missingExpiry", stock.missingExpiry},
              {"stockValue", std::round(stock.value * 100) / 100},
              {"categories", stock.categories}};
}

// The 50 lowest-stocked active products, fewest units first, then by name.
// Names are read only for the products that can be among them: those below
// the 50th lowest figure and those level with it.
Json overviewRowsOf(store::Database& db, const StoreStock& stock) {
  constexpr size_t kShown = 50;
  // These point into stock.products, so that vector must not change while they are in use.
  std::vector<const ProductStock*> active;
  for (const ProductStock& p : stock.products)
    if (p.active) active.push_back(&p);
  // Without this return, the subtraction for `cut` would wrap below zero on an empty list.
  if (active.empty()) return Json::array();
  auto fewer = [](const ProductStock* a, const ProductStock* b) { return a->onHand < b->onHand; };
  // The index of the last place shown: 49 for 120 active products, 6 for 7.
  size_t cut = std::min(kShown, active.size()) - 1;
  // Puts the figure that belongs at `cut` in its place without sorting the rest, which is enough
  // to learn the limit.
  std::nth_element(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(cut), active.end(), fewer);
  const double last = active[cut]->onHand;
  Json candidates = Json::array();
  std::unordered_map<int64_t, const ProductStock*> byRow;
  // Ties at the limit all go in, because only their names can decide between them. If 200 products
  // have no stock, all 200 are candidates for the 50 places.
  for (const ProductStock* p : active)
    if (p->onHand <= last) {
      candidates.push_back(p->rowid);
      byRow.emplace(p->rowid, p);
    }

  // The id, level and unit stay as Json so that a null in the table reaches the result as null.
  struct Row {
    const ProductStock* stock;
    std::string name;
    Json id, reorderLevel, baseUnit;
  };
  std::vector<Row> rows;
  {
    // This lock is taken apart from storeStock's. A product row gone in between simply gives no
    // row here, which is why `shown` is bounded by rows.size().
    auto lock = db.lock();
    // The rowids travel as one JSON array in a single parameter, so the statement is the same for
    // any number of candidates.
    db.connection().each(
        "SELECT p.rowid, p.name, p.id, p.reorder_level, p.base_unit FROM json_each(?) j JOIN products p ON p.rowid = "
        "j.value",
        Json::array({candidates.dump()}), [&](sqlite3_stmt* stmt) {
          // The lookup always succeeds, as the statement returns only rowids taken from the
          // candidates. The name is copied because the view does not outlive this step.
          rows.push_back(Row{byRow.at(sqlite3_column_int64(stmt, 0)), std::string(textView(stmt, 1)),
                             store::Connection::columnValue(stmt, 2), store::Connection::columnValue(stmt, 3),
                             store::Connection::columnValue(stmt, 4)});
        });
  }
  auto before = [](const Row& a, const Row& b) {
    return a.stock->onHand != b.stock->onHand ? a.stock->onHand < b.stock->onHand : a.name < b.name;
  };
  size_t shown = std::min(kShown, rows.size());
  // Only the rows to be shown are put in order; the rest stay unsorted.
  std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end(), before);
  Json out = Json::array();
  for (size_t i = 0; i < shown; ++i) {
    const Row& row = rows[i];
    // The status goes by the rounded figure, so 0.4 units count as 0 and are critical.
    int64_t q = static_cast<int64_t>(std::llround(row.stock->onHand));
    int64_t level = static_cast<int64_t>(std::llround(row.stock->reorderLevel));
    int64_t reorder = level > 0 ? level : 10;
    // With a level of 10, up to 5 units is critical, 6 to 10 low, 11 to 30 healthy and 31 or more
    // overstock. A product without a level is judged against 10. Unlike batchStatsOf, this counts
    // expired stock that is still active, so the two can differ for one product.
    std::string status = q == 0 || 2 * q <= reorder ? "critical"
                         : q <= reorder             ? "low"
                         : q > 3 * reorder          ? "overstock"
                                                    : "healthy";
    out.push_back(Json{{"product_id", row.id},
                       {"product_name", row.name},
                       {"reorder_level", row.reorderLevel},
                       {"base_unit", row.baseUnit},
                       {"quantity", q},
                       {"status", status}});
  }
  return out;
}

}  // namespace

Json getStockBatchStats(store::Database& db, const std::string& storeId, int days) {
  return batchStatsOf(storeStock(db, storeId, days));
}

// No past value is stored, so it is worked back from the present one. With stock worth 1200 now,
// 500 added and 300 removed, the net is 200, the previous value 1000 and the change 20 percent.
Json getStockMoM(store::Database& db, const std::string& storeId) {
  double current = number(db.query("SELECT SUM(b.quantity * COALESCE(b.cost_price, 0)) AS v FROM stock_batches b "
                                   "WHERE " + std::string(kBatchOfStoreSql),
                                   Json::array({storeId}))[0]["v"]);
  // Purchases, returns and transfers in add whatever the sign of their quantity, while an
  // adjustment goes by its sign. The removed side takes negative quantities alone. Both sides are
  // valued at the movement's own unit cost, and one without a cost adds 0.
  Json flows = db.query(
      "SELECT SUM(CASE WHEN m.movement_type IN ('purchase', 'return', 'transfer_in') "
      "OR (m.movement_type = 'adjustment' AND m.quantity > 0) THEN abs(m.quantity) * COALESCE(m.unit_cost, 0) ELSE 0 "
      "END) AS added, SUM(CASE WHEN m.quantity < 0 AND m.movement_type IN ('sale', 'adjustment', 'transfer_out') "
      "THEN abs(m.quantity) * COALESCE(m.unit_cost, 0) ELSE 0 END) AS removed FROM stock_movements m "
      "WHERE " + inActiveStoreSql("m") + " AND COALESCE(m._deleted, 0) = 0 AND m.created_at >= ?",
      Json::array({storeId, platform::toIsoUtc(db.ports().clock.nowMs() - 30 * kDayMs)}));
  double added = number(flows[0]["added"]), removed = number(flows[0]["removed"]);
  double net = added - removed;
  double previous = current - net;
  // A previous value of 0 or less cannot be divided by: growth from there reads as 100 percent and
  // anything else as 0.
  double percent = previous > 0 ? net / previous * 100 : (net > 0 ? 100 : 0);
  return Json{{"currentValue", current},
              {"added", added},
              {"removed", removed},
              {"previousValue", previous},
              {"percentChange", percent}};
}

Json getFastMovers(store::Database& db, const std::string& storeId, int days) {
  int64_t now = db.ports().clock.nowMs();
  // netSales leaves out its upper bound, so the extra millisecond takes in a sale stamped right
  // now. The previous period ends exactly where this one starts, so no sale falls in both.
  auto current = netSales(db, storeId, now - days * kDayMs, now + 1);
  auto previous = netSales(db, storeId, now - 2 * days * kDayMs, now - days * kDayMs);
  std::vector<Json> rows;
  for (const auto& [productId, figures] : current) {
    // Products whose sales were all returned are left out, so the list may hold fewer than five.
    if (figures.first <= 0) continue;
    double before = previous.count(productId) ? previous[productId].first : 0;
    // The name is read without a filter on deletion, so a product marked deleted since its sale
    // still shows its name. It is null when no row exists.
    Json name = db.query("SELECT name FROM products WHERE id = ?", Json::array({productId}));
    // Going from 10 units to 15 gives 50 percent. A product without net sales in the previous
    // period shows 100.
    rows.push_back(Json{{"product_id", productId},
                        {"product_name", name.empty() ? Json(nullptr) : name[0]["name"]},
                        {"units", figures.first},
                        {"revenue", figures.second},
                        {"previous_units", before},
                        {"change_percent", before > 0 ? (figures.first - before) / before * 100 : 100.0}});
  }
  // Being stable, the sort leaves products with equal units in the order of their ids, which is
  // the order of the map.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return a["units"].get<double>() > b["units"].get<double>(); });
  Json out = Json::array();
  for (size_t i = 0; i < rows.size() && i < 5; ++i) out.push_back(rows[i]);
  return out;
}

Json getStockOverviewData(store::Database& db, const std::string& storeId) {
  // The warning days affect only the expiring count, which the list does not read.
  return overviewRowsOf(db, storeStock(db, storeId, expiryWarningDays(db, storeId)));
}

Json getInventoryOverview(store::Database& db, const std::string& storeId, bool canSeeQuantities) {
  int days = expiryWarningDays(db, storeId);
  // Read once and used for both the figures and the product rows below, so the two describe the
  // same stock.
  StoreStock stock = storeStock(db, storeId, days);
  Json stats = batchStatsOf(stock);
  Json mom = getStockMoM(db, storeId);

  constexpr size_t kShown = 5;
  Json attention = Json::array();
  // Taken from SQLite so that the day agrees with the date('now') used in the batch statement.
  const std::string today = db.query("SELECT date('now') AS d")[0]["d"].get<std::string>();
  // The total can be larger than the number of rows fetched; it feeds the count shown beside the
  // list.
  ExpiringBatchesHead expiring = getExpiringBatchesHead(db, storeId, days, kShown);
  for (const Json& batch : expiring.rows) {
    std::string date = batch["expiry_day"].is_string() ? batch["expiry_day"].get<std::string>() : "";
    int64_t n = whole(batch["days_left"]);
    // ISO dates sort as text in the order of time, so plain string comparison is enough.
    std::string status = date < today    ? "Expired on " + dayMonthYear(date)
                         : date == today ? std::string("Expires today")
                                         : "Expires in " + std::to_string(n) + (n == 1 ? " day" : " days");
    // This local name hides the helper number() for the rest of the loop body.
    std::string number = batch["batch_number"].is_string() ? batch["batch_number"].get<std::string>() : "";
    std::string text = "Batch " + (number.empty() ? std::string("Default") : number) + " · " + status;
    std::string unit = batch["base_unit"].is_string() ? batch["base_unit"].get<std::string>() : "unit";
    if (canSeeQuantities) text += " · " + unitCount(whole(batch["quantity"]), unit);
    attention.push_back(Json{{"kind", "batch"},
                             {"id", batch["id"]},
                             {"productId", batch["product_id"]},
                             {"title", batch["product_name"]},
                             {"text", text},
                             {"action", "View batch"}});
  }
  for (const Json& product : overviewRowsOf(db, stock)) {
    std::string status = product["status"].get<std::string>();
    // Healthy and overstocked products need no attention. Those kept stay in the order of the
    // list, fewest units first.
    if (status != "critical" && status != "low") continue;
    int64_t q = whole(product["quantity"]);
    int64_t level = whole(product["reorder_level"]);
    std::string unit = product["base_unit"].is_string() ? product["base_unit"].get<std::string>() : "unit";
    // Being out of stock is told to everyone; the number left appears only to those who may see
    // quantities.
    std::string text = q == 0               ? std::string("Out of stock · Missing out on sales")
                       : canSeeQuantities ? unitCount(q, unit) + " left"
                                          : std::string("Low stock");
    text += " · Reorder at " + unitCount(level, unit);
    attention.push_back(Json{{"kind", "product"},
                             {"id", product["product_id"]},
                             {"productId", product["product_id"]},
                             {"title", product["product_name"]},
                             {"text", text},
                             {"action", "Reorder"}});
  }
  // Batches come first, so only the products' share of the first rows is
  // ever needed beside the batches' count.
  size_t total = static_cast<size_t>(expiring.total) + attention.size() - expiring.rows.size();
  Json shown = Json::array();
  for (size_t i = 0; i < attention.size() && i < kShown; ++i) shown.push_back(attention[i]);
  char percent[32];
  // The sign is always printed, so 12.34 gives "+12.3% from last month". A text longer than the
  // buffer is cut short.
  std::snprintf(percent, sizeof percent, "%+.1f%% from last month", number(mom["percentChange"]));

  // The card values every batch of the store, a deleted product's included,
  // as the month's change does, so the two figures agree.
  Json cards{{"stockValue", mom["currentValue"]},
             {"stockValueChangePercent", mom["percentChange"]},
             {"stockValueChangeLabel", percent},
             {"totalProducts", stats["totalProducts"]},
             {"categories", stats["categories"]},
             {"categoriesLabel", "Across " + std::to_string(whole(stats["categories"])) + " categories"},
             {"lowStock", whole(stats["lowStock"]) + whole(stats["criticalStock"])},
             {"expiringSoon", stats["expiringSoon"]},
             {"expiryWarningDays", days},
             {"expiringSoonLabel", "Within " + std::to_string(days) + " days"}};
  Json needs{{"rows", std::move(shown)}, {"total", total}};
  // Twelve expiring batches and three low products make "(5 of 15)". The 5 is written into the
  // text and must change together with kShown.
  needs["countLabel"] = total > kShown ? Json("(5 of " + std::to_string(total) + ")") : Json(nullptr);
  // `stats` and `mom` are moved from here, so the cards, which read both, have to be built before
  // this.
  return Json{{"cards", std::move(cards)},
              {"stats", std::move(stats)},
              {"stockMoM", std::move(mom)},
              {"needsAttention", std::move(needs)},
              {"fastMovers", Json{{"rows", getFastMovers(db, storeId, 7)}}},
              {"canSeeQuantities", canSeeQuantities}};
}

}  // namespace kelvane::inventory
