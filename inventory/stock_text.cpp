// Stock descriptions; see the header.
#include "inventory/stock_text.h"

#include <algorithm>
#include <cmath>

#include "identity/access.h"

namespace kelvane::inventory {

using store::Json;

// A negative level also falls back to 10, so the threshold is at least 1 whatever the product row
// holds.
int64_t lowStockThreshold(int64_t reorderLevel) { return reorderLevel > 0 ? reorderLevel : 10; }

// The threshold itself counts as low. With a reorder level of 5, a quantity of 5 is "low" and 6 is
// "in".
std::string stockLevel(int64_t quantity, int64_t reorderLevel) {
  // Tested first because zero and negative quantities would also pass the threshold test below and
  // come out as "low".
  if (quantity <= 0) return "out";
  return quantity <= lowStockThreshold(reorderLevel) ? "low" : "in";
}

std::string describeStock(int64_t quantity, int64_t reorderLevel, bool canSeeQuantities) {
  std::string level = stockLevel(quantity, reorderLevel);
  // Decided before visibility is looked at, so an oversold quantity such as -2 reads "Out of
  // stock" to everyone instead of "-2 left".
  if (level == "out") return "Out of stock";
  if (canSeeQuantities) return std::to_string(quantity) + " left";
  return level == "low" ? "Low stock" : "In stock";
}

std::string formatInsufficientStock(int64_t available, bool canSeeQuantities) {
  if (!canSeeQuantities) return "Not enough stock for that quantity";
  return "Insufficient stock — only " + std::to_string(available) + (available == 1 ? " unit" : " units") +
         " available";
}

std::string formatBackorderWarning(int64_t available, int64_t requested, bool canSeeQuantities) {
  if (!canSeeQuantities) return "More than the recorded stock. The extra will be recorded as owed.";
  // Recorded stock can be negative. Clamping it to 0 keeps an existing shortfall out of the new
  // figure: -4 available and 5 requested gives 5 owed, not 9.
  int64_t a = std::max<int64_t>(0, available);
  std::string head = a > 0 ? "Only " + std::to_string(a) + " in stock." : "Nothing in stock.";
  // Expects `requested` to be above `a`; the difference is printed as it stands.
  return head + " " + std::to_string(requested - a) + " will be recorded as owed until stock is received.";
}

std::string unitCount(int64_t n, const std::string& unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

StockVisibility stockVisibility(store::Database& db) {
  StockVisibility out;
  out.quantities = identity::currentUserHasPermission(db, {"view_stock_quantities"});
  out.costs = identity::currentUserHasPermission(db, {"view_cost_fields"});
  // Editing a cost also requires seeing it, so the edit permission alone leaves this false.
  out.editCost = out.costs && identity::currentUserHasPermission(db, {"edit_product_cost"});
  return out;
}

// Edits the rows in place. Each row's figures are read for the labels and the total first and
// nulled last.
void decorateBatchRows(Json& rows, const std::string& sellFirstId, const StockVisibility& visibility) {
  for (Json& row : rows) {
    std::string number = row["batch_number"].is_string() ? row["batch_number"].get<std::string>() : "";
    row["batchLabel"] = "Batch #" + (number.empty() ? std::string("Default") : number);
    Json badge{{"label", "No expiry"}, {"tone", "none"}};
    if (row["days_to_expiry"].is_number()) {
      // Part days round up: 29.2 shows as 30, while -0.3 rounds to 0 and counts as expired. The
      // tones below use the rounded figure, so 30 is still red and 90 still orange.
      auto days = static_cast<int64_t>(std::ceil(row["days_to_expiry"].get<double>()));
      if (days <= 0)
        badge = Json{{"label", "Expired"}, {"tone", "expired"}};
      else
        badge = Json{{"label", "Expires in " + std::to_string(days) + " days"},
                     {"tone", days <= 30 ? "red" : days <= 90 ? "orange" : "green"}};
    }
    row["expiryBadge"] = std::move(badge);
    row["sellFirst"] = row["id"].is_string() && row["id"].get<std::string>() == sellFirstId;
    double cost = row["cost_price"].is_number() ? row["cost_price"].get<double>() : 0;
    int64_t quantity = row["quantity"].is_number() ? row["quantity"].get<int64_t>() : 0;
    // The total needs both permissions, since either figure could be worked out from it and the
    // other. It is rounded to two decimals: 0.333 × 3 = 0.999 becomes 1.0.
    row["totalValue"] = visibility.quantities && visibility.costs && quantity > 0
                            ? Json(std::round(cost * static_cast<double>(quantity) * 100) / 100)
                            : Json(nullptr);
    // Must stay after totalValue, which is computed from these two fields.
    if (!visibility.quantities) row["quantity"] = nullptr;
    if (!visibility.costs) row["cost_price"] = nullptr;
  }
}

}  // namespace kelvane::inventory
