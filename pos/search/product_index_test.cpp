// The index against the database: the sale-screen fields it carries, and
// that it follows every kind of write without being built again.
#include "pos/search/product_index.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "inventory/batch_quantity.h"
#include "platform/fakes/fakes.h"
#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// Products written through the write path keep their names folded, so the
// expected names are lower-case.
struct ProductIndexTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};

  void SetUp() override {
    inventory::registerWriteRules();
    db.initDatabase();
    for (const char* store : {"s1", "s2"})
      db.execute("INSERT INTO stores (id, name) VALUES (?, ?)", Json::array({store, store}));
    db.setActiveStoreId("s1");
    db.setCurrentUser({{"id", "u1"}, {"username", "tester"}});
    sql("INSERT INTO categories (id, name, store_id) VALUES ('c-pain', 'Analgesics', 's1'), "
        "('c-vit', 'Vitamins', 's1')");
  }
  void sql(const std::string& statement, const Json& params = Json::array()) { db.execute(statement, params); }
  void product(const std::string& id, const std::string& name, const Json& extra = Json::object()) {
    Json row = {{"id", id}, {"name", name}, {"selling_price", 100}, {"store_id", "s1"}};
    row.update(extra);
    store::insert(db, "products", row);
  }
  void batch(const std::string& id, const std::string& productId, int quantity, const Json& extra = Json::object()) {
    Json row = {{"id", id}, {"product_id", productId}, {"quantity", quantity}, {"store_id", "s1"}};
    row.update(extra);
    store::insert(db, "stock_batches", row);
  }
  std::vector<std::string> names(ProductIndex& index, const std::string& term,
                                 const std::optional<std::string>& category = std::nullopt) {
    std::vector<std::string> out;
    for (const SaleProduct& p : index.search("s1", term, category, 0, 50).results) out.push_back(p.name);
    return out;
  }
  SaleProduct only(ProductIndex& index, const std::string& term) {
    SearchPage page = index.search("s1", term, std::nullopt, 0, 50);
    EXPECT_EQ(page.results.size(), 1u) << term;
    return page.results.empty() ? SaleProduct{} : page.results[0];
  }
};

TEST_F(ProductIndexTest, RowsCarryTheSaleScreenFields) {
  product("p1", "Panadol Extra",
          {{"generic_name", "Paracetamol"},
           {"strength", "500mg"},
           {"barcode", "501"},
           {"category_id", "c-pain"},
           {"reorder_level", 0},
           {"selling_price", 250.5}});
  batch("b1", "p1", 10, {{"batch_number", "LOT-A"}, {"cost_price", 100}, {"expiry_date", "2099-01-01"}});
  batch("b2", "p1", 30, {{"batch_number", "LOT-B"}, {"cost_price", 200}});
  batch("b3", "p1", 50, {{"batch_number", "OLD"}, {"cost_price", 1}, {"expiry_date", "2020-01-01"}});  // expired
  batch("b4", "p1", 70, {{"batch_number", "OFF"}, {"cost_price", 1}, {"is_active", 0}});               // switched off
  product("p2", "Vitamin C");
  batch("b5", "p2", 0, {{"batch_number", "ADJ-1"}, {"cost_price", 9}, {"created_at", "2026-03-01T00:00:00.000Z"}});
  batch("b6", "p2", 0, {{"batch_number", "PO-7"}, {"cost_price", 40}, {"created_at", "2026-02-01T00:00:00.000Z"}});
  product("p3", "Zinc");

  ProductIndex index(db);
  SaleProduct p = only(index, "panadol");
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(p.genericName, "Paracetamol");
  EXPECT_EQ(p.strength, "500mg");
  EXPECT_DOUBLE_EQ(p.unitPrice, 250.5);
  EXPECT_EQ(p.stock, 40);
  EXPECT_EQ(p.reorderLevel, 10);
  EXPECT_DOUBLE_EQ(p.costPrice, 175);  // (10 x 100 + 30 x 200) / 40
  EXPECT_EQ(p.barcode, "501");
  EXPECT_EQ(p.batchNumber, "LOT-A, LOT-B");  // dated batch first
  EXPECT_EQ(p.categoryId, "c-pain");
  EXPECT_EQ(p.categoryName, "Analgesics");

  // No stock to weigh: the newest bought price, never an adjustment's.
  SaleProduct vitamin = only(index, "vitamin c");
  EXPECT_EQ(vitamin.stock, 0);
  EXPECT_DOUBLE_EQ(vitamin.costPrice, 40);
  SaleProduct zinc = only(index, "zinc");
  EXPECT_DOUBLE_EQ(zinc.costPrice, 0);
  EXPECT_EQ(zinc.batchNumber, "");
  EXPECT_EQ(zinc.categoryName, "");
}

// A build groups the batches table in memory instead of sorting it in SQL:
// batches stored apart, out of expiry order, beside another store's, must
// fold exactly as the one-product read after an edit folds them (expiry as
// SQLite's date() reads it, then creation, then id).
TEST_F(ProductIndexTest, BuildFoldsScatteredBatchesInFirstExpiryOrder) {
  product("p1", "Panadol");
  product("p2", "Amoxil");
  sql("INSERT INTO products (id, name, store_id) VALUES ('p9', 'Elsewhere', 's2')");
  struct Row {
    const char* id;
    const char* product;
    const char* number;
    Json expiry;
    const char* createdAt;
    int quantity;
    double cost;
  };
  const Row rows[] = {
      {"b-z", "p1", "NOEXP", nullptr, "2026-01-01", 4, 10},
      {"b-o", "p2", "OTHER", "2099-01-01", "2026-01-01", 1, 99},
      {"b-y", "p1", "JUNE", "2099-06-01", "2026-01-01", 3, 20},
      {"b-x", "s2", "FAR", "2099-01-01", "2026-01-01", 1, 1},
      {"b-w", "p1", "MARLATE", "2099-03-01T10:00:00Z", "2026-02-01", 2, 30},  // date() gives 2099-03-01
      {"b-v", "p1", "MAREARLY", "2099-03-01", "2026-01-15", 1, 40},
      {"b-u", "p1", "JAN", "2099-01-01", "2026-03-01", 5, 50},
      {"b-t", "p1", "EMPTY", "", "2026-01-01", 6, 60},
  };
  for (const Row& r : rows)
    sql("INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, created_at, quantity, cost_price, "
        "store_id) VALUES (?, ?, ?, ?, ?, ?, ?, 's1')",
        Json::array({r.id, std::string(r.product) == "s2" ? "p9" : r.product, r.number, r.expiry, r.createdAt,
                     r.quantity, r.cost}));
  ProductIndex index(db);
  const SaleProduct built = only(index, "panadol");
  EXPECT_EQ(built.batchNumber, "JAN, MAREARLY, MARLATE, JUNE, EMPTY, NOEXP");
  EXPECT_EQ(built.stock, 21);
  sql("UPDATE products SET selling_price = selling_price WHERE id = 'p1'");  // read again alone
  const SaleProduct reread = only(index, "panadol");
  EXPECT_EQ(reread.batchNumber, built.batchNumber);
  EXPECT_EQ(reread.stock, built.stock);
  EXPECT_EQ(reread.costPrice, built.costPrice);  // the same sum in the same order, to the bit
  EXPECT_EQ(only(index, "amoxil").batchNumber, "OTHER");
  EXPECT_EQ(index.builds(), 1u);
}

TEST_F(ProductIndexTest, FollowsWritesWithoutBeingBuiltAgain) {
  product("p1", "panadol", {{"category_id", "c-pain"}});
  product("p2", "amoxil");
  ProductIndex index(db);
  EXPECT_EQ(names(index, ""), (std::vector<std::string>{"amoxil", "panadol"}));
  ASSERT_EQ(index.builds(), 1u);

  product("p3", "vitamin c");  // insert
  EXPECT_EQ(names(index, "vit"), (std::vector<std::string>{"vitamin c"}));
  store::update(db, "products", "p2", {{"name", "Augmentin Caps"}});  // edit
  EXPECT_EQ(names(index, "augmentin"), (std::vector<std::string>{"augmentin caps"}));
  EXPECT_TRUE(names(index, "amoxil").empty());
  store::softDelete(db, "products", "p3");  // soft delete
  EXPECT_TRUE(names(index, "vitamin").empty());
  batch("b1", "p1", 12);  // stock
  EXPECT_EQ(only(index, "panadol").stock, 12);
  store::update(db, "stock_batches", "b1", {{"quantity", 5}});
  EXPECT_EQ(only(index, "panadol").stock, 5);
  store::update(db, "categories", "c-pain", {{"name", "pain relief"}});  // a category rename
  EXPECT_EQ(only(index, "panadol").categoryName, "pain relief");
  // Plain SQL sends no notice; the next read still sees it.
  sql("UPDATE products SET barcode = '777' WHERE id = 'p1'");
  EXPECT_EQ(names(index, "777"), (std::vector<std::string>{"panadol"}));
  sql("DELETE FROM products WHERE id = 'p2'");
  EXPECT_EQ(names(index, ""), (std::vector<std::string>{"panadol"}));
  EXPECT_EQ(index.builds(), 1u);
}

// Typing on scans only the previous keystroke's candidates; every keystroke
// must still answer exactly what a fresh index answers for that term.
TEST_F(ProductIndexTest, TypingOnAnswersAsAFreshSearchWould) {
  const char* names[] = {"Vitamin B-Complex", "Co-Trimoxazole", "Panadol Extra", "Panadol",   "Amoxil 500",
                         "Ampiclox",          "Zinc Sulphate",  "B-Com Syrup",   "Metformin", "Vitabiotics"};
  for (size_t i = 0; i < std::size(names); ++i)
    sql("INSERT INTO products (id, name, generic_name, barcode, store_id) VALUES (?, ?, ?, ?, 's1')",
        Json::array({"p" + std::to_string(i), names[i], i % 2 ? "multivitamin" : "", "61500" + std::to_string(i)}));
  ProductIndex typing(db);
  // Squashed-only matches that start at four letters ("minb"), a term that is
  // only punctuation before letters follow ("-c"), a trailing space, words
  // added, a misspelling, a barcode and a backspace.
  for (const char* query : {"vitaminbc", "-com", "co trim", "amox ", "panadol e", "metfromin", "615003", "ampz"}) {
    std::string typed;
    for (const char* c = query; *c != '\0'; ++c) {
      typed += *c;
      ProductIndex fresh(db);
      SearchPage a = typing.search("s1", typed, std::nullopt, 0, 50),
                 b = fresh.search("s1", typed, std::nullopt, 0, 50);
      std::vector<std::string> got, want;
      for (const SaleProduct& p : a.results) got.push_back(p.id);
      for (const SaleProduct& p : b.results) want.push_back(p.id);
      EXPECT_EQ(got, want) << '"' << typed << '"';
      EXPECT_EQ(a.total, b.total) << typed;
      EXPECT_EQ(a.isFuzzyFallback, b.isFuzzyFallback) << typed;
    }
  }
}

// The fuzzy pass reads pair postings made from the listing; every change of
// the listing (an edit, an import, a pull from another connection) must
// leave it answering what an index built afresh answers.
TEST_F(ProductIndexTest, FuzzyPassFollowsEditsImportsAndPulls) {
  product("p1", "Metformin");
  product("p2", "Amoxil");
  ProductIndex index(db);
  auto fuzzy = [&](const std::string& term) {
    SearchPage page = index.search("s1", term, std::nullopt, 0, 50);
    ProductIndex fresh(db);
    SearchPage want = fresh.search("s1", term, std::nullopt, 0, 50);
    std::vector<std::string> got, expected;
    for (const SaleProduct& p : page.results) got.push_back(p.name);
    for (const SaleProduct& p : want.results) expected.push_back(p.name);
    EXPECT_EQ(got, expected) << term;
    EXPECT_EQ(page.isFuzzyFallback, want.isFuzzyFallback) << term;
    return got;
  };
  EXPECT_EQ(fuzzy("metfromin"), (std::vector<std::string>{"metformin"}));
  store::update(db, "products", "p2", {{"name", "Ciprofloxacin"}});  // an edit
  EXPECT_EQ(fuzzy("ciprofloxacn"), (std::vector<std::string>{"ciprofloxacin"}));
  EXPECT_TRUE(fuzzy("amoxl").empty());
  db.transaction([&] {  // an import, with names listed before the others
    for (const char* name : {"Aciclovir", "Albendazole", "Metformin XR"})
      sql("INSERT INTO products (id, name, store_id) VALUES (?, ?, 's1')", Json::array({name, name}));
  });
  EXPECT_EQ(fuzzy("albendazol"), (std::vector<std::string>{"Albendazole"}));
  EXPECT_EQ(fuzzy("metfromin"), (std::vector<std::string>{"metformin", "Metformin XR"}));
  auto other = store::Connection::open(db.path());  // a pull written by another connection
  other->run("UPDATE products SET name = 'Acyclovir Cream' WHERE id = 'Aciclovir'");
  EXPECT_EQ(fuzzy("acyclovr"), (std::vector<std::string>{"Acyclovir Cream"}));
  EXPECT_EQ(fuzzy("metfromin"), (std::vector<std::string>{"metformin", "Metformin XR"}));
}

// A term of one word of letters and digits reads only the products holding
// each of its pairs; the page and the exact total must be those of a scan
// over every product, squashed matches across punctuation and barcode
// digits included.
TEST_F(ProductIndexTest, ShortTermsReadOnlyHoldersYetRankAsAFullScan) {
  const char* names[] = {"B-Com Syrup", "Amoxil 500", "Ampiclox", "Co-Trimoxazole", "A-B Cream", "Ab", "Lonart DS",
                         "Loratadine", "Zinc"};
  for (size_t i = 0; i < std::size(names); ++i)
    sql("INSERT INTO products (id, name, generic_name, barcode, store_id) VALUES (?, ?, ?, ?, 's1')",
        Json::array({"p" + std::to_string(i), names[i], i % 3 ? "" : "lo-ratadine", "6150" + std::to_string(i * 7)}));
  ProductIndex index(db);
  std::deque<IndexedProduct> all;
  std::vector<const IndexedProduct*> pointers;
  for (const SaleProduct& row : index.products("s1")) {
    IndexedProduct& p = all.emplace_back();
    p.row = row;
    p.forms = searchFormsOf(row);
    pointers.push_back(&p);
  }
  for (const char* term : {"ab", "bc", "co", "lo", "61", "615", "6150", "57", "oxi", "amo", "zz", "rt", "trim"}) {
    SearchPage page = index.search("s1", term, std::nullopt, 0, 3);
    ProductMatches want = searchProducts(term, pointers, 3);
    std::vector<std::string> got, expected;
    for (const SaleProduct& p : page.results) got.push_back(p.id);
    for (const IndexedProduct* p : want.results) expected.push_back(p->row.id);
    EXPECT_EQ(got, expected) << term;
    EXPECT_EQ(page.total, want.total) << term;
    EXPECT_EQ(page.isFuzzyFallback, want.isFuzzyFallback) << term;
  }
}

// An edit is applied in place (a stock change touches one entry, a rename
// moves one, the pair postings take the changed product's pairs); after
// each kind, every answer must be what an index built afresh gives, rows,
// order, totals, codes and the full listing included, and nothing may have
// been built again.
TEST_F(ProductIndexTest, EditsInPlaceAnswerAsAFreshBuild) {
  const char* names[] = {"Panadol", "Panadol Extra", "Amoxil 500", "Co-Trimoxazole", "Vitamin C", "Zinc Sulphate",
                         "Metformin", "Ampiclox", "B-Com Syrup", "Loratadine"};
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string id = "p" + std::to_string(i);
    sql("INSERT INTO products (id, name, generic_name, barcode, category_id, store_id) VALUES (?, ?, ?, ?, ?, 's1')",
        Json::array({id, names[i], i % 2 ? "amoxicillin" : "", "501" + std::to_string(i), i % 3 ? "c-vit" : "c-pain"}));
    batch("b" + std::to_string(i), id, 10 + static_cast<int>(i), {{"batch_number", "LOT-" + std::to_string(i)}});
  }
  for (int i = 0; i <= 70; ++i)  // enough for a change of many products at once
    sql("INSERT INTO products (id, name, store_id) VALUES (?, ?, 's1')",
        Json::array({"i" + std::to_string(i), "Item " + std::to_string(i)}));
  ProductIndex kept(db);
  // The first term extends the last, so each round starts from the narrowed set the round before left.
  const char* terms[] = {"zinc",  "",      "a",      "am",     "amox",    "co",        "pa",   "panadol",
                         "aaa",   "zy",    "cipro",  "501",    "lot",     "lot-3",     "metfromin", "amoxl",
                         "item 1", "item 7", "renamed", "vitamin c", "zi"};
  // The last search before an edit leaves a narrowed set that the first one
  // after it reads: in a category for one edit, over everything for the next.
  bool inCategory = true;
  auto categories = [&] {
    auto vitaminsWhen = [](bool in) { return in ? std::optional<std::string>("c-vit") : std::nullopt; };
    std::vector<std::optional<std::string>> order{vitaminsWhen(inCategory), "c-pain", "c-vit", std::nullopt,
                                                  vitaminsWhen(!inCategory)};
    inCategory = !inCategory;
    return order;
  };
  auto rowText = [](const SaleProduct& p) {
    return p.id + "|" + p.name + "|" + p.genericName + "|" + p.barcode + "|" + std::to_string(p.stock) + "|" +
           std::to_string(p.costPrice) + "|" + p.batchNumber + "|" + p.categoryId + "|" + p.categoryName;
  };
  auto pageText = [&](const SearchPage& page) {
    std::string out = std::to_string(page.total) + (page.isFuzzyFallback ? " fuzzy" : "");
    for (const SaleProduct& p : page.results) out += "\n" + rowText(p);
    return out;
  };
  auto sameAsFresh = [&](const std::string& after) {
    kept.refresh();  // before the fresh index, which shares the change log
    const auto inOrder = categories();
    std::vector<std::string> got;
    for (const auto& category : inOrder)
      for (const char* term : terms) got.push_back(pageText(kept.search("s1", term, category, 0, 50)));
    std::vector<SaleProduct> listing = kept.products("s1");
    ProductIndex fresh(db);
    size_t k = 0;
    for (const auto& category : inOrder)
      for (const char* term : terms)
        EXPECT_EQ(got[k++], pageText(fresh.search("s1", term, category, 0, 50)))
            << after << ": \"" << term << "\" in " << category.value_or("every category");
    std::vector<SaleProduct> want = fresh.products("s1");
    ASSERT_EQ(listing.size(), want.size()) << after;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(rowText(listing[i]), rowText(want[i])) << after;
      for (const std::string& code : {want[i].barcode, want[i].batchNumber}) {
        auto a = kept.lookupCode("s1", code), b = fresh.lookupCode("s1", code);
        EXPECT_EQ(a ? a->id : "(none)", b ? b->id : "(none)") << after << ": code " << code;
      }
    }
  };
  sameAsFresh("the build");
  struct Edit {
    const char* what;
    std::function<void()> write;
  };
  const Edit edits[] = {
      {"a sale taking from a batch", [&] { store::update(db, "stock_batches", "b2", {{"quantity", 3}}); }},
      {"a batch received", [&] { batch("b2-new", "p2", 7, {{"batch_number", "LOT-NEW"}, {"cost_price", 5}}); }},
      // Equal folded texts, a new case level: the same place in the list.
      {"a rename of case only", [&] { sql("UPDATE products SET name = 'PANADOL' WHERE id = 'p0'"); }},
      {"a rename to the front", [&] { store::update(db, "products", "p5", {{"name", "Aaa Zinc"}}); }},
      {"a rename to the back", [&] { store::update(db, "products", "p2", {{"name", "Zyrtec"}}); }},
      {"a rename that keeps its place", [&] { sql("UPDATE products SET name = 'Co-Trimoxazol' WHERE id = 'p3'"); }},
      {"generic name and barcode changed",
       [&] { sql("UPDATE products SET generic_name = 'ciprofloxacin', barcode = '777' WHERE id = 'p6'"); }},
      {"an insert", [&] { product("p-new", "Cipro 500", {{"barcode", "5019"}, {"category_id", "c-pain"}}); }},
      {"the same product renamed twice", [&] { store::update(db, "products", "p5", {{"name", "Zinc Again"}}); }},
      {"a soft delete", [&] { store::softDelete(db, "products", "p7"); }},
      {"a hard delete", [&] { sql("DELETE FROM products WHERE id = 'p8'"); }},
      {"a category change", [&] { store::update(db, "products", "p4", {{"category_id", "c-pain"}}); }},
      {"a category rename", [&] { store::update(db, "categories", "c-vit", {{"name", "Supplements"}}); }},
      {"a product moved to another store", [&] { sql("UPDATE products SET store_id = 's2' WHERE id = 'p9'"); }},
      {"many renames at once",
       [&] {
         db.transaction([&] {
           for (int i = 0; i <= 70; ++i)
             sql("UPDATE products SET name = ? WHERE id = ?",
                 Json::array({"Renamed " + std::to_string(70 - i), "i" + std::to_string(i)}));
         });
       }},
      {"a rename after the listing was sorted again",
       [&] { store::update(db, "products", "i3", {{"name", "Amoxil Again"}}); }},
  };
  for (const Edit& edit : edits) {
    edit.write();
    sameAsFresh(edit.what);
  }
  EXPECT_EQ(kept.builds(), 1u);
}

TEST_F(ProductIndexTest, RolledBackWritesLeaveNoTrace) {
  product("p1", "panadol");
  ProductIndex index(db);
  ASSERT_EQ(names(index, "panadol").size(), 1u);
  EXPECT_THROW(db.transaction([&] {
    store::update(db, "products", "p1", {{"name", "renamed"}});
    // A read inside the transaction sees the new name...
    EXPECT_EQ(names(index, "renamed"), (std::vector<std::string>{"renamed"}));
    throw std::runtime_error("checkout failed");
  }),
               std::runtime_error);
  // ...and once it rolls back, the old one again.
  EXPECT_EQ(names(index, "panadol"), (std::vector<std::string>{"panadol"}));
  EXPECT_TRUE(names(index, "renamed").empty());
}

TEST_F(ProductIndexTest, StoresAreKeptApart) {
  product("p1", "panadol");
  sql("INSERT INTO products (id, name, store_id) VALUES ('p2', 'Panadol Extra', 's2')");
  ProductIndex index(db);
  EXPECT_EQ(names(index, "panadol"), (std::vector<std::string>{"panadol"}));
  ASSERT_EQ(index.search("s2", "panadol", std::nullopt, 0, 10).total, 1u);
  // A pull moving a product to the other store moves it between the indexes.
  sql("UPDATE products SET store_id = 's2' WHERE id = 'p1'");
  EXPECT_TRUE(names(index, "panadol").empty());
  EXPECT_EQ(index.search("s2", "panadol", std::nullopt, 0, 10).total, 2u);
}

// A restore or a reopen replaces the connection, and the triggers with it:
// what changed meanwhile was recorded nowhere.
TEST_F(ProductIndexTest, ReopenedDatabaseIsReadAgain) {
  product("p1", "Panadol");
  ProductIndex index(db);
  ASSERT_EQ(names(index, "panadol").size(), 1u);
  db.close();
  {
    auto other = store::Connection::open(db.path());
    other->run("UPDATE products SET name = 'Paracetamol' WHERE id = 'p1'");
  }
  EXPECT_EQ(names(index, "para"), (std::vector<std::string>{"paracetamol"}));  // folded on open
  EXPECT_EQ(index.builds(), 2u);
}

// The CLI beside the window writes through its own connection, which this
// connection's triggers never see.
TEST_F(ProductIndexTest, AnotherProcessesWritesAreSeen) {
  product("p1", "Panadol");
  ProductIndex index(db);
  ASSERT_EQ(names(index, "panadol").size(), 1u);
  auto other = store::Connection::open(db.path());
  other->run("INSERT INTO products (id, name, store_id) VALUES ('p2', 'Panadol Extra', 's1')");
  EXPECT_EQ(names(index, "panadol"), (std::vector<std::string>{"panadol", "Panadol Extra"}));
  EXPECT_EQ(index.builds(), 2u);
  // This connection's own writes cost no rebuild.
  product("p3", "Panadol Night");
  EXPECT_EQ(names(index, "panadol").size(), 3u);
  EXPECT_EQ(index.builds(), 2u);
}

TEST_F(ProductIndexTest, ManyChangesAtOnceRebuild) {
  ProductIndex index(db);
  ASSERT_TRUE(names(index, "").empty());
  db.transaction([&] {
    for (size_t i = 0; i <= ProductIndex::kRebuildAbove; ++i)
      sql("INSERT INTO products (id, name, store_id) VALUES (?, ?, 's1')",
          Json::array({"p" + std::to_string(i), "Item " + std::to_string(i)}));
  });
  EXPECT_EQ(index.search("s1", "item", std::nullopt, 0, 1).total, ProductIndex::kRebuildAbove + 1);
  EXPECT_EQ(index.builds(), 2u);
}

TEST_F(ProductIndexTest, CategoryFilterComesBeforeRanking) {
  product("p1", "Vitamin C", {{"category_id", "c-vit"}});
  product("p2", "Vitamin Gummies", {{"category_id", "c-vit"}});
  product("p3", "Vitamin Pain Balm", {{"category_id", "c-pain"}});
  ProductIndex index(db);
  EXPECT_EQ(names(index, "vitamin", "c-pain"), (std::vector<std::string>{"vitamin pain balm"}));
  // The fuzzy pass too only looks inside the chosen category.
  EXPECT_EQ(names(index, "vitamn", "c-vit"), (std::vector<std::string>{"vitamin c", "vitamin gummies"}));
  EXPECT_TRUE(names(index, "vitamin", "c-none").empty());
}

TEST_F(ProductIndexTest, LookupCodeByBarcodeOrBatchText) {
  product("p1", "Panadol", {{"barcode", "5012345678900"}});
  product("p2", "Amoxil");
  batch("b1", "p2", 5, {{"batch_number", "AMX-2026"}});
  product("p3", "Vitamin C");
  batch("b2", "p3", 5, {{"batch_number", "V1"}, {"expiry_date", "2098-01-01"}});
  batch("b3", "p3", 5, {{"batch_number", "V2"}, {"expiry_date", "2099-01-01"}});
  product("p4", "Zinc", {{"barcode", "SHARED"}});
  product("p5", "Aspirin", {{"barcode", "shared"}});
  product("p6", "Ibuprofen", {{"barcode", "0012345678905"}});  // an EAN-13 that is a UPC-A
  product("p7", "Cetirizine", {{"barcode", "036000291452"}});   // a UPC-A
  ProductIndex index(db);
  struct Case {
    const char* code;
    const char* id;  // nullptr: nothing
  } cases[] = {
      {"5012345678900", "p1"},   {"  amx-2026 ", "p2"},
      {"V1, V2", "p3"},          {"V1", nullptr},  // one of several batch numbers is not the product's batch text
      {"shared", "p5"},                            // two products: the first in name order
      {"nothing-here", nullptr}, {"", nullptr},
      {"   ", nullptr},          {"50123456789%", nullptr},
      // The same symbol read as UPC-A or as EAN-13 finds the product either way.
      {"012345678905", "p6"},    {"0036000291452", "p7"},
      {"036000291452", "p7"},    {"0012345678905", "p6"},
      {"1036000291452", nullptr},  // only a leading 0 makes the two forms one code
  };
  for (const Case& c : cases) {
    auto found = index.lookupCode("s1", c.code);
    EXPECT_EQ(found ? found->id : "(none)", c.id ? c.id : "(none)") << c.code;
  }
  store::update(db, "products", "p1", {{"barcode", "999"}});
  EXPECT_FALSE(index.lookupCode("s1", "5012345678900").has_value());
  EXPECT_EQ(index.lookupCode("s1", "999")->id, "p1");
}

}  // namespace
}  // namespace kelvane::pos
