/*
 * Runs a device through its first setup against canned cloud answers and then checks the local
 * rows, the sync queue, the session and the stored token. Three ways in are covered: starting
 * offline, registering a business with the cloud, and restoring from the cloud or a backup. When
 * local data is in the way, the cloud paths stop at a confirmWipe answer, and confirmWipe or
 * keepCurrentStore settles what was left pending. Mistakes in form fields mostly come back as an
 * answer with an errors object, while refusals by the device or server are thrown and caught by
 * expectError. The last test repeats the offline path through the command table.
 */
#include "identity/onboarding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/command_table.h"
#include "identity/sign_in.h"
#include "identity/test_fixture.h"
#include "platform/fakes/fake_http.h"

namespace kelvane::identity {
namespace {

// The capitals in the username matter: tests expect "ada.obi" in the local row and in the request
// body, which shows that the name is lower-cased on the way in.
FirstAdmin pharmacyAdmin() { return FirstAdmin{"Mercy Pharmacy", "pharmacy", "Ada", "Obi", "Ada.Obi", "2468"}; }
// The email has capitals for the same reason as the username above. The last two values must be
// equal, or registration stops at the confirmPassword error.
CloudAccountFields account() { return CloudAccountFields{"Owner@Mercy.ng", "08031234567", "s3cret-pass", "s3cret-pass"}; }

struct OnboardingTest : testing::CloudIdentityTest {
  // Sets up a successful registration. The ids cu-7 and cs-1 come from the cloud, so finding them
  // locally proves that the cloud's ids were used rather than new ones.
  void cloudWithOneStore() {
    answer("POST", "/register", 201, R"({"token":"t-new","user":{"id":"cu-7"}})");
    answer("GET", "/stores", 200, R"([{"id":"cs-1","name":"Mercy Pharmacy"}])");
  }
  // Keeps only INSERT entries, so updates queued by a sign-in do not disturb the counts.
  Json inserts(const std::string& table) {
    Json out = Json::array();
    for (const Json& r : queueFor(table))
      if (r["operation"] == "INSERT") out.push_back(r);
    return out;
  }
  // The table name is joined into the SQL because a name cannot be bound as a parameter, so pass
  // only literals written in a test.
  int64_t rows(const std::string& table) { return count("SELECT COUNT(*) AS n FROM " + table); }
};

TEST_F(OnboardingTest, StartingOfflineCreatesTheStoreAndAdministratorQueuedAndSignedIn) {
  Json answer = startOffline(db, pharmacyAdmin());
  EXPECT_EQ(answer["status"], "done");
  Json store = db.query("SELECT * FROM stores")[0];
  // The test cannot know this id beforehand, so it is read back and every later check is compared
  // with it.
  std::string storeId = store["id"];
  EXPECT_EQ(store["name"], "Mercy Pharmacy");
  EXPECT_EQ(store["is_initialized"], 0);  // the store wizard asks for the rest
  EXPECT_EQ(store["_synced"], 0);
  Json user = db.query("SELECT * FROM users")[0];
  EXPECT_EQ(user["username"], "ada.obi");
  EXPECT_EQ(user["role"], "admin");
  EXPECT_EQ(user["store_id"], storeId);
  // The column holds a hash, so the PIN has to be checked with pinMatches and not by comparing
  // text.
  EXPECT_TRUE(pinMatches("2468", user["pin"].get<std::string>()));
  // Both rows travel to the cloud when an account is linked later, and both
  // carry the new store in the activity log.
  ASSERT_EQ(inserts("stores").size(), 1u);
  EXPECT_EQ(inserts("stores")[0]["payload"]["name"], "Mercy Pharmacy");
  // An ASSERT, so that a wrong count ends the test before the next line indexes the first entry.
  ASSERT_EQ(inserts("users").size(), 1u);
  EXPECT_EQ(inserts("users")[0]["payload"]["store_id"], storeId);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'INSERT' AND store_id = ? AND table_name IN ('stores', 'users')",
                  Json::array({storeId})),
            2);
  // The active store, the session and the returned answer must all point at the rows just written.
  EXPECT_EQ(db.getActiveStoreId(), storeId);
  EXPECT_EQ(currentSessionUser(db)["id"], user["id"]);
  EXPECT_EQ(answer["user"]["id"], user["id"]);
  EXPECT_FALSE(answer["user"].contains("pin"));

  // The administrator signs in again with the PIN; the bootstrap PIN stays
  // refused now that a user exists.
  logout(db);
  EXPECT_TRUE(login(db, services, "ada.obi", std::string("2468")).signedIn);
  logout(db);
  EXPECT_FALSE(login(db, services, "admin", std::string("1234")).signedIn);
}

// Either a store or a user alone is enough to make the device occupied, so each is tried without
// the other. The second half empties the device so that the calls get as far as field validation.
TEST_F(OnboardingTest, StartingOfflineRefusesAnOccupiedDeviceAndBadFieldsWritingNothing) {
  struct Case {
    const char* name;
    // The fixture is passed in because the lambdas in the table capture nothing.
    std::function<void(OnboardingTest&)> prepare;
  };
  for (const Case& c : std::vector<Case>{
           {"a store", [](OnboardingTest& t) { t.addStore("s-old"); }},
           {"a user", [](OnboardingTest& t) { t.addUser("u-old", "bola", testing::hashed("1111"), "admin", nullptr); }},
       }) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case added; otherwise the user case would also be refused because
    // of the leftover store.
    db.execute("DELETE FROM stores");
    db.execute("DELETE FROM users");
    c.prepare(*this);
    // Counted after prepare, so the rows of the setup itself are not mistaken for something the
    // refused call wrote.
    int64_t stores = rows("stores"), users = rows("users"), queued = rows("_sync_queue");
    expectError([&] { startOffline(db, pharmacyAdmin()); }, ErrorCode::Conflict,
                "This device is already set up. Sign in, or use Settings to link a cloud account.");
    EXPECT_EQ(rows("stores"), stores);
    EXPECT_EQ(rows("users"), users);
    EXPECT_EQ(rows("_sync_queue"), queued);
    EXPECT_TRUE(currentSessionUser(db).is_null());
  }
  db.execute("DELETE FROM stores");
  db.execute("DELETE FROM users");

  struct FieldCase {
    std::function<void(FirstAdmin&)> change;
    const char* field;
    const char* message;
  };
  // The PINs fail in different ways: "246" is one digit short, while "24a8" has the right length
  // but holds a letter. The store name of two spaces shows that blank text counts as missing.
  for (const FieldCase& c : std::vector<FieldCase>{
           {[](FirstAdmin& a) { a.pin = "246"; }, "pin", "Please enter a complete 4-digit PIN"},
           {[](FirstAdmin& a) { a.pin = "24a8"; }, "pin", "Please enter a complete 4-digit PIN"},
           {[](FirstAdmin& a) { a.storeName = "  "; }, "storeName", "Store name is required"},
           {[](FirstAdmin& a) { a.username = ""; }, "username", "Username is required"},
           {[](FirstAdmin& a) { a.storeType = "casino"; }, "storeType", "Choose a store type"},
       }) {
    // Starts from a valid form each time, so the one changed field is the only possible cause of
    // the error.
    FirstAdmin admin = pharmacyAdmin();
    c.change(admin);
    Json answer = startOffline(db, admin);
    EXPECT_EQ(answer["status"], "invalid");
    EXPECT_EQ(answer["errors"][c.field], c.message);
  }
  // Counts cannot be negative, so a sum of zero means that all three tables are empty. It includes
  // the queue, so the fixture's rows and the plain deletes above must not have queued anything
  // either.
  EXPECT_EQ(rows("stores") + rows("users") + rows("_sync_queue"), 0);
}

TEST_F(OnboardingTest, RegisteringWritesTheCloudsRowsUnqueuedAndSignsIn) {
  cloudWithOneStore();
  Json answer = registerBusiness(db, services, pharmacyAdmin(), account());
  EXPECT_EQ(answer["status"], "done");
  EXPECT_EQ(answer["message"], "Mercy Pharmacy created and linked to your cloud account!");
  // The first request is the registration, and its body shows that the email and username are
  // lower-cased before they are sent, not just when stored.
  Json sent = Json::parse(http.requests()[0].body);
  EXPECT_EQ(sent["email"], "owner@mercy.ng");
  EXPECT_EQ(sent["username"], "ada.obi");
  EXPECT_EQ(sent["store_type"], "pharmacy");
  EXPECT_EQ(api->getToken(), "t-new");
  Json store = row("stores", "cs-1");
  // Unlike the offline start, which leaves 0 here, a registered store counts as initialized at
  // once.
  EXPECT_EQ(store["is_initialized"], 1);
  Json user = row("users", "cu-7");
  EXPECT_EQ(user["email"], "owner@mercy.ng");
  EXPECT_EQ(user["store_id"], "cs-1");
  // The canned cloud answers carry no PIN, so this hash can only come from the form.
  EXPECT_TRUE(pinMatches("2468", user["pin"].get<std::string>()));
  // The cloud made both rows: only the sign-in's own later changes travel.
  EXPECT_TRUE(inserts("stores").empty());
  EXPECT_TRUE(inserts("users").empty());
  EXPECT_EQ(db.getActiveStoreId(), "cs-1");
  EXPECT_EQ(currentSessionUser(db)["id"], "cu-7");
}

// The code "email_taken" turns the refusal into a login with the same form. The account found this
// way has two stores and the first is used, so the message names First Shop and not the Mercy
// Pharmacy that was typed in.
TEST_F(OnboardingTest, AnEmailThatHasAnAccountSignsInToItInstead) {
  answer("POST", "/register", 422, R"({"message":"The email has already been taken.","code":"email_taken"})");
  answer("POST", "/login", 200, R"({"token":"t-old","user":{"id":"cu-3"}})");
  answer("GET", "/stores", 200, R"([{"id":"cs-9","name":"First Shop"},{"id":"cs-10","name":"Second"}])");
  Json answer = registerBusiness(db, services, pharmacyAdmin(), account());
  EXPECT_EQ(answer["message"], "First Shop created and linked to your cloud account!");
  EXPECT_EQ(api->getToken(), "t-old");
  // The id is the one from the login answer, as the refused registration returned no user.
  EXPECT_FALSE(row("users", "cu-3").is_null());
}

TEST_F(OnboardingTest, RegistrationFailuresShowTheirMessageAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(OnboardingTest&)> prepare;
    ErrorCode code;
    std::string message;
  };
  // In the first case the cloud account does get created, yet nothing may be written locally
  // without a store. The second is also a 422, but without the email_taken code, so its message is
  // passed on and no login is tried.
  for (const Case& c : std::vector<Case>{
           {"no store returned",
            [](OnboardingTest& t) {
              t.answer("POST", "/register", 201, R"({"token":"t","user":{"id":"cu-1"}})");
              t.answer("GET", "/stores", 200, "[]");
            },
            ErrorCode::NotFound, "Account created, but no store was returned. Please contact support."},
           {"the server's refusal",
            [](OnboardingTest& t) {
              t.answer("POST", "/register", 422, R"({"message":"The phone field is invalid."})");
            },
            ErrorCode::InvalidArgument, "The phone field is invalid."},
           {"offline",
            [](OnboardingTest& t) { t.services.isOnline = [] { return false; }; },
            ErrorCode::Unavailable, kOfflineCreateAccountMessage},
       }) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    expectError([&] { registerBusiness(db, services, pharmacyAdmin(), account()); }, c.code, c.message);
    EXPECT_EQ(rows("stores") + rows("users"), 0);
    // Removes the offline override, which would otherwise carry over to the checks after the loop.
    services.isOnline = nullptr;
  }
  CloudAccountFields mismatch = account();
  mismatch.confirmPassword = "other-pass";
  // A mismatch is reported as a field error in the answer, whereas the empty email below is
  // thrown.
  Json answer = registerBusiness(db, services, pharmacyAdmin(), mismatch);
  EXPECT_EQ(answer["errors"]["confirmPassword"], "Passwords do not match");
  CloudAccountFields noEmail = account();
  noEmail.email = "";
  expectError([&] { registerBusiness(db, services, pharmacyAdmin(), noEmail); }, ErrorCode::InvalidArgument,
              "Email and password are required to create your account");
}

TEST_F(OnboardingTest, ADeviceHoldingAStoreAsksBeforeTheWipeAndKeepsItWhenTold) {
  // A store without any users: staff on the device would bring a refusal instead of the question.
  addStore("s-old");
  cloudWithOneStore();
  Json answer = registerBusiness(db, services, pharmacyAdmin(), account());
  // Compares the whole object, so an added or missing field fails too. unfinishedCount is expected
  // to be false, not the number 0.
  EXPECT_EQ(answer, (Json{{"status", "confirmWipe"}, {"wording", "newAccount"}, {"storeName", "Store s-old"},
                          {"unfinishedCount", false}}));
  EXPECT_FALSE(row("stores", "s-old").is_null());
  EXPECT_TRUE(row("users", "cu-7").is_null());
  // The pending setup is the core's: the page cannot read the PIN hash.
  for (const std::string& key : platform.localStorage.keys()) {
    // Looks in every local storage value for "$2", the start of a bcrypt hash. The key was listed
    // a moment ago, so the value is read without a check.
    auto value = platform.localStorage.get(key);
    EXPECT_EQ(value->find("$2"), std::string::npos) << key;
  }

  // Keeping the store drops the pending setup, so a later confirmWipe finds nothing to carry out.
  keepCurrentStore(db);
  expectError([&] { confirmWipe(db); }, ErrorCode::NotFound, "Nothing is waiting for this device's data to be wiped.");
  EXPECT_FALSE(row("stores", "s-old").is_null());

  // The setup was dropped, so registration has to run again before a wipe can be confirmed. The
  // answers prepared at the top serve this second round as well.
  registerBusiness(db, services, pharmacyAdmin(), account());
  Json done = confirmWipe(db);
  EXPECT_EQ(done["status"], "done");
  EXPECT_TRUE(row("stores", "s-old").is_null());
  EXPECT_FALSE(row("stores", "cs-1").is_null());
  EXPECT_EQ(currentSessionUser(db)["id"], "cu-7");
  EXPECT_EQ(api->getToken(), "t-new");  // the wipe keeps the new account's link
  // A confirmation is used up by the first success and cannot wipe the device a second time.
  expectError([&] { confirmWipe(db); }, ErrorCode::NotFound, "Nothing is waiting for this device's data to be wiped.");
}

// A page script on the sign-in page must not be able to erase the staff of a
// device, or add an administrator beside them.
TEST_F(OnboardingTest, StaffOfADeviceAreReplacedOnlyByASignedInAdministrator) {
  addStore("s-old");
  addUser("u-old", "bola", testing::hashed("1111"), "admin", "s-old");
  cloudWithOneStore();
  const std::string refusal =
      "This device already has staff accounts. Sign in as an administrator to replace its data.";
  expectError([&] { registerBusiness(db, services, pharmacyAdmin(), account()); }, ErrorCode::PermissionDenied,
              refusal);
  // The refusal comes before any traffic, so no cloud account is created for a device that would
  // then turn it away.
  EXPECT_TRUE(http.requests().empty());
  // The error is the staff refusal and not kRestoreFailedMessage, so the permission check runs
  // before the upload is judged.
  expectError([&] { restoreBackup(db, "AAAA"); }, ErrorCode::PermissionDenied, refusal);

  addUser("u-cashier", "cash", testing::hashed("2222"), "sales_staff", "s-old");
  // Being signed in is not enough; the role counts. The ASSERT makes sure the refusal below is
  // given to a signed-in cashier and not to an empty session.
  ASSERT_TRUE(login(db, services, "cash", std::string("2222")).signedIn);
  expectError([&] { registerBusiness(db, services, pharmacyAdmin(), account()); }, ErrorCode::PermissionDenied,
              refusal);
  logout(db);

  ASSERT_TRUE(login(db, services, "bola", std::string("1111")).signedIn);
  EXPECT_EQ(registerBusiness(db, services, pharmacyAdmin(), account())["status"], "confirmWipe");
  EXPECT_EQ(confirmWipe(db)["status"], "done");
  EXPECT_TRUE(row("users", "u-old").is_null());
  // Only the new administrator is left: the cashier is gone along with the old administrator.
  EXPECT_EQ(rows("users"), 1);
}

// Follows the restore from login to store choice. With several stores the caller must pick one;
// with a single store that step is skipped. No pull can run in this test, so the point is that
// local data survives.
TEST_F(OnboardingTest, CloudRestoreChoosesAStoreAndNeverWipesForAPullThatCannotRun) {
  answer("POST", "/login", 200, R"({"token":"t-link","user":{"id":"cu-1"}})");
  answer("GET", "/user", 200, R"({"id":"cu-1","email":"owner@mercy.ng"})");
  answer("GET", "/stores", 200, R"([{"id":"cs-1","name":"Main"},{"id":"cs-2","name":"Annex"}])");
  Json answer = cloudRestore(db, services, "owner@mercy.ng", "pass");
  EXPECT_EQ(answer["status"], "selectStore");
  EXPECT_EQ(answer["stores"], Json::parse(R"([{"id":"cs-1","name":"Main"},{"id":"cs-2","name":"Annex"}])"));
  // A choice is checked against the stores the cloud listed, so an id from elsewhere is refused.
  expectError([&] { selectCloudStore(db, "cs-99"); }, ErrorCode::NotFound, "Selected store not found");
  // The device is empty, so there is no wipe question and the answer goes straight to sync, with
  // available set to false.
  EXPECT_EQ(selectCloudStore(db, "cs-2"), (Json{{"status", "sync"}, {"storeId", "cs-2"}, {"available", false},
                                                {"message", kSyncUnavailableMessage}}));

  addStore("s-old");
  // The local variable called answer hides the fixture's method of that name, hence the this->.
  this->answer("GET", "/stores", 200, R"([{"id":"cs-1","name":"Main"}])");
  answer = cloudRestore(db, services, "owner@mercy.ng", "pass");
  EXPECT_EQ(answer["wording"], "storeSwitch");
  EXPECT_EQ(answer["storeName"], "Store s-old");
  // The refusal must come before the wipe: erasing s-old with no pull to follow would leave the
  // device with nothing.
  expectError([&] { confirmWipe(db); }, ErrorCode::Unavailable, kSyncUnavailableMessage);
  EXPECT_FALSE(row("stores", "s-old").is_null());

  this->answer("GET", "/stores", 200, "[]");
  expectError([&] { cloudRestore(db, services, "owner@mercy.ng", "pass"); }, ErrorCode::NotFound,
              "No stores found on your cloud account. Please register a store first.");
  this->answer("POST", "/login", 401, R"({"message":"Invalid email or password."})");
  expectError([&] { cloudRestore(db, services, "owner@mercy.ng", "bad"); }, ErrorCode::Unauthenticated,
              "Invalid email or password.");
}

// Saves a database holding s-saved, deletes that store, and uploads the file as base64 text. The
// store's return proves that the contents really were replaced.
TEST_F(OnboardingTest, ABackupFromTheSetupTabReplacesTheDatabaseAndLeavesANoticeOnce) {
  addStore("s-saved");
  std::string file = platform.dir.file("saved.klv");
  db.backupDatabaseToFile(file);
  db.execute("DELETE FROM stores");
  // Binary mode keeps the bytes as they are; text mode may translate line endings on some
  // platforms and damage the file.
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string raw = bytes.str(), encoded;
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Packs three bytes into 24 bits and writes them as four 6-bit characters, with '=' where input
  // ran out. A last lone byte 0x41 gives n = 0x410000, then indexes 16 and 16, so "QQ==".
  for (size_t i = 0; i < raw.size(); i += 3) {
    // The cast keeps bytes of 0x80 and above positive; a signed char would fill the upper bits of
    // n with ones.
    uint32_t n = static_cast<uint8_t>(raw[i]) << 16;
    if (i + 1 < raw.size()) n |= static_cast<uint8_t>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) n |= static_cast<uint8_t>(raw[i + 2]);
    encoded += kAlphabet[(n >> 18) & 63];
    encoded += kAlphabet[(n >> 12) & 63];
    encoded += i + 1 < raw.size() ? kAlphabet[(n >> 6) & 63] : '=';
    encoded += i + 2 < raw.size() ? kAlphabet[n & 63] : '=';
  }

  // The first text has characters outside the base64 alphabet; the second is well formed but no
  // usable backup. Both must end in the same message, with no notice and no upload file remaining.
  for (const std::string& bad : {std::string("not base64!"), std::string("aGVsbG8gd29ybGQ=")}) {
    expectError([&] { restoreBackup(db, bad); }, ErrorCode::InvalidArgument, kRestoreFailedMessage);
    EXPECT_FALSE(takeRestoreNotice(db));
    EXPECT_FALSE(platform.files.exists(db.path() + ".setup-upload.klv"));
  }
  // The upload arrives as a data URL, so the part up to the comma has to be dropped before
  // decoding.
  EXPECT_EQ(restoreBackup(db, "data:application/octet-stream;base64," + encoded)["message"],
            "Database restored successfully!");
  EXPECT_FALSE(row("stores", "s-saved").is_null());
  EXPECT_FALSE(platform.files.exists(db.path() + ".setup-upload.klv"));  // no copy of the data left behind
  // Taking the notice clears it, which is why the same call gives false the second time.
  EXPECT_TRUE(takeRestoreNotice(db));
  EXPECT_FALSE(takeRestoreNotice(db));
}

TEST_F(OnboardingTest, TheStoreWizardShowsOnlyOnAFreshUnlinkedStoreForAnAdministrator) {
  // Leaves an uninitialized store, no cloud token and a signed-in administrator, which is the
  // state in which the wizard shows.
  startOffline(db, pharmacyAdmin());
  EXPECT_TRUE(storeWizardState(db)["show"]);
  EXPECT_EQ(storeWizardState(db)["profile"]["name"], "Mercy Pharmacy");
  struct Case {
    const char* name;
    std::function<void(OnboardingTest&)> change, undo;
  };
  // Each change breaks one condition and its undo restores it. The wizard must come back after
  // every undo, so the state is worked out afresh on each call and each condition hides it alone.
  for (const Case& c : std::vector<Case>{
           {"linked", [](OnboardingTest& t) { t.api->setToken("tok"); }, [](OnboardingTest& t) { t.api->clearToken(); }},
           {"a product",
            [](OnboardingTest& t) { t.db.execute("INSERT INTO products (id, name) VALUES ('p1', 'x')"); },
            [](OnboardingTest& t) { t.db.execute("DELETE FROM products"); }},
           {"signed out", [](OnboardingTest& t) { t.db.setCurrentUser(nullptr); },
            [](OnboardingTest& t) { t.db.setCurrentUser(t.db.query("SELECT * FROM users")[0]); }},
       }) {
    SCOPED_TRACE(c.name);
    c.change(*this);
    EXPECT_FALSE(storeWizardState(db)["show"]);
    c.undo(*this);
    EXPECT_TRUE(storeWizardState(db)["show"]);
  }

  // A name of one space counts as empty and comes back as a field error.
  EXPECT_EQ(finishStoreWizard(db, StoreWizardFields{"grocery", " ", "", "", "", false})["errors"]["name"],
            "Please enter a store name");
  Json done = finishStoreWizard(db, StoreWizardFields{"grocery", "Mama's Corner  Store!", "Ibadan", "2 Ring Rd",
                                                      "08030000000", true});
  EXPECT_EQ(done["message"], "Welcome to Kelvane! Setup complete.");
  Json store = db.query("SELECT * FROM stores")[0];
  EXPECT_EQ(store["store_type"], "grocery");
  EXPECT_EQ(store["location"], "Ibadan");
  EXPECT_EQ(store["show_retail_suggestions"], 1);
  EXPECT_EQ(store["is_initialized"], 1);
  std::string slug = store["store_slug"];
  // The apostrophe, the double space and the other gap each become one dash and the final "!" is
  // trimmed, which gives 19 characters. A dash and four random characters bring the slug to 24.
  EXPECT_EQ(slug.substr(0, 19), "mama-s-corner-store");
  EXPECT_EQ(slug.size(), 24u);
  EXPECT_FALSE(storeWizardState(db)["show"]);
}

// Bytes outside ASCII count as other characters too: in "Café Olé" the first é and the space merge
// into one dash, and the last é is trimmed, leaving "caf-ol".
TEST(StoreSlug, RunsOfOtherCharactersBecomeOneDashAndTheEndsAreTrimmed) {
  platform::SeededRandom random(3);
  for (auto [name, stem] : std::vector<std::pair<std::string, std::string>>{
           {"Mercy Pharmacy", "mercy-pharmacy"}, {"  --Ada & Sons, Ltd.--", "ada-sons-ltd"}, {"24/7 Mart", "24-7-mart"},
           {"Café Olé", "caf-ol"}}) {
    std::string slug = storeSlugFor(random, name);
    EXPECT_EQ(slug.substr(0, stem.size() + 1), stem + "-") << name;
    // The five extra characters are the dash and a four-character suffix, so "24-7-mart" with 9
    // gives a slug of 14.
    EXPECT_EQ(slug.size(), stem.size() + 5) << name;
    for (char c : slug.substr(stem.size() + 1)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  }
}

}  // namespace
}  // namespace kelvane::identity

namespace kelvane::identity {
namespace {

// Through the command table as the page reaches it: the first-run commands
// need nobody signed in, and stop working once the device holds staff.
TEST_F(OnboardingTest, ThePageReachesTheFirstRunOnlyOnAnEmptyDevice) {
  api::CommandTable table = api::buildCommandTable();
  api::CallContext page{db, api::Caller::Page, api.get()};
  Json form = {{"storeName", "Mercy Pharmacy"}, {"storeType", "pharmacy"}, {"firstName", "Ada"},
               {"lastName", "Obi"},             {"username", "ada"},       {"pin", "2468"}};
  EXPECT_EQ(table.call(page, "identity.startOffline", form)["status"], "done");
  Json again = form;
  // A different username, so the refusal can only come from the occupied device and not from a
  // duplicate name.
  again["username"] = "intruder";
  EXPECT_EQ(table.call(page, "identity.startOffline", again),
            api::CommandTable::errorResult(
                ErrorCode::Conflict, "This device is already set up. Sign in, or use Settings to link a cloud account."));
  EXPECT_EQ(rows("users"), 1);

  // Starting offline signed the administrator in, so the session must end before the wizard
  // command can be tried with nobody signed in.
  logout(db);
  Json wizard = {{"name", "Mercy"}, {"storeType", "pharmacy"}};
  EXPECT_EQ(table.call(page, "settings.finishStoreWizard", wizard)["error"]["code"], "permission_denied");
}

}  // namespace
}  // namespace kelvane::identity
