/*
 * Adds up a store's sales and refunds for one day into payment buckets, derives cash, tax and
 * profit figures from them as one JSON answer, lists the rows behind it, and renders the answer as
 * CSV. getDailyClose and getDailyCloseData both turn the day into bounds with dayWindow, read
 * inside a transaction and get refunds from the installed DayFlowsPort. Sales must enter the
 * buckets before refunds leave them, because cash refunds are measured as the drop in the cash
 * bucket. dailyCloseCsv works from the JSON, so a key renamed in getDailyClose must be renamed
 * there too.
 */
#include "reports/daily_close.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <map>

#include "identity/staff_roster.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "pos/checkout/sale_reads.h"
#include "store/field_error.h"
#include "store/json_fields.h"

namespace kelvane::reports {
namespace {

NoDayFlows gNoFlows;
// Borrowed, not owned, and never null: it starts at the built-in default, and installDayFlowsPort
// turns a null back into that default, so dayFlowsPort() can dereference it unchecked.
DayFlowsPort* gPort = &gNoFlows;

using store::numberField;
using store::textField;

// These must match the keys seeded in Buckets::method and the figures getDailyClose puts in its
// answer. "mobile" is absent because Buckets::add folds it into "transfer" before looking here.
constexpr const char* kBuckets[] = {"cash", "card", "transfer", "credit", "other"};

bool isBucket(const std::string& method) {
  return std::find(std::begin(kBuckets), std::end(kBuckets), method) != std::end(kBuckets);
}

// Details that do not parse count as none: a damaged row must not hide the
// rest of the day.
Json parseDetails(const std::string& details, const char* failure) {
  // A sale without details is ordinary, so empty text returns early and logs no warning.
  if (details.empty()) return Json::object();
  // The last argument turns exceptions off; bad text comes back as a discarded value, which is
  // tested next.
  Json parsed = Json::parse(details, nullptr, false);
  if (parsed.is_discarded()) {
    log::warn(failure);
    return Json::object();
  }
  // Valid JSON of another kind, such as an array or a number, also counts as no details, so
  // callers get an object in every case.
  return parsed.is_object() ? parsed : Json::object();
}

// A string id is trimmed and an integer id becomes decimal text, so 7 and " 7 " land on the same
// account. A missing id, a fraction or another type gives "", which accountList shows as
// uncategorized.
std::string accountIdOf(const Json& object) {
  auto it = object.find("accountId");
  if (it == object.end()) return "";
  if (it->is_string()) return platform::trim(it->get<std::string>());
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return "";
}

// Running totals for the day. add() is the one writer, which keeps the `card` entries summing to
// method["card"] and the `transfer` entries to method["transfer"], apart from floating-point
// rounding.
struct Buckets {
  std::map<std::string, double> method{{"cash", 0}, {"card", 0}, {"transfer", 0}, {"credit", 0}, {"other", 0}};
  std::map<std::string, double> card;      // by account id, "" when none
  std::map<std::string, double> transfer;  // by account id, "" when none

  // Adds `amount` (negative for a refund) to `bucket` and, for card and
  // transfer, to the account.
  void add(std::string bucket, double amount, const std::string& accountId) {
    // This has to come before the isBucket test; after it, "mobile" would already have been turned
    // into "other".
    if (bucket == "mobile") bucket = "transfer";
    // An unknown method, such as "cheque" or empty text, still has to be counted somewhere, or the
    // buckets would add up to less than the sales.
    if (!isBucket(bucket)) bucket = "other";
    method[bucket] += amount;
    if (bucket == "card") card[accountId] += amount;
    if (bucket == "transfer") transfer[accountId] += amount;
  }
};

// Collects the splits a refund can be shared over. Zero, negative and non-finite amounts are
// dropped, so the sum subtractReturn divides by is positive whenever the result is not empty.
std::vector<std::pair<double, Json>> positiveSplits(const Json& details) {
  std::vector<std::pair<double, Json>> out;
  auto it = details.find("splits");
  if (it == details.end() || !it->is_array()) return out;
  for (const Json& split : *it) {
    if (!split.is_object()) continue;
    double amount = numberField(split, "amount");
    if (std::isfinite(amount) && amount > 0) out.emplace_back(amount, split);
  }
  return out;
}

// Puts a sale into the buckets. A mixed sale is counted by its splits and total_amount is not
// used; other sales put their whole total under one method and the account named in the details.
void addSale(Buckets& buckets, const Json& sale, const Json& details) {
  double total = numberField(sale, "total_amount");
  std::string method = platform::toLowerAscii(textField(sale, "payment_method"));
  auto splits = details.find("splits");
  // A mixed sale with no split array falls through to the last line, where "mixed" is not a bucket
  // and the total goes to "other".
  if (method == "mixed" && splits != details.end() && splits->is_array()) {
    for (const Json& split : *splits) {
      if (!split.is_object()) continue;
      buckets.add(platform::toLowerAscii(textField(split, "method")), numberField(split, "amount"), accountIdOf(split));
    }
    // Without this return the total would be added to "other" on top of the splits.
    return;
  }
  buckets.add(method, total, accountIdOf(details));
}

// A refund leaves the buckets the sale's money went into; a split sale gives
// back from each split in proportion to what it paid.
void subtractReturn(Buckets& buckets, const DayReturn& ret) {
  // Mirrors addSale with negative amounts, using the method and details stored on the refunded
  // sale. For a 5000 refund on a sale split 6000 cash and 4000 card, cash loses 5000 * 6000 /
  // 10000 = 3000 and card loses 2000.
  std::string method = platform::toLowerAscii(ret.paymentMethod);
  Json details = parseDetails(ret.paymentDetails, "Error parsing payment details on return");
  if (method == "mixed") {
    auto splits = positiveSplits(details);
    double paid = 0;
    // Shares are taken of the split sum, not of the sale total, so that together they come to
    // exactly the refund even if the splits do not match the total.
    for (const auto& [amount, split] : splits) paid += amount;
    // With nothing to share over, the whole refund leaves "other", which is also where addSale
    // puts a mixed sale that has no split list. The test also keeps the division below from
    // dividing by zero.
    if (splits.empty() || paid <= 0) {
      buckets.add("other", -ret.totalRefunded, "");
      return;
    }
    for (const auto& [amount, split] : splits)
      buckets.add(platform::toLowerAscii(textField(split, "method")), -ret.totalRefunded * amount / paid,
                  accountIdOf(split));
    return;
  }
  // The bucket may go below zero, for instance when the refunded sale was made on an earlier day
  // and its money is not in today's figures.
  buckets.add(method, -ret.totalRefunded, accountIdOf(details));
}

// Turns per-account totals into display rows. The empty id becomes the "uncategorized" row, and an
// id missing from `names`, such as a deleted account, keeps its money under "Unknown Account".
Json accountList(const std::map<std::string, double>& totals, const std::map<std::string, std::string>& names,
                 const char* uncategorized) {
  Json out = Json::array();
  for (const auto& [id, total] : totals) {
    std::string name;
    if (id.empty()) {
      name = uncategorized;
    } else {
      auto found = names.find(id);
      name = found != names.end() ? found->second : "Unknown Account";
    }
    out.push_back({{"id", id.empty() ? "uncategorized" : id}, {"name", name}, {"total", total}});
  }
  // Named accounts by name, the uncategorized entry last, so two closes of
  // the same day list them alike.
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
    // When just one of the two is uncategorized, returning `bu` puts the other one first. Equal
    // names keep the id order of the map, because the sort is stable.
    bool au = a["id"] == "uncategorized", bu = b["id"] == "uncategorized";
    if (au != bu) return bu;
    return a["name"].get<std::string>() < b["name"].get<std::string>();
  });
  return out;
}

// Amounts carry their sign: callers pass deductions as negatives, so breakdown() can simply add
// the lines. The link key is left out when there is no link.
Json breakdownLine(const std::string& label, double amount, const std::string& link = "") {
  Json line{{"label", label}, {"amount", amount}};
  if (!link.empty()) line["link"] = link;
  return line;
}

// Takes the lines by value, so a caller can pass a copy and go on extending its own list, as
// getDailyClose does with the profit lines. The sum is taken before the lines are moved away.
Json breakdown(Json lines) {
  double total = 0;
  for (const Json& line : lines) total += line["amount"].get<double>();
  return Json{{"lines", std::move(lines)}, {"total", total}};
}

std::string expensesLink(const std::string& day) { return "/expenses?from=" + day + "&to=" + day; }

// Σ unit cost × quantity of the stock bought for cash at the counter while
// selling; quantity 1 when the entry does not say.
double spotSourcingFromDrawer(const Json& details) {
  auto it = details.find("spot_sourcing");
  if (it == details.end() || !it->is_array()) return 0;
  double sum = 0;
  for (const Json& entry : *it) {
    if (!entry.is_object()) continue;
    std::string source = textField(entry, "paid_from");
    // Stock paid for from another source did not take money out of the drawer, so it is skipped.
    if (source != "cash_drawer" && source != "till_drawer") continue;
    double cost = numberField(entry, "unit_cost");
    // A quantity that is not a JSON number, such as the text "3", also counts as 1, while a
    // numeric 0 stays 0 and adds nothing.
    double quantity = entry.contains("quantity") && entry["quantity"].is_number() ? numberField(entry, "quantity") : 1;
    // One non-finite value would turn the whole sum into NaN, so such an entry is left out.
    if (std::isfinite(cost) && std::isfinite(quantity)) sum += cost * quantity;
  }
  return sum;
}

// Title case for display: product names are often typed in capitals.
std::string displayCase(const std::string& name) {
  std::string out = name;
  bool start = true;
  for (char& c : out) {
    // The character functions need a non-negative value, and plain char may be signed.
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of a multi-byte UTF-8 letter are kept as they are. They still end the start of the
    // word, so "école" does not turn into "éCole".
    if (u >= 0x80) {
      start = false;
      continue;
    }
    if (std::isalpha(u)) {
      c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
      start = false;
    } else {
      // A digit is not a word start, so "500MG" becomes "500mg", while "ORS-PLUS" becomes
      // "Ors-Plus".
      start = c == ' ' || c == '-' || c == '(' || c == '/';
    }
  }
  return out;
}

// The term matches anywhere in the text, ignoring ASCII case; an empty term keeps every row.
bool mentions(const std::string& text, const std::string& loweredTerm) {
  // Just the text is lowered here; the caller must pass a term that is already lower case, or
  // capitals in it would not match.
  return loweredTerm.empty() || platform::toLowerAscii(text).find(loweredTerm) != std::string::npos;
}

// Filter values for getDailyCloseData, compared with the stored method. They differ from the
// buckets: "mixed" can be listed, while "other" and "mobile" are refused.
constexpr const char* kListMethods[] = {"all", "cash", "card", "transfer", "credit", "mixed"};

}  // namespace

DayFlowsPort& dayFlowsPort() { return *gPort; }
void installDayFlowsPort(DayFlowsPort* port) { gPort = port ? port : &gNoFlows; }

DayWindow dayWindow(const std::string& day) {
  // The length test turns away a date with a time attached, which could otherwise parse as a valid
  // moment.
  auto ms = day.size() == 10 ? platform::parseIsoUtc(day) : std::nullopt;
  // parseIsoUtc may roll an impossible day (02-30) forward; the round trip
  // catches it.
  if (!ms || platform::utcDate(*ms) != day)
    throw FieldError(ErrorCode::InvalidArgument, "date", "\"date\" must be a date as YYYY-MM-DD");
  // A day is 86400000 ms, and one less gives 23:59:59.999. The end is inclusive because the
  // queries use BETWEEN.
  return DayWindow{day, platform::toIsoUtc(*ms), platform::toIsoUtc(*ms + 86400000 - 1)};
}

Json getDailyClose(store::Database& db, const std::string& storeId, const std::string& day,
                   const DailyCloseOptions& options) {
  DayWindow window = dayWindow(day);
  return db.withinTransaction([&] {
    // Shared by the three sales queries below, so their placeholders must stay in the order store,
    // from, to.
    const Json bounds = Json::array({storeId, window.from, window.to});
    Json sales = db.query(
        "SELECT id, total_amount, tax_amount, payment_method, payment_details, is_reseller_sale, "
        "reseller_commission_redeemed, reseller_commission_redeemed_amount, reseller_commission_owed_back "
        "FROM sales WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 AND deleted_at IS NULL "
        "AND transaction_date BETWEEN ? AND ?",
        bounds);
    // Uses the cost stored on the sale line, not the product's present cost; a missing cost counts
    // as 0. The outer COALESCE gives 0 on a day without lines, and an aggregate without GROUP BY
    // returns one row, so lineTotals[0] exists.
    Json lineTotals = db.query(
        "SELECT COALESCE(SUM(COALESCE(i.cost_price, 0) * i.quantity), 0) AS cost FROM sale_items i "
        "JOIN sales s ON s.id = i.sale_id WHERE s.store_id = ? AND COALESCE(s._deleted, 0) = 0 "
        "AND s.deleted_at IS NULL AND s.transaction_date BETWEEN ? AND ? AND COALESCE(i._deleted, 0) = 0",
        bounds);
    // The left join keeps lines whose product row is gone, with an empty name. Ordering last by
    // product id makes the cut at five repeatable when quantity and revenue tie. Returned goods
    // are not taken off these quantities.
    Json top = db.query(
        "SELECT i.product_id, COALESCE(p.name, '') AS name, SUM(i.quantity) AS quantity, "
        "SUM(i.total_price) AS revenue FROM sale_items i JOIN sales s ON s.id = i.sale_id "
        "LEFT JOIN products p ON p.id = i.product_id WHERE s.store_id = ? AND COALESCE(s._deleted, 0) = 0 "
        "AND s.deleted_at IS NULL AND s.transaction_date BETWEEN ? AND ? AND COALESCE(i._deleted, 0) = 0 "
        "GROUP BY i.product_id ORDER BY quantity DESC, revenue DESC, i.product_id LIMIT 5",
        bounds);
    // Accounts with no store are included beside the store's own. Deleted ones are not, so their
    // money shows as "Unknown Account".
    std::map<std::string, std::string> accountNames;
    for (const Json& row : db.query("SELECT id, name FROM payment_accounts WHERE COALESCE(_deleted, 0) = 0 "
                                    "AND (store_id = ? OR store_id IS NULL)",
                                    Json::array({storeId})))
      accountNames[textField(row, "id")] = textField(row, "name");
    Json storeRows = db.query("SELECT name, currency FROM stores WHERE id = ?", Json::array({storeId}));

    Buckets buckets;
    double gross = 0, tax = 0, resellerPayouts = 0, spotPayouts = 0;
    // Kept so that a refund can look up the tax share of its sale. A sale from another day will
    // not be found here.
    std::map<std::string, std::pair<double, double>> daySales;  // id → (total, tax)
    for (const Json& sale : sales) {
      double total = numberField(sale, "total_amount");
      gross += total;
      tax += numberField(sale, "tax_amount");
      daySales[textField(sale, "id")] = {total, numberField(sale, "tax_amount")};
      Json details = parseDetails(textField(sale, "payment_details"), "Error parsing payment details");
      addSale(buckets, sale, details);
      // Commission counts once it is redeemed, less what is owed back, floored at zero for each
      // sale: 500 redeemed with 200 owed back gives 300, and 200 with 500 gives 0 rather than
      // reducing other payouts.
      if (numberField(sale, "is_reseller_sale") != 0 && numberField(sale, "reseller_commission_redeemed") != 0)
        resellerPayouts += std::max(0.0, numberField(sale, "reseller_commission_redeemed_amount") -
                                             numberField(sale, "reseller_commission_owed_back"));
      spotPayouts += spotSourcingFromDrawer(details);
    }
    // Must be read before the refund loop, which lowers this bucket.
    const double cashSales = buckets.method["cash"];

    DayFlowsPort& port = dayFlowsPort();
    double refunds = 0, refundedTax = 0, returnedCost = 0;
    for (const DayReturn& ret : port.returnsOfDay(db, storeId, window)) {
      refunds += ret.totalRefunded;
      returnedCost += ret.returnedCost;
      auto sale = daySales.find(ret.saleId);
      // Refunded tax is the sale's tax in proportion: 5000 back on a 10000 sale with 1000 tax
      // gives 500. A sale from another day added no tax to this close, so its refund removes none.
      // The zero test guards the division.
      if (sale != daySales.end() && sale->second.first != 0)
        refundedTax += ret.totalRefunded * sale->second.second / sale->second.first;
      subtractReturn(buckets, ret);
    }
    // Measuring the drop in the bucket also catches the cash part of a refunded split sale, which
    // the refund's method alone would not show.
    const double cashRefunds = cashSales - buckets.method["cash"];
    const double cashExpenses = port.cashExpenses(db, storeId, window);

    // Starts from cash before refunds, because the refunds have a line of their own; starting from
    // the reduced bucket would subtract them twice.
    Json netLines = Json::array({breakdownLine("Cash taken in sales", cashSales),
                                 breakdownLine("Cash refunded on returns", -cashRefunds),
                                 breakdownLine("Cash expenses paid out", -cashExpenses, expensesLink(day))});
    if (spotPayouts > 0) netLines.push_back(breakdownLine("Spot-sourced stock purchased", -spotPayouts));

    Json topProducts = Json::array();
    for (const Json& row : top)
      topProducts.push_back({{"productId", textField(row, "product_id")},
                             {"name", displayCase(textField(row, "name"))},
                             {"quantity", numberField(row, "quantity")},
                             {"revenue", numberField(row, "revenue")}});

    std::string storeName = storeRows.empty() ? "" : textField(storeRows[0], "name");
    std::string currency = storeRows.empty() ? "" : textField(storeRows[0], "currency");
    // `total` is net of refunds and `grossSales` is not. The five method figures are read after
    // the refund loop, so they are net as well, while `cashSales` holds the cash taken before
    // refunds.
    Json out{
        {"date", day},
        {"window", {{"from", window.from}, {"to", window.to}}},
        {"storeName", storeName.empty() ? "Store" : storeName},
        {"currency", currency.empty() ? "NGN" : currency},
        {"salesCount", sales.size()},
        {"total", gross - refunds},
        {"grossSales", gross},
        {"cash", buckets.method["cash"]},
        {"card", buckets.method["card"]},
        {"transfer", buckets.method["transfer"]},
        {"credit", buckets.method["credit"]},
        {"other", buckets.method["other"]},
        {"refunds", refunds},
        {"cashSales", cashSales},
        {"cashRefunds", cashRefunds},
        {"cashExpenses", cashExpenses},
        {"tax", tax - refundedTax},
        {"cardAccounts", accountList(buckets.card, accountNames, "Uncategorized Card")},
        {"transferAccounts", accountList(buckets.transfer, accountNames, "Uncategorized Transfer")},
        {"netCash", breakdown(std::move(netLines))},
        {"topProducts", std::move(topProducts)},
        {"showProfit", options.showProfit},
    };
    // Without permission the keys are absent rather than zero, and dailyCloseCsv tests for
    // `profit` to decide whether to print its rows.
    if (options.showProfit) {
      // Returned stock is no longer a cost of the day's sales, so its cost comes off.
      double cost = numberField(lineTotals[0], "cost") - returnedCost;
      Json profitLines = Json::array({breakdownLine("Sales", gross), breakdownLine("Refunds", -refunds),
                                      breakdownLine("VAT / tax collected (not yours to keep)", -(tax - refundedTax)),
                                      breakdownLine("Cost of goods sold, minus returned stock", -cost)});
      if (resellerPayouts != 0) profitLines.push_back(breakdownLine("Reseller commission paid out", -resellerPayouts));
      // Passes a copy, and must run before the expense line is added: `profit` is the result
      // before expenses, `profitAfterExpenses` the same lines plus that one.
      Json profit = breakdown(profitLines);
      double dayExpenses = port.attributableExpenses(db, storeId, window);
      profitLines.push_back(breakdownLine("Expenses for this day", -dayExpenses, expensesLink(day)));
      out["costOfGoods"] = cost;
      out["resellerPayouts"] = resellerPayouts;
      out["dayExpenses"] = dayExpenses;
      out["profit"] = std::move(profit);
      out["profitAfterExpenses"] = breakdown(std::move(profitLines));
    }
    return out;
  });
}

std::string csvTextCell(const std::string& value) { return identity::csvCell(value); }

std::string csvNumber(double value) {
  if (!std::isfinite(value)) return "0";
  // Money is kept to the cent; more digits are binary noise.
  double rounded = std::round(value * 100) / 100;
  // A small negative such as -0.001 rounds to negative zero, which compares equal to 0 and is
  // replaced here.
  if (rounded == 0) rounded = 0;  // no "-0"
  char buffer[64];
  // Two fixed decimals put a point in the text, so the zero stripping stops there and leaves whole
  // digits alone: "1500.00" becomes "1500." and then "1500", and "12.50" becomes "12.5".
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string out = buffer;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

Json getDailyCloseData(store::Database& db, const std::string& storeId, const std::string& day,
                       const DayListFilter& filter) {
  DayWindow window = dayWindow(day);
  // An empty method means "all". Blanks alone are not empty, so they trim to "" and are refused
  // below.
  const std::string method = platform::toLowerAscii(platform::trim(filter.method.empty() ? "all" : filter.method));
  if (std::find(std::begin(kListMethods), std::end(kListMethods), method) == std::end(kListMethods))
    throw FieldError(ErrorCode::InvalidArgument, "method",
                     "Payment method must be one of all, cash, card, transfer, credit or mixed");
  // Lowered once here, because mentions() expects a lowered term.
  const std::string term = platform::toLowerAscii(platform::trim(filter.term));
  return db.withinTransaction([&] {
    // The same rows the close adds up, so the list of a card sums to its figure.
    Json rows = db.query(
        "SELECT s.id, s.transaction_number, s.transaction_date, s.payment_method, s.total_amount, " +
            std::string(pos::SALE_LINE_NAMES_SQL) +
            " AS item_names FROM sales s WHERE s.store_id = ? AND COALESCE(s._deleted, 0) = 0 "
            "AND s.deleted_at IS NULL AND s.transaction_date BETWEEN ? AND ? ORDER BY s.transaction_date, s.rowid",
        Json::array({storeId, window.from, window.to}));
    Json sales = Json::array();
    for (Json& row : rows) {
      // Compares the stored method itself, without the folding done in Buckets::add. A "mobile"
      // sale is therefore listed under "all" but not under "transfer", and a split sale under
      // "mixed" but not under its parts.
      if (method != "all" && platform::toLowerAscii(textField(row, "payment_method")) != method) continue;
      Json names = Json::array();
      std::string joined = textField(row, "item_names");
      bool named = false;
      // Cuts the joined names at "||". For "a||b" the first name ends at 1 and the next starts at
      // 3. After a trailing separator, start equals the size, which substr allows, and the empty
      // piece is dropped.
      for (size_t start = 0; !joined.empty() && start <= joined.size();) {
        size_t end = joined.find("||", start);
        std::string name = joined.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A match is remembered but does not end the loop, since a kept sale shows its full list
        // of names.
        named = named || mentions(name, term);
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        start = end + 2;
      }
      // A sale without lines never sets `named`, so an empty term keeps it through this second
      // test.
      if (!named && !mentions(textField(row, "transaction_number"), term)) continue;
      row["item_names"] = std::move(names);
      sales.push_back(std::move(row));
    }
    // The method filter is not applied to refunds; the term alone narrows them.
    std::vector<DayReturn> found = dayFlowsPort().returnsOfDay(db, storeId, window);
    // ISO UTC text of one format sorts in time order. Refunds with the same time keep the order
    // the port gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const DayReturn& a, const DayReturn& b) { return a.createdAt < b.createdAt; });
    Json returns = Json::array();
    for (const DayReturn& r : found) {
      if (!mentions(r.transactionNumber, term) && !mentions(r.reason, term)) continue;
      returns.push_back(Json{{"id", r.returnId},
                             {"saleId", r.saleId},
                             {"createdAt", r.createdAt},
                             {"transactionNumber", r.transactionNumber},
                             {"reason", r.reason},
                             {"totalRefunded", r.totalRefunded}});
    }
    return Json{{"date", day}, {"sales", std::move(sales)}, {"returns", std::move(returns)}};
  });
}

Json dailyCloseCsv(const Json& close, int64_t nowMs) {
  std::string csv;
  // Cells must arrive already encoded by csvTextCell or csvNumber. An empty list writes just the
  // line feed, which makes the blank lines between sections.
  auto row = [&](std::initializer_list<std::string> cells) {
    bool first = true;
    for (const std::string& cell : cells) {
      csv += (first ? "" : ",") + cell;
      first = false;
    }
    csv += "\n";
  };
  auto money = [&](const char* label, double value) { row({csvTextCell(label), csvNumber(value)}); };
  std::string today = platform::utcDate(nowMs);  // YYYY-MM-DD
  row({csvTextCell("Daily Close Report")});
  row({csvTextCell("Generated: " + today.substr(8, 2) + "/" + today.substr(5, 2) + "/" + today.substr(0, 4))});
  money("Total Net Sales", close["total"].get<double>());
  money("Total Refunds", close["refunds"].get<double>());
  // Refunds are already out of this figure but expenses are not. With 6000 taken, 3000 refunded
  // and 500 of expenses it reads 3000, and the net cash row reads 2500.
  money("Cash Expected (gross)", close["cash"].get<double>());
  money("Cash Expenses Paid Out", close["cashExpenses"].get<double>());
  money("Net Cash Expected", close["netCash"]["total"].get<double>());
  money("Transfer / Mobile", close["transfer"].get<double>());
  if (close.contains("profit")) {
    money("Profit before expenses (Est.)", close["profit"]["total"].get<double>());
    money("Profit after expenses (Est.)", close["profitAfterExpenses"]["total"].get<double>());
  }
  row({});
  row({csvTextCell("Payment Breakdown")});
  row({csvTextCell("Method"), csvTextCell("Amount")});
  money("Cash", close["cash"].get<double>());
  money("Card / POS", close["card"].get<double>());
  for (const Json& account : close["cardAccounts"])
    row({csvTextCell("  - " + account["name"].get<std::string>()), csvNumber(account["total"].get<double>())});
  money("Transfer / Mobile", close["transfer"].get<double>());
  for (const Json& account : close["transferAccounts"])
    row({csvTextCell("  - " + account["name"].get<std::string>()), csvNumber(account["total"].get<double>())});
  money("Credit Sales", close["credit"].get<double>());
  // Leftovers from adding and subtracting doubles would print as 0, so the row needs more than
  // half a cent in either direction to appear.
  if (std::abs(close["other"].get<double>()) > 0.005) money("Other (uncategorized)", close["other"].get<double>());
  row({});
  row({csvTextCell("Highest Selling Products")});
  row({csvTextCell("Product"), csvTextCell("Qty Sold"), csvTextCell("Revenue")});
  for (const Json& product : close["topProducts"])
    row({csvTextCell(product["name"].get<std::string>()), csvNumber(product["quantity"].get<double>()),
         csvNumber(product["revenue"].get<double>())});
  // The name carries the day the file was generated, not the day that was closed.
  return Json{{"fileName", "Daily_Close_Report_" + today + ".csv"}, {"mimeType", "text/csv;charset=utf-8;"},
              {"csv", csv}};
}

}  // namespace kelvane::reports
