// Rate-limit buckets as rows; see database_bucket_store.h.
#include "cloud/limits/database_bucket_store.h"

namespace kelvane::cloud::limits {

using Json = nlohmann::json;

namespace {
// Races lost to other instances before the take falls back to a transaction.
constexpr int kOptimisticTries = 4;
}  // namespace

// Keeps each bucket as one row holding its full-again time, and leaves the decision to gcraTake().
// A take first makes optimistic attempts outside a transaction, then falls back to one that locks
// the row. Pruning rides on takes, so no separate timer is needed; a missing row means the same as
// a full bucket.
DatabaseBucketStore::DatabaseBucketStore(db::Database& db, int64_t pruneEveryMs)
    : db_(db), pruneEveryMs_(pruneEveryMs) {}

std::optional<Decision> DatabaseBucketStore::attempt(db::Session& s, const std::string& bucket, const Rule& rule,
                                                     int64_t nowMs) {
  std::optional<Json> row = s.one("SELECT full_at FROM rate_limit_buckets WHERE bucket = ?", {bucket});
  const int64_t seen = row ? (*row)["full_at"].get<int64_t>() : nowMs;
  Taken t = gcraTake(rule, seen, nowMs);
  if (!t.decision.allowed) return t.decision;
  // With a stored time of 5000 and a refill of 1000, the update writes 6000 only where 5000 still
  // stands. If another take, a prune or a forget got there first, no row changes and the caller
  // must read again.
  const int64_t changed =
      row ? s.exec("UPDATE rate_limit_buckets SET full_at = ? WHERE bucket = ? AND full_at = ?", {t.fullAtMs, bucket, seen})
          : s.exec("INSERT INTO rate_limit_buckets (bucket, full_at) VALUES (?, ?) ON CONFLICT (bucket) DO NOTHING",
                   {bucket, t.fullAtMs});
  if (changed != 1) return std::nullopt;
  return t.decision;
}

Decision DatabaseBucketStore::take(const std::string& bucket, const Rule& rule, int64_t nowMs) {
  int64_t pruneAt = nextPruneMs_.load();
  // Of several threads that find the prune due, the exchange lets one through and moves the due
  // time on. It starts at 0, so the first take normally prunes.
  if (nowMs >= pruneAt && nextPruneMs_.compare_exchange_strong(pruneAt, nowMs + pruneEveryMs_)) prune(nowMs);
  for (int i = 0; i < kOptimisticTries; ++i) {
    std::optional<Decision> d = db_.read([&](db::Session& s) { return attempt(s, bucket, rule, nowMs); });
    if (d) return *d;
  }
  // The takes above do not wait for transactions, so this one locks the row
  // (made first, as full now, when missing): other takes of the bucket wait
  // for it, and it always settles.
  return db_.transaction([&](db::Session& s) {
    s.exec("INSERT INTO rate_limit_buckets (bucket, full_at) VALUES (?, ?) ON CONFLICT (bucket) DO NOTHING",
           {bucket, nowMs});
    // Assigning the column to itself changes nothing but takes the row's write lock and returns
    // the current time, so the decision below cannot rest on a stale value.
    std::optional<Json> row =
        s.one("UPDATE rate_limit_buckets SET full_at = full_at WHERE bucket = ? RETURNING full_at", {bucket});
    Taken t = gcraTake(rule, row ? (*row)["full_at"].get<int64_t>() : nowMs, nowMs);
    if (t.decision.allowed)
      s.exec("UPDATE rate_limit_buckets SET full_at = ? WHERE bucket = ?", {t.fullAtMs, bucket});
    return t.decision;
  });
}

std::optional<int64_t> DatabaseBucketStore::fullAt(const std::string& bucket) {
  std::optional<Json> row =
      db_.read([&](db::Session& s) { return s.one("SELECT full_at FROM rate_limit_buckets WHERE bucket = ?", {bucket}); });
  if (!row) return std::nullopt;
  return (*row)["full_at"].get<int64_t>();
}

void DatabaseBucketStore::forget(const std::string& bucket) {
  db_.read([&](db::Session& s) { s.exec("DELETE FROM rate_limit_buckets WHERE bucket = ?", {bucket}); });
}

int64_t DatabaseBucketStore::prune(int64_t nowMs) {
  return db_.read([&](db::Session& s) { return s.exec("DELETE FROM rate_limit_buckets WHERE full_at <= ?", {nowMs}); });
}

}  // namespace kelvane::cloud::limits
