// The cloud-backed settings against a scripted cloud: what each call sends,
// the failure texts screens show, and that local data moves only where it
// should.
#include <gtest/gtest.h>

#include "platform/fakes/fake_http.h"
#include "settings/account_profile.h"
#include "settings/branches.h"
#include "settings/storefront.h"
#include "settings/store_profile.h"
#include "settings/test_fixture.h"

namespace kelvane::settings {
namespace {

using platform::FakeHttpClient;
using platform::HttpRequest;

// The scripted cloud of these tests: `http` answers the requests `api` sends, and `cloud` is the
// view of `api` that the settings calls take. `cloud` keeps a raw pointer, so `api` stays the
// owner. `http` is declared before `api` and so is destroyed after the client that was set up with
// it.
struct CloudSettingsTest : SettingsFixture {
  FakeHttpClient http;
  std::unique_ptr<sync::ApiClient> api;
  CloudAccess cloud;

  // The base SetUp must come first: the ports, the stores and the database used below belong to
  // it.
  void SetUp() override {
    SettingsFixture::SetUp();
    // Waiting does nothing and background work runs inside the call that starts it, so a request
    // has been recorded by the time a settings call returns and no test has to wait.
    api = std::make_unique<sync::ApiClient>(sync::ApiClientSetup{
        .ports = platform.ports(), .http = http, .sleep = [](int64_t) {},
        .background = [](std::function<void()> task) { task(); }});
    api->setBaseURL("https://cloud.test/api/v1");
    api->setToken("tok");
    cloud = CloudAccess{api.get(), true};
    // store-a is the active store and has a slug; store-b has neither role nor slug. The tests
    // play the two against each other to tell cloud-only edits from edits that also change this
    // device.
    addStore("store-a", "Ada Pharmacy", Json{{"store_slug", "ada"}});
    addStore("store-b", "Bola");
    db.setActiveStoreId("store-a");
    // Names the signed-in user without adding a row to `users`. The personal information tests
    // rely on that gap: one expects an error because of it, the other fills it in first.
    db.setCurrentUser(Json{{"id", "u1"}});
  }
  // Makes the request itself fail: the handler throws instead of answering. That differs from
  // `cloud.online = false`, which describes a device known to be offline. A handler set later for
  // the same method and path takes the place of the earlier one, which the tests use to change the
  // cloud's mind midway.
  void offline(const std::string& method, const std::string& path) {
    http.on(method, path, [](const HttpRequest&) -> platform::HttpResponse { throw FakeHttpClient::offline(); });
  }
  // Needs at least one recorded request, since `back()` on an empty list is undefined. The body is
  // parsed, so comparisons do not depend on key order or spacing.
  Json lastBody() { return Json::parse(http.requests().back().body); }
};

TEST_F(CloudSettingsTest, FailuresBecomeTheScreensTexts) {
  // Captures by reference, so each run sees the `cloud` and token its case has just arranged.
  auto listing = [&] { listBranches(cloud); };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    ErrorCode code;
    std::string message;
  };
  // The first three cases leave a working /stores answer in place, so their errors can come only
  // from the missing client, the offline flag or the missing token. The last three differ in what
  // the request brings back: nothing, a 500 without a text, which falls back to the text of the
  // listing itself, and a 403 whose own message is kept.
  const Case cases[] = {
      {"no cloud client", [&] { cloud.client = nullptr; }, ErrorCode::Unavailable, kOfflineMessage},
      {"offline", [&] { cloud.online = false; }, ErrorCode::Unavailable, kOfflineMessage},
      {"not linked", [&] { api->clearToken(); }, ErrorCode::Unauthenticated, kNotLinkedMessage},
      {"no answer", [&] { offline("GET", "/stores"); }, ErrorCode::Unavailable, kOfflineMessage},
      {"answer without a message",
       [&] { http.on("GET", "/stores", [](const HttpRequest&) { return FakeHttpClient::json(500, Json::object()); }); },
       ErrorCode::Unavailable, "Failed to load stores"},
      {"the server's message",
       [&] {
         http.on("GET", "/stores",
                 [](const HttpRequest&) { return FakeHttpClient::json(403, {{"message", "Owners only."}}); });
       },
       ErrorCode::PermissionDenied, "Owners only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a working cloud again. Without this reset the null client of the
    // first case would still be there for the later ones and hide the failures they arrange.
    cloud = CloudAccess{api.get(), true};
    api->setToken("tok");
    http.on("GET", "/stores", [](const HttpRequest&) { return FakeHttpClient::json(200, Json::array()); });
    // Runs after the defaults, so a handler set by the case replaces the good answer.
    c.arrange();
    expectError(listing, c.code, c.message);
  }
}

TEST_F(CloudSettingsTest, EditingTheActiveStoreAlsoChangesTheLocalProfile) {
  // Both answers hold nothing but an id, so a new name in a local row can only have come from the
  // form.
  http.on("PUT", "/stores/store-a", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"id", "store-a"}}); });
  http.on("PUT", "/stores/store-b", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"id", "store-b"}}); });
  // The spaces around the name and the blank address are there on purpose: the name is expected
  // trimmed, in the request as in the row, and the blank address is expected as null. The spaces
  // inside the phone number survive.
  BranchForm form = branchFormFrom(
      Json{{"name", " Ada Ikeja "}, {"location", "Ikeja"}, {"address", ""}, {"phone", "0801 234 5678"}, {"store_type", "supermarket"}});

  updateBranch(db, cloud, "store-b", form);
  EXPECT_EQ(storeRow("store-b")["name"], "Bola");  // only the cloud knows about the other store's change
  EXPECT_EQ(lastBody()["name"], "Ada Ikeja");

  // The same form, now for the active store, is expected in the local row as well as in the cloud.
  updateBranch(db, cloud, "store-a", form);
  Json row = storeRow("store-a");
  EXPECT_EQ(row["name"], "Ada Ikeja");
  EXPECT_EQ(row["location"], "Ikeja");
  EXPECT_TRUE(row["address"].is_null());
  EXPECT_EQ(row["phone"], "0801 234 5678");
  EXPECT_EQ(row["store_type"], "supermarket");
  // Two edits have run, but the queue holds one entry for `stores`: the local change is queued for
  // sync, while an edit made only in the cloud queues nothing.
  EXPECT_EQ(queueFor("stores").size(), 1u);

  // Details this device would refuse never reach the cloud.
  size_t sent = http.requests().size();
  // "call me" holds no digits. Building the form and sending it share one lambda, so the check
  // holds whichever of the two refuses; the unchanged request count then shows that the refusal
  // came before any sending.
  expectError([&] { updateBranch(db, cloud, "store-a", branchFormFrom(Json{{"name", "Ada"}, {"phone", "call me"}})); },
              ErrorCode::InvalidArgument, "Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them");
  EXPECT_EQ(http.requests().size(), sent);

  // A failed edit leaves the local profile alone.
  offline("PUT", "/stores/store-a");
  // This form is valid, so the edit gets as far as the request and fails there. The row still has
  // the name of the earlier edit, which holds only while the local write waits for the cloud's
  // success.
  expectError([&] { updateBranch(db, cloud, "store-a", branchFormFrom(Json{{"name", "Other"}})); },
              ErrorCode::Unavailable, kOfflineMessage);
  EXPECT_EQ(storeRow("store-a")["name"], "Ada Ikeja");
}

TEST_F(CloudSettingsTest, TheStoreFormNeedsANameAndAKnownType) {
  // Two spaces count as no name, because the name is trimmed before it is checked.
  expectError([] { branchFormFrom(Json{{"name", "  "}}); }, ErrorCode::InvalidArgument, "Store name is required");
  expectError([] { branchFormFrom(Json{{"name", "X"}, {"store_type", "bakery"}}); }, ErrorCode::InvalidArgument,
              "Store type must be one of: pharmacy, grocery, supermarket, general, retail");
  // A form without a type is accepted as a pharmacy; a type that is given but unknown is refused,
  // as above.
  EXPECT_EQ(branchFormFrom(Json{{"name", "X"}}).storeType, "pharmacy");
}

TEST_F(CloudSettingsTest, TheActiveStoreCannotBeDeletedFromItsOwnTill) {
  // No DELETE handler exists yet and no request is recorded, so the refusal is made on the device
  // by comparing with the active store.
  expectError([&] { deleteBranch(db, cloud, "store-a"); }, ErrorCode::Conflict,
              "Cannot delete the store this device is currently operating");
  EXPECT_TRUE(http.requests().empty());
  http.on("DELETE", "/stores/store-b", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"message", "ok"}}); });
  deleteBranch(db, cloud, "store-b");
  EXPECT_EQ(http.count("DELETE", "/stores/store-b"), 1u);
  // Both rows from SetUp are still there: deleting in the cloud does not remove the local row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stores"), 2);  // the device's list waits for the next sync
}

TEST_F(CloudSettingsTest, TheFleetOverviewFillsGapsAndSaysWhenTheFleetNeverSynced) {
  // The answer has two gaps to fill: a last sync of "Never", which must read as `online` false,
  // and a second store without a status, which must come out as "unknown".
  http.on("GET", "/dashboard/stats", [](const HttpRequest&) {
    return FakeHttpClient::json(
        200, {{"stats", {{"stores_count", 2}, {"last_sync", "Never"}, {"total_sales", {{"value", 100}, {"growth", 5}}}}},
              {"stores", {{{"id", "s1"}, {"name", "One"}, {"status", "active"}}, {{"id", "s2"}, {"name", "Two"}}}}});
  });
  Json fleet = fleetOverview(cloud);
  EXPECT_EQ(fleet["online"], false);
  EXPECT_EQ(fleet["stats"]["stores_count"], 2);
  EXPECT_EQ(fleet["stores"][0]["status"], "active");
  EXPECT_EQ(fleet["stores"][1]["status"], "unknown");

  // This screen has its own text for an unreachable cloud, so the general offline message must not
  // appear here.
  offline("GET", "/dashboard/stats");
  expectError([&] { fleetOverview(cloud); }, ErrorCode::Unavailable,
              "Failed to load fleet overview - check your connection.");

  // The empty answer carries no message, so the success text expected below is supplied on the
  // device.
  http.on("POST", "/dashboard/send-summary", [](const HttpRequest&) { return FakeHttpClient::json(200, Json::object()); });
  EXPECT_EQ(sendDailySummary(cloud), "Summary sent successfully!");
}

TEST_F(CloudSettingsTest, AnUnchangedSlugSavesWithoutTheCloud) {
  // Without a client any cloud call would throw, so the save can succeed only if a slug equal to
  // the stored one skips the check.
  cloud.client = nullptr;  // as good as offline
  saveBusinessInfo(db, cloud, Json{{"name", "Ada Pharmacy Ltd"}, {"store_slug", "ada"}, {"tax_number", "TIN-1"}});
  Json row = storeRow("store-a");
  EXPECT_EQ(row["name"], "Ada Pharmacy Ltd");
  EXPECT_EQ(row["tax_number"], "TIN-1");
  EXPECT_EQ(row["store_slug"], "ada");
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(CloudSettingsTest, AChangedSlugIsCheckedFirstAndNothingIsSavedWithoutAVerdict) {
  // The cloud says no first and then, further down, says nothing at all. Each has its own error,
  // and after both the name must be unchanged too, although only the slug was in doubt: the form
  // is saved whole or not at all.
  http.on("GET", "/stores/check-slug", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"available", false}, {"slug", "taken"}});
  });
  expectError([&] { saveBusinessInfo(db, cloud, Json{{"name", "New"}, {"store_slug", "Taken"}}); },
              ErrorCode::Conflict, kSlugTakenMessage);
  offline("GET", "/stores/check-slug");
  expectError([&] { saveBusinessInfo(db, cloud, Json{{"name", "New"}, {"store_slug", "Taken"}}); },
              ErrorCode::Unavailable, kSlugUnverifiedMessage);
  EXPECT_EQ(storeRow("store-a")["name"], "Ada Pharmacy");

  // The slug is sent as typed, with its space escaped as %20, along with the store's own id so
  // that its present slug does not count as taken. What gets saved is the form the cloud returns:
  // "Ada Ikeja" becomes "ada-ikeja".
  http.on("GET", "/stores/check-slug", [](const HttpRequest& r) {
    EXPECT_NE(r.url.find("slug=Ada%20Ikeja&ignore_id=store-a"), std::string::npos) << r.url;
    return FakeHttpClient::json(200, {{"available", true}, {"slug", "ada-ikeja"}});
  });
  saveBusinessInfo(db, cloud, Json{{"name", "New"}, {"store_slug", "Ada Ikeja"}});
  Json row = storeRow("store-a");
  EXPECT_EQ(row["name"], "New");
  EXPECT_EQ(row["store_slug"], "ada-ikeja");
  EXPECT_EQ(row["store_slug_changed_at"], "2026-01-15T10:00:00.000Z");

  // A field outside the business information is refused by name rather than quietly dropped.
  expectError([&] { saveBusinessInfo(db, cloud, Json{{"currency", "USD"}}); }, ErrorCode::InvalidArgument,
              "Unknown business information field \"currency\"");
}

TEST_F(CloudSettingsTest, TheContactSpecialistCardGetsItsLinks) {
  // The parts are derived from plain text: initials are the upper-cased first letters of both
  // names, the call link drops the spaces of the phone number, and the chat link also swaps the
  // leading 0 for 234.
  http.on("GET", "/account-manager", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"data", {{"name", "tola adeyemi"}, {"email", "tola@x.test"}, {"phone", "0803 123 4567"}}}});
  });
  Json card = getContactSpecialist(cloud);
  EXPECT_EQ(card["initials"], "TA");
  EXPECT_EQ(card["callLink"], "tel:08031234567");
  EXPECT_EQ(card["whatsappLink"], "https://wa.me/2348031234567");
  EXPECT_EQ(card["emailLink"], "mailto:tola@x.test");

  // Having no specialist and getting no answer look the same to the screen: both give null, and
  // neither throws.
  http.on("GET", "/account-manager", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"data", nullptr}}); });
  EXPECT_TRUE(getContactSpecialist(cloud).is_null());
  offline("GET", "/account-manager");
  EXPECT_TRUE(getContactSpecialist(cloud).is_null());
  // A number that already starts with 234 loses its plus and space but gets no second prefix.
  EXPECT_EQ(whatsappNumber("+234 803"), "234803");
}

TEST_F(CloudSettingsTest, PersonalInformationSendsTrimmedNamesAndABlankPhoneAsNull) {
  http.on("POST", "/profile/update", [](const HttpRequest&) { return FakeHttpClient::json(200, {{"ok", true}}); });
  updatePersonalInfo(cloud, " Ada ", " Obi ", "  ");
  // The blank phone must be sent as an explicit null; a body that left the key out would not
  // compare equal.
  EXPECT_EQ(lastBody(), (Json{{"first_name", "Ada"}, {"last_name", "Obi"}, {"phone", nullptr}}));

  http.on("GET", "/user", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"user", {{"first_name", "Ngozi"}, {"last_name", "Eze"}, {"username", "owner"},
                                                {"email", "owner@ada.test"}, {"phone", "0803 123 4567"}}}});
  });
  // A cloud answer is passed on with the fields that tell the screen how to show it: editable,
  // nothing marked as cloud-only, and no notice.
  EXPECT_EQ(getPersonalInfo(db, cloud),
            (Json{{"first_name", "Ngozi"}, {"last_name", "Eze"}, {"username", "owner"}, {"email", "owner@ada.test"},
                  {"phone", "0803 123 4567"}, {"source", "cloud"}, {"editable", true}, {"cloudOnly", Json::array()},
                  {"notice", nullptr}}));

  // Without a row of its own and no cloud answer there is nothing to show.
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(500, Json::object()); });
  expectError([&] { getPersonalInfo(db, cloud); }, ErrorCode::Unavailable, kProfileLoadFailedMessage);
}

// A local user's Personal Info always failed with "Failed to load your account details".
TEST_F(CloudSettingsTest, PersonalInformationWithoutTheCloudShowsTheLocalAccountWithItsCloudOnlyFieldsMarked) {
  // Gives u1 the local row it lacks after SetUp. Its email is NULL, so the result must carry null
  // there.
  db.query("INSERT INTO users (id, first_name, last_name, username, email, role, store_id) "
           "VALUES ('u1', 'Ada', 'Obi', 'ada', NULL, 'admin', 'store-a')");
  // A braced list with one string becomes a one-element array, so `cloudOnly` is expected as
  // ["phone"].
  const Json local = {{"first_name", "Ada"}, {"last_name", "Obi"}, {"username", "ada"}, {"email", nullptr},
                      {"phone", nullptr}, {"source", "local"}, {"editable", false}, {"cloudOnly", {"phone"}},
                      {"notice", kLocalAccountNotice}};
  // Three ways to be without the cloud's answer follow: no reply, no client and a 401. All must
  // give the same local account.
  offline("GET", "/user");
  EXPECT_EQ(getPersonalInfo(db, cloud), local);
  EXPECT_EQ(getPersonalInfo(db, CloudAccess{}), local);  // no cloud client at all
  http.on("GET", "/user", [](const HttpRequest&) { return FakeHttpClient::json(401, Json::object()); });
  EXPECT_EQ(getPersonalInfo(db, cloud), local);
}

TEST_F(CloudSettingsTest, OnlinePaymentVerificationReportsWhatTheCloudFound) {
  // The empty account name must reach the screen as null, so that it reads as not found and not as
  // a name.
  http.on("POST", "/stores/store-a/payment-account/resolve", [](const HttpRequest&) {
    return FakeHttpClient::json(200, {{"account_name", ""}, {"verifiable", false}});
  });
  EXPECT_EQ(verifyPaymentAccount(cloud, "store-a", "0123456789", "058", "ghana"),
            (Json{{"account_name", nullptr}, {"verifiable", false}}));
  EXPECT_EQ(lastBody(), (Json{{"account_number", "0123456789"}, {"bank_code", "058"}, {"country", "ghana"}}));
  // The country is checked by name and an unknown one is an invalid argument, whereas "ghana"
  // above went into the request as given.
  expectError([&] { verifyPaymentAccount(cloud, "store-a", "1", "058", "narnia"); }, ErrorCode::InvalidArgument,
              "Unknown country \"narnia\"");
  // A 422 without a message maps to InvalidArgument and takes the text of the connecting call.
  http.on("POST", "/stores/store-a/payment-account",
          [](const HttpRequest&) { return FakeHttpClient::json(422, Json::object()); });
  expectError([&] { connectPaymentAccount(cloud, "store-a", "1", "058", "nigeria", true); },
              ErrorCode::InvalidArgument, "Could not connect this bank account.");
}

}  // namespace
}  // namespace kelvane::settings
