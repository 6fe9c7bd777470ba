/*
 * Checks the daily close, its drill-down lists, its CSV text and the commands in front of them
 * against figures worked out by hand. DailyCloseTest writes sales straight into the database, and
 * fixtureDay() lays down one busy day plus rows that must be left out. DailyCloseFlowsTest adds
 * refunds and expenses through a port with fixed answers, which has to be uninstalled afterwards
 * because the port is process-wide. Sales are numbered s-1, s-2 and so on in insertion order and
 * expectations name those ids, so inserting a sale in the middle of fixtureDay() shifts them.
 */
#include "reports/daily_close.h"

#include <gtest/gtest.h>

#include "api/command_table.h"
#include "inventory/stock_fixture.h"
#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::reports {
namespace {

using inventory::testing::kOtherStore;
using inventory::testing::kStore;

// The default time in sale() falls on this day, so the two must change together.
constexpr const char* kDay = "2026-12-21";

// `total` is for the whole line but `cost` is per unit: 2 units at cost 300 add 600 to the cost of
// goods. The unit price is derived as total / quantity, so the quantity must not be 0.
struct Line {
  std::string productId;
  int64_t quantity;
  double total;
  double cost;
};

struct DailyCloseTest : inventory::testing::StockTest {
  int saleCount = 0;

  void SetUp() override {
    StockTest::SetUp();
    // The names mix capitals and lower case to exercise the display casing of the top products.
    for (auto [id, name] : {std::pair{"p-a", "PARACETAMOL 500MG"}, {"p-b", "amoxicillin caps"},
                            {"p-c", "Vitamin C"}, {"p-d", "ors sachet"}})
      db.execute("INSERT INTO products (id, name, store_id, is_active) VALUES (?, ?, ?, 1)",
                 Json::array({id, name, kStore}));
    for (auto [id, name, type] : {std::tuple{"acc-a", "Card A", "pos_terminal"},
                                  {"acc-b", "Card B", "pos_terminal"}, {"acc-t", "Bank T", "bank"}})
      db.execute("INSERT INTO payment_accounts (id, store_id, name, account_type) VALUES (?, ?, ?, ?)",
                 Json::array({id, kStore, name, type}));
  }

  // Inserts a sale with its lines and returns the sale id. The receipt number is the id with "T-"
  // in front, which the term filter tests rely on.
  std::string sale(const std::string& method, double total, const Json& details, std::vector<Line> lines = {},
                   const std::string& when = "2026-12-21T10:00:00.000Z", const std::string& store = kStore,
                   double tax = 0) {
    std::string id = "s-" + std::to_string(++saleCount);
    db.execute(
        "INSERT INTO sales (id, transaction_number, subtotal, total_amount, tax_amount, payment_method, "
        "payment_details, transaction_date, store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({id, "T-" + id, total, total, tax, method,
                     details.is_string() ? details.get<std::string>() : details.dump(), when, store, when}));
    int n = 0;
    for (const Line& line : lines)
      db.execute(
          "INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, cost_price, total_price, "
          "store_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          Json::array({id + "-" + std::to_string(++n), id, line.productId, line.quantity,
                       line.total / static_cast<double>(line.quantity), line.cost, line.total, store}));
    return id;
  }

  // Every method, two card accounts, a transfer, credit, a split, "mobile",
  // no account, a vanished account and damaged details; plus rows the close
  // must leave out: the day before and after, another store, a deleted sale.
  void fixtureDay() {
    sale("cash", 1000, Json::object(), {{"p-a", 2, 1000, 300}});
    // Sits on the first millisecond of the day and carries the fixture's whole tax of 100.
    sale("card", 2000, {{"accountId", "acc-a"}}, {{"p-b", 1, 2000, 1200}}, "2026-12-21T00:00:00.000Z", kStore, 100);
    sale("CARD", 1500, {{"accountId", "acc-b"}}, {{"p-a", 3, 1500, 300}});
    sale("transfer", 800, {{"accountId", "acc-t"}}, {{"p-c", 1, 800, 500}});
    sale("credit", 700, Json::object(), {{"p-c", 1, 700, 500}});
    // The "Card" split tests the lowering of split methods, and the transfer split names no
    // account, so it ends up uncategorized.
    sale("mixed", 3000,
         {{"splits", Json::array({{{"method", "cash"}, {"amount", 1200}},
                                  {{"method", "Card"}, {"amount", 1000}, {"accountId", "acc-a"}},
                                  {{"method", "transfer"}, {"amount", 800}}})}},
         {{"p-b", 1, 3000, 1200}});
    sale("mobile", 400, Json::object(), {{"p-d", 4, 400, 50}});
    // The last millisecond still belongs to the day.
    sale("card", 600, Json::object(), {{"p-d", 1, 600, 50}}, "2026-12-21T23:59:59.999Z");
    // No payment account "gone" is ever created, so this shows as "Unknown Account".
    sale("card", 100, {{"accountId", "gone"}});
    // The damaged details must not stop the close, and the unknown method puts the 50 in "other".
    sale("cheque", 50, Json("{not json"));
    // One millisecond before the day. The large amounts on the rows to be left out make a wrong
    // inclusion plain in the totals.
    sale("cash", 9999, Json::object(), {{"p-c", 50, 9999, 1}}, "2026-12-20T23:59:59.999Z");
    sale("cash", 8888, Json::object(), {{"p-c", 50, 8888, 1}}, "2026-12-22T00:00:00.000Z");
    sale("cash", 5555, Json::object(), {{"p-c", 50, 5555, 1}}, "2026-12-21T12:00:00.000Z", kOtherStore);
    std::string gone = sale("cash", 4444, Json::object(), {{"p-c", 50, 4444, 1}});
    db.execute("UPDATE sales SET _deleted = 1 WHERE id = ?", Json::array({gone}));
  }

  Json close(bool showProfit = true) { return getDailyClose(db, kStore, kDay, DailyCloseOptions{showProfit}); }
};

TEST_F(DailyCloseTest, FixtureDayMatchesHandComputedFigures) {
  fixtureDay();
  Json c = close();
  EXPECT_EQ(c["salesCount"], 10);
  // 1000 + 2000 + 1500 + 800 + 700 + 3000 + 400 + 600 + 100 + 50, with no refunds.
  EXPECT_DOUBLE_EQ(c["total"], 10150);
  // The 1000 cash sale and the 1200 cash split.
  EXPECT_DOUBLE_EQ(c["cash"], 2200);
  // 2000 + 1500 + 600 + 100 from card sales and 1000 from the split.
  EXPECT_DOUBLE_EQ(c["card"], 5200);
  // 800 from the transfer sale, 800 from the split and 400 from the "mobile" sale.
  EXPECT_DOUBLE_EQ(c["transfer"], 2000);
  EXPECT_DOUBLE_EQ(c["credit"], 700);
  EXPECT_DOUBLE_EQ(c["other"], 50);
  EXPECT_DOUBLE_EQ(c["refunds"], 0);
  // acc-a holds a 2000 sale and a 1000 split. The uncategorized row comes last although "Unknown
  // Account" sorts after "Uncategorized" under plain name order.
  EXPECT_EQ(c["cardAccounts"], Json::parse(R"([
    {"id":"acc-a","name":"Card A","total":3000.0},{"id":"acc-b","name":"Card B","total":1500.0},
    {"id":"gone","name":"Unknown Account","total":100.0},
    {"id":"uncategorized","name":"Uncategorized Card","total":600.0}])"));
  // Uncategorized is the 800 split plus the 400 mobile sale, neither of which names an account.
  EXPECT_EQ(c["transferAccounts"], Json::parse(R"([
    {"id":"acc-t","name":"Bank T","total":800.0},
    {"id":"uncategorized","name":"Uncategorized Transfer","total":1200.0}])"));
  EXPECT_DOUBLE_EQ(c["netCash"]["total"], 2200);
  EXPECT_DOUBLE_EQ(c["tax"], 100);
  // Unit cost times quantity: 5 * 300 for p-a, 2 * 1200 for p-b, 2 * 500 for p-c and 5 * 50 for
  // p-d.
  EXPECT_DOUBLE_EQ(c["costOfGoods"], 5150);
  EXPECT_DOUBLE_EQ(c["profit"]["total"], 10150 - 100 - 5150);
  EXPECT_DOUBLE_EQ(c["profitAfterExpenses"]["total"], 4900);
  // Zero expenses are negated into -0.0, which compares equal to 0.
  EXPECT_EQ(c["profitAfterExpenses"]["lines"].back(),
            Json::parse(R"({"label":"Expenses for this day","amount":-0.0,
                            "link":"/expenses?from=2026-12-21&to=2026-12-21"})"));
  // Ties on quantity go to the larger revenue; names in display case.
  Json names = Json::array();
  for (const Json& p : c["topProducts"]) names.push_back({p["name"], p["quantity"], p["revenue"]});
  EXPECT_EQ(names, Json::parse(R"([["Paracetamol 500mg",5.0,2500.0],["Ors Sachet",5.0,1000.0],
                                   ["Amoxicillin Caps",2.0,5000.0],["Vitamin C",2.0,1500.0]])"));
}

// With no rows the sums must come back as 0 and the keys must still be present, so a reader needs
// no special case for a quiet day.
TEST_F(DailyCloseTest, ADayWithoutSalesIsAllZeros) {
  Json c = close();
  EXPECT_EQ(c["salesCount"], 0);
  for (const char* key : {"total", "cash", "card", "transfer", "credit", "other", "refunds"})
    EXPECT_DOUBLE_EQ(c[key], 0) << key;
  EXPECT_TRUE(c["topProducts"].empty());
  EXPECT_TRUE(c["cardAccounts"].empty());
  EXPECT_DOUBLE_EQ(c["netCash"]["total"], 0);
}

TEST_F(DailyCloseTest, WithoutProfitTheAnswerCarriesNoMargins) {
  fixtureDay();
  Json c = close(false);
  for (const char* key : {"profit", "profitAfterExpenses", "costOfGoods", "resellerPayouts", "dayExpenses"})
    EXPECT_FALSE(c.contains(key)) << key;
  EXPECT_FALSE(c["showProfit"].get<bool>());
  // The CSV has to leave its profit rows out too, since it is built from this same answer.
  EXPECT_EQ(dailyCloseCsv(c, 0)["csv"].get<std::string>().find("Profit"), std::string::npos);
}

TEST_F(DailyCloseTest, ADateThatIsNotACalendarDayIsRefused) {
  // The empty text, the date with a time and "yesterday" fail on length. "2026-02-30" has the
  // right shape and is caught because the day must survive a round trip through the parser.
  for (const char* day : {"", "2026-12-21T00:00", "21/12/2026", "2026-02-30", "2026-13-01", "yesterday"}) {
    try {
      getDailyClose(db, kStore, day, {});
      // Reached when nothing was thrown, which fails the test and names the input.
      ADD_FAILURE() << day;
    } catch (const FieldError& e) {
      EXPECT_EQ(e.code(), ErrorCode::InvalidArgument) << day;
      EXPECT_EQ(e.field(), "date");
      EXPECT_STREQ(e.what(), "\"date\" must be a date as YYYY-MM-DD");
    }
  }
}

// Returns and expenses arrive through the port; this one answers fixed rows.
struct FixedFlows : DayFlowsPort {
  std::vector<DayReturn> returns;
  double cash = 0, attributable = 0;
  std::vector<DayReturn> returnsOfDay(store::Database&, const std::string&, const DayWindow&) override {
    return returns;
  }
  double cashExpenses(store::Database&, const std::string&, const DayWindow&) override { return cash; }
  double attributableExpenses(store::Database&, const std::string&, const DayWindow&) override {
    return attributable;
  }
};

struct DailyCloseFlowsTest : DailyCloseTest {
  FixedFlows flows;
  void SetUp() override {
    DailyCloseTest::SetUp();
    // Done after the base set-up; the port keeps a pointer to `flows`, a member of this fixture.
    installDayFlowsPort(&flows);
  }
  // `flows` is destroyed with the fixture, so the default must be put back or later tests would
  // follow a dangling pointer.
  void TearDown() override { installDayFlowsPort(nullptr); }
};

TEST_F(DailyCloseFlowsTest, ARefundOfASplitSaleLeavesEachSplitInProportion) {
  const Json details = {{"splits", Json::array({{{"method", "cash"}, {"amount", 6000}},
                                                {{"method", "card"}, {"amount", 4000}, {"accountId", "acc-a"}}})}};
  std::string id = sale("mixed", 10000, details, {{"p-a", 10, 10000, 400}}, "2026-12-21T09:00:00.000Z", kStore, 1000);
  // The fields in order are sale id, method, details, amount refunded and returned cost. Half of
  // the sale comes back, and so does half of its cost of 10 * 400.
  flows.returns = {{id, "mixed", details.dump(), 5000, 2000}};
  flows.cash = 500;
  flows.attributable = 1200;
  Json c = close();
  // The 5000 refund splits 6000 to 4000, so cash gives back 3000 and card 2000.
  EXPECT_DOUBLE_EQ(c["cash"], 3000);
  EXPECT_DOUBLE_EQ(c["card"], 2000);
  EXPECT_DOUBLE_EQ(c["cardAccounts"][0]["total"], 2000);
  EXPECT_DOUBLE_EQ(c["refunds"], 5000);
  EXPECT_DOUBLE_EQ(c["cashRefunds"], 3000);
  EXPECT_DOUBLE_EQ(c["total"], 5000);
  EXPECT_DOUBLE_EQ(c["tax"], 500);  // half the sale refunded, half its tax
  // 4000 sold less 2000 returned.
  EXPECT_DOUBLE_EQ(c["costOfGoods"], 2000);
  EXPECT_DOUBLE_EQ(c["netCash"]["total"], 6000 - 3000 - 500);
  EXPECT_DOUBLE_EQ(c["profit"]["total"], 10000 - 5000 - 500 - 2000);
  // The 2500 is the profit from the line above.
  EXPECT_DOUBLE_EQ(c["profitAfterExpenses"]["total"], 2500 - 1200);
}

TEST_F(DailyCloseFlowsTest, ARefundOfAnEarlierSaleMovesBucketsButNoTax) {
  // This sale lies outside the day, so neither its 900 nor its tax of 90 is in the close.
  std::string yesterday = sale("mobile", 900, {{"accountId", "acc-t"}}, {}, "2026-12-20T09:00:00.000Z", kStore, 90);
  sale("cash", 1000, Json::object());
  // The second refund names a sale that does not exist and has empty details, which leaves nothing
  // to share it over.
  flows.returns = {{yesterday, "mobile", Json{{"accountId", "acc-t"}}.dump(), 300, 0},
                   {"elsewhere", "mixed", "{}", 40, 0}};
  Json c = close();
  // No transfer sale was made today, so the refund alone drives the figure below zero.
  EXPECT_DOUBLE_EQ(c["transfer"], -300);
  EXPECT_DOUBLE_EQ(c["transferAccounts"][0]["total"], -300);
  EXPECT_DOUBLE_EQ(c["other"], -40);  // a split sale without splits gives back from "other"
  EXPECT_DOUBLE_EQ(c["cash"], 1000);
  EXPECT_DOUBLE_EQ(c["cashRefunds"], 0);
  // The refunded sale is not among the day's sales, so no tax is taken off; otherwise the figure
  // would fall to -30.
  EXPECT_DOUBLE_EQ(c["tax"], 0);
  EXPECT_DOUBLE_EQ(c["refunds"], 340);
}

std::vector<std::string> idsOf(const Json& rows) {
  std::vector<std::string> ids;
  for (const Json& r : rows) ids.push_back(r["id"].get<std::string>());
  return ids;
}

TEST_F(DailyCloseTest, TheDaysSalesListFiltersOnTheStoredMethodAndOnReceiptOrLineNames) {
  fixtureDay();
  struct Case {
    const char* method;
    const char* term;
    std::vector<std::string> ids;
  };
  // Both filters must pass: the last case is empty because the day's one cash sale has no vitamin
  // line, and the cash sales of Vitamin C are among those left out. Sales at the same time follow
  // insertion order.
  const std::vector<Case> cases = {
      // The close's own sales, by time: midnight first, the last millisecond last.
      {"all", "", {"s-2", "s-1", "s-3", "s-4", "s-5", "s-6", "s-7", "s-9", "s-10", "s-8"}},
      {"CARD", "", {"s-2", "s-3", "s-9", "s-8"}},  // "CARD" as stored is a card sale too
      {"transfer", "", {"s-4"}},                   // a "mobile" sale is stored as mobile, not transfer
      {"mixed", "", {"s-6"}},
      {"all", " Amox ", {"s-2", "s-6"}},           // a line name, ignoring case and outer spaces
      {"all", "t-s-1", {"s-1", "s-10"}},           // the receipt number
      {"cash", "vitamin", {}},
  };
  for (const Case& c : cases) {
    // Names the failing method and term, since the cases share one assertion.
    SCOPED_TRACE(std::string(c.method) + "/" + c.term);
    EXPECT_EQ(idsOf(getDailyCloseData(db, kStore, kDay, {c.method, c.term})["sales"]), c.ids);
  }
  Json mixed = getDailyCloseData(db, kStore, kDay, {"mixed", ""})["sales"][0];
  EXPECT_EQ(mixed["transaction_number"], "T-s-6");
  EXPECT_EQ(mixed["payment_method"], "mixed");
  EXPECT_EQ(mixed["total_amount"], 3000);
  // The list gives the name as stored, without the display casing used for top products.
  EXPECT_EQ(mixed["item_names"], Json::array({"amoxicillin caps"}));
  // Index 8 is s-10, which was sold without lines and must give an empty array.
  EXPECT_EQ(getDailyCloseData(db, kStore, kDay, {})["sales"][8]["item_names"], Json::array());

  try {
    // The fixture does hold a "cheque" sale, but the method is refused because the list does not
    // offer it as a filter.
    getDailyCloseData(db, kStore, kDay, {"cheque", ""});
    ADD_FAILURE() << "a method the list does not offer was taken";
  } catch (const FieldError& e) {
    EXPECT_EQ(e.field(), "method");
    EXPECT_STREQ(e.what(), "Payment method must be one of all, cash, card, transfer, credit or mixed");
  }
}

TEST_F(DailyCloseFlowsTest, TheDaysRefundListIsByTimeAndMatchesReceiptOrReason) {
  fixtureDay();
  // The later refund comes first on purpose, so the order below proves the sorting.
  flows.returns = {{"s-1", "cash", "{}", 200, 0, "r-late", "2026-12-21T15:00:00.000Z", "T-s-1", "Damaged box"},
                   {"s-old", "card", "{}", 90, 0, "r-early", "2026-12-21T08:00:00.000Z", "T-s-old", "Wrong size"}};
  Json all = getDailyCloseData(db, kStore, kDay, {});
  EXPECT_EQ(idsOf(all["returns"]), (std::vector<std::string>{"r-early", "r-late"}));
  // The whole row is compared, so the refund's payment details and returned cost must not appear
  // in it.
  EXPECT_EQ(all["returns"][1], Json::parse(R"({"id":"r-late","saleId":"s-1","createdAt":"2026-12-21T15:00:00.000Z",
                                               "transactionNumber":"T-s-1","reason":"Damaged box","totalRefunded":200})"));
  EXPECT_EQ(idsOf(getDailyCloseData(db, kStore, kDay, {"all", "damaged"})["returns"]),
            (std::vector<std::string>{"r-late"}));
  EXPECT_EQ(idsOf(getDailyCloseData(db, kStore, kDay, {"all", "s-old"})["returns"]),
            (std::vector<std::string>{"r-early"}));

  // Through the command: the close's readers only, the day checked the same way.
  api::CommandTable table = api::buildCommandTable();
  api::CallContext ctx{db};
  Json answer = table.call(ctx, "reports.getDailyCloseData", {{"date", kDay}, {"method", "credit"}});
  // The method narrows the sales to the credit one, while both refunds stay.
  EXPECT_EQ(idsOf(answer["sales"]), (std::vector<std::string>{"s-5"}));
  EXPECT_EQ(answer["returns"].size(), 2u);
  // The command table answers a field error as JSON, where a direct call throws it.
  EXPECT_EQ(table.call(ctx, "reports.getDailyCloseData", {{"date", kDay}, {"method", "cheque"}})["error"]["field"],
            "method");
  db.execute("INSERT INTO users (id, first_name, username, role, store_id, is_active) "
             "VALUES ('nobody', 'No', 'nobody', 'none', ?, 1)", Json::array({kStore}));
  // Later calls act as this user, whose role does not allow viewing the close.
  db.setCurrentUser(Json{{"id", "nobody"}, {"role", "none"}, {"store_id", kStore}});
  EXPECT_EQ(table.call(ctx, "reports.getDailyCloseData", {{"date", kDay}}),
            Json::parse(R"({"error":{"code":"permission_denied",
                            "message":"You do not have permission to view the daily close"}})"));
}

TEST(DailyCloseCsv, CellsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string in, out;
  };
  // A comma, a quote or a line feed brings quoting, with inner quotes doubled. A leading "=" gets
  // a tab in front instead, so a spreadsheet reads the cell as text.
  for (const Case& c : std::vector<Case>{{"Cash", "Cash"},
                                         {"Bank, Lagos", "\"Bank, Lagos\""},
                                         {"The \"best\" bank", "\"The \"\"best\"\" bank\""},
                                         {"two\nlines", "\"two\nlines\""},
                                         {"=HYPERLINK(1)", "\t=HYPERLINK(1)"},
                                         {"", ""}})
    EXPECT_EQ(csvTextCell(c.in), c.out) << c.in;
  // 0.1 + 0.2 is not exactly 0.3 in binary and is rounded to the cent. -0.001 rounds to zero and
  // must lose its sign.
  for (auto [value, text] : std::vector<std::pair<double, std::string>>{
           {1500, "1500"}, {12.5, "12.5"}, {-3000, "-3000"}, {0.1 + 0.2, "0.3"}, {-0.001, "0"}, {1e9, "1000000000"}})
    EXPECT_EQ(csvNumber(value), text) << value;
}

TEST_F(DailyCloseTest, CsvRowsFollowTheReportWithAwkwardAccountNames) {
  // The name has a quote, a comma and a line feed, so its row needs quoting and runs over two
  // lines of the file.
  db.execute("UPDATE payment_accounts SET name = ? WHERE id = 'acc-a'", Json::array({"Bank \"A\", Lagos\nBranch"}));
  sale("card", 2000, {{"accountId", "acc-a"}}, {{"p-a", 2, 2000, 500}});
  sale("cash", 500.5, Json::object());
  // Generated the day after the close, which shows that the file name and the "Generated:" row
  // follow the given time.
  Json file = dailyCloseCsv(close(), *platform::parseIsoUtc("2026-12-22T08:00:00.000Z"));
  EXPECT_EQ(file["fileName"], "Daily_Close_Report_2026-12-22.csv");
  // Profit is 2500.5 less 2 * 500 of cost, and with no expenses both profit rows agree. No "Other"
  // row appears because that bucket is zero.
  EXPECT_EQ(file["csv"],
            "Daily Close Report\n"
            "Generated: 22/12/2026\n"
            "Total Net Sales,2500.5\n"
            "Total Refunds,0\n"
            "Cash Expected (gross),500.5\n"
            "Cash Expenses Paid Out,0\n"
            "Net Cash Expected,500.5\n"
            "Transfer / Mobile,0\n"
            "Profit before expenses (Est.),1500.5\n"
            "Profit after expenses (Est.),1500.5\n"
            "\n"
            "Payment Breakdown\n"
            "Method,Amount\n"
            "Cash,500.5\n"
            "Card / POS,2000\n"
            "\"  - Bank \"\"A\"\", Lagos\nBranch\",2000\n"
            "Transfer / Mobile,0\n"
            "Credit Sales,0\n"
            "\n"
            "Highest Selling Products\n"
            "Product,Qty Sold,Revenue\n"
            "Paracetamol 500mg,2,2000\n");
}

TEST_F(DailyCloseTest, TheCommandHidesProfitFromSalesStaffAndRefusesOthers) {
  fixtureDay();
  api::CommandTable table = api::buildCommandTable();
  api::CallContext ctx{db};
  Json owner = table.call(ctx, "reports.getDailyClose", {{"date", kDay}});
  // The fixture's default user may see profit: 10150 - 100 tax - 5150 cost.
  EXPECT_DOUBLE_EQ(owner["profit"]["total"], 4900);

  db.execute("INSERT INTO users (id, first_name, username, role, store_id, is_active) "
             "VALUES ('sam', 'Sam', 'sam', 'sales_staff', ?, 1)", Json::array({kStore}));
  db.setCurrentUser(Json{{"id", "sam"}, {"role", "sales_staff"}, {"store_id", kStore}});
  Json staff = table.call(ctx, "reports.getDailyClose", {{"date", kDay}});
  // Sales staff get the same totals as the owner; just the profit keys are withheld.
  EXPECT_DOUBLE_EQ(staff["total"], 10150);
  EXPECT_FALSE(staff.contains("profit"));
  // The export is a command of its own, so it is checked separately for the same restriction.
  EXPECT_EQ(table.call(ctx, "reports.exportDailyCloseCsv", {{"date", kDay}})["csv"].get<std::string>().find("Profit"),
            std::string::npos);

  EXPECT_EQ(table.call(ctx, "reports.getDailyClose", {{"date", "2026-02-30"}}),
            Json::parse(R"({"error":{"code":"invalid_argument","field":"date",
                            "message":"\"date\" must be a date as YYYY-MM-DD"}})"));

  // The current user set above still says sales_staff, so the refusal shows that permission
  // follows the stored user row.
  db.execute("UPDATE users SET role = 'none', permission_group_id = NULL WHERE id = 'sam'");
  EXPECT_EQ(table.call(ctx, "reports.getDailyClose", {{"date", kDay}})["error"]["code"], "permission_denied");
}

}  // namespace
}  // namespace kelvane::reports
