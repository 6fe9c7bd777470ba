// Checkouts killed with SIGKILL at random moments: after every kill each sale
// in the file is whole (header, lines, batch draws, movements, queue rows,
// activity entries, customer balance and points) or absent, every answered
// sale is there, and each batch holds what its movements add up to. The
// request in flight at the kill is retried by the next run, as the payment
// dialog does, and must never give a second sale. The seed is printed; set
// KELVANE_KILL_SEED to replay one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

// A shelf far larger than the driver can empty in the test's rounds. It sells at most 3 units per
// line, so no line should run short and each can be expected to draw its full quantity.
constexpr int64_t kShelf = 1000000;

// The ids s1, u1 and c1 are the ones the driver signs in with and sells to, and p0 to p9 are the
// products it picks, so a change here must be matched in the driver.
void seed(store::Database& db) {
  db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Store')");
  db.execute(
      "INSERT INTO permission_groups (id, store_id, name, based_on_role, permissions) VALUES ('g1', 's1', 'Till', "
      "'cashier', '[\"process_sales\"]')");
  db.execute(
      "INSERT INTO users (id, first_name, username, pin, role, store_id, permission_group_id, is_active) VALUES "
      "('u1', 'Ada', 'ada', 'x', 'cashier', 's1', 'g1', 1)");
  db.execute("INSERT INTO customers (id, first_name, store_id, outstanding_balance, loyalty_points) "
             "VALUES ('c1', 'Bola', 's1', 0, 0)");
  for (int i = 0; i < 10; ++i) {
    std::string p = "p" + std::to_string(i), b = "b" + std::to_string(i);
    db.execute("INSERT INTO products (id, name, selling_price, store_id) VALUES (?, ?, ?, 's1')",
               Json::array({p, "product " + p, 100 + i * 25.5}));
    db.execute("INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, store_id) "
               "VALUES (?, ?, ?, ?, 40, 's1')",
               Json::array({b, p, b, kShelf}));
    // The opening stock needs its own purchase movement: problems() compares a batch with the sum
    // of its movements, and without this row a batch of 1000000 would be checked against a ledger
    // starting at 0.
    db.execute("INSERT INTO stock_movements (id, stock_batch_id, product_id, movement_type, quantity, store_id) "
               "VALUES (?, ?, ?, 'purchase', ?, 's1')",
               Json::array({"m-" + b, b, p, kShelf}));
  }
}

int64_t n(store::Database& db, const std::string& sql, const Json& params = Json::array()) {
  return db.query(sql, params)[0]["n"].get<int64_t>();
}

// What is wrong with the file, as sentences; empty when every sale is whole.
std::vector<std::string> problems(store::Database& db, const std::set<std::string>& answered) {
  std::vector<std::string> out;
  auto expectZero = [&](const std::string& what, const std::string& sql) {
    int64_t count = n(db, sql);
    if (count != 0) out.push_back(what + ": " + std::to_string(count));
  };
  expectZero("sales without lines",
             "SELECT COUNT(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)");
  expectZero("lines without their sale",
             "SELECT COUNT(*) AS n FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)");
  // COALESCE turns the sum of a line without draws into 0. A bare NULL would make the comparison
  // NULL and leave that line uncounted.
  expectZero("lines whose batch draws do not add up",
             "SELECT COUNT(*) AS n FROM sale_items i WHERE i.quantity <> COALESCE((SELECT SUM(b.quantity) FROM "
             "sale_item_batches b WHERE b.sale_item_id = i.id), 0)");
  // Sale movements are negative: a sale of 2 and 3 units has movements adding up to -5, so their
  // sum is negated before it is compared with the 5 on the lines.
  expectZero("sales whose movements do not match their lines",
             "SELECT COUNT(*) AS n FROM sales s WHERE (SELECT COALESCE(SUM(i.quantity), 0) FROM sale_items i WHERE "
             "i.sale_id = s.id) <> -(SELECT COALESCE(SUM(m.quantity), 0) FROM stock_movements m WHERE m.reference_id "
             "= s.id AND m.movement_type = 'sale')");
  expectZero("sale movements without their sale",
             "SELECT COUNT(*) AS n FROM stock_movements m WHERE m.reference_type = 'sale' AND NOT EXISTS (SELECT 1 "
             "FROM sales s WHERE s.id = m.reference_id)");
  // A batch is compared with its ledger cut off at 0, so 1000000 bought and 5 sold must leave
  // 999995. Movements flagged _deleted do not count.
  expectZero("batches that differ from their ledger",
             "SELECT COUNT(*) AS n FROM stock_batches b WHERE b.quantity <> MAX(0, (SELECT COALESCE(SUM(m.quantity), 0) "
             "FROM stock_movements m WHERE m.stock_batch_id = b.id AND COALESCE(m._deleted, 0) = 0))");
  expectZero("sales without exactly one request row",
             "SELECT COUNT(*) AS n FROM sales s WHERE (SELECT COUNT(*) FROM _checkout_requests r WHERE r.sale_id = "
             "s.id) <> 1");
  expectZero("request rows without their sale",
             "SELECT COUNT(*) AS n FROM _checkout_requests r WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = "
             "r.sale_id)");
  for (const char* table : {"sales", "sale_items", "sale_item_batches", "stock_movements", "loyalty_transactions"}) {
    std::string t = table;
    // The activity log groups entries by the sale id in correlation_id, so each table needs its
    // own path from a row to its sale. A batch draw gets there through its line.
    std::string sale = t == "sales" ? "x.id"
                       : t == "sale_items" ? "x.sale_id"
                       : t == "sale_item_batches" ? "(SELECT i.sale_id FROM sale_items i WHERE i.id = x.sale_item_id)"
                       : t == "stock_movements" ? "x.reference_id"
                                                : "x.transaction_id";
    // Leaves out the opening purchases from seed(), which belong to no sale. The other tables get
    // WHERE 1 below so that the AND can follow.
    std::string own = t == "stock_movements" ? " WHERE x.reference_type = 'sale'" : "";
    expectZero(t + " rows not queued for sync",
               "SELECT COUNT(*) AS n FROM " + t + " x" + (own.empty() ? " WHERE 1" : own) +
                   " AND NOT EXISTS (SELECT 1 FROM _sync_queue q WHERE q.table_name = '" + t +
                   "' AND q.record_id = x.id)");
    expectZero(t + " rows without an activity entry of their sale",
               "SELECT COUNT(*) AS n FROM " + t + " x" + (own.empty() ? " WHERE 1" : own) +
                   " AND NOT EXISTS (SELECT 1 FROM audit_logs a WHERE a.record_id = x.id AND a.correlation_id = " +
                   sale + ")");
    expectZero(t + " queue rows of rows that are not there",
               "SELECT COUNT(*) AS n FROM _sync_queue q WHERE q.table_name = '" + t +
                   "' AND NOT EXISTS (SELECT 1 FROM " + t + " x WHERE x.id = q.record_id)");
  }
  // The customer's balance is what the credit of the recorded sales adds up to.
  double owed = 0;
  // Cash and card sales add nothing, a credit sale adds its whole total and a mixed one just its
  // credit splits: 176.5 with 100 in cash adds 76.5.
  for (const Json& sale :
       db.query("SELECT payment_method, total_amount, payment_details FROM sales WHERE customer_id = 'c1'")) {
    if (sale["payment_method"] == "credit") owed += sale["total_amount"].get<double>();
    if (sale["payment_method"] != "mixed") continue;
    const Json details = Json::parse(sale["payment_details"].get<std::string>());
    for (const Json& split : details["splits"])
      if (split["method"] == "credit") owed += split["amount"].get<double>();
  }
  Json customer = db.query("SELECT outstanding_balance, loyalty_points FROM customers WHERE id = 'c1'")[0];
  if (std::fabs(customer["outstanding_balance"].get<double>() - owed) > 0.005)
    out.push_back("balance " + customer["outstanding_balance"].dump() + " but the sales owe " + std::to_string(owed));
  int64_t ledger = n(db, "SELECT CAST(COALESCE(SUM(points), 0) AS INTEGER) AS n FROM loyalty_transactions "
                         "WHERE customer_id = 'c1'");
  if (customer["loyalty_points"].get<double>() != static_cast<double>(ledger))
    out.push_back("points " + customer["loyalty_points"].dump() + " but the ledger holds " + std::to_string(ledger));
  // The driver prints done after completeSale has returned, so a sale named there must have
  // survived the kill. A whole sale in the file that was not answered is no problem.
  for (const std::string& sale : answered)
    if (n(db, "SELECT COUNT(*) AS n FROM sales WHERE id = ?", Json::array({sale})) != 1)
      out.push_back("answered sale " + sale + " is missing");
  return out;
}

TEST(CheckoutKill, EverySaleIsWholeOrAbsentAfterSigkill) {
  const char* given = std::getenv("KELVANE_KILL_SEED");
  // The seed fixes the waits before the kills, not the exact instruction they hit, so a replay
  // repeats the timing but not necessarily the failure.
  const uint32_t seedValue = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "kill test seed " << seedValue << " (KELVANE_KILL_SEED to replay)" << std::endl;
  RecordProperty("seed", std::to_string(seedValue));
  std::mt19937 random(seedValue);

  platform::TestPlatform platform;
  const std::string path = platform.dir.file("till.db");
  const std::string prefs = platform.dir.file("prefs.json");
  {
    store::Database db(platform.ports(), path);
    db.initDatabase();
    seed(db);
    db.close();
  }
  std::set<std::string> answered;
  std::string inFlight;  // the request begun and not answered when the kill landed
  int retries = 0;
  const int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      // The round goes into the request ids, such as r3-0, so a later round does not reuse an id
      // and get a replay instead of a new sale.
      std::string r = std::to_string(round);
      if (inFlight.empty())
        execl(CHECKOUT_KILL_DRIVER, CHECKOUT_KILL_DRIVER, path.c_str(), prefs.c_str(), r.c_str(), (char*)nullptr);
      else
        execl(CHECKOUT_KILL_DRIVER, CHECKOUT_KILL_DRIVER, path.c_str(), prefs.c_str(), r.c_str(), inFlight.c_str(),
              (char*)nullptr);
      // Reached when execl fails. _exit skips the exit handlers copied from the test process, and
      // the normal exit makes the WIFSIGNALED assertion below fail.
      _exit(127);
    }
    // Unless the parent gives up its copy of the write end, the read loop below gets no end of
    // file after the driver dies and hangs.
    close(fds[1]);
    // A sanitizer build runs the driver several times slower; its run stretches the window.
    static const long slowdown = [] {
      // Unset, zero, negative or unreadable text gives 1.
      const char* text = std::getenv("KELVANE_TEST_SLOWDOWN");
      long n = text ? std::atol(text) : 1;
      return n > 0 ? n : 1;
    }();
    // Waits 60 to 459 ms, times the slowdown: a slowdown of 3 gives 180 to 1377 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(slowdown * (60 + random() % 400)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    // The driver loops until it is killed, so a normal exit means it met a refusal or failed to
    // start.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver stopped on its own (status " << status << "): " << said;

    if (!inFlight.empty()) ++retries;
    std::istringstream lines(said);
    std::string word, request, sale;
    std::string begun;
    while (lines >> word) {
      if (word == "begin") {
        lines >> begun;
      } else if (word == "done") {
        lines >> request >> sale;
        answered.insert(sale);
        // A begin without its done stays in begun. That sale may or may not have been committed; a
        // retry with the same id covers both, by a replay or by a first sale.
        if (request == begun) begun.clear();
      }
    }
    inFlight = begun;

    store::Database db(platform.ports(), path);
    db.initDatabase();
    std::vector<std::string> found = problems(db, answered);
    EXPECT_EQ(found, std::vector<std::string>{}) << "round " << round << ", seed " << seedValue;
    db.close();
    // Stops at the first damaged file, so later sales do not pile onto it and hide the cause.
    if (!found.empty()) break;
  }
  std::cout << answered.size() << " answered sales over " << rounds << " kills, " << retries
            << " in-flight requests retried" << std::endl;
  // Without an answered sale the checks could pass on a file with no sales and prove nothing.
  EXPECT_GT(answered.size(), 0u);
}

}  // namespace
}  // namespace kelvane::pos
