// The sale screen's lists: the customer picker's (the active store's
// customers only, matched on the joined name or the phone, wildcard
// characters taken literally) and the services tab's.
#include <gtest/gtest.h>

#include "pos/testing/till_fixture.h"

namespace kelvane::pos {
namespace {

using testing::Json;
using testing::TillFixture;

struct CustomerPickerTest : TillFixture {
  void SetUp() override {
    TillFixture::SetUp();
    addCustomer("c1", "Chidi", "Okeke", "0803 111 2222", "s1");
    addCustomer("c2", "amaka", nullptr, "0805_99", "s1");
    addCustomer("c3", "Bola", "Ade", nullptr, "s1");
    addCustomer("c4", "Chidinma", "Obi", "0803 555", "s2");
    addCustomer("c5", "Chika", "Eze", "0803 777", "s1", true);
  }
  void addCustomer(const char* id, const char* first, const char* last, const char* phone, const char* store,
                   bool deleted = false) {
    insert("customers", {{"id", id}, {"first_name", first}, {"last_name", last ? Json(last) : Json(nullptr)},
                         {"phone", phone ? Json(phone) : Json(nullptr)}, {"store_id", store},
                         {"loyalty_points", 120}, {"_deleted", deleted ? 1 : 0}});
  }
  std::vector<std::string> ids(const Json& args) {
    std::vector<std::string> out;
    Json answer = ok("customers.searchCustomers", args);
    for (const Json& c : answer["customers"]) out.push_back(c["id"]);
    return out;
  }
};

TEST_F(CustomerPickerTest, MatchesTheJoinedNameOrThePhoneOfThisStoreOnly) {
  struct Case {
    const char* term;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"", {"c2", "c3", "c1"}},         // every live customer of s1, by name
      {"  CHIDI okeke ", {"c1"}},       // trimmed, any case, across the space that joins the names
      {"0803", {"c1"}},                 // s2's and the deleted customer's phones are not listed
      {"_", {"c2"}},                    // a wildcard character is only itself
      {"%", {}},
      {"nobody", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(Json{{"term", c.term}}), c.expected) << "term '" << c.term << "'";
}

TEST_F(CustomerPickerTest, AnswersThePickersFieldsAndRefusesWithoutTheSellingRight) {
  Json first = ok("customers.searchCustomers", {{"term", "amaka"}})["customers"][0];
  EXPECT_EQ(first, (Json{{"id", "c2"}, {"first_name", "amaka"}, {"last_name", ""}, {"phone", "0805_99"},
                         {"loyalty_points", 120}, {"outstanding_balance", 0}}));
  EXPECT_EQ(ids(Json{{"limit", 1}}), std::vector<std::string>{"c2"});
  expectError(call("customers.searchCustomers", {{"limit", 0}}), "invalid_argument", "The limit must be at least 1");
  grant({"view_stock_quantities"});
  Json refused = call("customers.searchCustomers");
  ASSERT_TRUE(api::CommandTable::isError(refused));
  EXPECT_EQ(refused["error"]["code"], "permission_denied");
}

}  // namespace
}  // namespace kelvane::pos

namespace kelvane::pos {
namespace {

using testing::TillFixture;

using testing::Json;
struct ServiceListTest : TillFixture {};

TEST_F(ServiceListTest, ListsActiveServicesOfThisStoreMatchedOnNameCodeOrCategory) {
  insert("services", {{"id", "sv1"}, {"name", "Massage"}, {"category", "Spa"}, {"code", "MS-1"}, {"price", 5000}, {"store_id", "s1"}});
  insert("services", {{"id", "sv2"}, {"name", "Braiding"}, {"category", "Styling"}, {"price", -5}, {"store_id", "s1"}});
  insert("services", {{"id", "sv3"}, {"name", "Facial"}, {"category", "Spa"}, {"is_active", 0}, {"store_id", "s1"}});
  insert("services", {{"id", "sv4"}, {"name", "Manicure"}, {"category", "Spa"}, {"store_id", "s2"}});
  auto ids = [&](const Json& args) {
    std::vector<std::string> out;
    Json answer = ok("pos.getServices", args);
    for (const Json& s : answer["results"]) out.push_back(s["id"]);
    return out;
  };
  EXPECT_EQ(ids(Json::object()), (std::vector<std::string>{"sv2", "sv1"}));
  EXPECT_EQ(ids(Json{{"term", "ms-"}}), std::vector<std::string>{"sv1"});
  EXPECT_EQ(ids(Json{{"term", "STYL"}}), std::vector<std::string>{"sv2"});
  EXPECT_EQ(ids(Json{{"category", "Spa"}}), std::vector<std::string>{"sv1"});
  // A negative stored price is sold at 0, as the cart prices it.
  EXPECT_EQ(ok("pos.getServices", {{"term", "braid"}})["results"][0]["price"], 0);
}

}  // namespace
}  // namespace kelvane::pos
