// The customer directory through its commands: what the form may write, what
// an edit leaves alone, a delete refused while money is owed, the spending
// sums net of refunds and the tier they give, and the history's date bounds.
#include "customers/customers.h"

#include <gtest/gtest.h>

#include <tuple>

#include "pos/testing/till_fixture.h"

namespace kelvane::customers {
namespace {

using Json = nlohmann::json;

// Commands run through `call` and `ok`, while `row` and `sale` go straight to the database. That
// lets a test check columns a command does not return, and place a sale without running a
// checkout.
struct CustomerTest : pos::testing::TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    // `grant` replaces the permissions held before: later tests call it again with a shorter list
    // and expect the dropped ones to be refused.
    grant({"process_sales", "manage_customers", "delete_customers", "view_customer_balances"});
  }
  std::string create(const Json& fields) { return ok("customers.createCustomer", {{"fields", fields}})["id"]; }
  // There is no filter on _deleted, so a soft-deleted customer can still be read back. The `[0]`
  // needs the row to exist.
  Json row(const std::string& id) { return db.query("SELECT * FROM customers WHERE id = ?", Json::array({id}))[0]; }
  // `when` goes into both transaction_date and created_at, so a test's dates hold whichever of the
  // two a read uses. `store` is there for sales that must not count towards s1.
  void sale(const std::string& id, const std::string& customer, double total, const std::string& when,
            const std::string& store = "s1") {
    insert("sales", {{"id", id}, {"transaction_number", "T-" + id}, {"customer_id", customer}, {"store_id", store},
                     {"subtotal", total}, {"total_amount", total}, {"transaction_date", when}, {"created_at", when}});
  }
};

TEST_F(CustomerTest, CreateStoresTheFormsFieldsAndEditKeepsTheMedicalOnes) {
  // The spaces around the name are deliberate: the stored value checked below is the trimmed
  // "Ngozi".
  std::string id = create({{"firstName", " Ngozi "}, {"lastName", "Eze"}, {"phone", "0801"},
                           {"dateOfBirth", "1990-05-04"}, {"gender", "female"}, {"allergies", "penicillin"},
                           {"medicalConditions", "asthma"}});
  Json stored = row(id);
  EXPECT_EQ(stored["first_name"], "Ngozi");
  EXPECT_EQ(stored["store_id"], "s1");
  EXPECT_EQ(stored["is_active"], 1);
  EXPECT_EQ(stored["gender"], "female");
  // Counted before the edit below, so the single queue row is the one the insert left.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'customers'"), 1);

  // Only two keys are sent. The empty date clears 1990-05-04 to null, while allergies, conditions
  // and gender are absent from the edit and must keep their values.
  ok("customers.updateCustomer", {{"customerId", id}, {"fields", {{"phone", "0802"}, {"dateOfBirth", ""}}}});
  stored = row(id);
  EXPECT_EQ(stored["phone"], "0802");
  EXPECT_EQ(stored["date_of_birth"], nullptr);
  EXPECT_EQ(stored["allergies"], "penicillin");
  EXPECT_EQ(stored["medical_conditions"], "asthma");
  EXPECT_EQ(stored["gender"], "female");
}

// The refusal names the form's key (firstName), not the column (first_name):
// naming the column left the page unable to show it beside its input.
TEST_F(CustomerTest, FormInputThatCannotBeStoredIsRefusedOnItsField) {
  // The clock is pinned so that 2030-01-01 stays in the future whatever day the test runs.
  platform.clock.set(1766275200000);  // 2025-12-21
  struct Case {
    const char* what;
    Json fields;
    std::string field, message;
  };
  // Each case breaks one rule. From the third on, a valid first name is sent too, so the refusal
  // can only come from the field under test. 1990-13-01 has the right shape but no such month, and
  // loyaltyPoints shows that the form cannot set a points balance.
  const std::vector<Case> cases = {
      {"no first name", {{"lastName", "Eze"}}, "firstName", kFirstNameRequired},
      {"blank first name", {{"firstName", "  "}}, "firstName", kFirstNameRequired},
      {"birth date not a date", {{"firstName", "A"}, {"dateOfBirth", "1990-13-01"}}, "dateOfBirth",
       "Date of birth must be a date (YYYY-MM-DD)"},
      {"birth date in the future", {{"firstName", "A"}, {"dateOfBirth", "2030-01-01"}}, "dateOfBirth",
       "Date of birth cannot be in the future"},
      {"gender outside the list", {{"firstName", "A"}, {"gender", "x"}}, "gender",
       "Gender must be male, female or other"},
      {"number as a text field", {{"firstName", "A"}, {"phone", 801}}, "phone", "\"phone\" must be text"},
      {"unknown field", {{"firstName", "A"}, {"loyaltyPoints", 100}}, "loyaltyPoints",
       "Unknown customer field \"loyaltyPoints\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json answer = call("customers.createCustomer", {{"fields", c.fields}});
    expectError(answer, "invalid_argument", c.message);
    EXPECT_EQ(answer["error"]["field"], c.field);
  }
  // Checked once after the loop: a single refused form that still left a row would make this fail.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customers"), 0);
}

TEST_F(CustomerTest, AnEditRefusedOnOneFieldChangesNoneOfTheOthers) {
  platform.clock.set(1766275200000);  // 2025-12-21
  std::string id = create({{"firstName", "Ngozi"}, {"phone", "0801"}});
  // Each edit pairs a valid new phone with one bad field, once with the phone second and once with
  // it first. A write made field by field would let 0809 through in at least one order. 2026-01-01
  // is eleven days after the pinned clock.
  for (const auto& [fields, field, message] :
       std::vector<std::tuple<Json, std::string, std::string>>{
           {{{"firstName", " "}, {"phone", "0809"}}, "firstName", kFirstNameRequired},
           {{{"phone", "0809"}, {"dateOfBirth", "2026-01-01"}}, "dateOfBirth", "Date of birth cannot be in the future"}}) {
    Json answer = call("customers.updateCustomer", {{"customerId", id}, {"fields", fields}});
    expectError(answer, "invalid_argument", message);
    EXPECT_EQ(answer["error"]["field"], field);
  }
  EXPECT_EQ(row(id)["phone"], "0801");
  EXPECT_EQ(row(id)["first_name"], "Ngozi");
  // The field is valid here, so the unknown id is the only thing left to refuse.
  expectError(call("customers.updateCustomer", {{"customerId", "nobody"}, {"fields", {{"phone", "1"}}}}), "not_found",
              kCustomerNotFound);
}

TEST_F(CustomerTest, ACustomerWhoOwesCannotBeDeletedAndOneWhoDoesNotIsSoftDeleted) {
  std::string owing = create({{"firstName", "Owes"}});
  // The balance is set in SQL because no sale is made here. Half a unit is enough to block the
  // delete, so the rule is any debt, not a debt above some minimum.
  db.execute("UPDATE customers SET outstanding_balance = 0.5 WHERE id = ?", Json::array({owing}));
  expectError(call("customers.deleteCustomer", {{"customerId", owing}}), "conflict", kStillOwes);
  EXPECT_EQ(row(owing)["_deleted"], 0);

  std::string clear = create({{"firstName", "Clear"}});
  ok("customers.deleteCustomer", {{"customerId", clear}});
  EXPECT_EQ(row(clear)["_deleted"], 1);
  // The row is still in the table, but the read answers null and a second delete answers
  // not_found, just as for a customer who never existed.
  EXPECT_EQ(ok("customers.getCustomerById", {{"customerId", clear}})["customer"], nullptr);
  expectError(call("customers.deleteCustomer", {{"customerId", clear}}), "not_found", kCustomerNotFound);

  // The customer used is the one who still owes. With the permission the answer was conflict, so
  // permission_denied here shows that the permission is checked before the balance.
  grant({"manage_customers"});
  expectError(call("customers.deleteCustomer", {{"customerId", owing}}), "permission_denied",
              "You do not have permission to do this (delete_customers)");
}

TEST_F(CustomerTest, TotalsAreNetOfRefundsCountEachSaleOnceAndGiveTheTier) {
  std::string ada = create({{"firstName", "Ada"}});
  std::string bayo = create({{"firstName", "Bayo"}});
  sale("a1", ada, 300000, "2026-03-01T10:00:00.000Z");
  sale("a2", ada, 40000, "2026-03-02T10:00:00.000Z");
  // The latest and largest of Ada's sales belongs to s2. If it leaked into s1's sums it would
  // change the total, the visit count, the last visit and the tier together.
  sale("other-store", ada, 900000, "2026-03-03T10:00:00.000Z", "s2");
  // Two returns of one sale must not count that sale twice.
  insert("returns", {{"id", "r1"}, {"sale_id", "a2"}, {"user_id", "u1"}, {"total_refunded", 10000}});
  // Expected total: 300000 + 40000 - 10000 - 10000 = 320000. Joining sales to returns row by row
  // would add a2 twice and give 360000 with three visits.
  insert("returns", {{"id", "r2"}, {"sale_id", "a2"}, {"user_id", "u1"}, {"total_refunded", 10000}});

  Json rows = ok("customers.getCustomers")["customers"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "Ada");
  EXPECT_EQ(rows[0]["totalSpent"], 320000);
  EXPECT_EQ(rows[0]["visitCount"], 2);
  EXPECT_EQ(rows[0]["lastVisit"], "2026-03-02T10:00:00.000Z");
  // 320000 lies between the built-in Gold threshold of 300000 and Platinum's 500000.
  EXPECT_EQ(rows[0]["tier"], "Gold");
  EXPECT_EQ(rows[1]["tier"], "Bronze");
  // Bayo has no sales: the last visit is an empty text, not null.
  EXPECT_EQ(rows[1]["lastVisit"], "");
  // The single-customer read must agree with the directory's figure for the same sales.
  EXPECT_EQ(ok("customers.getCustomerTotalSpent", {{"customerId", ada}})["totalSpent"], 320000);

  // The store's own tiers replace the built-in ladder; below every threshold is the lowest tier.
  insert("loyalty_tiers", {{"id", "t1"}, {"store_id", "s1"}, {"name", "Star"}, {"min_spend", 1000}});
  insert("loyalty_tiers", {{"id", "t2"}, {"store_id", "s1"}, {"name", "Elite"}, {"min_spend", 400000}});
  // 320000 passes Star's 1000 but not Elite's 400000, although the built-in ladder called it Gold
  // a moment ago.
  EXPECT_EQ(tierFor(db, "s1", 320000), "Star");
  EXPECT_EQ(tierFor(db, "s1", 0), "Star");
  // A threshold is inclusive: spending exactly 400000 reaches Elite.
  EXPECT_EQ(tierFor(db, "s1", 400000), "Elite");

  // The directory search goes through the list matcher: a typo finds Bayo by the fuzzy pass.
  Json found = ok("customers.getCustomers", {{"term", "bayoo"}});
  ASSERT_EQ(found["customers"].size(), 1u);
  EXPECT_EQ(found["customers"][0]["name"], "Bayo");
  EXPECT_EQ(found["isFuzzyFallback"], true);
  EXPECT_EQ(ok("customers.getCustomers", {{"term", "ad"}})["customers"].size(), 1u);

  // Balances are left out for a user who may not see them.
  grant({"manage_customers"});
  // The key itself must be absent, since a null or a zero would read as a customer who owes
  // nothing.
  EXPECT_FALSE(ok("customers.getCustomers")["customers"][0].contains("outstanding_balance"));
}

TEST_F(CustomerTest, HistoryKeepsTheWholeToDayWhateverTheStoredTimeForm) {
  std::string ada = create({{"firstName", "Ada"}});
  sale("early", ada, 10, "2026-03-01T00:00:00.000Z");
  // The fraction puts this sale after 23:59:59.000, so a closing bound at that instant would lose
  // it. The next sale has a space instead of the T and no zone, the other stored form the bound
  // has to handle.
  sale("late-iso", ada, 20, "2026-03-02T23:59:59.900Z");
  sale("late-plain", ada, 30, "2026-03-02 23:59:59");
  sale("after", ada, 40, "2026-03-03T00:00:00.000Z");
  // This sale has no customer_id and falls at noon on the day asked for, so only the rule that a
  // sale must name a customer keeps it out.
  insert("sales", {{"id", "walk-in"}, {"transaction_number", "T-w"}, {"store_id", "s1"}, {"subtotal", 5}, {"total_amount", 5},
                   {"transaction_date", "2026-03-02T12:00:00.000Z"}});
  auto ids = [&](const Json& args) {
    std::vector<std::string> out;
    // The answer is kept in a variable because the loop takes a reference into it; looping over a
    // member of the temporary would leave that reference dangling.
    Json answer = ok("customers.getCustomerTransactions", args);
    for (const Json& t : answer["transactions"]) out.push_back(t["id"]);
    return out;
  };
  // The ids are compared in the order returned, so this checks newest first as well: 23:59:59.900
  // comes before 23:59:59.
  EXPECT_EQ(ids(Json{{"from", "2026-03-02"}, {"to", "2026-03-02"}}), (std::vector<std::string>{"late-iso", "late-plain"}));
  EXPECT_EQ(ids(Json{{"from", "2026-03-03"}}), std::vector<std::string>{"after"});
  platform.clock.set(1772582400000);  // 2026-03-04T00:00:00Z
  // Two days back from the pinned clock is the start of 2026-03-02, which leaves out only the sale
  // of 2026-03-01.
  EXPECT_EQ(ids(Json{{"sinceDays", 2}}), (std::vector<std::string>{"after", "late-iso", "late-plain"}));
  expectError(call("customers.getCustomerTransactions", {{"from", "02/03/2026"}}), "invalid_argument",
              "Dates must be given as YYYY-MM-DD");
}

}  // namespace
}  // namespace kelvane::customers
