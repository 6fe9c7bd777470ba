// Writing and listing movements; see the header.
#include "inventory/cents.h"
#include "inventory/movements.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/store_scope.h"
#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::inventory {
namespace {

using store::Json;

FieldError fieldError(const std::string& field, const std::string& message) {
  return FieldError(ErrorCode::InvalidArgument, field, message);
}

// The shape is tested first because parseIsoUtc also reads full timestamps, which must not pass as
// a bare date. The parser then refuses impossible dates such as 2026-13-01. The length check also
// has to precede the two index reads.
bool isPlainDate(const std::string& text) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' && platform::parseIsoUtc(text).has_value();
}

// Dereferences the parse result unchecked, so pass only text that isPlainDate accepted. UTC days
// are all 86400000 ms here, so 2026-01-31 gives 2026-02-01.
std::string nextDay(const std::string& date) { return platform::utcDate(*platform::parseIsoUtc(date) + 86400000); }

}  // namespace

std::string writeMovement(store::Database& db, const std::string& storeId, const NewMovement& movement,
                          const store::WriteOptions& options) {
  Json row{{"product_id", movement.productId},
           {"movement_type", movement.movementType},
           {"quantity", movement.quantity},
           {"store_id", storeId},
           {"movement_date", movement.movementDate ? *movement.movementDate : store::isoNow(db)}};
  if (movement.id) row["id"] = *movement.id;
  // An absent batch or performer is written as an explicit null, whereas an absent cost, reference
  // or reason leaves its key out of the row.
  row["stock_batch_id"] = movement.stockBatchId ? Json(*movement.stockBatchId) : Json(nullptr);
  if (movement.unitCost) {
    row["unit_cost"] = *movement.unitCost;
    // The total is taken from the size of the quantity, so -3 units at 1.25 cost 3.75, not -3.75.
    // llabs has no defined result for the smallest int64_t. createStockMovement's range check
    // keeps that value out, but direct callers of writeMovement must do so themselves.
    row["total_cost"] = roundToCents(*movement.unitCost * static_cast<double>(std::llabs(movement.quantity)));
  }
  if (movement.referenceType) row["reference_type"] = *movement.referenceType;
  if (movement.referenceId) row["reference_id"] = *movement.referenceId;
  if (movement.reason) row["reason"] = *movement.reason;
  row["performed_by"] = movement.performedBy ? Json(*movement.performedBy) : Json(nullptr);
  store::WriteOptions write = options;
  // Overrides any store named in the options, so the write runs for the same store as the row.
  write.storeId = storeId;
  // An action chosen by the caller wins. Types outside these three leave it unset.
  if (!write.action) {
    if (movement.movementType == "adjustment") write.action = "STOCK_ADJUSTMENT";
    else if (movement.movementType == "expired") write.action = "STOCK_EXPIRED";
    else if (movement.movementType == "damaged") write.action = "STOCK_DAMAGED";
  }
  return store::insert(db, "stock_movements", row, write);
}

// The checks that need no data run before the transaction opens. The product and batch lookups
// share one transaction with the insert, so what they found still holds when the row is written.
std::string createStockMovement(store::Database& db, const std::string& storeId, const NewMovement& movement) {
  // Import, backorder and settlement rows are adjustments on disk; older
  // and cloud-only types are never written here.
  static const std::vector<std::string> writable = {"sale", "purchase", "return", "adjustment", "transfer_in",
                                                    "transfer_out"};
  if (std::find(writable.begin(), writable.end(), movement.movementType) == writable.end()) throw fieldError("movementType", "Unknown movement type \"" + movement.movementType + "\"");
  if (movement.quantity == 0) throw fieldError("quantity", "Quantity must not be 0");
  // Compares against both bounds rather than taking an absolute value, which the smallest int64_t
  // does not have.
  if (movement.quantity > kMaxStockUnits || movement.quantity < -kMaxStockUnits)
    throw fieldError("quantity", kTooManyUnits);
  // NaN is not below 0, so the finite test is what stops it.
  if (movement.unitCost && (!std::isfinite(*movement.unitCost) || *movement.unitCost < 0))
    throw fieldError("unitCost", "Unit cost must be 0 or more");
  return db.withinTransaction([&] {
    requireStoreProduct(db, storeId, movement.productId);
    // A movement may name no batch; only a named one is looked up.
    if (movement.stockBatchId) {
      Json batch = db.query(
          "SELECT product_id FROM stock_batches WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND "
          "" + inActiveStoreSql(""),
          Json::array({*movement.stockBatchId, storeId}));
      // The empty test must come first, as there is no row 0 to read otherwise. A missing,
      // deleted, other-store or other-product batch gets the same answer.
      if (batch.empty() || batch[0]["product_id"] != movement.productId)
        throw Error(ErrorCode::NotFound, "Batch not found");
    }
    return writeMovement(db, storeId, movement);
  });
}

// Builds one WHERE text and its parameter list side by side, then uses both for the count and for
// the page. Each added "?" needs its value pushed at the same step, since they are bound by
// position.
Json listMovements(store::Database& db, const std::string& storeId, const MovementQuery& query) {
  const MovementFilter* filter = findMovementFilter(query.type.empty() ? "all" : query.type);
  if (!filter) throw fieldError("type", "Unknown movement type filter \"" + query.type + "\"");
  // Walks over pointers to the two fields so that the error can name the one that failed.
  for (const auto* date : {&query.from, &query.to})
    if (*date && !isPlainDate(**date)) 
      throw fieldError(date == &query.from ? "from" : "to", "Dates must be written YYYY-MM-DD");
  if (query.sinceDays && (*query.sinceDays < 0 || *query.sinceDays > 36500))
    throw fieldError("sinceDays", "Days must be between 0 and 36500");
  // Comparing as text is enough because both dates have passed isPlainDate and that form sorts by
  // date. Equal dates are allowed and mean one day.
  if (query.from && query.to && *query.from > *query.to) throw fieldError("from", "The start date is after the end date");
  // Zero or less means the default of 100; a larger request is cut to the maximum, so 100000
  // becomes 500.
  int limit = query.limit <= 0 ? 100 : std::min(query.limit, kMaxMovementPage);
  int offset = std::max(0, query.offset);

  std::string where = " WHERE " + inActiveStoreSql("m") + " AND COALESCE(m._deleted, 0) = 0 "
                      "AND COALESCE(m.movement_type, '') NOT IN " +
                      std::string(kHiddenMovementTypesSql);
  // The store comes first because inActiveStoreSql's placeholder is the first in the WHERE text.
  Json params = Json::array({storeId});
  std::string window;
  // An explicit date wins over sinceDays, which is then ignored. A product filter alone does not
  // lift the 30-day default below; only a search or a type does.
  if (query.from || query.to) {
    window = "range";
    // Bare dates compare below every time of their day, so the upper bound is
    // the next day: a row at 18:00 (or 23:59:59.5) of the last day is kept.
    if (query.from) {
      where += " AND m.created_at >= ?";
      params.push_back(*query.from);
    }
    if (query.to) {
      where += " AND m.created_at < ?";
      params.push_back(nextDay(*query.to));
    }
  } else if (query.sinceDays) {
    window = "range";
    where += " AND m.created_at >= ?";
    // Counts back from the present moment, not from midnight: 2 days at 10:00 reaches back to
    // 10:00 two days ago. The product is computed in 64 bits, as 36500 days in milliseconds
    // overflow an int.
    params.push_back(platform::toIsoUtc(db.ports().clock.nowMs() - int64_t{*query.sinceDays} * 86400000));
  } else if (query.search.empty() && filter->displayTypes.empty()) {
    window = "last30";
    where += " AND m.created_at >= ?";
    params.push_back(platform::toIsoUtc(db.ports().clock.nowMs() - int64_t{kDefaultMovementWindowDays} * 86400000));
  } else {
    window = "all";
  }
  if (!filter->displayTypes.empty()) {
    where += " AND " + std::string(kDisplayTypeSql) + " IN (";
    // One placeholder for each display type: "damaged" yields IN (?, ?).
    for (size_t i = 0; i < filter->displayTypes.size(); ++i) {
      where += i ? ", ?" : "?";
      params.push_back(filter->displayTypes[i]);
    }
    where += ")";
  }
  if (query.productId) {
    where += " AND m.product_id = ?";
    params.push_back(*query.productId);
  }
  // LEFT JOINs keep a movement whose batch, supplier or performer is absent.
  const std::string from =
      " FROM stock_movements m LEFT JOIN products p ON p.id = m.product_id "
      "LEFT JOIN users u ON u.id = m.performed_by LEFT JOIN stock_batches b ON b.id = m.stock_batch_id "
      "LEFT JOIN suppliers s ON s.id = b.supplier_id";
  // A name of only blanks becomes null, so the row carries no performer name and the search cannot
  // match on it.
  const std::string performer = "NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), '')";
  if (!query.search.empty()) {
    // Case-insensitive containment over what the row shows.
    std::string pattern = "%";
    for (char c : query.search) {
      // Escapes the LIKE wildcards so they match literally: a search for 50% becomes %50\%%.
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += "%";
    where += " AND (p.name LIKE ? ESCAPE '\\' OR m.reference_id LIKE ? ESCAPE '\\' OR m.reason LIKE ? ESCAPE '\\' OR " +
             performer + " LIKE ? ESCAPE '\\')";
    // One value for each of the four LIKE placeholders above.
    for (int i = 0; i < 4; ++i) params.push_back(pattern);
  }
  // Runs before limit and offset are added, so the total covers every match, not just this page.
  int64_t total = db.query("SELECT COUNT(*) AS n" + from + where, params)[0]["n"].get<int64_t>();
  Json pageParams = params;
  pageParams.push_back(limit);
  pageParams.push_back(offset);
  // The rowid settles ties between movements created at the same time, which keeps pages from
  // repeating or skipping rows.
  Json rows = db.query("SELECT m.*, p.name AS product_name, " + performer +
                           " AS performer_name, b.batch_number, s.name AS supplier_name, " + kDisplayTypeSql +
                           " AS display_type" + from + where + " ORDER BY m.created_at DESC, m.rowid DESC LIMIT ? OFFSET ?",
                       pageParams);
  for (Json& row : rows) decorateMovementRow(row);
  return Json{{"rows", std::move(rows)}, {"total", total}, {"offset", offset}, {"limit", limit}, {"window", window}};
}

// Selects by the stored type, so unlike the "adjustment" filter of listMovements it also returns
// imports and owed stock. Pages below 1 read as page 1; page 2 with a limit of 3 skips 3 rows.
Json getStockAdjustments(store::Database& db, const std::string& storeId, int page, int limit) {
  limit = limit <= 0 ? 50 : std::min(limit, kMaxMovementPage);
  int64_t offset = int64_t{std::max(1, page) - 1} * limit;
  return db.query(
      "SELECT m.*, CASE WHEN m.quantity >= 0 THEN 'increase' ELSE 'decrease' END AS direction "
      "FROM stock_movements m WHERE " + inActiveStoreSql("m") + " AND m.movement_type = 'adjustment' "
      "AND COALESCE(m._deleted, 0) = 0 "
      "ORDER BY m.created_at DESC, m.rowid DESC LIMIT ? OFFSET ?",
      Json::array({storeId, limit, offset}));
}

// A store without a sync row for this table counts as incomplete, as does one whose pull time is
// empty or whose cursor is still set.
bool movementLogIsComplete(store::Database& db, const std::string& storeId) {
  Json rows = db.query(
      "SELECT 1 FROM _sync_state WHERE store_id = ? AND table_name = 'stock_movements' "
      "AND COALESCE(last_synced_at, '') <> '' AND COALESCE(server_cursor, '') = ''",
      Json::array({storeId}));
  return !rows.empty();
}

}  // namespace kelvane::inventory
