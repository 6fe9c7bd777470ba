// The products of each store as the sale screen searches them, kept in
// memory between keystrokes and in step with the database.
//
// Design notes
//  1. Built on first use per store: one read of the store's products, one of
//     the category names and one scan of the batches table; after that a
//     keystroke reads no product row.
//  2. Which rows changed. Temporary triggers on this connection record the id
//     of every product written, the product of every batch written and every
//     category written into temp.kelvane_search_changes, inside the writing
//     transaction: a rollback takes the record back with the rows, a commit
//     keeps it. The database's change notices (sent after the commit, with the
//     lock released) make the index apply the record at once; every read
//     applies whatever is left first, so writes that sent no notice (plain SQL
//     from support tools) are never missed either.
//  3. Applying a record re-reads only the named products by primary key and
//     moves them in, out of or between stores; more than kRebuildAbove
//     products at once (an import, a reset, a pull of a whole catalogue)
//     rebuild the stores instead, which is cheaper than one read per product.
//  4. An applied change touches what it changed: a product whose texts and
//     place are unchanged (a sale, a delivery, a price) is changed in place,
//     and the next keystroke still types on from the last one's candidates;
//     a rename moves one entry of the listing by binary search and a shift of
//     the entries between; an insert or removal is one insertion or erasure.
//     The pair postings keep their lists and answer for the changed products
//     from those products' own pairs (PairPostings::move and its kin). More
//     than a few dozen products at once (kInPlaceUpTo) sort it again instead.
//  5. A missing change table means the connection was opened again (a restore,
//     a close): every store is rebuilt, since nothing recorded what changed.
//     Another process writing the file (the CLI beside the window) moves
//     PRAGMA data_version, which this connection's own writes never do; then
//     the stores are rebuilt, since its triggers saw nothing.
//  6. Stock counts only active batches that have not expired by the
//     database's UTC date; when that date moves on, the store is rebuilt.
//  7. A read inside an open transaction applies that transaction's changes
//     but keeps their record, and reads those products again afterwards, so a
//     rollback never leaves its rows in the index.
//  8. Locking: the database lock is always taken before the index's own
//     mutex, so a read made inside a transaction cannot deadlock with a writer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "pos/search/product_ranking.h"
#include "pos/search/sale_product.h"
#include "store/database.h"

namespace kelvane::pos {

struct SearchPage {
  std::vector<SaleProduct> results;
  size_t total = 0;
  bool isFuzzyFallback = false;
};

class ProductIndex {
 public:
  static constexpr size_t kRebuildAbove = 2000;

  // REQUIRES: `db` outlives the index.
  explicit ProductIndex(store::Database& db);
  ~ProductIndex();
  ProductIndex(const ProductIndex&) = delete;
  ProductIndex& operator=(const ProductIndex&) = delete;

  // Ranked products of `storeId` (only those of `categoryId` when given),
  // results [offset, offset + limit) of the ranking. Opens the database when
  // closed; throws Error(unavailable) when it cannot be opened.
  SearchPage search(const std::string& storeId, std::string_view term, const std::optional<std::string>& categoryId,
                    size_t offset, size_t limit);

  // The first product in list order whose barcode or batch-number text equals
  // the trimmed, lower-cased code; nothing for a blank or unknown code.
  std::optional<SaleProduct> lookupCode(const std::string& storeId, std::string_view code);

  // Every product of the store in list order.
  std::vector<SaleProduct> products(const std::string& storeId);
  // Calls `fn` with the store's products in list order, under the index's
  // lock: `fn` must not call back into the index or keep the pointers.
  void withListedProducts(const std::string& storeId,
                          const std::function<void(const std::vector<const SaleProduct*>&)>& fn);

  // Applies the recorded changes now (note 2).
  void refresh();

  // Bytes held for `storeId`'s products (strings, forms, lookup tables), or 0
  // when not built.
  size_t approximateBytes(const std::string& storeId);
  // The statements a build steps through, each with the number of
  // parameters it takes (the store id when 1), for the benchmark's floor.
  static std::vector<std::pair<std::string, int>> buildStatements();
  // Full builds since construction, for tests that prove a change was applied
  // without one.
  size_t builds() const { return builds_; }

 private:
  struct StoreProducts;
  StoreProducts& storeLocked(const std::string& storeId);
  void buildLocked(const std::string& storeId, StoreProducts& store);
  void applyChangesLocked();
  bool installChangeLogLocked();
  void reloadProductsLocked(const std::vector<std::string>& productIds);

  store::Database& db_;
  std::mutex mutex_;                                                        // taken after the database lock (note 8)
  std::unordered_map<std::string, std::unique_ptr<StoreProducts>> stores_;  // GUARDED_BY(mutex_)
  size_t builds_ = 0;                                                       // GUARDED_BY(mutex_)
  // Products applied from inside an open transaction, read again once it ends.
  std::set<std::string> uncommitted_;     // GUARDED_BY(mutex_)
  bool rebuildAfterTransaction_ = false;  // GUARDED_BY(mutex_)
  int64_t dataVersion_ = 0;               // GUARDED_BY(mutex_); PRAGMA data_version last seen
  std::function<void()> unsubscribe_;
  // Lives exactly as long as the listener inside the database does, so the
  // registry can tell a destroyed database from a live one at the same address.
  std::weak_ptr<void> dbAlive_;
  friend ProductIndex& productIndexFor(store::Database& db);
};

// The index of `db`, made on first use and kept until the database object
// goes away.
ProductIndex& productIndexFor(store::Database& db);

}  // namespace kelvane::pos
