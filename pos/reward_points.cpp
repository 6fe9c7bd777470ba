/*
 * Works out what part of a points balance has lapsed by replaying the ledger through a first-in,
 * first-out queue of lots. The database entry point reads the stored balance and the ledger rows
 * and passes both down with the clock's time; the replay yields the expired amount, which is then
 * taken off the balance. Nothing is written back, and the lots are rebuilt on every call.
 */
#include "pos/reward_points.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "platform/time_text.h"

namespace kelvane::pos {

using Json = nlohmann::json;
namespace {

struct Entry {
  double points;
  std::optional<int64_t> at;
};

struct Lot {
  double points;
  std::optional<int64_t> at;
};

}  // namespace

int64_t expiringPoints(const nlohmann::json& ledger, double balance, int64_t nowMs, int months) {
  if (!ledger.is_array() || ledger.empty() || !(balance > 0) || months <= 0) return 0;
  std::vector<Entry> entries;
  for (const auto& row : ledger) {
    if (!row.is_object() || !row.contains("points") || !row["points"].is_number()) continue;
    Entry e{row["points"].get<double>(), std::nullopt};
    if (row.contains("created_at") && row["created_at"].is_string())
      e.at = platform::parseIsoUtc(row["created_at"].get<std::string>());
    entries.push_back(e);
  }
  // Entries with a time come first, in time order; undated ones follow in ledger order, since the
  // sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.at && b.at) return *a.at < *b.at;
    return a.at.has_value() && !b.at.has_value();
  });
  std::deque<Lot> lots;
  for (const Entry& e : entries) {
    if (e.points > 0) {
      lots.push_back({e.points, e.at});
      continue;
    }
    double owed = -e.points;
    // A spend beyond the remaining lots is dropped, so it does not reduce points earned later.
    while (owed > 0 && !lots.empty()) {
      double used = std::min(owed, lots.front().points);
      lots.front().points -= used;
      owed -= used;
      if (lots.front().points <= 0) lots.pop_front();
    }
  }
  int64_t cutoff = platform::addCalendarMonths(nowMs, -months);
  double old = 0;
  for (const Lot& lot : lots)
    if (lot.at && *lot.at < cutoff) old += lot.points;
  // Both sides are rounded down before the cap: 50.7 old points against a balance of 40 give 40.
  return std::min(static_cast<int64_t>(std::floor(old)), static_cast<int64_t>(std::floor(balance)));
}

double unexpiredPoints(const nlohmann::json& ledger, double balance, int64_t nowMs) {
  return std::max(0.0, balance - static_cast<double>(expiringPoints(ledger, balance, nowMs)));
}

double customerUnexpiredPoints(store::Database& db, const std::string& customerId) {
  Json rows = db.query("SELECT loyalty_points FROM customers WHERE id = ?", Json::array({customerId}));
  if (rows.empty() || !rows[0]["loyalty_points"].is_number()) return 0;
  Json ledger = db.query(
      "SELECT points, created_at FROM loyalty_transactions WHERE customer_id = ? AND COALESCE(_deleted, 0) = 0",
      Json::array({customerId}));
  return unexpiredPoints(ledger, rows[0]["loyalty_points"].get<double>(), db.ports().clock.nowMs());
}

}  // namespace kelvane::pos
