// Rate-limit buckets in the service's database (table rate_limit_buckets:
// bucket, full_at), so that every instance on one database counts into the
// same buckets.
//
// A take is a compare-and-set, not a transaction: read the bucket's time,
// decide with gcraTake(), then write the new time only if the row still
// holds the time that was read (or, for a new bucket, only if no row exists
// yet). Each of those is one autocommit statement, atomic on both back ends,
// so a take never joins the queue of serial transactions that pushes and
// sign-ins wait in. When another instance moved the bucket in between, the
// take starts over; after a few lost races it runs once inside a
// transaction that locks the row, which cannot lose.
//
// Buckets that are full again say nothing a missing row does not, so every
// so often the store deletes those.
#pragma once

#include <atomic>
#include <cstdint>

#include "cloud/db/sql.h"
#include "cloud/limits/bucket_store.h"

namespace kelvane::cloud::limits {

class DatabaseBucketStore final : public BucketStore {
 public:
  // `db` must outlive the store. pruneEveryMs: how often (by the times the
  // takes are told) full buckets are deleted.
  explicit DatabaseBucketStore(db::Database& db, int64_t pruneEveryMs = 60 * 1000);

  Decision take(const std::string& bucket, const Rule& rule, int64_t nowMs) override;
  std::optional<int64_t> fullAt(const std::string& bucket) override;
  void forget(const std::string& bucket) override;

  // Deletes every bucket full again by `nowMs`; returns how many.
  int64_t prune(int64_t nowMs);

 private:
  // One read-decide-write against `s`; nullopt when another writer moved the
  // bucket first.
  static std::optional<Decision> attempt(db::Session& s, const std::string& bucket, const Rule& rule, int64_t nowMs);

  db::Database& db_;
  const int64_t pruneEveryMs_;
  std::atomic<int64_t> nextPruneMs_{0};
};

}  // namespace kelvane::cloud::limits
