// The movement ledger: writing one movement and listing the store's
// movements for the Movements screen. The ledger is append-only: there is no
// function here (and no command) that edits or deletes a movement.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::inventory {

struct NewMovement {
  std::string productId;
  std::optional<std::string> stockBatchId;
  std::string movementType;
  int64_t quantity = 0;
  std::optional<double> unitCost;
  std::optional<std::string> referenceType;
  std::optional<std::string> referenceId;
  std::optional<std::string> reason;
  std::optional<std::string> performedBy;
  std::optional<std::string> movementDate;  // now when absent
  // A caller-chosen id (receipts derive theirs); a new UUID when absent.
  std::optional<std::string> id;
};

// Writes one movement through the write path (so its batch follows), with
// total cost = unit cost × |quantity| rounded to 2 decimals and the audit
// action STOCK_ADJUSTMENT / STOCK_EXPIRED / STOCK_DAMAGED for those types.
// No checks beyond the write path's: the writers of this module choose
// batches themselves.
std::string writeMovement(store::Database& db, const std::string& storeId, const NewMovement& movement,
                          const store::WriteOptions& options = {});

// writeMovement for input from outside: refuses (before writing) a product
// not in the store ("Product not found"), a named batch that does not exist
// in the store or belongs to another product ("Batch not found"), a type
// this system never writes ("Unknown movement type \"<type>\"", field
// movementType) and a zero quantity ("Quantity must not be 0", field quantity).
std::string createStockMovement(store::Database& db, const std::string& storeId, const NewMovement& movement);

struct MovementQuery {
  std::optional<std::string> from;  // YYYY-MM-DD, inclusive
  std::optional<std::string> to;    // YYYY-MM-DD, the whole day included
  std::optional<int> sinceDays;
  std::string type = "all";  // a movementFilters() value
  std::string search;
  std::optional<std::string> productId;
  int offset = 0;
  int limit = 100;
};
inline constexpr int kMaxMovementPage = 500;
inline constexpr int kDefaultMovementWindowDays = 30;

// The store's non-deleted movements except the hidden types, newest first,
// one page: {rows, total, offset, limit, window}. Without a date range,
// search or type only the last 30 days ("last30"); a search or type looks
// through all history ("all"). Products and suppliers are joined whether or
// not they are deleted, so history keeps its names. Refuses a date that is
// not YYYY-MM-DD, an unknown type, and a from after to.
store::Json listMovements(store::Database& db, const std::string& storeId, const MovementQuery& query);

// One page (from 1) of the store's "adjustment" movements, newest first,
// each with `direction` "increase" or "decrease" by its sign.
store::Json getStockAdjustments(store::Database& db, const std::string& storeId, int page = 1, int limit = 50);

// The store's movement log holds every movement the cloud has: its
// stock_movements pull has finished a window and holds no cursor.
bool movementLogIsComplete(store::Database& db, const std::string& storeId);

}  // namespace kelvane::inventory
