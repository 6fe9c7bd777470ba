/*
 * Drives the store endpoints through requests to a test service and checks the answers, plus a
 * table of slug normalisations that needs no service. Each endpoint test registers its own owner,
 * whose registration already creates one store, so list sizes count from one. Slugs from the
 * service end in random characters; tests that need a known slug write it straight into the table
 * first. A second owner stands for another account wherever separation between accounts is tested.
 */
#include "cloud/stores/stores.h"

#include "cloud/stores/slugs.h"
#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::stores {
namespace {

using testing::expectError;
using testing::Owner;

struct StoresTest : testing::CloudTest {
  // Sends no email, and a store type other than the default, so the create test can tell that the
  // type was taken from the body.
  Json branch() {
    return Json{{"name", "Ada Pharmacy Ikeja"}, {"location", "Ikeja"}, {"address", "1 Allen Ave"},
                {"phone", "0809"},              {"store_type", "supermarket"}};
  }
  // Bypasses normalisation and the clash check of PUT, so the slug passed in must already be in
  // normalised form.
  void setSlug(const std::string& storeId, const std::string& slug) {
    database->transaction([&](db::Session& c) {
      c.exec("UPDATE stores SET store_slug = ? WHERE id = ?", {slug, storeId});
    });
  }
};

TEST(Slugs, NormaliseCases) {
  // In "Café Lagos" the bytes of é and the space form one run, hence a single "-". The last two
  // cases pin down that the result may be empty.
  const std::pair<const char*, const char*> cases[] = {
      {"  Main St. Pharmacy! ", "main-st-pharmacy"},
      {"ada-pharmacy", "ada-pharmacy"},
      {"--Ada__Pharmacy--", "ada-pharmacy"},
      {"Café Lagos", "caf-lagos"},
      {"24/7 Store", "24-7-store"},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normaliseSlug(in), out) << in;
}

TEST_F(StoresTest, CreateListUpdateDelete) {
  Owner owner = registerOwner();
  http::Response created = call("POST", "/stores", branch(), owner.token);
  ASSERT_EQ(created.status, 201) << created.body;
  Json store = created.json();
  EXPECT_EQ(store["name"], "Ada Pharmacy Ikeja");
  EXPECT_EQ(store["location"], "Ikeja");
  EXPECT_EQ(store["store_type"], "supermarket");
  EXPECT_EQ(store["store_slug"].get<std::string>().rfind("ada-pharmacy-ikeja-", 0), 0u);
  const std::string id = store["id"];

  Json list = call("GET", "/stores", nullptr, owner.token).json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], owner.storeId);  // oldest first
  EXPECT_EQ(list[1]["id"], id);

  // Covers in one request a replaced name, a location cleared by "", an upper-case type and, by
  // leaving it out, an address that must stay.
  http::Response updated =
      call("PUT", "/stores/" + id, Json{{"name", "Ikeja Branch"}, {"location", ""}, {"store_type", "GENERAL"}}, owner.token);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json()["name"], "Ikeja Branch");
  EXPECT_TRUE(updated.json()["location"].is_null());
  EXPECT_EQ(updated.json()["address"], "1 Allen Ave");  // not sent, unchanged
  EXPECT_EQ(updated.json()["store_type"], "general");

  http::Response removed = call("DELETE", "/stores/" + id, nullptr, owner.token);
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.json()["message"], "Store removed.");
  list = call("GET", "/stores", nullptr, owner.token).json();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], owner.storeId);
  // The row stays, marked deleted, for the history that names it.
  EXPECT_TRUE(sql("SELECT deleted_at FROM stores WHERE id = ?", Json::array({id}))[0]["deleted_at"].is_string());
  // A deleted store counts as missing, so a second DELETE is refused and does not succeed quietly.
  expectError(call("DELETE", "/stores/" + id, nullptr, owner.token), 404, "not_found", "Store not found.");
}

TEST_F(StoresTest, DeletingTheHomeStoreMovesItToTheOldestRemaining) {
  Owner owner = registerOwner();
  std::string second = call("POST", "/stores", branch(), owner.token).json()["id"];
  // Gives the third store a later created_at than the second, so the expected new home does not
  // rest on created_seq alone.
  clock.advance(1);
  call("POST", "/stores", Json{{"name", "Third"}}, owner.token);
  ASSERT_EQ(call("DELETE", "/stores/" + owner.storeId, nullptr, owner.token).status, 200);
  EXPECT_EQ(call("GET", "/user", nullptr, owner.token).json()["store_id"], second);
}

TEST_F(StoresTest, AnotherAccountsStoreLooksMissing) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  // Both writes name a store that exists, so the 404 comes from the account condition in ownStore.
  expectError(call("PUT", "/stores/" + other.storeId, Json{{"name", "Mine now"}}, owner.token), 404, "not_found",
              "Store not found.");
  expectError(call("DELETE", "/stores/" + other.storeId, nullptr, owner.token), 404, "not_found", "Store not found.");
  // Read back with the other owner's token to show that neither the rename nor the delete took
  // effect.
  Json theirs = call("GET", "/stores", nullptr, other.token).json();
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["name"], "Ada Pharmacy");
  EXPECT_EQ(call("GET", "/stores", nullptr, owner.token).json().size(), 1u);
}

TEST_F(StoresTest, WriteRefusals) {
  Owner owner = registerOwner();
  struct Case {
    const char* method;
    std::string path;
    Json body;
    const char* message;
  };
  // The last PUT pairs a valid name with a bad type; the check after the loop relies on that name,
  // "Y", not having been stored.
  const Case cases[] = {
      {"POST", "/stores", Json{{"location", "Ikeja"}}, "The name field is required."},
      {"POST", "/stores", Json{{"name", "  "}}, "The name field is required."},
      {"POST", "/stores", Json{{"name", "X"}, {"store_type", "bakery"}},
       "The store type must be one of: pharmacy, grocery, supermarket, general, retail."},
      {"POST", "/stores", Json{{"name", "X"}, {"phone", 809}}, "The phone must be a string."},
      {"PUT", "/stores/" + owner.storeId, Json{{"name", ""}}, "The name field is required."},
      {"PUT", "/stores/" + owner.storeId, Json{{"name", "Y"}, {"store_type", "bakery"}},
       "The store type must be one of: pharmacy, grocery, supermarket, general, retail."},
  };
  for (const Case& c : cases) expectError(call(c.method, c.path, c.body, owner.token), 422, "validation_failed", c.message);
  // A refused PUT changes nothing, not even the fields that were valid.
  EXPECT_EQ(call("GET", "/stores", nullptr, owner.token).json()[0]["name"], "Ada Pharmacy");
  EXPECT_EQ(call("GET", "/stores", nullptr, owner.token).json().size(), 1u);
  expectError(call("POST", "/stores", Json{{"name", "X"}}), 401, "unauthenticated", "Unauthenticated.");
}

TEST_F(StoresTest, CheckSlug) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  setSlug(owner.storeId, "ada-pharmacy");
  setSlug(other.storeId, "other-shop");
  struct Case {
    std::string query;
    bool available;
    const char* slug;
  };
  // The slug member holds what the endpoint sends back, the normalised form: "Other Shop" is
  // looked up as "other-shop" and so found to be taken.
  const Case cases[] = {
      {"slug=fresh-name", true, "fresh-name"},
      {"slug=  My New Shop!! ", true, "my-new-shop"},
      {"slug=Other Shop", false, "other-shop"},                                   // another account holds it
      {"slug=ada-pharmacy", false, "ada-pharmacy"},                               // held by the caller's store...
      {"slug=ada-pharmacy&ignore_id=" + owner.storeId, true, "ada-pharmacy"},     // ...which may keep it
      {"slug=other-shop&ignore_id=" + other.storeId, false, "other-shop"},        // but not ignore someone else's
  };
  for (const Case& c : cases) {
    http::Response r = call("GET", "/stores/check-slug?" + c.query, nullptr, owner.token);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    EXPECT_EQ(r.json()["available"], c.available) << c.query;
    EXPECT_EQ(r.json()["slug"], c.slug) << c.query;
  }
  // An absent and an empty slug give the same message; "!!" is not blank but normalises to
  // nothing, which has its own.
  expectError(call("GET", "/stores/check-slug", nullptr, owner.token), 422, "validation_failed",
              "The slug field is required.");
  expectError(call("GET", "/stores/check-slug?slug=", nullptr, owner.token), 422, "validation_failed",
              "The slug field is required.");
  expectError(call("GET", "/stores/check-slug?slug=!!", nullptr, owner.token), 422, "validation_failed",
              "The slug must contain letters or numbers.");
  expectError(call("GET", "/stores/check-slug?slug=x"), 401, "unauthenticated", "Unauthenticated.");
}

TEST_F(StoresTest, ADeletedStoresSlugIsFreeAgain) {
  Owner owner = registerOwner();
  std::string branchId = call("POST", "/stores", branch(), owner.token).json()["id"];
  setSlug(branchId, "ikeja");
  // Shows the slug as held before the delete, so the later true is known to come from the delete.
  EXPECT_FALSE(call("GET", "/stores/check-slug?slug=ikeja", nullptr, owner.token).json()["available"].get<bool>());
  call("DELETE", "/stores/" + branchId, nullptr, owner.token);
  EXPECT_TRUE(call("GET", "/stores/check-slug?slug=ikeja", nullptr, owner.token).json()["available"].get<bool>());
  // Goes past the check endpoint: the PUT runs its own clash test and must also ignore the deleted
  // row.
  EXPECT_EQ(call("PUT", "/stores/" + owner.storeId, Json{{"store_slug", "ikeja"}}, owner.token).status, 200);
}

TEST_F(StoresTest, UpdatingTheSlugNormalisesItAndRefusesATakenOne) {
  Owner owner = registerOwner();
  Owner other = registerOwner("other@example.com", "another secret", "KLV-OTHER0003");
  setSlug(other.storeId, "taken");
  // "Taken" only clashes once it is lowered to "taken", so this also shows that normalising comes
  // before the clash check. The name is sent along to prove that a refused slug holds back the
  // whole update.
  expectError(call("PUT", "/stores/" + owner.storeId, Json{{"store_slug", "Taken"}, {"name", "Renamed"}}, owner.token), 422,
              "slug_taken", "That Store URL Slug is already taken. Please choose another.");
  EXPECT_EQ(call("GET", "/stores", nullptr, owner.token).json()[0]["name"], "Ada Pharmacy");
  // The apostrophe becomes "-" like other punctuation and the outer spaces go, which gives
  // "ada-s-place".
  http::Response r = call("PUT", "/stores/" + owner.storeId, Json{{"store_slug", " Ada's Place "}}, owner.token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["store_slug"], "ada-s-place");
}

}  // namespace
}  // namespace kelvane::cloud::stores
