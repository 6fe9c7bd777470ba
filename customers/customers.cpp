// The customer directory; see the header.
#include "customers/customers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "customers/loyalty.h"
#include "inventory/cents.h"
#include "inventory/store_scope.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "pos/checkout/sale_reads.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::customers {
namespace {

using store::Json;

// Reads and writes the customer directory of one store. Input for a create or update passes
// through customerColumns, then checkBirthDate, and only then reaches the store's write functions
// inside a transaction. Spend, visits and tier are not taken from the customer row but worked out
// on each read from sales less their returns. The store condition from inActiveStoreSql carries
// one placeholder, so the order of the parameters must follow where that condition stands in each
// query.
std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
// Null counts as zero, which matters for SUM: over no rows it gives NULL rather than 0.
double numberOf(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

store::WriteOptions forStore(const std::string& storeId) {
  store::WriteOptions options;
  options.storeId = storeId;
  return options;
}

// What each customer spent, net of refunds, with their visits. A return
// refunds one sale; summing returns per sale first keeps a sale with two
// returns from being counted twice in the sales total.
const char* kSpendSql =
    "SELECT s.customer_id, SUM(COALESCE(s.total_amount, 0) - COALESCE(r.refunded, 0)) AS total_spent, "
    "MAX(s.transaction_date) AS last_visit, COUNT(*) AS visit_count FROM sales s "
    "LEFT JOIN (SELECT sale_id, SUM(COALESCE(total_refunded, 0)) AS refunded FROM returns "
    "WHERE COALESCE(_deleted, 0) = 0 GROUP BY sale_id) r ON r.sale_id = s.id "
    "WHERE s.customer_id IS NOT NULL AND COALESCE(s._deleted, 0) = 0 AND ";

struct Tier {
  std::string name;
  // Inclusive: spending exactly this amount reaches the tier.
  double minSpend;
};

// The store's own tiers replace the defaults as a whole; the two sets are not mixed, so a store
// with a single tier row has just that tier.
std::vector<Tier> tiersOf(store::Database& db, const std::string& storeId) {
  std::vector<Tier> tiers;
  for (const Json& row : db.query("SELECT name, COALESCE(min_spend, 0) AS min_spend FROM loyalty_tiers "
                                  "WHERE COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql(""),
                                  Json::array({storeId})))
    tiers.push_back({textOf(row["name"]), numberOf(row["min_spend"])});
  if (tiers.empty())
    for (const TierDefinition& t : defaultTiers()) tiers.push_back({t.name, t.minSpend});
  // Highest threshold first, which tierOf depends on to find the best tier at its first match.
  // Equal thresholds keep the order they came in.
  std::stable_sort(tiers.begin(), tiers.end(), [](const Tier& a, const Tier& b) { return a.minSpend > b.minSpend; });
  return tiers;
}

// Expects tiers sorted from the highest threshold down. With thresholds 500, 100 and 0, a spend of
// 250 fails 500 and stops at 100. A spend below all of them, such as a negative net, gets the last
// and lowest tier.
std::string tierOf(const std::vector<Tier>& tiers, double spent) {
  if (tiers.empty()) return "Bronze";
  for (const Tier& t : tiers)
    if (t.minSpend <= spent) return t.name;
  return tiers.back().name;
}

// The columns a customer form may write, checked and trimmed. Unknown keys
// are refused so a typo cannot silently drop what the user typed.
Json customerColumns(const Json& fields, bool creating) {
  if (!fields.is_object()) throw Error(ErrorCode::InvalidArgument, "Customer details must be an object");
  // These fields share one treatment: null clears the column, while blank text is stored as an
  // empty string. Date of birth and gender differ, since blank text becomes null there.
  static const std::vector<std::string> texts = {"last_name", "email",     "phone",
                                                 "address",   "allergies", "medical_conditions"};
  Json out = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    // The type is checked before the name, so a number under an unknown key is reported as not
    // being text.
    if (!v.is_null() && !v.is_string()) throw FieldError(ErrorCode::InvalidArgument, key, "\"" + key + "\" must be text");
    std::string text = v.is_string() ? platform::trim(v.get<std::string>()) : std::string();
    if (key == "first_name") {
      // A first name that is present but null or blank is refused on updates as well as on
      // creation.
      if (text.empty()) throw FieldError(ErrorCode::InvalidArgument, key, kFirstNameRequired);
      out[key] = text;
    } else if (std::find(texts.begin(), texts.end(), key) != texts.end()) {
      out[key] = v.is_null() ? Json(nullptr) : Json(text);
    } else if (key == "date_of_birth") {
      if (text.empty()) {
        out[key] = nullptr;
        continue;
      }
      // The length check keeps out full timestamps, which parseIsoUtc also reads. checkBirthDate
      // relies on the fixed ten-character form to compare dates as text.
      if (text.size() != 10 || !platform::parseIsoUtc(text))
        throw FieldError(ErrorCode::InvalidArgument, key, "Date of birth must be a date (YYYY-MM-DD)");
      out[key] = text;
    } else if (key == "gender") {
      if (text.empty()) {
        out[key] = nullptr;
        continue;
      }
      // Folding case first means "Female" is accepted and stored as "female".
      std::string g = platform::toLowerAscii(text);
      if (g != "male" && g != "female" && g != "other")
        throw FieldError(ErrorCode::InvalidArgument, key, "Gender must be male, female or other");
      out[key] = g;
    } else {
      throw FieldError(ErrorCode::InvalidArgument, key, "Unknown customer field \"" + key + "\"");
    }
  }
  // The loop sees only the keys that were sent, so an absent first name has to be caught here. An
  // update may leave it out and keep the stored one.
  if (creating && !out.contains("first_name"))
    throw FieldError(ErrorCode::InvalidArgument, "first_name", kFirstNameRequired);
  return out;
}

// A date of birth in the future is a typing slip, not a customer.
void checkBirthDate(store::Database& db, const Json& columns) {
  // An update that leaves the date alone or clears it has nothing to compare.
  if (!columns.contains("date_of_birth") || columns["date_of_birth"].is_null()) return;
  // Year-first dates of equal length sort as text in calendar order: "2024-03-10" is greater than
  // "2024-03-09". Today's date is still accepted.
  if (columns["date_of_birth"].get<std::string>() > store::isoNow(db).substr(0, 10))
    throw FieldError(ErrorCode::InvalidArgument, "date_of_birth", "Date of birth cannot be in the future");
}

}  // namespace

// A customer outside the store's scope gives the same NotFound as one that does not exist or was
// deleted. Updates and deletes call this first, inside their transaction.
Json requireCustomer(store::Database& db, const std::string& storeId, const std::string& customerId) {
  Json rows = db.query("SELECT * FROM customers WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                           inventory::inActiveStoreSql(""),
                       Json::array({customerId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, kCustomerNotFound);
  return rows[0];
}

// Loads the tiers on each call. For many customers, load them once and use tierOf per row, as
// getCustomers does.
std::string tierFor(store::Database& db, const std::string& storeId, double spent) {
  return tierOf(tiersOf(db, storeId), spent);
}

Json getCustomers(store::Database& db, const std::string& storeId) {
  // Sales are grouped per customer before the join, so each customer yields one row, and the left
  // join keeps those without sales, at zero. kSpendSql ends in AND, so a condition must follow it
  // directly. The first storeId scopes the sales, the second the customers.
  Json rows = db.query(
      "SELECT c.*, COALESCE(t.total_spent, 0) AS total_spent, t.last_visit, COALESCE(t.visit_count, 0) AS visit_count "
      "FROM customers c LEFT JOIN (" + std::string(kSpendSql) + inventory::inActiveStoreSql("s") +
          " GROUP BY s.customer_id) t ON t.customer_id = c.id WHERE COALESCE(c._deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql("c") + " ORDER BY lower(c.first_name), lower(COALESCE(c.last_name, '')), c.id",
      Json::array({storeId, storeId}));
  std::vector<Tier> tiers = tiersOf(db, storeId);
  for (Json& row : rows) {
    // Rounding comes before the tier lookup, so a sum of floating-point amounts that lands just
    // under 100 still reaches a tier that starts at 100.
    double spent = inventory::roundToCents(numberOf(row["total_spent"]));
    row["total_spent"] = spent;
    std::string first = textOf(row["first_name"]), last = textOf(row["last_name"]);
    row["name"] = platform::trim(first + " " + last);
    row["firstName"] = first;
    row["lastName"] = last;
    for (const char* k : {"email", "phone", "address"}) row[k] = textOf(row[k]);
    // Keeps the date part only; a missing created_at gives an empty string.
    row["joinDate"] = textOf(row["created_at"]).substr(0, std::min<size_t>(10, textOf(row["created_at"]).size()));
    row["tier"] = tierOf(tiers, spent);
    row["points"] = row["loyalty_points"].is_number() ? row["loyalty_points"] : Json(0);
    row["totalSpent"] = spent;
    row["lastVisit"] = textOf(row["last_visit"]);
    row["visitCount"] = row["visit_count"];
    row["birthday"] = row["date_of_birth"];
    // Only a numeric zero means inactive; a row where is_active is null counts as active.
    row["status"] = row["is_active"].is_number() && row["is_active"].get<double>() == 0 ? "inactive" : "active";
    if (!row["outstanding_balance"].is_number()) row["outstanding_balance"] = 0;
  }
  return rows;
}

// A lighter list than getCustomers: it joins no sales and works out no tier, and nulls become
// empty text or zero in the query itself.
Json getAllCustomers(store::Database& db, const std::string& storeId) {
  return db.query(
      "SELECT id, COALESCE(first_name, '') AS first_name, COALESCE(last_name, '') AS last_name, "
      "COALESCE(phone, '') AS phone, COALESCE(loyalty_points, 0) AS loyalty_points, "
      "COALESCE(outstanding_balance, 0) AS outstanding_balance FROM customers "
      "WHERE COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql("") +
          " ORDER BY lower(first_name), lower(COALESCE(last_name, '')), id",
      Json::array({storeId}));
}

// Answers null for a customer that is not found, where requireCustomer throws.
Json getCustomerById(store::Database& db, const std::string& storeId, const std::string& customerId) {
  Json rows = db.query(
      "SELECT id, first_name, COALESCE(last_name, '') AS last_name, COALESCE(outstanding_balance, 0) AS "
      "outstanding_balance FROM customers WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql(""),
      Json::array({customerId, storeId}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

double getCustomerTotalSpent(store::Database& db, const std::string& storeId, const std::string& customerId) {
  // The store condition completes kSpendSql, so storeId is bound before customerId. GROUP BY makes
  // a customer without sales return no row at all, which becomes 0 below.
  Json rows = db.query(std::string(kSpendSql) + inventory::inActiveStoreSql("s") + " AND s.customer_id = ? "
                                                                                    "GROUP BY s.customer_id",
                       Json::array({storeId, customerId}));
  return rows.empty() ? 0.0 : inventory::roundToCents(numberOf(rows[0]["total_spent"]));
}

Json getCustomerTransactions(store::Database& db, const std::string& storeId, const TransactionRange& range) {
  // The text and params grow together: each condition added below must push its value at the same
  // step, or later placeholders bind the wrong values. The inner join leaves out sales without a
  // customer, but it does not test the customer's own _deleted, so sales of a deleted customer
  // stay listed.
  std::string sql =
      "SELECT s.id, s.transaction_number, s.customer_id, c.first_name, COALESCE(c.last_name, '') AS last_name, "
      "s.total_amount, COALESCE(s.points_earned, 0) AS points_earned, s.transaction_date, " +
      std::string(pos::SALE_LINE_COUNT_SQL) + " AS item_count, " + pos::SALE_LINE_NAMES_SQL +
      " AS item_names FROM sales s JOIN customers c ON c.id = s.customer_id "
      "WHERE COALESCE(s._deleted, 0) = 0 AND " + inventory::inActiveStoreSql("s");
  Json params = Json::array({storeId});
  // date() reads both "T…Z" and "YYYY-MM-DD HH:MM:SS" stored times, so the
  // whole "to" day is kept whichever form a row was written in.
  const std::string when = "COALESCE(s.transaction_date, s.created_at)";
  // Both bounds are inclusive and optional. With from and to both "2024-03-05", every sale of that
  // day matches, whatever its time.
  for (const auto& [bound, op] : {std::pair{&range.from, ">="}, std::pair{&range.to, "<="}}) {
    if (!*bound) continue;
    if (bound->value().size() != 10 || !platform::parseIsoUtc(bound->value()))
      throw Error(ErrorCode::InvalidArgument, "Dates must be given as YYYY-MM-DD");
    sql += " AND date(" + when + ") " + op + " ?";
    params.push_back(bound->value());
  }
  // This window is counted back from the current instant, not from midnight: 7 days asked for at
  // 15:00 start at 15:00 a week earlier. It combines with from and to when those are given too.
  if (range.sinceDays) {
    if (*range.sinceDays < 0) throw Error(ErrorCode::InvalidArgument, "The number of days must be 0 or more");
    int64_t now = platform::parseIsoUtc(store::isoNow(db)).value_or(0);
    sql += " AND julianday(" + when + ") >= julianday(?)";
    params.push_back(platform::toIsoUtc(now - *range.sinceDays * 86400000LL));
  }
  if (range.customerId) {
    sql += " AND s.customer_id = ?";
    params.push_back(*range.customerId);
  }
  // julianday orders by the moment itself, since "T" and a space would sort differently as text.
  // Sales at the same moment list the later inserted row first.
  return db.query(sql + " ORDER BY julianday(" + when + ") DESC, s.rowid DESC", params);
}

// Covers sales of the last 30 days that have a customer. A repeater has more than one sale in that
// window. With 10 sales by 4 customers, 3 of them repeaters, and 500 net, the rate is 75, the
// average visits 2.5 and the average value 50.
Json getCustomerRetentionMetrics(store::Database& db, const std::string& storeId) {
  int64_t now = platform::parseIsoUtc(store::isoNow(db)).value_or(0);
  // Returns are summed per sale in a subquery, so a sale with two returns is still counted once.
  // The outer aggregate has no GROUP BY and gives one row even without sales, so taking [0] works.
  // Store and start time are bound twice, for the repeaters first.
  Json row = db.query(
      "SELECT COUNT(*) AS sales, COUNT(DISTINCT customer_id) AS customers, "
      "SUM(COALESCE(total_amount, 0) - COALESCE((SELECT SUM(COALESCE(total_refunded, 0)) FROM returns r "
      "WHERE r.sale_id = s.id AND COALESCE(r._deleted, 0) = 0), 0)) AS net, "
      "(SELECT COUNT(*) FROM (SELECT customer_id FROM sales s2 WHERE s2.customer_id IS NOT NULL AND "
      "COALESCE(s2._deleted, 0) = 0 AND " + inventory::inActiveStoreSql("s2") +
          " AND julianday(COALESCE(s2.transaction_date, s2.created_at)) >= julianday(?) "
          "GROUP BY customer_id HAVING COUNT(*) > 1)) AS repeaters "
          "FROM sales s WHERE s.customer_id IS NOT NULL AND COALESCE(s._deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql("s") + " AND julianday(COALESCE(s.transaction_date, s.created_at)) >= julianday(?)",
      Json::array({storeId, platform::toIsoUtc(now - 30 * 86400000LL), storeId,
                   platform::toIsoUtc(now - 30 * 86400000LL)}))[0];
  double sales = numberOf(row["sales"]), customers = numberOf(row["customers"]);
  double repeaters = numberOf(row["repeaters"]), net = numberOf(row["net"]);
  // The zero checks keep a store without recent sales at 0 instead of dividing by zero.
  return Json{{"retentionRate", customers > 0 ? repeaters / customers * 100 : 0.0},
              {"avgVisits", customers > 0 ? sales / customers : 0.0},
              {"avgTransactionValue", sales > 0 ? inventory::roundToCents(net / sales) : 0.0}};
}

std::string createCustomer(store::Database& db, const std::string& storeId, const Json& fields) {
  Json columns = customerColumns(fields, true);
  checkBirthDate(db, columns);
  // Set after validation, because customerColumns would refuse is_active as an unknown field.
  columns["is_active"] = 1;
  return db.transaction([&] { return store::insert(db, "customers", columns, forStore(storeId)); });
}

void updateCustomer(store::Database& db, const std::string& storeId, const std::string& customerId,
                    const Json& fields) {
  Json columns = customerColumns(fields, false);
  checkBirthDate(db, columns);
  db.transaction([&] {
    // Checked even when no fields were sent, so an empty update of a missing customer still
    // throws; for an existing one it writes nothing.
    requireCustomer(db, storeId, customerId);
    if (!columns.empty()) store::update(db, "customers", customerId, columns, forStore(storeId));
  });
}

void deleteCustomer(store::Database& db, const std::string& storeId, const std::string& customerId) {
  db.transaction([&] {
    Json row = requireCustomer(db, storeId, customerId);
    // The balance is read in the same transaction as the delete. Only a positive balance blocks
    // it; zero, a negative balance or a missing one does not.
    if (numberOf(row["outstanding_balance"]) > 0) throw Error(ErrorCode::Conflict, kStillOwes);
    store::softDelete(db, "customers", customerId, forStore(storeId));
  });
}

}  // namespace kelvane::customers
