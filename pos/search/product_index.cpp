// A build reads the store's products, the category names and every batch in
// three plain scans (no join, no sort in SQL: a lookup per row and a sorted
// temporary table cost more than the reads themselves), groups the batches
// by product in memory and folds each product's in first-expiry order. The
// per-product forms are made on a few threads. See the design notes in the
// header for how changes reach the index.
#include "pos/search/product_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <future>
#include <set>
#include <system_error>

#include "inventory/batch_terms.h"
#include "pos/search/fuzzy_match.h"
#include "pos/search/shares.h"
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
const std::string kOneProduct = kProductSelect + "WHERE p.id = ?";
// The same columns for a whole store, less the category name (kCategoryNames).
const std::string kStoreProducts =
    "SELECT p.id, p.name, p.generic_name, p.strength, p.selling_price, p.reorder_level, p.barcode, p.category_id "
    "FROM products p WHERE COALESCE(p._deleted, 0) = 0 AND p.store_id = ?";
const std::string kCategoryNames = "SELECT id, name FROM categories WHERE COALESCE(_deleted, 0) = 0";

// Every non-deleted batch of the chosen products, flagged when it counts as
// stock, in first-expiry order within each product.
const std::string kBatchSelect =
    std::string("SELECT b.product_id, b.batch_number, b.quantity, b.cost_price, b.created_at, (") +
    inventory::kActiveBatchSql + " AND NOT " + inventory::kExpiredBatchSql + ") AS counts FROM stock_batches b ";
// Every non-deleted batch in table order with its first-expiry sort key as
// columns 6 to 9, for a build to group and order in memory.
const std::string kAllBatches = std::string("SELECT b.product_id, b.batch_number, b.quantity, b.cost_price, ") +
                                "b.created_at, (" + inventory::kActiveBatchSql + " AND NOT " +
                                inventory::kExpiredBatchSql + ") AS counts, " + inventory::kFefoOrderSql +
                                " FROM stock_batches b WHERE COALESCE(b._deleted, 0) = 0";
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

// Valid until the statement steps on.
std::string_view textView(sqlite3_stmt* stmt, int column) {
  const unsigned char* value = sqlite3_column_text(stmt, column);
  return value == nullptr ? std::string_view()
                          : std::string_view(reinterpret_cast<const char*>(value),
                                             static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}
std::string text(sqlite3_stmt* stmt, int column) { return std::string(textView(stmt, column)); }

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

// What a batch adds to its product's row.
struct BatchLine {
  std::string_view number, createdAt;
  int64_t quantity = 0;
  double cost = 0;
  bool hasCost = false;
  bool counts = false;  // active and not expired
};

// The batch row at `stmt` (columns 0 to 5 of kBatchSelect and kAllBatches).
BatchLine lineAt(sqlite3_stmt* stmt) {
  BatchLine line;
  line.number = textView(stmt, 1);
  line.quantity = sqlite3_column_int64(stmt, 2);
  line.hasCost = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
  line.cost = sqlite3_column_double(stmt, 3);
  line.createdAt = textView(stmt, 4);
  line.counts = sqlite3_column_int(stmt, 5) != 0;
  return line;
}

// Adds `line` to `totals`; lines come in first-expiry order.
void addBatch(const BatchLine& line, BatchTotals& totals) {
  if (line.counts) {
    totals.stock += line.quantity;
    if (line.hasCost && line.quantity > 0) {
      totals.weightedCost += line.cost * static_cast<double>(line.quantity);
      totals.costedQuantity += line.quantity;
    }
    if (!line.number.empty()) {
      if (!totals.numbers.empty()) totals.numbers += ", ";
      totals.numbers += line.number;
    }
  }
  // The last bought price skips stock adjustments, whose batches are not purchases.
  if (line.hasCost && line.cost > 0 && line.number.substr(0, 4) != "ADJ-" &&
      (totals.lastBoughtAt.empty() || line.createdAt > totals.lastBoughtAt)) {
    totals.lastBoughtAt = line.createdAt.empty() ? std::string(1, '\x01') : std::string(line.createdAt);
    totals.lastBoughtCost = line.cost;
  }
}

// A batch of a build, its texts kept end to end in one buffer so 200 000
// batches cost no allocation each.
struct BatchRow {
  uint32_t product = 0;  // index into the build's rows
  uint32_t at = 0;       // number, expiry date, created at and id follow each other from here
  uint32_t numberSize = 0, dateSize = 0, createdSize = 0, idSize = 0;
  bool dateNull = false, createdNull = false, hasCost = false, counts = false;
  int64_t noExpiry = 0;
  int64_t quantity = 0;
  double cost = 0;
};

struct BatchRows {
  std::string texts;
  std::vector<BatchRow> rows;

  void add(uint32_t product, sqlite3_stmt* stmt) {
    const BatchLine line = lineAt(stmt);
    BatchRow row;
    row.product = product;
    row.at = static_cast<uint32_t>(texts.size());
    const std::string_view date = textView(stmt, 7), id = textView(stmt, 9);
    row.numberSize = static_cast<uint32_t>(line.number.size());
    row.dateSize = static_cast<uint32_t>(date.size());
    row.createdSize = static_cast<uint32_t>(line.createdAt.size());
    row.idSize = static_cast<uint32_t>(id.size());
    row.dateNull = sqlite3_column_type(stmt, 7) == SQLITE_NULL;
    row.createdNull = sqlite3_column_type(stmt, 4) == SQLITE_NULL;
    row.hasCost = line.hasCost;
    row.counts = line.counts;
    row.noExpiry = sqlite3_column_int64(stmt, 6);
    row.quantity = line.quantity;
    row.cost = line.cost;
    texts.append(line.number).append(date).append(line.createdAt).append(id);
    rows.push_back(row);
  }
  std::string_view number(const BatchRow& r) const { return std::string_view(texts).substr(r.at, r.numberSize); }
  std::string_view date(const BatchRow& r) const {
    return std::string_view(texts).substr(r.at + r.numberSize, r.dateSize);
  }
  std::string_view created(const BatchRow& r) const {
    return std::string_view(texts).substr(r.at + r.numberSize + r.dateSize, r.createdSize);
  }
  std::string_view id(const BatchRow& r) const {
    return std::string_view(texts).substr(r.at + r.numberSize + r.dateSize + r.createdSize, r.idSize);
  }
  BatchLine line(const BatchRow& r) const {
    return {number(r), created(r), r.quantity, r.cost, r.hasCost, r.counts};
  }
  // kFefoOrderSql as SQLite orders it: NULL before any text, text by bytes.
  bool before(const BatchRow& a, const BatchRow& b) const {
    if (a.noExpiry != b.noExpiry) return a.noExpiry < b.noExpiry;
    auto nullable = [](bool aNull, std::string_view x, bool bNull, std::string_view y) {
      if (aNull != bNull) return aNull ? -1 : 1;
      return aNull ? 0 : x.compare(y);
    };
    if (int c = nullable(a.dateNull, date(a), b.dateNull, date(b)); c != 0) return c < 0;
    if (int c = nullable(a.createdNull, created(a), b.createdNull, created(b)); c != 0) return c < 0;
    return id(a) < id(b);
  }
};

// Up to this many products changed at once are moved in the listing one by
// one; more (a category renamed, a price list) sort the listing again, which
// then costs less than that many shifts of it.
constexpr size_t kInPlaceUpTo = 64;
// The pair postings answer this many changed products from their own pairs
// (plus one in 16 of the catalogue) before they are made again.
constexpr size_t kChangedPairsUpTo = 1024;

// Below this many products per thread, starting one costs more than it saves.
constexpr size_t kProductsPerFormsThread = 8192;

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
  // Keyed by views of each product's own id and codes, which live as long as
  // the entries do.
  std::unordered_map<std::string_view, std::unique_ptr<IndexedProduct>> byId;
  // Lower-cased barcode and batch-number text of each product.
  std::unordered_multimap<std::string_view, const IndexedProduct*> byCode;
  // Every product in list order: sorted after a build or a change of many
  // products, and kept sorted entry by entry after a change of a few.
  std::vector<const IndexedProduct*> listed;
  // The scanned texts of listed[i], packed end to end in `packed` in the same
  // order when sorted, with listedViews[i] reading them (or the product's own
  // texts, for one changed since).
  std::string packed;
  std::vector<FormsView> listedViews;
  // Made from listedViews when a term first gets long enough for the fuzzy
  // pass, kept in step with a few changes and dropped when all is sorted again.
  std::unique_ptr<PairPostings> pairs;
  bool listedStale = true;
  std::vector<const SaleProduct*> inOrder;  // list order, made when first asked after a move
  // The last keystroke's candidates for the one after (product_ranking.h).
  Narrowing narrowing;
  std::optional<std::string> narrowingCategory;
  bool narrowingValid = false;
  std::string stockDate;

  void addCodes(const IndexedProduct* product) {
    const SearchForms& f = product->forms;
    if (!f.barcode.empty()) byCode.emplace(f.barcode, product);
    if (!f.batchCode.empty() && f.batchCode != f.barcode) byCode.emplace(f.batchCode, product);
  }
  // Adds a product whose id is not in the store yet.
  void putNew(std::unique_ptr<IndexedProduct> product) {
    addCodes(product.get());
    IndexedProduct* added = product.get();
    std::string_view id = product->row.id;
    byId.emplace(id, std::move(product));
    if (!listedStale) insertListed(added);
  }
  // A product already held is changed in place, so the listing, the pair
  // postings and the narrowed set keep what the change did not touch: a
  // sale changes stock and batches only, and the keystroke after it should
  // not pay for the whole catalogue.
  void put(SaleProduct row) {
    SearchForms forms = searchFormsOf(row);
    auto it = byId.find(row.id);
    const size_t at = it == byId.end() || listedStale ? listed.size() : positionOf(it->second.get());
    if (at == listed.size()) {
      auto product = std::make_unique<IndexedProduct>();
      product->forms = std::move(forms);
      product->row = std::move(row);
      erase(product->row.id);
      putNew(std::move(product));
      return;
    }
    IndexedProduct* product = it->second.get();
    const SearchForms& was = product->forms;
    const bool sameTexts = was.name == forms.name && was.genericName == forms.genericName &&
                           was.barcode == forms.barcode && was.squashedName == forms.squashedName &&
                           was.squashedGeneric == forms.squashedGeneric && was.letters == forms.letters &&
                           was.ascii == forms.ascii;
    // A narrowed set of a category lists positions among that category's products.
    const bool sameCategory = product->row.categoryId == row.categoryId;
    removeCodesOf(product);
    // The id table is keyed by a view of the product's own id, which the new row replaces.
    auto node = byId.extract(it);
    product->row = std::move(row);
    if (sameTexts) {
      // The listing's view may read the texts themselves (a product changed
      // before), so equal texts are kept rather than replaced.
      product->forms.batchCode = std::move(forms.batchCode);
      product->forms.orderKey = std::move(forms.orderKey);
      product->forms.orderPrefix = forms.orderPrefix;
    } else {
      product->forms = std::move(forms);
    }
    node.key() = product->row.id;
    byId.insert(std::move(node));
    addCodes(product);
    const bool stays = (at == 0 || inListOrder(listed[at - 1], product)) &&
                       (at + 1 == listed.size() || inListOrder(product, listed[at + 1]));
    if (!sameCategory) narrowingValid = false;
    if (stays && sameTexts) return;
    if (stays) {
      listedViews[at] = viewOf(product->forms);
      if (pairs) pairs->replace(static_cast<uint32_t>(at), listedViews[at]);
      narrowingValid = false;
      return;
    }
    moveListed(at, product);
  }
  void erase(std::string_view id) {
    auto it = byId.find(id);
    if (it == byId.end()) return;
    if (!listedStale) {
      const size_t at = positionOf(it->second.get());
      if (at == listed.size())
        listedStale = true;  // not where its order says: the next read sorts everything again
      else
        eraseListed(at);
    }
    removeCodesOf(it->second.get());
    byId.erase(it);
  }
  // The order of `listed`, as all() sorts it.
  static bool inListOrder(const IndexedProduct* a, const IndexedProduct* b) {
    if (a->forms.orderPrefix != b->forms.orderPrefix) return a->forms.orderPrefix < b->forms.orderPrefix;
    return listedBefore(*a, *b);
  }
  // Where `product` is listed, found by its order; listed.size() when it is not there.
  size_t positionOf(const IndexedProduct* product) const {
    auto it = std::lower_bound(listed.begin(), listed.end(), product, inListOrder);
    return it != listed.end() && *it == product ? static_cast<size_t>(it - listed.begin()) : listed.size();
  }
  // The view of a product listed after the packing reads its own strings,
  // which live as long as it does and are replaced with it.
  void insertListed(const IndexedProduct* product) {
    const auto at = std::lower_bound(listed.begin(), listed.end(), product, inListOrder) - listed.begin();
    listed.insert(listed.begin() + at, product);
    listedViews.insert(listedViews.begin() + at, viewOf(product->forms));
    if (pairs) pairs->insert(static_cast<uint32_t>(at), listedViews[static_cast<size_t>(at)]);
    movedListed();
  }
  // Only the entries between the old place and the new one move.
  void moveListed(size_t at, const IndexedProduct* product) {
    const auto from = static_cast<std::ptrdiff_t>(at);
    const std::ptrdiff_t to =
        at > 0 && inListOrder(product, listed[at - 1])
            ? std::lower_bound(listed.begin(), listed.begin() + from, product, inListOrder) - listed.begin()
            : std::lower_bound(listed.begin() + from + 1, listed.end(), product, inListOrder) - listed.begin() - 1;
    moveOne(listed, from, to);
    moveOne(listedViews, from, to);
    FormsView& view = listedViews[static_cast<size_t>(to)];
    view = viewOf(product->forms);
    if (pairs) pairs->move(static_cast<uint32_t>(from), static_cast<uint32_t>(to), view);
    movedListed();
  }
  // One entry from `from` to `to`, the ones between shifted as one block
  // (a rotation would swap them one by one).
  template <class T>
  static void moveOne(std::vector<T>& list, std::ptrdiff_t from, std::ptrdiff_t to) {
    const T moved = list[static_cast<size_t>(from)];
    if (to < from)
      std::move_backward(list.begin() + to, list.begin() + from, list.begin() + from + 1);
    else
      std::move(list.begin() + from + 1, list.begin() + to + 1, list.begin() + from);
    list[static_cast<size_t>(to)] = moved;
  }
  void eraseListed(size_t at) {
    listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(at));
    listedViews.erase(listedViews.begin() + static_cast<std::ptrdiff_t>(at));
    if (pairs) pairs->erase(static_cast<uint32_t>(at));
    movedListed();
  }
  // Positions moved: the narrowed set and the list of rows no longer match
  // the listing. Past a share of the catalogue the postings answer mostly
  // from their changed products, and are made again when next needed.
  void movedListed() {
    narrowingValid = false;
    inOrder.clear();
    if (pairs && pairs->changed() > kChangedPairsUpTo + listed.size() / 16) pairs.reset();
  }
  // Only the entries under this product's own keys, so one edit touches a
  // bucket or two rather than the whole table.
  void removeCodesOf(const IndexedProduct* product) {
    for (std::string_view key : {std::string_view(product->forms.barcode), std::string_view(product->forms.batchCode)}) {
      auto [first, last] = byCode.equal_range(key);
      for (auto it = first; it != last;) it = it->second == product ? byCode.erase(it) : std::next(it);
    }
  }
  const std::vector<const IndexedProduct*>& all() {
    if (listedStale) {
      narrowingValid = false;
      pairs.reset();
      inOrder.clear();
      // In list order, so a scan meets the products of each score in the
      // order the ranking lists them and never sorts its matches. The first
      // bytes of each key sit beside its pointer, so most comparisons never
      // reach the product.
      std::vector<std::pair<uint64_t, const IndexedProduct*>> keyed;
      keyed.reserve(byId.size());
      for (const auto& [id, product] : byId) keyed.emplace_back(product->forms.orderPrefix, product.get());
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return listedBefore(*a.second, *b.second);
      });
      listed.clear();
      listed.reserve(keyed.size());
      for (const auto& [prefix, product] : keyed) listed.push_back(product);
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
  std::unordered_map<std::string, std::string> categoryNames;
  conn.each(kCategoryNames, Json::array(), [&](sqlite3_stmt* stmt) { categoryNames.emplace(text(stmt, 0), text(stmt, 1)); });
  std::vector<SaleProduct> rows;
  conn.each(kStoreProducts, Json::array({storeId}), [&](sqlite3_stmt* stmt) {
    rows.push_back(productFrom(stmt));
    if (auto it = categoryNames.find(rows.back().categoryId); it != categoryNames.end())
      rows.back().categoryName = it->second;
  });
  std::unordered_map<std::string_view, uint32_t> rowOf;
  rowOf.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) rowOf.emplace(rows[i].id, static_cast<uint32_t>(i));
  // The forms of the names and barcodes need no batch, so other threads make
  // them while this one reads the batches.
  std::vector<SearchForms> forms(rows.size());
  auto makeForms = [&] {
    runShares(rows.size(), sharesFor(rows.size(), kProductsPerFormsThread), [&](size_t, size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) forms[i] = searchFormsOf(rows[i]);
    });
  };
  std::future<void> formsMade;
  try {
    formsMade = std::async(std::launch::async, makeForms);
  } catch (const std::system_error&) {
    makeForms();
  }
  // Batches of other stores' products find no row and are passed over.
  BatchRows batches;
  conn.each(kAllBatches, Json::array(), [&](sqlite3_stmt* stmt) {
    if (auto it = rowOf.find(textView(stmt, 0)); it != rowOf.end()) batches.add(it->second, stmt);
  });
  if (formsMade.valid()) formsMade.get();
  // Grouped by product with a counting pass, then each product's few
  // batches put in first-expiry order.
  std::vector<uint32_t> firstOf(rows.size() + 1, 0);
  for (const BatchRow& b : batches.rows) ++firstOf[b.product + 1];
  for (size_t i = 1; i < firstOf.size(); ++i) firstOf[i] += firstOf[i - 1];
  std::vector<uint32_t> grouped(batches.rows.size());
  {
    std::vector<uint32_t> next(firstOf.begin(), firstOf.end() - 1);
    for (size_t i = 0; i < batches.rows.size(); ++i) grouped[next[batches.rows[i].product]++] = static_cast<uint32_t>(i);
  }
  std::vector<std::unique_ptr<IndexedProduct>> made(rows.size());
  runShares(rows.size(), sharesFor(rows.size(), kProductsPerFormsThread), [&](size_t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      auto first = grouped.begin() + firstOf[i], last = grouped.begin() + firstOf[i + 1];
      std::stable_sort(first, last, [&](uint32_t a, uint32_t b) { return batches.before(batches.rows[a], batches.rows[b]); });
      BatchTotals totals;
      for (auto it = first; it != last; ++it) addBatch(batches.line(batches.rows[*it]), totals);
      applyTotals(rows[i], totals);
      auto product = std::make_unique<IndexedProduct>();
      product->forms = std::move(forms[i]);
      product->forms.batchCode = store::normaliseName(rows[i].batchNumber);
      product->row = std::move(rows[i]);
      made[i] = std::move(product);
    }
  });
  rowOf.clear();  // its keys viewed the rows just moved from
  // The id table and the code table on two threads: neither reads the other.
  std::vector<const IndexedProduct*> all;
  all.reserve(made.size());
  for (const auto& product : made) all.push_back(product.get());
  std::vector<std::unique_ptr<IndexedProduct>> replaced;
  store.byId.reserve(made.size());
  store.byCode.reserve(made.size() * 2);
  runShares(2, 2, [&](size_t k, size_t, size_t) {
    if (k == 1) {
      for (const IndexedProduct* product : all) store.addCodes(product);
      return;
    }
    for (auto& product : made) {
      auto [slot, fresh] = store.byId.try_emplace(product->row.id, nullptr);
      if (!fresh) {
        // The same id twice (several NULL ids, which the key allows): the later row wins.
        replaced.push_back(std::move(slot->second));
        store.byId.erase(slot);
        slot = store.byId.try_emplace(product->row.id, nullptr).first;
      }
      slot->second = std::move(product);
    }
  });
  for (const auto& gone : replaced) store.removeCodesOf(gone.get());
  ++builds_;
}

void ProductIndex::reloadProductsLocked(const std::vector<std::string>& productIds) {
  store::Connection& conn = db_.connection();
  if (productIds.size() > kInPlaceUpTo)
    for (auto& [key, store] : stores_) store->listedStale = true;
  for (const std::string& id : productIds) {
    std::optional<SaleProduct> row;
    std::string storeId;
    bool deleted = false;
    conn.each(kOneProduct, Json::array({id}), [&](sqlite3_stmt* stmt) {
      row = productFrom(stmt);
      row->categoryName = text(stmt, 8);
      storeId = text(stmt, 9);
      deleted = sqlite3_column_int64(stmt, 10) != 0;
    });
    for (auto& [key, store] : stores_)
      if (!row || deleted || key != storeId) store->erase(id);
    if (!row || deleted) continue;
    auto target = stores_.find(storeId);
    if (target == stores_.end()) continue;  // that store is built when first asked for
    BatchTotals totals;
    conn.each(kOneProductBatches, Json::array({id}), [&](sqlite3_stmt* stmt) { addBatch(lineAt(stmt), totals); });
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
        if (product->row.categoryId == categoryId) productIds.insert(std::string(id));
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
  if (!categoryId && !store.pairs && folded.text.size() >= 2)
    store.pairs = std::make_unique<PairPostings>(store.listedViews);
  const PairPostings* pairs = categoryId ? nullptr : store.pairs.get();
  const bool narrowed = store.narrowingValid && store.narrowingCategory == categoryId && store.narrowing.covers(folded);
  // A term of one word of letters and digits scores only products holding
  // each of its pairs, so a short term reads those instead of everything.
  bool held = !narrowed && pairs != nullptr && folded.text == folded.squashed && folded.text.size() >= 2;
  const std::vector<uint32_t> holders = held ? pairs->holdingEvery(folded.text) : std::vector<uint32_t>();
  // Held by most of a large catalogue, a plain scan costs less than following the positions.
  held = held && holders.size() <= std::max<size_t>(candidates->size() / 2, 1024);
  // Nothing outside the narrowed set can score, but the fuzzy pass must see
  // every product, so when nothing scored it runs over all of them.
  Narrowing next;
  next.cap = std::max<size_t>(store.listed.size() / 2, 1024);
  const size_t keep = offset > SIZE_MAX - limit ? SIZE_MAX : offset + limit;
  ProductMatches matches;
  if (narrowed) {
    matches = searchProducts(term, *candidates, keep, views, &next, Passes::ScoresOnly, Given::InListOrder, pairs,
                             &store.narrowing.positions);
    if (matches.total == 0)
      matches = searchProducts(term, *candidates, keep, views, &next, Passes::FuzzyOnly, Given::InListOrder, pairs);
  } else if (held) {
    matches = searchProducts(term, *candidates, keep, views, &next, Passes::ScoresOnly, Given::InListOrder, pairs,
                             &holders);
    if (matches.total == 0)
      matches = searchProducts(term, *candidates, keep, views, &next, Passes::FuzzyOnly, Given::InListOrder, pairs);
  } else {
    matches = searchProducts(term, *candidates, keep, views, &next, Passes::All, Given::InListOrder, pairs);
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
    bytes += sizeof(IndexedProduct) + 48;  // the map node and its bucket
    for (const std::string* s :
         {&r.id, &r.name, &r.genericName, &r.strength, &r.barcode, &r.batchNumber, &r.categoryId, &r.categoryName,
          &f.name, &f.genericName, &f.barcode, &f.batchCode, &f.squashedName, &f.squashedGeneric, &f.orderKey})
      bytes += stringBytes(*s);
  }
  bytes += store.byCode.size() * (sizeof(std::string_view) + sizeof(const IndexedProduct*) + 24);
  bytes += store.listed.capacity() * sizeof(const IndexedProduct*) + store.packed.capacity() +
           store.listedViews.capacity() * sizeof(FormsView) + (store.pairs ? store.pairs->bytes() : 0);
  return bytes;
}

std::vector<std::pair<std::string, int>> ProductIndex::buildStatements() {
  return {{kCategoryNames, 0}, {kStoreProducts, 1}, {kAllBatches, 0}};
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
