// Bare-statement writer of the benchmark store; see the header for what it
// holds and why it skips the write path.
#include "bench/generated_store.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/time_text.h"

namespace kelvane::bench {
namespace {

// Held as a 64-bit value so that day offsets multiplied by it stay 64-bit: 730 days come to
// 63,072,000,000 ms, far past the range of a 32-bit int.
constexpr int64_t kDayMs = 86400000;

// One row of the catalogue that products are dealt from. The product loop picks a strength with `%
// 3`, so each row fills three slots, and one with fewer distinct strengths repeats a value, as
// loperamide does with 2mg. `form` goes into both the product name and dosage_form, while `unit`
// becomes base_unit.
struct Generic {
  const char* name;
  const char* category;
  std::array<const char*, 3> strengths;
  const char* form;
  const char* unit;
};

// Generic medicines and everyday shop goods, each with the strengths and the
// form they are sold in; brands are built on top so names stay unique.
const Generic kGenerics[] = {
    {"paracetamol", "analgesics", {"500mg", "1g", "120mg/5ml"}, "tablet", "tablet"},
    {"ibuprofen", "analgesics", {"200mg", "400mg", "100mg/5ml"}, "tablet", "tablet"},
    {"diclofenac sodium", "analgesics", {"50mg", "75mg", "100mg"}, "tablet", "tablet"},
    {"amoxicillin", "antibiotics", {"250mg", "500mg", "125mg/5ml"}, "capsule", "capsule"},
    {"amoxicillin/clavulanate", "antibiotics", {"375mg", "625mg", "1g"}, "tablet", "tablet"},
    {"ciprofloxacin", "antibiotics", {"250mg", "500mg", "750mg"}, "tablet", "tablet"},
    {"metronidazole", "antibiotics", {"200mg", "400mg", "200mg/5ml"}, "tablet", "tablet"},
    {"azithromycin", "antibiotics", {"250mg", "500mg", "200mg/5ml"}, "tablet", "tablet"},
    {"artemether/lumefantrine", "antimalarials", {"20/120mg", "40/240mg", "80/480mg"}, "tablet", "tablet"},
    {"artesunate", "antimalarials", {"50mg", "100mg", "60mg"}, "injection", "vial"},
    {"sulfadoxine/pyrimethamine", "antimalarials", {"500/25mg", "250/12.5mg", "500/25mg"}, "tablet", "tablet"},
    {"amlodipine", "cardiovascular", {"5mg", "10mg", "2.5mg"}, "tablet", "tablet"},
    {"lisinopril", "cardiovascular", {"5mg", "10mg", "20mg"}, "tablet", "tablet"},
    {"losartan potassium", "cardiovascular", {"25mg", "50mg", "100mg"}, "tablet", "tablet"},
    {"atorvastatin", "cardiovascular", {"10mg", "20mg", "40mg"}, "tablet", "tablet"},
    {"metformin hydrochloride", "antidiabetics", {"500mg", "850mg", "1g"}, "tablet", "tablet"},
    {"glibenclamide", "antidiabetics", {"2.5mg", "5mg", "5mg"}, "tablet", "tablet"},
    {"insulin glargine", "antidiabetics", {"100iu/ml", "300iu/ml", "100iu/ml"}, "injection", "pen"},
    {"omeprazole", "gastrointestinal", {"20mg", "40mg", "10mg"}, "capsule", "capsule"},
    {"loperamide", "gastrointestinal", {"2mg", "2mg", "1mg/5ml"}, "capsule", "capsule"},
    {"oral rehydration salts", "gastrointestinal", {"20.5g", "27.9g", "10.2g"}, "sachet", "sachet"},
    {"cetirizine", "antihistamines", {"10mg", "5mg/5ml", "5mg"}, "tablet", "tablet"},
    {"loratadine", "antihistamines", {"10mg", "5mg/5ml", "10mg"}, "tablet", "tablet"},
    {"chlorpheniramine maleate", "antihistamines", {"4mg", "2mg/5ml", "4mg"}, "tablet", "tablet"},
    {"salbutamol", "respiratory", {"100mcg", "2mg", "4mg"}, "inhaler", "inhaler"},
    {"prednisolone", "respiratory", {"5mg", "20mg", "25mg"}, "tablet", "tablet"},
    {"ferrous sulphate", "vitamins and supplements", {"200mg", "325mg", "60mg/5ml"}, "tablet", "tablet"},
    {"folic acid", "vitamins and supplements", {"5mg", "400mcg", "1mg"}, "tablet", "tablet"},
    {"vitamin c", "vitamins and supplements", {"100mg", "500mg", "1000mg"}, "tablet", "tablet"},
    {"multivitamin", "vitamins and supplements", {"adult", "children", "prenatal"}, "syrup", "bottle"},
    {"zinc sulphate", "vitamins and supplements", {"20mg", "10mg/5ml", "50mg"}, "tablet", "tablet"},
    {"hydrocortisone", "dermatologicals", {"1%", "0.5%", "2.5%"}, "cream", "tube"},
    {"clotrimazole", "dermatologicals", {"1%", "2%", "100mg"}, "cream", "tube"},
    {"povidone iodine", "first aid", {"10%", "7.5%", "5%"}, "solution", "bottle"},
    {"chlorhexidine", "first aid", {"0.05%", "4%", "0.2%"}, "solution", "bottle"},
    {"adhesive bandage", "first aid", {"small", "assorted", "large"}, "strip", "pack"},
    {"cotton wool", "first aid", {"50g", "100g", "500g"}, "roll", "roll"},
    {"sanitary pads", "personal care", {"regular", "night", "ultra thin"}, "pad", "pack"},
    {"toothpaste", "personal care", {"75ml", "100ml", "150ml"}, "paste", "tube"},
    {"bar soap", "personal care", {"100g", "150g", "200g"}, "bar", "bar"},
    {"bottled water", "beverages", {"50cl", "75cl", "1.5l"}, "bottle", "bottle"},
    {"malt drink", "beverages", {"33cl", "50cl", "1l"}, "can", "can"},
    {"baby formula", "baby care", {"stage 1", "stage 2", "stage 3"}, "powder", "tin"},
    {"diapers", "baby care", {"newborn", "medium", "large"}, "pack", "pack"},
};
// Products map to generics by index modulo this count, now 44. Adding, removing or moving a row
// therefore changes the name, category and strength behind existing product indexes.
constexpr int kGenericCount = static_cast<int>(sizeof(kGenerics) / sizeof(kGenerics[0]));

const char* const kSyllables[] = {"ka", "vo", "ri", "len", "mar", "zo", "tel", "pha", "nu", "dex", "cor", "li",
                                  "sa", "bri", "tan", "mo", "quin", "ver", "gal", "ox",  "ne",  "pro", "fen", "ra"};
constexpr int kSyllableCount = static_cast<int>(sizeof(kSyllables) / sizeof(kSyllables[0]));

// The product loop indexes this list with a literal `% 12`, so the list and that number have to
// change together.
const char* const kManufacturers[] = {"emzor pharmaceuticals", "fidson healthcare", "may & baker", "swipha",
                                      "juhel", "greenlife pharmaceuticals", "evans medical", "bond chemical",
                                      "dana pharmaceuticals", "neimeth", "reals pharmaceuticals", "unique pharma"};

// Supplier names join two of these words, both picked with a literal `% 8`; keep the list's length
// and that number in step.
const char* const kSupplierWords[] = {"medi", "pharma", "health", "care", "well", "cure", "life", "vita"};

// Seven digits is a minimum width, not a limit: 42 gives "0000042", and 10000000 is written out
// with all eight digits. Text order thus matches numeric order only up to 9999999.
std::string padded(const char* prefix, int index) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%07d", prefix, index);
  return buf;
}

// A brand unique to `index` within its generic: two or three syllables,
// mixed radix over the syllable list.
std::string brandOf(int index) {
  // Digits are taken lowest first, and an odd index gets three syllables instead of two. What is
  // left of the number after that is appended in decimal so that it is not lost. For 1250: 1250 %
  // 24 = 2 gives "ri", 52 % 24 = 4 gives "mar", and the remaining 2 makes "rimar2".
  std::string brand;
  int n = index;
  int parts = 2 + (index % 2);
  for (int i = 0; i < parts; ++i) {
    brand += kSyllables[n % kSyllableCount];
    n /= kSyllableCount;
  }
  if (n > 0) brand += std::to_string(n);
  return brand;
}

// Owns one prepared INSERT that is bound, run and bound again for each row. The binders return the
// statement itself so that a row reads as one chain ending in run(). Parameter numbers start at 1,
// as SQLite counts them.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A failed prepare leaves the handle null, so throwing here leaks nothing even though the
    // destructor will not run for a half-built object.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("generated store: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would hold the same handle, and both destructors would then finalize it.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. The product row needs this:
    // its temporaries, such as the id and the barcode, are gone by the time a later statement
    // calls run().
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& real(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  Statement& null(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // Steps the statement once and expects it to finish without returning a row. The reset comes
  // before the check, so the statement is ready for reuse in either case. A reset does not clear
  // bindings: a parameter that is not bound again keeps the previous row's value.
  void run() {
    int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("generated store: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // SQLite allocates the message, so it is copied into a string before being freed; the throw
    // then uses the copy.
    std::string message = error ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("generated store: " + message);
  }
}

// Rounds to two decimals by adding half a cent and truncating: 2.678 becomes 268.3, then 268, then
// 2.68. Truncation goes towards zero, so this rounding holds for amounts of zero or more, and
// callers drop the sign of a quantity first.
double money(double value) { return static_cast<double>(static_cast<int64_t>(value * 100 + 0.5)) / 100; }

}  // namespace

std::string generatedProductId(int index) { return padded("prod-gen-", index); }
std::string generatedBatchId(int index) { return padded("batch-gen-", index); }
std::string generatedCategoryId(int index) { return padded("cat-gen-", index); }
std::string generatedSupplierId(int index) { return padded("sup-gen-", index); }

std::string generatedBarcode(int index) {
  char digits[16];
  // The modulo keeps the number within nine digits, so prefix and number always fill exactly the
  // twelve places summed below. Indexes a full 1,000,000,000 apart would share a barcode.
  std::snprintf(digits, sizeof digits, "615%09d", index % 1000000000);
  int sum = 0;
  // Weights alternate 1 and 3 from the left. For index 0 the digits 6, 1 and 5 give 6 + 3 + 5 =
  // 14, so the check digit is 6 and the code is 6150000000006. The outer `% 10` below turns a
  // result of 10 into 0 when the sum is already a multiple of ten.
  for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return std::string(digits) + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Writes parents before the rows that point at them: store, owner, categories, suppliers,
// products, then each batch followed directly by its movements. The purchase order and sale ids in
// the movements are plain labels; no such orders or sales are created here. Statistics and the
// sign-in follow once the rows are in.
GeneratedStore generateStore(store::Database& db, const GeneratedStoreOptions& options) {
  // SQL's date('now') is the wall clock, so expiries are placed around it
  // rather than around a test clock.
  const int64_t nowMs = options.nowMs ? options.nowMs
                                      : std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
  const std::string now = platform::toIsoUtc(nowMs);
  std::mt19937_64 random(options.seed);
  // Every draw comes from one engine, so adding, removing or reordering a call shifts all the
  // values drawn after it. Repeating a store exactly takes the same seed, the same options and a
  // fixed nowMs, since dates are offsets from that moment.
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };

  GeneratedStore out;
  out.storeId = kGeneratedStoreId;
  out.userId = kGeneratedUserId;
  const int products = options.products;
  // Raises the batch count so that each product gets at least one: 100 products with 20 batches
  // asked for yield 100 batches.
  const int batches = std::max(options.batches, products);

  db.transaction([&] {
    // Held for the whole fill because the statements use the raw connection directly. They are
    // declared after the guard, so they are finalized before it lets go.
    auto guard = db.lock();
    sqlite3* raw = db.connection().raw();

    // The warning period of 90 days matches the 1 to 90 day range used for "expiring soon" batches
    // below; change the two together.
    Statement storeRow(raw,
                       "INSERT INTO stores (id, name, store_type, currency, is_initialized, expiry_warning_days, "
                       "created_at, updated_at) VALUES (?, 'Generated Pharmacy', 'pharmacy', 'NGN', 1, 90, ?, ?)");
    storeRow.text(1, out.storeId).text(2, now).text(3, now).run();
    Statement userRow(raw,
                      "INSERT INTO users (id, first_name, last_name, username, role, store_id, is_active, created_at, "
                      "updated_at) VALUES (?, 'Ada', 'Obi', 'owner', 'store_owner', ?, 1, ?, ?)");
    userRow.text(1, out.userId).text(2, out.storeId).text(3, now).text(4, now).run();

    // Categories: those the generics name, then numbered extras up to the count asked.
    std::vector<std::string> categoryNames;
    // Keeps the order of first appearance, and a category's position becomes its id number, so
    // "analgesics" is generatedCategoryId(0).
    for (const Generic& g : kGenerics) {
      bool seen = false;
      for (const auto& c : categoryNames) seen = seen || c == g.category;
      if (!seen) categoryNames.push_back(g.category);
    }
    // The generics name 14 categories, so a request for 40 adds "general goods 15" to "general
    // goods 40". A request below 14 still gets all 14, because products refer to them.
    while (static_cast<int>(categoryNames.size()) < options.categories)
      categoryNames.push_back("general goods " + std::to_string(categoryNames.size() + 1));
    Statement category(raw,
                       "INSERT INTO categories (id, name, store_id, created_at, updated_at, _synced) "
                       "VALUES (?, ?, ?, ?, ?, 1)");
    for (size_t i = 0; i < categoryNames.size(); ++i)
      category.text(1, generatedCategoryId(static_cast<int>(i)))
          .text(2, categoryNames[i])
          .text(3, out.storeId)
          .text(4, now)
          .text(5, now)
          .run();
    // Turns a category name back into its id number. Each name passed in comes from kGenerics,
    // which filled the list, so the final 0 is only a fallback.
    auto categoryIndex = [&](const char* name) {
      for (size_t i = 0; i < categoryNames.size(); ++i)
        if (categoryNames[i] == name) return static_cast<int>(i);
      return 0;
    };

    Statement supplier(raw,
                       "INSERT INTO suppliers (id, name, phone, store_id, created_at, updated_at, _synced) "
                       "VALUES (?, ?, ?, ?, ?, ?, 1)");
    for (int i = 0; i < options.suppliers; ++i) {
      // The second word moves on after every eight suppliers, giving 64 pairs before they repeat;
      // the number at the end keeps names distinct. Supplier 9 is "pharmawell distributors 10".
      std::string name = std::string(kSupplierWords[i % 8]) + kSupplierWords[(i / 8 + 3) % 8] + " distributors " +
                         std::to_string(i + 1);
      supplier.text(1, generatedSupplierId(i))
          .text(2, name)
          .text(3, "0803" + std::to_string(1000000 + i))
          .text(4, out.storeId)
          .text(5, now)
          .text(6, now)
          .run();
    }

    Statement product(raw,
                      "INSERT INTO products (id, name, generic_name, category_id, manufacturer, dosage_form, "
                      "strength, selling_price, reorder_level, is_active, barcode, base_unit, bulk_unit, "
                      "units_per_bulk, store_id, created_at, updated_at, _synced) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)");
    // Remembered per product so that its batches can be costed close to it later.
    std::vector<double> unitCost(products);
    // The remainder picks the generic, and the quotient picks both strength and brand. Product 100
    // has remainder 12 and quotient 2, which gives "rika lisinopril 20mg tablet".
    for (int i = 0; i < products; ++i) {
      const Generic& g = kGenerics[i % kGenericCount];
      const char* strength = g.strengths[(i / kGenericCount) % 3];
      std::string name = brandOf(i / kGenericCount) + " " + g.name + " " + strength + " " + g.form;
      // Costs run from 2.00 to 2000.00. The selling price is 1.2 to 1.8 times that, while a batch
      // costs 0.9 to 1.1 times it, so stock is priced above its cost.
      unitCost[i] = money(static_cast<double>(uniform(20, 20000)) / 10);
      int64_t created = nowMs - uniform(30, 730) * kDayMs;
      std::string createdAt = platform::toIsoUtc(created);
      product.text(1, generatedProductId(i))
          .text(2, name)
          .text(3, g.name)
          .text(4, generatedCategoryId(categoryIndex(g.category)))
          .text(5, kManufacturers[i % 12])
          .text(6, g.form)
          .text(7, strength)
          .real(8, money(unitCost[i] * (1.2 + static_cast<double>(uniform(0, 60)) / 100)))
          .integer(9, i % 7 == 0 ? 0 : uniform(5, 50))
          .integer(10, i % 50 == 0 ? 0 : 1)
          .text(11, generatedBarcode(i))
          .text(12, g.unit);
      // Every third product also sells in packs of 10 to 100 units. The other branch has to bind
      // both parameters, or the previous product's "pack" would carry over.
      if (i % 3 == 0)
        product.text(13, "pack").integer(14, 10 * uniform(1, 10));
      else
        product.null(13).integer(14, 1);
      product.text(15, out.storeId).text(16, createdAt).text(17, createdAt).run();
    }

    Statement batch(raw,
                    "INSERT INTO stock_batches (id, product_id, batch_number, expiry_date, quantity, cost_price, "
                    "supplier_id, location, is_active, store_id, created_at, updated_at, _synced) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, 1)");
    Statement movement(raw,
                       "INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, "
                       "unit_cost, total_cost, reference_id, reference_type, reason, performed_by, movement_date, "
                       "store_id, created_at, updated_at, _synced) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)");

    // Every batch gets its purchase; the remaining movements are sales spread
    // over the batches in turn, each taking what the batch still holds.
    const int64_t salesTotal = std::max<int64_t>(0, options.movements - batches);
    int64_t movementSerial = 0;
    for (int b = 0; b < batches; ++b) {
      // Deals batches out in rounds: with 100,000 products, product 5 owns batches 5 and 100005.
      int p = b % products;
      int64_t received = nowMs - uniform(10, 400) * kDayMs;
      std::string receivedAt = platform::toIsoUtc(received);
      std::string expiry;
      // One draw out of 100 sets the mix: 10% undated, 5% expired, 10% within the warning period
      // and 75% later than that.
      int64_t roll = uniform(0, 99);
      if (roll < 10)
        expiry = "";  // no expiry
      else if (roll < 15)
        expiry = platform::utcDate(nowMs - uniform(1, 200) * kDayMs);  // expired
      else if (roll < 25)
        expiry = platform::utcDate(nowMs + uniform(1, 90) * kDayMs);  // expiring soon
      else
        expiry = platform::utcDate(nowMs + uniform(91, 1100) * kDayMs);
      // The first batches take one extra sale each until the remainder is used up: 10 sales over 4
      // batches fall as 3, 3, 2 and 2.
      int64_t sales = salesTotal / batches + (b < salesTotal % batches ? 1 : 0);
      // Enough came in for every sale of the batch: the ledger never dips below zero.
      int64_t inbound = uniform(3 * sales + 1, 3 * sales + 240);
      std::vector<int64_t> taken;
      int64_t left = inbound;
      for (int64_t s = 0; s < sales; ++s) {
        int64_t q = std::min<int64_t>(left, uniform(1, 3));
        taken.push_back(q);
        left -= q;
      }
      double cost = money(unitCost[p] * (0.9 + static_cast<double>(uniform(0, 20)) / 100));
      std::string batchId = generatedBatchId(b);
      std::string productId = generatedProductId(p);
      std::string batchNumber = "LOT" + std::to_string(100000 + uniform(0, 899999));
      batch.text(1, batchId).text(2, productId).text(3, batchNumber);
      // One of the two must be bound for each batch, since the last batch's date would otherwise
      // still be in place.
      if (expiry.empty()) batch.null(4); else batch.text(4, expiry);
      // The stored quantity is what remains after the sales, which is also the sum of the signed
      // movements: 50 in, then 2, 3, 1 and 2 out, leaves 42.
      batch.integer(5, left)
          .real(6, cost)
          .text(7, generatedSupplierId(b % std::max(1, options.suppliers)))
          .text(8, "shelf " + std::string(1, static_cast<char>('a' + b % 8)) + std::to_string(1 + b % 20))
          .text(9, out.storeId)
          .text(10, receivedAt)
          .text(11, receivedAt)
          .run();

      // Adds one ledger row for the current batch, whose ids and cost it reads by reference.
      // Quantity is signed, negative for a sale, while the total cost is always positive: -3 units
      // at 2.50 are recorded as 7.50. Sales too are valued at cost, not at the selling price.
      auto write = [&](const char* type, int64_t quantity, const std::string& refId, const char* refType,
                       const char* reason, int64_t atMs) {
        std::string at = platform::toIsoUtc(atMs);
        movement.text(1, padded("mov-gen-", static_cast<int>(movementSerial++)))
            .text(2, batchId)
            .text(3, productId)
            .text(4, type)
            .integer(5, quantity)
            .real(6, cost)
            .real(7, money(cost * static_cast<double>(quantity < 0 ? -quantity : quantity)))
            .text(8, refId)
            .text(9, refType)
            .text(10, reason)
            .text(11, out.userId)
            .text(12, at)
            .text(13, out.storeId)
            .text(14, at)
            .text(15, at)
            .run();
      };
      write("purchase", inbound, padded("po-gen-", b), "purchase_order", "Purchase order received", received);
      for (size_t s = 0; s < taken.size(); ++s) {
        // Spaces the sales evenly between receipt and now; the `+ 1` in the divisor keeps the last
        // one before now. Four sales over ten days fall on days 2, 4, 6 and 8. Multiplying before
        // dividing avoids losing the fraction.
        int64_t at = received + (nowMs - received) * static_cast<int64_t>(s + 1) / static_cast<int64_t>(taken.size() + 1);
        // The serial is read before write() advances it, so a sale's reference carries the same
        // number as its movement id.
        write("sale", -taken[s], padded("sale-gen-", static_cast<int>(movementSerial)), "sale", "Customer sale", at);
      }
    }
    out.products = products;
    out.batches = batches;
    // The count actually written, which is above the number asked for when that was smaller than
    // the number of batches.
    out.movements = movementSerial;
  });
  {
    // ANALYZE gathers the query planner's statistics, so it has to run after the rows exist. The
    // block releases the lock before the session calls below.
    auto guard = db.lock();
    exec(db.connection().raw(), "ANALYZE");
  }
  // Callers can use the store straight away. One that closes and reopens the database sets both
  // again, as CoreAndFloor does.
  db.setActiveStoreId(out.storeId);
  db.setCurrentUser(store::Json{{"id", out.userId}, {"role", "store_owner"}, {"store_id", out.storeId}});
  return out;
}

}  // namespace kelvane::bench
