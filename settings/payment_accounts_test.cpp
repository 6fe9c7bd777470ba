/*
 * Runs the payment account functions against the fixture's database, clock and device storage,
 * with two stores so that ownership can be checked from both sides. Accounts are created through
 * the public functions and then read back as raw rows or as entries in the sync queue, which shows
 * what was really written. Switching the active store between calls changes whose accounts are
 * listed and which edits are refused. The last case leaves the database alone and works on device
 * storage, including broken and inaccessible storage.
 */
#include "settings/payment_accounts.h"

#include "settings/test_fixture.h"

namespace kelvane::settings {
namespace {

// Each test starts with store-a active and user u1 signed in; store-b exists so that a test can
// switch to it.
struct PaymentAccountsTest : SettingsFixture {
  void SetUp() override {
    SettingsFixture::SetUp();
    addStore("store-a", "A");
    addStore("store-b", "B");
    db.setActiveStoreId("store-a");
    db.setCurrentUser(Json{{"id", "u1"}});
  }
  // Reads the row by id without regard to store or _deleted, and gives null when there is none. A
  // soft-deleted row would still be found, which lets the delete test tell the two apart.
  Json account(const std::string& id) {
    Json rows = db.query("SELECT * FROM payment_accounts WHERE id = ?", Json::array({id}));
    return rows.empty() ? Json() : rows[0];
  }
};

TEST_F(PaymentAccountsTest, ANewAccountBelongsToTheActiveStoreAndTheUserAndIsQueued) {
  // The padded name must come back trimmed, and both the empty number and the all-blank bank name
  // must become null.
  std::string id = createPaymentAccount(db, {"  Moniepoint POS 1 ", "pos_terminal", "", "  "});
  EXPECT_EQ(id, "pa_" + std::to_string(platform.clock.nowMs()));
  Json row = account(id);
  EXPECT_EQ(row["name"], "Moniepoint POS 1");
  EXPECT_EQ(row["account_type"], "pos_terminal");
  EXPECT_EQ(row["store_id"], "store-a");
  EXPECT_EQ(row["user_id"], "u1");
  EXPECT_TRUE(row["account_number"].is_null());
  EXPECT_TRUE(row["bank_name"].is_null());
  Json queued = queueFor("payment_accounts");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["operation"], "INSERT");

  // A second account in the same millisecond takes the next free one.
  std::string second = createPaymentAccount(db, {"Zenith Main", "bank", "0123456789", "Zenith Bank"});
  // The clock has not moved, so the first id is taken and the search goes one millisecond further.
  EXPECT_EQ(second, "pa_" + std::to_string(platform.clock.nowMs() + 1));
}

TEST_F(PaymentAccountsTest, TheFormRefusesABlankNameAndAnUnknownType) {
  expectError([&] { createPaymentAccount(db, {"   ", "bank", "", ""}); }, ErrorCode::InvalidArgument,
              "Account name is required");
  expectError([&] { createPaymentAccount(db, {"Till", "crypto", "", ""}); }, ErrorCode::InvalidArgument,
              "Unknown account type \"crypto\"");
  // This refusal comes from reading the fields, before the form's name and type are checked.
  expectError([&] { paymentAccountFormFrom(Json{{"name", 3}}); }, ErrorCode::InvalidArgument, "Invalid value for name");
  // Refused forms must leave no row behind.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payment_accounts"), 0);
}

TEST_F(PaymentAccountsTest, ListsShowTheActiveStoresLiveAccountsNewestFirst) {
  std::string older = createPaymentAccount(db, {"Older", "bank", "", ""});
  platform.clock.advance(1000);
  std::string newer = createPaymentAccount(db, {"Newer", "mobile_money", "", ""});
  db.setActiveStoreId("store-b");
  std::string other = createPaymentAccount(db, {"B's", "bank", "", ""});
  db.setActiveStoreId("store-a");
  // Written with plain SQL because deletePaymentAccount removes the row, so it can't produce one
  // marked _deleted.
  db.execute("INSERT INTO payment_accounts (id, store_id, name, account_type, _deleted) VALUES ('gone', 'store-a', "
             "'Gone', 'bank', 1)");

  auto ids = [](const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["id"]);
    return out;
  };
  EXPECT_EQ(ids(getPaymentAccounts(db)), (std::vector<std::string>{newer, older}));
  EXPECT_EQ(ids(getPaymentAccounts(db, std::string("store-b"))), (std::vector<std::string>{other}));
  db.setActiveStoreId(std::nullopt);
  // With no active store the list spans both stores: older, newer and store-b's account make 3,
  // and the row marked deleted stays out.
  EXPECT_EQ(getPaymentAccounts(db).size(), 3u);
}

TEST_F(PaymentAccountsTest, EditsAndDeletesStayWithinTheActiveStore) {
  std::string id = createPaymentAccount(db, {"Zenith", "bank", "", ""});
  updatePaymentAccount(db, id, {"Zenith Main", "mobile_money", "0801", "Opay"});
  Json row = account(id);
  EXPECT_EQ(row["name"], "Zenith Main");
  EXPECT_EQ(row["account_type"], "mobile_money");
  EXPECT_EQ(row["account_number"], "0801");

  db.setActiveStoreId("store-b");
  // The account exists, so the lookup by id passes and the refusal comes from the write as
  // Conflict, not NotFound.
  expectError([&] { updatePaymentAccount(db, id, {"Mine now", "bank", "", ""}); }, ErrorCode::Conflict,
              "Cannot modify a record owned by a different store");
  expectError([&] { deletePaymentAccount(db, id); }, ErrorCode::Conflict,
              "Cannot modify a record owned by a different store");
  expectError([&] { deletePaymentAccount(db, "pa_missing"); }, ErrorCode::NotFound, "Payment account not found");

  db.setActiveStoreId("store-a");
  deletePaymentAccount(db, id);
  EXPECT_TRUE(account(id).is_null());  // gone for good, not soft-deleted
  Json queued = queueFor("payment_accounts");
  // The insert and the update were made earlier, so the newest entry is the one that must be the
  // delete.
  EXPECT_EQ(queued.back()["operation"], "DELETE");
}

TEST_F(PaymentAccountsTest, TypesHaveLabelsAndDecideWhichMethodTheyReceive) {
  EXPECT_EQ(paymentAccountTypeLabel("bank"), "Bank Account");
  EXPECT_EQ(paymentAccountTypeLabel("pos_terminal"), "POS Terminal");
  EXPECT_EQ(paymentAccountTypeLabel("mobile_money"), "Mobile Money");
  // Covers each of the three types against both methods, plus "cash", which no account receives.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"pos_terminal", "card", true},     {"bank", "card", false},       {"mobile_money", "card", false},
      {"pos_terminal", "transfer", false}, {"bank", "transfer", true},   {"mobile_money", "transfer", true},
      {"bank", "cash", false},
  };
  for (const auto& [type, method, accepted] : cases)
    EXPECT_EQ(accountAcceptsMethod(type, method), accepted) << type << " " << method;
  EXPECT_EQ(defaultMethodForAccountType("pos_terminal"), "card");
  EXPECT_EQ(defaultMethodForAccountType("mobile_money"), "transfer");
}

TEST_F(PaymentAccountsTest, DeviceDefaultsAreKeptPerStoreAndMethod) {
  auto& local = platform.localStorage;
  EXPECT_EQ(getDefaultPaymentAccounts(local), (Json{{"defaults", Json::object()}}));
  setDefaultPaymentAccount(local, "store-a", "card", "pa_1");
  setDefaultPaymentAccount(local, "store-a", "transfer", "pa_2");
  setDefaultPaymentAccount(local, "store-b", "card", "pa_3");
  clearDefaultPaymentAccount(local, "store-a", "card");
  // Compares the raw stored text, which pins the key format and shows that clearing store-a's card
  // default left the other two entries alone.
  EXPECT_EQ(Json::parse(*local.get(kDefaultPaymentAccountsKey)),
            (Json{{"defaults", {{"store-a_transfer", "pa_2"}, {"store-b_card", "pa_3"}}}}));
  expectError([&] { setDefaultPaymentAccount(local, "store-a", "cash", "pa_1"); }, ErrorCode::InvalidArgument,
              "A default account is kept only for card and transfer payments");

  // Text that isn't JSON must read as no defaults at all, not as an error.
  local.set(kDefaultPaymentAccountsKey, "{broken");
  EXPECT_EQ(getDefaultPaymentAccounts(local), (Json{{"defaults", Json::object()}}));
  // When the device refuses storage, reading falls back to an empty map and saving must return
  // without throwing.
  local.refuseAccess = true;
  EXPECT_EQ(getDefaultPaymentAccounts(local), (Json{{"defaults", Json::object()}}));
  EXPECT_NO_THROW(setDefaultPaymentAccount(local, "store-a", "card", "pa_1"));
}

}  // namespace
}  // namespace kelvane::settings
