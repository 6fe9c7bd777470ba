// A generated store of realistic size for benchmarks: one store with its
// owner, categories, suppliers, products with brand and generic names,
// strengths, forms and EAN-13 barcodes, batches with a spread of expiries
// (undated, expired, expiring soon, years ahead), and a ledger whose purchase
// and sale movements add up to every batch's stored quantity, so the batch
// quantity rule holds on every row as if the core had written it.
//
// Rows are written with bare prepared statements in one transaction: this is
// the fixture, not a measurement, so it bypasses the write path (no queue
// rows, no activity entries). Ids are deterministic (generatedProductId and
// friends), so a benchmark can name rows without reading them back.
#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"

namespace kelvane::bench {

struct GeneratedStoreOptions {
  int products = 100000;
  int batches = 200000;      // spread evenly, at least one per product
  int64_t movements = 1000000;  // one purchase per batch, the rest sales
  int categories = 40;
  int suppliers = 60;
  uint64_t seed = 20261221;
  // "Now" for expiries and movement dates, in epoch milliseconds (UTC); 0 for
  // the wall clock, which SQL's date('now') also reads.
  int64_t nowMs = 0;
};

struct GeneratedStore {
  std::string storeId;
  std::string userId;
  int products = 0;
  int batches = 0;
  int64_t movements = 0;
};

inline constexpr const char* kGeneratedStoreId = "st-gen-0001";
inline constexpr const char* kGeneratedUserId = "user-gen-owner";

std::string generatedProductId(int index);
std::string generatedBatchId(int index);
std::string generatedCategoryId(int index);
std::string generatedSupplierId(int index);
// The EAN-13 barcode of product `index` (prefix 615, check digit computed).
std::string generatedBarcode(int index);

// Writes the store into `db` (open, schema in place, no rows of these ids
// yet), sets it as the active store and the owner as the current user.
GeneratedStore generateStore(store::Database& db, const GeneratedStoreOptions& options = {});

}  // namespace kelvane::bench
