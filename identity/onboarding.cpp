// First run of a device; see onboarding.h.
#include "identity/onboarding.h"

#include <array>
#include <optional>

#include "identity/access.h"
#include "identity/cloud_link.h"
#include "identity/permissions.h"
#include "identity/pin_hash.h"
#include "identity/users.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "settings/store_counts.h"
#include "settings/store_profile.h"
#include "store/ids.h"
#include "store/preferences.h"
#include "store/schema.h"
#include "store/write_path.h"
#include "sync/endpoints.h"

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using platform::toLowerAscii;
using platform::trim;

// Core-private session keys (invariant 2); the page cannot read them.
constexpr const char* kPendingSetupKey = "kelvane_pending_setup";
// Written by restoreBackup and taken away again by takeRestoreNotice, so one restore yields at
// most one notice.
constexpr const char* kJustRestoredKey = "vossil_just_restored";

constexpr const char* kAlreadySetUpMessage =
    "This device is already set up. Sign in, or use Settings to link a cloud account.";

// The store types the Setup cards offer, in their order.
const std::array<std::pair<const char*, const char*>, 4> kSetupStoreTypes = {{
    {"pharmacy", "Pharmacy"},
    {"supermarket", "Supermarket"},
    {"grocery", "Grocery"},
    {"general", "General Store"},
}};
// The business types the store wizard offers.
const std::array<std::pair<const char*, const char*>, 4> kWizardBusinessTypes = {{
    {"pharmacy", "Pharmacy"},
    {"grocery", "Grocery / Retail"},
    {"supermarket", "Supermarket"},
    {"retail", "General Retail"},
}};

// The array's order is the order the page shows. The same arrays feed offered(), so a type the
// page lists is also one the field checks accept.
template <size_t N>
Json optionList(const std::array<std::pair<const char*, const char*>, N>& options) {
  Json out = Json::array();
  for (const auto& [value, label] : options) out.push_back(Json{{"value", value}, {"label", label}});
  return out;
}

// Compares against the stored value, not the label, and by exact case: "pharmacy" matches in both
// lists, "Pharmacy" in neither.
template <size_t N>
bool offered(const std::array<std::pair<const char*, const char*>, N>& options, const std::string& value) {
  for (const auto& option : options)
    if (value == option.first) return true;
  return false;
}

// The characters are compared as a plain range, so only ASCII digits pass, whatever the locale.
// "0042" passes; "12a4" and a five-character " 1234" do not, as the PIN is not trimmed first.
bool isFourDigits(const std::string& pin) {
  if (pin.size() != 4) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string nowIso(store::Database& db) { return platform::toIsoUtc(db.ports().clock.nowMs()); }

// COUNT(*) without GROUP BY yields one row even for an empty table, so index 0 exists.
int64_t storeCount(store::Database& db) {
  return db.query("SELECT COUNT(*) AS n FROM stores")[0]["n"].get<int64_t>();
}

// Field checks of the administrator part of the Setup cards; empty when all
// pass.
Json adminFieldErrors(const FirstAdmin& admin) {
  // Each check runs whether or not an earlier one failed, so one answer can mark several fields of
  // the card. The text fields are judged after trimming, which makes a name of spaces count as
  // missing.
  Json errors = Json::object();
  if (trim(admin.storeName).empty()) errors["storeName"] = "Store name is required";
  if (trim(admin.firstName).empty()) errors["firstName"] = "First name is required";
  if (trim(admin.lastName).empty()) errors["lastName"] = "Last name is required";
  if (trim(admin.username).empty()) errors["username"] = "Username is required";
  if (!offered(kSetupStoreTypes, admin.storeType)) errors["storeType"] = "Choose a store type";
  if (!isFourDigits(admin.pin)) errors["pin"] = "Please enter a complete 4-digit PIN";
  return errors;
}

Json invalid(const Json& errors) { return Json{{"status", "invalid"}, {"errors", errors}}; }

// The session is looked at first; without a signed-in user the permission is not asked for at all.
bool signedInMay(store::Database& db, const char* permission) {
  return !signedInUser(db).is_null() && currentUserHasPermission(db, {permission});
}

// Invariant 1: replacing the data of a device that holds staff needs a
// signed-in user allowed to do so.
void requireMayReplaceStaff(store::Database& db, const char* permission) {
  // A device without users passes at once: nobody could sign in on it, so asking for a permission
  // would block its first setup for good.
  if (getTotalUserCount(db) == 0 || signedInMay(db, permission)) return;
  throw Error(ErrorCode::PermissionDenied,
              "This device already has staff accounts. Sign in as an administrator to replace its data.");
}

// The active store is held in two places, the open database object and the stored preference in
// local storage. Set both together, or the two disagree. The setup flows call this only after
// their transaction has returned.
void makeActive(store::Database& db, const std::string& storeId) {
  db.setActiveStoreId(storeId);
  prefs::setStoredActiveStoreId(db.ports().localStorage, storeId);
}

// Expects a full users row with a string username. The session user it returns becomes the `user`
// field of the "done" answer.
Json signIn(store::Database& db, const Json& userRow) {
  Json sessionUser = sessionUserFrom(userRow);
  completeSession(db, sessionUser, userRow["username"].get<std::string>());
  return sessionUser;
}

// Writes a row with plain SQL instead of store::insert, for rows the cloud already holds. Columns,
// marks and params grow in the same loop, so the nth mark belongs to the nth column: a row with id
// and name gives "id, name", "?, ?" and two params. Column names become part of the SQL text, so
// each must be known to the schema; the values are bound.
void insertDirect(store::Database& db, const std::string& table, const Json& row) {
  std::string columns, marks;
  Json params = Json::array();
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!store::schemaHasColumn(table, it.key()))
      throw Error(ErrorCode::Internal, "Unknown column " + it.key() + " of " + table);
    columns += (columns.empty() ? "" : ", ") + it.key();
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(it.value());
  }
  // The table name is spliced into the statement like the columns, so it goes through the schema
  // check before the SQL is run.
  store::requireSchemaTable(table);
  db.execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", params);
}

// --- the pending setup (invariant 2) ---
void keepPending(store::Database& db, const Json& pending) {
  db.ports().sessionStorage.set(kPendingSetupKey, pending.dump());
}
// Parsing runs with exceptions turned off, so damaged text gives a discarded value rather than a
// throw. Absent, damaged and non-object contents all come back as null, and callers need just one
// test for "nothing pending".
Json readPending(store::Database& db) {
  auto text = db.ports().sessionStorage.get(kPendingSetupKey);
  if (!text) return nullptr;
  Json pending = Json::parse(*text, nullptr, false);
  return pending.is_object() ? pending : Json(nullptr);
}
void dropPending(store::Database& db) { db.ports().sessionStorage.remove(kPendingSetupKey); }

// A count in progress can sit in the drafts table or under either of two local storage keys. One
// of them is enough for the wipe dialog to mention it.
bool hasUnfinishedCount(store::Database& db) {
  if (db.query("SELECT COUNT(*) AS n FROM stock_audit_drafts")[0]["n"].get<int64_t>() > 0) return true;
  auto& local = db.ports().localStorage;
  return local.get(prefs::kAuditSessionPendingOpsKey).has_value() || local.get(prefs::kLegacyStockAuditDraftKey).has_value();
}

// The name shown is that of the active store, else of the first store, else an empty string. This
// builds only the answer; keeping the pending setup that confirmWipe later reads is up to the
// caller.
Json wipeDialog(store::Database& db, const char* wording) {
  Json current = settings::getStoreById(db, db.getActiveStoreId().value_or(""));
  if (current.is_null()) current = settings::getFirstStore(db);
  std::string name = current.is_object() && current["name"].is_string() ? current["name"].get<std::string>() : "";
  return Json{{"status", "confirmWipe"}, {"wording", wording}, {"storeName", name},
              {"unfinishedCount", hasUnfinishedCount(db)}};
}

// Step 5 of a new account: the rows as the cloud holds them, the store made
// active, the administrator signed in.
Json finishNewAccount(store::Database& db, const Json& pending) {
  // `pending` is the "newAccount" object registerBusiness builds. It arrives straight from there
  // on a device without a store, or by way of session storage and confirmWipe, so whatever this
  // function needs must survive a dump and a parse.
  const Json& admin = pending["admin"];
  std::string storeId = pending["storeId"], storeName = pending["storeName"], now = nowIso(db);
  // An empty e-mail is stored as null. `_synced` 1 here and on the store row marks both as already
  // held by the cloud. The same row object is used again for the sign-in below.
  Json userRow = {{"id", pending["userId"]},
                  {"first_name", admin["firstName"]},
                  {"last_name", admin["lastName"]},
                  {"username", admin["username"]},
                  {"email", admin["email"].get<std::string>().empty() ? Json(nullptr) : admin["email"]},
                  {"pin", pending["hashedPin"]},
                  {"role", "admin"},
                  {"store_id", storeId},
                  {"is_active", 1},
                  {"created_at", now},
                  {"updated_at", now},
                  {"_synced", 1}};
  try {
    // The emptiness check is repeated inside the transaction because cloud calls, or the wait for
    // the wipe dialog, lie between the first checks and this write. The store and its
    // administrator go in together, so a failing user row does not leave a store without staff.
    db.transaction([&] {
      if (getTotalUserCount(db) > 0 || !settings::getStoreById(db, storeId).is_null())
        throw Error(ErrorCode::Conflict, kAlreadySetUpMessage);
      insertDirect(db, "stores", Json{{"id", storeId}, {"name", storeName}, {"store_type", pending["storeType"]},
                                      {"is_initialized", 1}, {"created_at", now}, {"updated_at", now},
                                      {"_synced", 1}, {"auto_sync_enabled", 1}, {"auto_sync_interval", 30}});
      insertDirect(db, "users", userRow);
    });
  } catch (const Error& e) {
    // A device that got its staff meanwhile is refused as such, not as a fault to report.
    if (e.code() == ErrorCode::Conflict) throw;
    // The cause goes to the log only. By now the cloud account exists, so the card has to say that
    // and not suggest registering again.
    log::error(std::string("Failed to finish new account setup: ") + e.what());
    throw Error(ErrorCode::Internal,
                "Your account was created, but we couldn't finish setting up this device. Please contact support.");
  } catch (const std::exception& e) {
    // Exceptions of other types are turned into an Error too, with the same text, so callers meet
    // a single kind of failure.
    log::error(std::string("Failed to finish new account setup: ") + e.what());
    throw Error(ErrorCode::Internal,
                "Your account was created, but we couldn't finish setting up this device. Please contact support.");
  }
  // Reached only after the transaction has returned; a throw above skips it and the pending setup
  // is not dropped here.
  dropPending(db);
  makeActive(db, storeId);
  Json user = signIn(db, userRow);
  return Json{{"status", "done"}, {"message", storeName + " created and linked to your cloud account!"}, {"user", user}};
}

// Ids from the cloud may be text or whole numbers, and 42 becomes "42" so that they compare equal
// to the text ids kept here. Anything else, such as null or 1.5, becomes "", which callers treat
// as missing.
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return "";
}

// Takes either a bare array or an object carrying it under `data`. Entries without a usable id are
// left out: {"id": 7, "name": "A"} becomes {"id": "7", "name": "A"}, while {"name": "B"}
// disappears. Any other shape gives an empty list, which callers report as having no store. The
// name keeps the type it came with, so check it before reading it as text.
Json storesList(const Json& answer) {
  const Json& list = answer.is_object() && answer.contains("data") ? answer["data"] : answer;
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const Json& store : list) {
    std::string id = store.is_object() ? textOf(store.value("id", Json())) : "";
    if (!id.empty()) out.push_back(Json{{"id", id}, {"name", store.value("name", Json(""))}});
  }
  return out;
}

// Where a chosen cloud store leads: the wipe dialog when the device holds
// another store, else the pull.
Json chooseStore(store::Database& db, const std::string& storeId) {
  // One local store with another id is enough for the dialog, even when the chosen store is on the
  // device as well: with A and B held, choosing A still asks because of B. A device without stores
  // goes straight to "sync".
  Json local = settings::getAllStores(db);
  bool other = false;
  for (const Json& store : local)
    if (store["id"] != storeId) other = true;
  if (other) {
    // Takes the place of a kept "selectStore" list, as there is one pending slot. confirmWipe
    // recognises this kind and refuses it.
    keepPending(db, Json{{"kind", "storeSwitch"}, {"storeId", storeId}});
    return wipeDialog(db, "storeSwitch");
  }
  // The pull that would fill the device does not exist yet: the answer says
  // so instead of the syncing step pretending to run it.
  return Json{{"status", "sync"}, {"storeId", storeId}, {"available", false}, {"message", kSyncUnavailableMessage}};
}

// The bytes of standard base64 text (a "data:...;base64," prefix allowed);
// nothing for text that is not base64.
std::optional<std::string> decodeBase64(std::string_view text) {
  // Only a "data:" text loses the part up to its first comma, so
  // "data:application/octet-stream;base64,QUJD" is decoded as "QUJD". Other text reaches the
  // decoder whole.
  if (auto comma = text.find(','); text.substr(0, 5) == "data:" && comma != std::string_view::npos)
    text = text.substr(comma + 1);
  return platform::decodeBase64(text);
}

}  // namespace

// Callable before anyone has signed in. `isCloudLinked` says only that a token is stored, not that
// the cloud still accepts it. `storeTypes` is the list adminFieldErrors checks against.
Json deviceSetupState(store::Database& db) {
  return Json{{"hasStore", storeCount(db) > 0},
              {"hasUsers", getTotalUserCount(db) > 0},
              {"isCloudLinked", prefs::getAuthToken(db.ports().credentials).has_value()},
              {"localStores", settings::getLocalStores(db)},
              {"storeTypes", optionList(kSetupStoreTypes)}};
}

Json startOffline(store::Database& db, const FirstAdmin& admin) {
  if (Json errors = adminFieldErrors(admin); !errors.empty()) return invalid(errors);
  std::string pin = hashPin(db.ports().random, admin.pin);
  Json userRow;
  std::string storeId = store::generateId(db.ports().random);
  // Remembered because the active store is switched before the rows exist, and a failure has to
  // switch it back.
  auto previousStore = db.getActiveStoreId();
  // The activity entries of both rows belong to the new store.
  db.setActiveStoreId(storeId);
  try {
    db.transaction([&] {
      // Checked inside the transaction, so the counts and the two inserts belong to one unit of
      // work. One existing store or one existing user is enough to refuse.
      if (storeCount(db) > 0 || getTotalUserCount(db) > 0) throw Error(ErrorCode::Conflict, kAlreadySetUpMessage);
    // `is_initialized` 0 is what lets storeWizardState offer the wizard after this setup.
    store::insert(db, "stores",
                  Json{{"id", storeId}, {"name", trim(admin.storeName)}, {"store_type", admin.storeType},
                       {"is_initialized", 0}, {"auto_sync_enabled", 1}, {"auto_sync_interval", 30}});
    // The store row comes first, since the user's store_id points at it.
    std::string userId = createUser(db, Json{{"first_name", trim(admin.firstName)},
                                             {"last_name", trim(admin.lastName)},
                                             {"username", admin.username},
                                             {"pin", pin},
                                             {"role", "admin"},
                                             {"store_id", storeId}});
    // Read back rather than rebuilt from the form, so the session starts from the row as
    // createUser stored it.
    userRow = getUserRow(db, userId);
    });
  } catch (...) {
    // The active store is a setting of the database object, not a row, so undoing the transaction
    // does not bring the old one back. The bare rethrow keeps the type and code of the original
    // error.
    db.setActiveStoreId(previousStore);
    throw;
  }
  // From here the rows are committed. The stored preference is first written now, so a failed
  // attempt never leaves it naming a store that does not exist.
  dropPending(db);
  makeActive(db, storeId);
  Json user = signIn(db, userRow);
  return Json{{"status", "done"}, {"message", trim(admin.storeName) + " is ready on this device."}, {"user", user}};
}

Json registerBusiness(store::Database& db, const IdentityServices& services, const FirstAdmin& admin,
                      const CloudAccountFields& account) {
  // The account's own checks add to the administrator's errors, so both halves of the form are
  // answered at once.
  Json errors = adminFieldErrors(admin);
  std::string email = toLowerAscii(trim(account.email));
  if (trim(account.phone).size() < 10)
    errors["phone"] = "Phone number must be at least 10 characters";
  // An empty password passes this check and is refused by the throw further down instead. Seven
  // characters fail, eight pass.
  if (!account.password.empty() && account.password.size() < 8)
    errors["password"] = "Password must be at least 8 characters";
  if (account.password != account.confirmPassword) errors["confirmPassword"] = "Passwords do not match";
  if (!errors.empty()) return invalid(errors);
  if (email.empty() || account.password.empty())
    throw Error(ErrorCode::InvalidArgument, "Email and password are required to create your account");
  // The permission and the connection are both checked before the first cloud call, so a refused
  // device does not leave a new cloud account behind.
  requireMayReplaceStaff(db, "factory_reset");
  if (!services.online()) throw Error(ErrorCode::Unavailable, kOfflineCreateAccountMessage);
  sync::ApiClient& cloud = *services.cloud;
  // An earlier setup goes once this one is past its checks; otherwise confirmWipe could finish the
  // old one after this one failed.
  dropPending(db);

  std::string hashedPin = hashPin(db.ports().random, admin.pin);
  std::string token, userId;
  Json stores;
  try {
    Json answer;
    try {
      answer = cloud.withNetworkRetry([&] {
        return sync::registerAccount(cloud, sync::RegistrationForm{trim(admin.firstName), trim(admin.lastName), email,
                                                                   toLowerAscii(trim(admin.username)), admin.pin,
                                                                   account.password, trim(admin.storeName),
                                                                   admin.storeType, trim(account.phone)});
      });
    } catch (const sync::CloudError& e) {
      // Only a taken e-mail leads to the sign-in attempt, with the password just typed. Other
      // cloud errors, and a failed sign-in, go to the outer handler.
      if (!sync::isEmailTakenError(e)) throw;
      answer = cloud.withNetworkRetry([&] { return sync::login(cloud, email, account.password); });
    }
    // Both the token and the user id are needed: the token for the calls that follow, the id for
    // the local users row. An answer lacking either ends the setup before anything is written
    // here.
    token = answer.is_object() ? textOf(answer.value("token", Json())) : "";
    userId = answer.is_object() && answer["user"].is_object() ? textOf(answer["user"].value("id", Json())) : "";
    if (token.empty() || userId.empty()) throw Error(ErrorCode::Internal, "Failed to complete setup");
    // The client must carry the token before getStores asks for this account's stores.
    cloud.setToken(token);
    stores = storesList(cloud.withNetworkRetry([&] { return sync::getStores(cloud); }));
  } catch (const std::exception& e) {
    log::error(std::string("Registration failed: ") + e.what());
    // Asked again because the connection may have dropped since the first check; being offline
    // then explains the failure better than the cloud client's own text. Otherwise an Error keeps
    // its code and other exceptions become Internal.
    if (!services.online()) throw Error(ErrorCode::Unavailable, kOfflineCreateAccountMessage);
    auto* error = dynamic_cast<const Error*>(&e);
    throw Error(error ? error->code() : ErrorCode::Internal,
                std::string(e.what()).empty() ? "Failed to complete setup" : e.what());
  }
  if (stores.empty())
    throw Error(ErrorCode::NotFound, "Account created, but no store was returned. Please contact support.");

  // The first store returned is the one this device takes. Its cloud name wins; the name typed in
  // the form stands in when the cloud's is empty or not text. Only the hash of the PIN is kept,
  // because this object may wait in session storage.
  Json pending = {{"kind", "newAccount"},
                  {"storeId", stores[0]["id"]},
                  {"storeName", stores[0]["name"].is_string() && !stores[0]["name"].get<std::string>().empty()
                                    ? stores[0]["name"]
                                    : Json(trim(admin.storeName))},
                  {"storeType", admin.storeType},
                  {"userId", userId},
                  {"hashedPin", hashedPin},
                  {"admin", Json{{"firstName", trim(admin.firstName)},
                                 {"lastName", trim(admin.lastName)},
                                 {"username", normaliseUsername(admin.username)},
                                 {"email", email}}}};
  // With a store present the flow stops here and confirmWipe carries on from the kept object.
  // Without one it finishes now and nothing needs keeping.
  if (storeCount(db) > 0) {
    keepPending(db, pending);
    return wipeDialog(db, "newAccount");
  }
  return finishNewAccount(db, pending);
}

Json cloudRestore(store::Database& db, const IdentityServices& services, const std::string& email,
                  const std::string& password) {
  dropPending(db);
  // linkCloudAccount reports a refused link in its result, which is turned into a throw here so
  // that its message reaches the card.
  LinkResult link = linkCloudAccount(db, services, email, password);
  if (!link.success) throw Error(ErrorCode::Unauthenticated, link.message);
  Json stores;
  try {
    sync::ApiClient& cloud = *services.cloud;
    // The profile itself is not used. The call has to succeed, though: a failure ends in the same
    // message as a failed store list.
    cloud.withNetworkRetry([&] { return sync::getProfile(cloud); });
    stores = storesList(cloud.withNetworkRetry([&] { return sync::getStores(cloud); }));
  } catch (const std::exception& e) {
    log::error(std::string("Cloud restore failed: ") + e.what());
    throw Error(ErrorCode::Unavailable, "Cloud connection failed");
  }
  if (stores.empty())
    throw Error(ErrorCode::NotFound, "No stores found on your cloud account. Please register a store first.");
  // The list is kept in the core as well as sent to the page, so that selectCloudStore can check
  // the choice against what the cloud returned.
  if (stores.size() > 1) {
    keepPending(db, Json{{"kind", "selectStore"}, {"stores", stores}});
    return Json{{"status", "selectStore"}, {"stores", stores}};
  }
  return chooseStore(db, stores[0]["id"].get<std::string>());
}

// An id is accepted only if it is in the kept "selectStore" list. With nothing pending, or another
// kind pending, the answer is the same as for an unknown id.
Json selectCloudStore(store::Database& db, const std::string& storeId) {
  Json pending = readPending(db);
  if (!pending.is_null() && pending["kind"] == "selectStore")
    for (const Json& store : pending["stores"])
      if (store["id"] == storeId) return chooseStore(db, storeId);
  throw Error(ErrorCode::NotFound, "Selected store not found");
}

Json confirmWipe(store::Database& db) {
  // Read into memory before anything is cleared, because finishNewAccount needs it after the wipe.
  Json pending = readPending(db);
  if (pending.is_null() || (pending["kind"] != "newAccount" && pending["kind"] != "storeSwitch"))
    throw Error(ErrorCode::NotFound, "Nothing is waiting for this device's data to be wiped.");
  // Must stay ahead of the sign-out and the wipe, so that a refused switch changes nothing.
  if (pending["kind"] == "storeSwitch") throw Error(ErrorCode::Unavailable, kSyncUnavailableMessage);
  // Checked again because the session may have changed while the dialog was open. It has to come
  // before logout: afterwards nobody is signed in, and a device with staff would be refused every
  // time.
  requireMayReplaceStaff(db, "factory_reset");
  // Signing out first, so its activity entry goes with the old data instead
  // of being queued for the new store.
  logout(db);
  // A failure stops here, before the new account's rows are written. The user has already been
  // signed out by then.
  try {
    db.clearDatabaseForNewStore();
  } catch (const std::exception& e) {
    log::error(std::string("Failed to clear database for new store: ") + e.what());
    throw Error(ErrorCode::Internal, "Failed to clear database for new store");
  }
  try {
    // Leftover drafts only earn a warning. The old data is gone at this point, and stopping would
    // leave the device empty with its new account unfinished.
    clearLocalDrafts(db, false);
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to clear the outgoing store's drafts: ") + e.what());
  }
  return finishNewAccount(db, pending);
}

void keepCurrentStore(store::Database& db) {
  dropPending(db);
  logout(db);
}

Json restoreBackup(store::Database& db, const std::string& base64) {
  // The permission comes before the decoding, so a refused caller gets no answer about the
  // backup's contents.
  requireMayReplaceStaff(db, "backup_restore_data");
  auto bytes = decodeBase64(base64);
  if (!bytes || bytes->empty()) throw Error(ErrorCode::InvalidArgument, kRestoreFailedMessage);
  // Beside the database, private like it (the Files port writes 0600).
  std::string upload = db.path() + ".setup-upload.klv";
  auto& files = db.ports().files;
  // Catches its own failures: a copy that cannot be deleted must neither turn a finished restore
  // into an error nor hide the error being handled below.
  auto removeUpload = [&] {
    try {
      if (files.exists(upload)) files.remove(upload);
    } catch (const std::exception& e) {
      log::warn(std::string("Could not remove the uploaded backup copy: ") + e.what());
    }
  };
  try {
    // Inside the try, so a failed write also goes through the clean-up.
    files.writeAtomic(upload, *bytes);
    db.restoreDatabaseFromFile(upload);
  } catch (const std::exception& e) {
    removeUpload();
    log::error(std::string("Local restore failed: ") + e.what());
    // A Conflict passes through with its own message, since the fixed text about an invalid file
    // would mislead. Every other failure gets that text, and the log keeps the cause.
    if (auto* error = dynamic_cast<const Error*>(&e); error && error->code() == ErrorCode::Conflict) throw;
    throw Error(ErrorCode::InvalidArgument, kRestoreFailedMessage);
  }
  removeUpload();
  dropPending(db);
  // Set last, so the notice appears only after a restore that went through.
  db.ports().sessionStorage.set(kJustRestoredKey, "1");
  return Json{{"success", true}, {"message", "Database restored successfully!"}};
}

bool takeRestoreNotice(store::Database& db) {
  auto& session = db.ports().sessionStorage;
  bool restored = session.get(kJustRestoredKey) == std::optional<std::string>("1");
  // Removed whatever the result, so a cloud-linked device uses up the flag without showing the
  // notice, and unlinking later does not bring it back.
  session.remove(kJustRestoredKey);
  return restored && !prefs::getAuthToken(db.ports().credentials).has_value();
}

Json storeWizardState(store::Database& db) {
  settings::ActiveStore active = settings::resolveActiveStore(db, currentSessionUser(db));
  const Json& profile = active.profile;
  Json user = signedInUser(db);
  // The order matters: the profile must be an object before its field is read, and the user must
  // be present before the flags are worked out. A missing `is_initialized` counts as 0, that is,
  // not initialised.
  bool show = profile.is_object() && profile.value("is_initialized", Json(0)) != Json(1) && !user.is_null() &&
              authFlags(user, signedInGroup(db, user)).value("isAdmin", false) &&
              !prefs::getAuthToken(db.ports().credentials).has_value() && settings::getTotalRecordCount(db) == 0;
  // A field that is absent, null or not text becomes "", so the form always receives strings.
  auto text = [&](const char* key) {
    return profile.is_object() && profile.contains(key) && profile[key].is_string() ? profile[key] : Json("");
  };
  // The Setup cards and the wizard offer different lists. A store created as "general" is not
  // among the wizard's values, so its form starts on "pharmacy"; "grocery" is in both and stays.
  std::string type = text("store_type").get<std::string>();
  return Json{{"show", show},
              {"businessTypes", optionList(kWizardBusinessTypes)},
              {"profile", Json{{"store_type", offered(kWizardBusinessTypes, type) ? type : "pharmacy"},
                               {"name", text("name")},
                               {"location", text("location")},
                               {"address", text("address")},
                               {"phone", text("phone")},
                               {"show_retail_suggestions",
                                profile.is_object() && profile.value("show_retail_suggestions", Json(0)) == Json(1)}}}};
}

std::string storeSlugFor(platform::Random& random, const std::string& name) {
  std::string slug;
  // A dash is only noted here and written when the next kept character arrives. Runs therefore
  // shrink to one dash, and none appears at the start or the end: " Joe's  Shop! " gives
  // "joe-s-shop".
  bool dash = false;
  for (char c : toLowerAscii(name)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      if (dash && !slug.empty()) slug += '-';
      slug += c;
      dash = false;
    } else {
      dash = true;
    }
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint8_t bytes[4];
  random.fill(bytes, sizeof bytes);
  slug += '-';
  // Each byte picks one of 36 characters by remainder: 35 gives "z", 36 gives "0" again, 200
  // leaves 20 and gives "k". The suffix lets two stores of the same name get different slugs,
  // though it does not guarantee it.
  for (uint8_t b : bytes) slug += kDigits[b % 36];
  return slug;
}

Json finishStoreWizard(store::Database& db, const StoreWizardFields& fields) {
  // Name and type are checked in turn, so an answer carries one error at a time, the name's first.
  std::string name = trim(fields.name);
  if (name.empty()) return invalid(Json{{"name", "Please enter a store name"}});
  if (!offered(kWizardBusinessTypes, fields.storeType)) return invalid(Json{{"storeType", "Choose a business type"}});
  // One update saves the answers and sets `is_initialized` to 1, after which storeWizardState no
  // longer shows the wizard. The slug is made from the trimmed name and gets a new random suffix
  // on each call.
  settings::updateActiveStore(db, Json{{"store_type", fields.storeType},
                                       {"name", name},
                                       {"location", trim(fields.location)},
                                       {"address", trim(fields.address)},
                                       {"phone", trim(fields.phone)},
                                       {"store_slug", storeSlugFor(db.ports().random, name)},
                                       {"show_retail_suggestions", fields.showRetailSuggestions ? 1 : 0},
                                       {"is_initialized", 1}});
  return Json{{"status", "done"}, {"message", "Welcome to Kelvane! Setup complete."}};
}

}  // namespace kelvane::identity
