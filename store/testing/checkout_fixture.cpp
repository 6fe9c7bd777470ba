/*
 * Writes predictable shop data through the write path: a catalogue first, then sales and payments
 * that refer to it. Ids are built from the arguments, so seeding has to come first and each sale
 * or payment needs its own number. Each function groups its rows in one transaction under the
 * fixture store's id.
 */
#include "store/testing/checkout_fixture.h"

#include "store/write_path.h"

namespace kelvane::store::testing {
namespace {

WriteOptions inFixtureStore() {
  WriteOptions options;
  options.storeId = kFixtureStore;
  return options;
}

}  // namespace

void seedCatalogue(Database& db, int products, int stock) {
  db.setActiveStoreId(std::string(kFixtureStore));
  WriteOptions options = inFixtureStore();
  db.transaction([&] {
    // OR IGNORE lets the store row exist already.
    db.execute("INSERT OR IGNORE INTO stores (id, name) VALUES (?, 'Fixture')", Json::array({kFixtureStore}));
    insert(db, "customers", {{"id", "cu0"}, {"first_name", "Ada"}}, options);
    for (int p = 0; p < products; ++p) {
      std::string id = "p" + std::to_string(p), batch = "b" + std::to_string(p);
      insert(db, "products", {{"id", id}, {"name", "product " + std::to_string(p)}, {"selling_price", 150}}, options);
      // The batch starts at 0 because the purchase movement below brings in the stock; starting at
      // `stock` too would count it twice.
      insert(db, "stock_batches",
             {{"id", batch}, {"product_id", id}, {"batch_number", "LOT" + std::to_string(p)}, {"quantity", 0},
              {"cost_price", 90}},
             options);
      insert(db, "stock_movements",
             {{"id", "recv-" + std::to_string(p)}, {"stock_batch_id", batch}, {"product_id", id},
              {"movement_type", "purchase"}, {"quantity", stock}},
             options);
    }
  });
}

// `products` must be at least 1, as it is a divisor, and no larger than the seeded count, or lines
// would name products that do not exist.
void writeCheckout(Database& db, int n, int lines, int products) {
  WriteOptions options = inFixtureStore();
  std::string sale = "sale-" + std::to_string(n);
  db.transaction([&] {
    insert(db, "sales",
           {{"id", sale}, {"transaction_number", "TXN-" + std::to_string(n)}, {"subtotal", 150 * lines},
            {"total_amount", 150 * lines}, {"amount_paid", 150 * lines}, {"payment_method", "cash"},
            {"payment_status", "completed"}},
           options);
    for (int line = 0; line < lines; ++line) {
      // Successive sales walk through the catalogue and wrap round: n = 3, lines = 5, products = 8
      // gives 15 to 19 modulo 8, so p7, p0, p1, p2, p3. With more lines than products a product
      // repeats, but item ids use the line number and stay distinct.
      int p = (n * lines + line) % products;
      std::string product = "p" + std::to_string(p), batch = "b" + std::to_string(p);
      std::string item = sale + "-i" + std::to_string(line);
      insert(db, "sale_items",
             {{"id", item}, {"sale_id", sale}, {"product_id", product}, {"stock_batch_id", batch}, {"quantity", 1},
              {"unit_price", 150}, {"total_price", 150}},
             options);
      insert(db, "sale_item_batches",
             {{"id", item + "-b"}, {"sale_item_id", item}, {"stock_batch_id", batch}, {"quantity", 1}}, options);
      // Movements are signed, so the unit sold is -1 here while the batch draw above records it as
      // 1.
      insert(db, "stock_movements",
             {{"id", item + "-m"}, {"stock_batch_id", batch}, {"product_id", product}, {"movement_type", "sale"},
              {"quantity", -1}, {"reference_id", sale}, {"reference_type", "sale"}},
             options);
    }
  });
}

// Customer cu0 comes from seedCatalogue(). The amount follows n, so payment 7 is for 107.
void writePayment(Database& db, int n) {
  db.transaction([&] {
    insert(db, "customer_payments",
           {{"id", "pay-" + std::to_string(n)}, {"customer_id", "cu0"}, {"amount", 100 + n}, {"payment_method", "cash"}},
           inFixtureStore());
  });
}

}  // namespace kelvane::store::testing
