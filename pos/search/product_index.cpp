// Reads the store's products in two statements (products with category
// names, then their batches in first-expiry order) and keeps them as
// IndexedProduct rows with lookup tables for codes. See the design notes in
// the header for how changes reach it.
#include "pos/search/product_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <set>

#include "inventory/batch_terms.h"
#include "store/error.h"
#include "store/name_folding.h"

namespace kelvane::pos {
namespace {

using store::Json;

// Columns of a sale-screen product; the WHERE clause is added per use.
const std::string kProductSelect =
    "SELECT p.id, p.name, p.generic_name, p.strength, p.selling_price, p.reorder_level, p.barcode, p.category_id, "
    "c.name, p.store_id, COALESCE(p._deleted, 0) FROM products p "
    "LEFT JOIN categories c ON c.id = p.category_id AND COALESCE(c._deleted, 0) = 0 ";
const std::string kStoreProducts = kProductSelect + "WHERE COALESCE(p._deleted, 0) = 0 AND p.store_id = ?";
const std::string kOneProduct = kProductSelect + "WHERE p.id = ?";

// Every non-deleted batch of the chosen products, flagged when it counts as
// stock, in first-expiry order within each product.
const std::string kBatchSelect =
    std::string("SELECT b.product_id, b.batch_number, b.quantity, b.cost_price, b.created_at, (") +
    inventory::kActiveBatchSql + " AND NOT " + inventory::kExpiredBatchSql + ") AS counts FROM stock_batches b ";
const std::string kStoreBatches = kBatchSelect +
                                  "JOIN products p ON p.id = b.product_id WHERE COALESCE(b._deleted, 0) = 0 AND "
                                  "COALESCE(p._deleted, 0) = 0 AND p.store_id = ? ORDER BY b.product_id, " +
                                  inventory::kFefoOrderSql;
const std::string kOneProductBatches =
    kBatchSelect + "WHERE COALESCE(b._deleted, 0) = 0 AND b.product_id = ? ORDER BY " + inventory::kFefoOrderSql;

// The watched tables, what each row names in the change log, and by which column.
struct Watched {
  const char* table;
  const char* kind;
  const char* idColumn;
};
constexpr Watched kWatched[] = {
    {"products", "product", "id"}, {"stock_batches", "product", "product_id"}, {"categories", "category", "id"}};

// The change log and its triggers (note 2); an update that moves a row to
// another id records both.
std::string changeLogScript() {
  std::string script =
      "CREATE TEMP TABLE IF NOT EXISTS kelvane_search_changes (seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, "
      "row_id TEXT);\n";
  for (const Watched& w : kWatched) {
    const std::string table = w.table, kind = w.kind, column = w.idColumn;
    const std::string record = "INSERT INTO kelvane_search_changes (kind, row_id) ";
    const std::string trigger = "CREATE TEMP TRIGGER IF NOT EXISTS kelvane_search_" + table;
    script += trigger + "_in AFTER INSERT ON main." + table + " BEGIN " + record + "VALUES ('" + kind + "', NEW." +
              column + "); END;\n";
    script += trigger + "_up AFTER UPDATE ON main." + table + " BEGIN " + record + "VALUES ('" + kind + "', NEW." +
              column + "); " + record + "SELECT '" + kind + "', OLD." + column + " WHERE OLD." + column +
              " IS NOT NEW." + column + "; END;\n";
    script += trigger + "_del AFTER DELETE ON main." + table + " BEGIN " + record + "VALUES ('" + kind + "', OLD." +
              column + "); END;\n";
  }
  return script;
}

std::string text(sqlite3_stmt* stmt, int column) {
  const unsigned char* value = sqlite3_column_text(stmt, column);
  return value == nullptr ? std::string()
                          : std::string(reinterpret_cast<const char*>(value),
                                        static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Today's UTC date, as SQLite's date('now') gives it to the batch terms.
std::string utcDate() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &parts);
  return out;
}

struct BatchTotals {
  int64_t stock = 0;
  double weightedCost = 0;
  int64_t costedQuantity = 0;
  std::string numbers;
  std::string lastBoughtAt;
  double lastBoughtCost = 0;
};

// Adds the batch row at `stmt` (columns of kBatchSelect) to `totals`.
void addBatch(sqlite3_stmt* stmt, BatchTotals& totals) {
  const int64_t quantity = sqlite3_column_int64(stmt, 2);
  const bool hasCost = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
  const double cost = sqlite3_column_double(stmt, 3);
  const std::string number = text(stmt, 1);
  if (sqlite3_column_int(stmt, 5) != 0) {
    totals.stock += quantity;
    if (hasCost && quantity > 0) {
      totals.weightedCost += cost * static_cast<double>(quantity);
      totals.costedQuantity += quantity;
    }
    if (!number.empty()) totals.numbers += (totals.numbers.empty() ? "" : ", ") + number;
  }
  // The last bought price skips stock adjustments, whose batches are not purchases.
  std::string createdAt = text(stmt, 4);
  if (hasCost && cost > 0 && number.rfind("ADJ-", 0) != 0 &&
      (totals.lastBoughtAt.empty() || createdAt > totals.lastBoughtAt)) {
    totals.lastBoughtAt = createdAt.empty() ? std::string(1, '\x01') : createdAt;
    totals.lastBoughtCost = cost;
  }
}

SaleProduct productFrom(sqlite3_stmt* stmt) {
  SaleProduct row;
  row.id = text(stmt, 0);
  row.name = text(stmt, 1);
  row.genericName = text(stmt, 2);
  row.strength = text(stmt, 3);
  row.unitPrice = sqlite3_column_double(stmt, 4);
  int64_t reorder = sqlite3_column_int64(stmt, 5);
  row.reorderLevel = reorder == 0 ? 10 : reorder;
  row.barcode = text(stmt, 6);
  row.categoryId = text(stmt, 7);
  row.categoryName = text(stmt, 8);
  return row;
}

void applyTotals(SaleProduct& row, const BatchTotals& totals) {
  row.stock = totals.stock;
  row.batchNumber = totals.numbers;
  double average = totals.costedQuantity > 0 ? totals.weightedCost / static_cast<double>(totals.costedQuantity) : 0;
  row.costPrice = average > 0 ? average : totals.lastBoughtCost;
}

size_t stringBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

}  // namespace

struct ProductIndex::StoreProducts {
  std::unordered_map<std::string, std::unique_ptr<IndexedProduct>> byId;
  // Lower-cased barcode and batch-number text of each product.
  std::unordered_multimap<std::string, const IndexedProduct*> byCode;
  std::vector<const IndexedProduct*> listed;  // every product; rebuilt when membership changes
  // The scanned texts of listed[i], packed end to end in `packed` in the same
  // order, with listedViews[i] reading them.
  std::string packed;
  std::vector<FormsView> listedViews;
  bool listedStale = true;
  std::vector<const SaleProduct*> inOrder;  // list order, sorted when first asked after a change
  // The last keystroke's candidates for the one after (product_ranking.h).
  Narrowing narrowing;
  std::optional<std::string> narrowingCategory;
  bool narrowingValid = false;
  std::string stockDate;

  void addCodes(const IndexedProduct* product) {
    if (!product->forms.barcode.empty()) byCode.emplace(product->forms.barcode, product);
    std::string batches = store::normaliseName(product->row.batchNumber);
    if (!batches.empty() && batches != product->forms.barcode) byCode.emplace(std::move(batches), product);
  }
  void put(SaleProduct row) {
    auto product = std::make_unique<IndexedProduct>();
    product->forms = searchFormsOf(row);
    product->row = std::move(row);
    std::string id = product->row.id;
    erase(id);
    addCodes(product.get());
    byId[id] = std::move(product);
    listedStale = true;
  }
  void erase(const std::string& id) {
    auto it = byId.find(id);
    if (it == byId.end()) return;
    removeCodesOf(it->second.get());
    byId.erase(it);
    listedStale = true;
  }
  // Only the entries under this product's own keys, so one edit touches a
  // bucket or two rather than the whole table.
  void removeCodesOf(const IndexedProduct* product) {
    for (std::string key : {product->forms.barcode, store::normaliseName(product->row.batchNumber)}) {
      auto [first, last] = byCode.equal_range(key);
      for (auto it = first; it != last;) it = it->second == product ? byCode.erase(it) : std::next(it);
    }
  }
  const std::vector<const IndexedProduct*>& all() {
    if (listedStale) {
      narrowingValid = false;
      inOrder.clear();
      listed.clear();
      listed.reserve(byId.size());
      for (const auto& [id, product] : byId) listed.push_back(product.get());
      // In list order, so a scan meets the products of each score in the
      // order the ranking lists them and never sorts its matches.
      std::sort(listed.begin(), listed.end(), [](const IndexedProduct* a, const IndexedProduct* b) {
        if (a->forms.orderPrefix != b->forms.orderPrefix) return a->forms.orderPrefix < b->forms.orderPrefix;
        return listedBefore(*a, *b);
      });
      size_t bytes = 0;
      for (const IndexedProduct* product : listed) {
        const SearchForms& f = product->forms;
        bytes +=
            f.name.size() + f.genericName.size() + f.barcode.size() + f.squashedName.size() + f.squashedGeneric.size();
      }
      packed.clear();
      packed.reserve(bytes);  // exact, so the views taken below stay valid
      listedViews.clear();
      listedViews.reserve(listed.size());
      auto pack = [&](const std::string& text) {
        size_t at = packed.size();
        packed += text;
        return std::string_view(packed).substr(at, text.size());
      };
      for (const IndexedProduct* product : listed) {
        const SearchForms& f = product->forms;
        FormsView view = viewOf(f);
        view.name = pack(f.name);
        view.genericName = pack(f.genericName);
        view.barcode = pack(f.barcode);
        view.squashedName = pack(f.squashedName);
        view.squashedGeneric = pack(f.squashedGeneric);
        listedViews.push_back(view);
      }
      listedStale = false;
    }
    return listed;
  }
};

ProductIndex::ProductIndex(store::Database& db) : db_(db) {
  auto alive = std::make_shared<int>(0);
  dbAlive_ = alive;
  unsubscribe_ = db_.addSyncQueueChangeListener([this, alive](const std::vector<std::string>& tables) {
    for (const std::string& table : tables)
      for (const Watched& w : kWatched)
        if (table == w.table) {
          refresh();
          return;
        }
  });
}

ProductIndex::~ProductIndex() {
  if (!dbAlive_.expired() && unsubscribe_) unsubscribe_();
}

bool ProductIndex::installChangeLogLocked() {
  store::Connection& conn = db_.connection();
  bool existed = !conn.select("SELECT 1 FROM sqlite_temp_master WHERE name = 'kelvane_search_changes'").empty();
  if (!existed) conn.exec(changeLogScript());
  return existed;
}

void ProductIndex::buildLocked(const std::string& storeId, StoreProducts& store) {
  store = StoreProducts{};
  store.stockDate = utcDate();
  store::Connection& conn = db_.connection();
  std::vector<SaleProduct> rows;
  std::unordered_map<std::string, size_t> rowOf;
  conn.each(kStoreProducts, Json::array({storeId}), [&](sqlite3_stmt* stmt) {
    rows.push_back(productFrom(stmt));
    rowOf.emplace(rows.back().id, rows.size() - 1);
  });
  std::string current;
  BatchTotals totals;
  auto flush = [&] {
    if (auto it = rowOf.find(current); it != rowOf.end()) applyTotals(rows[it->second], totals);
    totals = BatchTotals{};
  };
  conn.each(kStoreBatches, Json::array({storeId}), [&](sqlite3_stmt* stmt) {
    std::string productId = text(stmt, 0);
    if (productId != current) {
      flush();
      current = std::move(productId);
    }
    addBatch(stmt, totals);
  });
  flush();
  store.byId.reserve(rows.size());
  for (SaleProduct& row : rows) store.put(std::move(row));
  ++builds_;
}

void ProductIndex::reloadProductsLocked(const std::vector<std::string>& productIds) {
  store::Connection& conn = db_.connection();
  for (const std::string& id : productIds) {
    std::optional<SaleProduct> row;
    std::string storeId;
    bool deleted = false;
    conn.each(kOneProduct, Json::array({id}), [&](sqlite3_stmt* stmt) {
      row = productFrom(stmt);
      storeId = text(stmt, 9);
      deleted = sqlite3_column_int64(stmt, 10) != 0;
    });
    for (auto& [key, store] : stores_)
      if (!row || deleted || key != storeId) store->erase(id);
    if (!row || deleted) continue;
    auto target = stores_.find(storeId);
    if (target == stores_.end()) continue;  // that store is built when first asked for
    BatchTotals totals;
    conn.each(kOneProductBatches, Json::array({id}), [&](sqlite3_stmt* stmt) { addBatch(stmt, totals); });
    applyTotals(*row, totals);
    target->second->put(std::move(*row));
  }
}

void ProductIndex::applyChangesLocked() {
  const bool uncommitted = db_.isInTransaction();
  const bool sameConnection = installChangeLogLocked();
  // Moves when another connection (the CLI beside the window) commits; this
  // connection's own commits never move it.
  const Json version = db_.connection().select("PRAGMA data_version");
  const int64_t dataVersion = version.empty() ? 0 : version[0]["data_version"].get<int64_t>();
  const bool othersWrote = sameConnection && dataVersion != dataVersion_;
  dataVersion_ = dataVersion;
  if (!sameConnection || othersWrote || (rebuildAfterTransaction_ && !uncommitted)) {
    rebuildAfterTransaction_ = false;
    uncommitted_.clear();
    db_.connection().run("DELETE FROM temp.kelvane_search_changes");
    // A new connection, or another one's commit: nothing says what changed.
    for (auto& [storeId, store] : stores_) buildLocked(storeId, *store);
    return;
  }
  store::Connection& conn = db_.connection();
  std::set<std::string> productIds(uncommitted_.begin(), uncommitted_.end()), categoryIds;
  uncommitted_.clear();
  int64_t lastSeq = 0;
  conn.each("SELECT seq, kind, row_id FROM temp.kelvane_search_changes ORDER BY seq", Json::array(),
            [&](sqlite3_stmt* stmt) {
              lastSeq = sqlite3_column_int64(stmt, 0);
              (text(stmt, 1) == "category" ? categoryIds : productIds).insert(text(stmt, 2));
            });
  if (lastSeq == 0 && productIds.empty()) return;
  // Inside an open transaction the record stays (a rollback must find it
  // gone with the rows), and what is applied now is read again afterwards.
  if (!uncommitted && lastSeq > 0)
    conn.run("DELETE FROM temp.kelvane_search_changes WHERE seq <= ?", Json::array({lastSeq}));
  if (stores_.empty()) return;
  // A renamed or removed category changes the rows of every product filed under it.
  for (const std::string& categoryId : categoryIds)
    for (auto& [storeId, store] : stores_)
      for (const auto& [id, product] : store->byId)
        if (product->row.categoryId == categoryId) productIds.insert(id);
  if (productIds.size() > kRebuildAbove) {
    rebuildAfterTransaction_ = uncommitted;
    for (auto& [storeId, store] : stores_) buildLocked(storeId, *store);
    return;
  }
  if (uncommitted) uncommitted_.insert(productIds.begin(), productIds.end());
  reloadProductsLocked(std::vector<std::string>(productIds.begin(), productIds.end()));
}

void ProductIndex::refresh() {
  auto dbLock = db_.lock();
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_.isOpen()) applyChangesLocked();
}

ProductIndex::StoreProducts& ProductIndex::storeLocked(const std::string& storeId) {
  applyChangesLocked();
  auto& slot = stores_[storeId];
  if (!slot) {
    slot = std::make_unique<StoreProducts>();
    buildLocked(storeId, *slot);
  } else if (slot->stockDate != utcDate()) {
    buildLocked(storeId, *slot);
  }
  return *slot;
}

SearchPage ProductIndex::search(const std::string& storeId, std::string_view term,
                                const std::optional<std::string>& categoryId, size_t offset, size_t limit) {
  db_.initDatabase();
  auto dbLock = db_.lock();
  std::lock_guard<std::mutex> lock(mutex_);
  StoreProducts& store = storeLocked(storeId);
  const std::vector<const IndexedProduct*>* candidates = &store.all();
  const std::vector<FormsView>* views = &store.listedViews;
  std::vector<const IndexedProduct*> inCategory;
  std::vector<FormsView> inCategoryViews;
  if (categoryId) {
    for (size_t i = 0; i < store.listed.size(); ++i)
      if (store.listed[i]->row.categoryId == *categoryId) {
        inCategory.push_back(store.listed[i]);
        inCategoryViews.push_back(store.listedViews[i]);
      }
    candidates = &inCategory;
    views = &inCategoryViews;
  }
  const Term folded(term);
  const bool narrowed = store.narrowingValid && store.narrowingCategory == categoryId && store.narrowing.covers(folded);
  // Nothing outside the narrowed set can score, but the fuzzy pass must see
  // every product, so when nothing scored it runs over all of them.
  Narrowing next;
  const size_t keep = offset > SIZE_MAX - limit ? SIZE_MAX : offset + limit;
  ProductMatches matches;
  if (narrowed) {
    matches = searchProducts(term, store.narrowing.products, keep, &store.narrowing.views, &next, Passes::ScoresOnly,
                             Given::InListOrder);
    if (matches.total == 0)
      matches = searchProducts(term, *candidates, keep, views, &next, Passes::FuzzyOnly, Given::InListOrder);
  } else {
    matches = searchProducts(term, *candidates, keep, views, &next, Passes::All, Given::InListOrder);
  }
  store.narrowing = std::move(next);
  store.narrowingCategory = categoryId;
  store.narrowingValid = !folded.text.empty();
  SearchPage page;
  page.total = matches.total;
  page.isFuzzyFallback = matches.isFuzzyFallback;
  for (size_t i = offset; i < matches.results.size(); ++i) page.results.push_back(matches.results[i]->row);
  return page;
}

std::optional<SaleProduct> ProductIndex::lookupCode(const std::string& storeId, std::string_view code) {
  const std::string key = store::normaliseName(std::string(code));
  if (key.empty()) return std::nullopt;
  db_.initDatabase();
  auto dbLock = db_.lock();
  std::lock_guard<std::mutex> lock(mutex_);
  StoreProducts& store = storeLocked(storeId);
  auto firstFor = [&](const std::string& candidate) -> const IndexedProduct* {
    const IndexedProduct* first = nullptr;
    auto [from, to] = store.byCode.equal_range(candidate);
    for (auto it = from; it != to; ++it)
      if (first == nullptr || listedBefore(*it->second, *first)) first = it->second;
    return first;
  };
  const IndexedProduct* found = firstFor(key);
  // A UPC-A is an EAN-13 with a leading 0, and scanners and decoders report
  // either form: a code that misses is tried in the other one.
  const bool digits = std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (found == nullptr && digits && key.size() == 12) found = firstFor("0" + key);
  if (found == nullptr && digits && key.size() == 13 && key[0] == '0') found = firstFor(key.substr(1));
  if (found == nullptr) return std::nullopt;
  return found->row;
}

void ProductIndex::withListedProducts(const std::string& storeId,
                                      const std::function<void(const std::vector<const SaleProduct*>&)>& fn) {
  db_.initDatabase();
  auto dbLock = db_.lock();
  std::lock_guard<std::mutex> lock(mutex_);
  StoreProducts& store = storeLocked(storeId);
  if (store.all().size() != store.inOrder.size()) {
    store.inOrder.clear();
    for (const IndexedProduct* product : store.all()) store.inOrder.push_back(&product->row);
  }
  fn(store.inOrder);
}

std::vector<SaleProduct> ProductIndex::products(const std::string& storeId) {
  std::vector<SaleProduct> rows;
  withListedProducts(storeId, [&](const std::vector<const SaleProduct*>& listed) {
    rows.reserve(listed.size());
    for (const SaleProduct* product : listed) rows.push_back(*product);
  });
  return rows;
}

size_t ProductIndex::approximateBytes(const std::string& storeId) {
  auto dbLock = db_.lock();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stores_.find(storeId);
  if (it == stores_.end()) return 0;
  const StoreProducts& store = *it->second;
  size_t bytes = 0;
  for (const auto& [id, product] : store.byId) {
    const SaleProduct& r = product->row;
    const SearchForms& f = product->forms;
    bytes += sizeof(IndexedProduct) + stringBytes(id) + 48;  // the map node and its bucket
    for (const std::string* s :
         {&r.id, &r.name, &r.genericName, &r.strength, &r.barcode, &r.batchNumber, &r.categoryId, &r.categoryName,
          &f.name, &f.genericName, &f.barcode, &f.squashedName, &f.squashedGeneric, &f.orderKey})
      bytes += stringBytes(*s);
    bytes += (f.nameWords.capacity() + f.genericWords.capacity() + f.squashedNameWords.capacity()) * sizeof(TextSpan);
  }
  for (const auto& [code, product] : store.byCode) bytes += stringBytes(code) + sizeof(code) + sizeof(product) + 16;
  bytes += store.listed.capacity() * sizeof(const IndexedProduct*) + store.packed.capacity() +
           store.listedViews.capacity() * sizeof(FormsView);
  return bytes;
}

ProductIndex& productIndexFor(store::Database& db) {
  static std::mutex registryMutex;
  static std::unordered_map<store::Database*, std::unique_ptr<ProductIndex>> registry;
  std::lock_guard<std::mutex> lock(registryMutex);
  // Indexes of databases that are gone free their memory here.
  for (auto it = registry.begin(); it != registry.end();)
    it = it->first != &db && it->second->dbAlive_.expired() ? registry.erase(it) : std::next(it);
  auto& slot = registry[&db];
  if (!slot || slot->dbAlive_.expired()) slot = std::make_unique<ProductIndex>(db);
  return *slot;
}

}  // namespace kelvane::pos
