// The end-of-day reconciliation of one store: what the day's sales took by
// payment method and payment account, what was refunded, the cash the drawer
// should hold and the estimated profit before and after the day's expenses.
//
// The day: "YYYY-MM-DD" is a UTC calendar day, 00:00:00.000 to
// 23:59:59.999 UTC, the same rule the till's sale reads use, because every
// stored time is written in UTC and the core has no local-time port yet.
// Sales match on transaction_date by text comparison against those bounds.
//
// Returns and expenses belong to modules that install a DayFlowsPort; until
// they do, the default answers no refunds and no expenses, so the close still
// adds up from the sales alone.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::reports {

using Json = nlohmann::json;

struct DayWindow {
  std::string day;   // "YYYY-MM-DD"
  std::string from;  // ISO UTC, first millisecond
  std::string to;    // ISO UTC, last millisecond
};

// Throws FieldError(invalid_argument, "date") for anything but a real
// calendar day written as YYYY-MM-DD.
DayWindow dayWindow(const std::string& day);

// One refund recorded on the day, with what the close needs of its sale.
struct DayReturn {
  std::string saleId;
  std::string paymentMethod;   // the sale's stored method
  std::string paymentDetails;  // the sale's stored details (JSON text)
  double totalRefunded = 0;
  double returnedCost = 0;     // Σ average sale cost of the product × quantity returned
  // What the day's refund list shows of it.
  std::string returnId;
  std::string createdAt;          // ISO UTC
  std::string transactionNumber;  // the sale's receipt number
  std::string reason;
};

class DayFlowsPort {
 public:
  virtual ~DayFlowsPort() = default;
  virtual std::vector<DayReturn> returnsOfDay(store::Database& db, const std::string& storeId,
                                              const DayWindow& window) = 0;
  // Expenses paid from the drawer that day.
  virtual double cashExpenses(store::Database& db, const std::string& storeId, const DayWindow& window) = 0;
  // Expenses that belong to the day (spread ones by their daily share).
  virtual double attributableExpenses(store::Database& db, const std::string& storeId, const DayWindow& window) = 0;
};

class NoDayFlows : public DayFlowsPort {
 public:
  std::vector<DayReturn> returnsOfDay(store::Database&, const std::string&, const DayWindow&) override { return {}; }
  double cashExpenses(store::Database&, const std::string&, const DayWindow&) override { return 0; }
  double attributableExpenses(store::Database&, const std::string&, const DayWindow&) override { return 0; }
};

// The process-wide port; the installed one must outlive every close.
DayFlowsPort& dayFlowsPort();
void installDayFlowsPort(DayFlowsPort* port);  // null restores the default

struct DailyCloseOptions {
  // False for roles that may not see margins: the answer then carries no
  // profit, cost of goods or reseller payout at all.
  bool showProfit = true;
};

// The close of `day` for `storeId`, read in one snapshot. Shape in
// reports/README.md.
Json getDailyClose(store::Database& db, const std::string& storeId, const std::string& day,
                   const DailyCloseOptions& options);

// What the "Sales on <date>" and "Refunds on <date>" lists are narrowed to.
struct DayListFilter {
  // "all", or a stored payment method the list offers: "cash", "card",
  // "transfer", "credit", "mixed".
  std::string method = "all";
  // Kept when, ignoring ASCII case, it is part of the receipt number or of a
  // line name (sales), or of the receipt number or the reason (refunds).
  std::string term;
};

// {date, sales: [{id, transaction_number, transaction_date, payment_method,
// total_amount, item_names: [..]}] by time, returns: [{id, saleId,
// createdAt, transactionNumber, reason, totalRefunded}] by time} for the
// same day and sales as the close. Throws FieldError(invalid_argument,
// "method") for a method the list does not offer.
Json getDailyCloseData(store::Database& db, const std::string& storeId, const std::string& day,
                       const DayListFilter& filter);

// {fileName, csv}: the close as CSV text (LF lines; a cell with a comma,
// quote or line feed quoted, inner quotes doubled). `nowMs` dates the file
// name and the "Generated:" row.
Json dailyCloseCsv(const Json& close, int64_t nowMs);

// One CSV cell of text: quoted when needed, and a leading = + - @ made inert
// so a spreadsheet never runs a product name as a formula.
std::string csvTextCell(const std::string& value);
// A number as plain decimal text ("1500", "12.5", "-3000").
std::string csvNumber(double value);

}  // namespace kelvane::reports
