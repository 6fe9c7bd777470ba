// First run of a device: the ways an empty till becomes a working one, and
// the guards that keep them first-run only.
//
//  - startOffline: the store and its first administrator created on this
//    device alone, queued for sync, the administrator signed in.
//  - registerBusiness: a new cloud account with its store, then the same
//    rows written as the cloud already holds them (not queued).
//  - cloudRestore / selectCloudStore: the cloud account's stores, and which
//    one this device should hold.
//  - confirmWipe / keepCurrentStore: the answer to the wipe dialog that
//    opens when the device already holds another store.
//  - restoreBackup: a .klv backup from the Setup tab.
//  - the first-run store wizard's state and its finish.
//
// Invariants
//  1. Nothing here adds an administrator to a device that already holds one,
//     unless the device's data is wiped first; and that wipe (or a backup
//     restore over existing users) needs a signed-in user who holds
//     `factory_reset` (or `backup_restore_data` for the restore). A page
//     script on the sign-in page can therefore neither add an
//     administrator beside existing staff nor erase them.
//  2. The setup waiting for the wipe dialog (the cloud store, the account's
//     user id and the administrator with the PIN already hashed) lives in the
//     core's session storage, never on the page, and is dropped by
//     keepCurrentStore, by a finished setup and by the next setup begun.
//  3. Every multi-row write is one transaction; a refusal writes nothing.
//
// Answers of the flows are objects with a `status`:
//   "invalid"      {errors: {field: message}}: a field check failed
//   "confirmWipe"  {wording: "newAccount" | "storeSwitch", storeName,
//                  unfinishedCount}: the wipe dialog opens
//   "selectStore"  {stores: [{id, name}]}: the account holds several stores
//   "sync"         {storeId, available, message}: the chosen store's data is
//                  to be pulled; on this build `available` is false and
//                  `message` says why
//   "done"         {message, user}: the administrator is signed in
// Other failures throw Error with the message the card shows.
#pragma once

#include <string>

#include "identity/session.h"
#include "store/database.h"

namespace kelvane::identity {

inline constexpr const char* kOfflineCreateAccountMessage =
    "You're offline. Connect to the internet to create your cloud account.";
inline constexpr const char* kSyncUnavailableMessage =
    "The cloud data transfer is not available on this build yet.";
inline constexpr const char* kRestoreFailedMessage =
    "Failed to restore from backup file. Ensure it is a valid .klv file.";

// The fields of the first administrator and the store's name and type, as
// the Setup cards send them.
struct FirstAdmin {
  std::string storeName, storeType, firstName, lastName, username, pin;
};

// What the Setup tab and the sign-in page need to know about the device:
// {hasStore, hasUsers, isCloudLinked, localStores [{id, name}]}.
Json deviceSetupState(store::Database& db);

// Creates the store (not yet initialised, so the store wizard asks for the
// rest) and its first administrator through the write path, so both are
// queued for sync and logged; makes the store active and signs the
// administrator in. Answers "invalid" for a field check, throws
// Error(conflict, "This device is already set up. Sign in, or use Settings
// to link a cloud account.") when the device holds any store or user.
Json startOffline(store::Database& db, const FirstAdmin& admin);

struct CloudAccountFields {
  std::string email, phone, password, confirmPassword;
};
// Registers the account and its store with the cloud (an e-mail that already
// has an account signs in to it instead), keeps the token, and finishes the
// setup, or answers "confirmWipe" (new-account wording) when the device
// holds a store. Refuses a device that already holds users unless a
// signed-in user may wipe it (invariant 1).
Json registerBusiness(store::Database& db, const IdentityServices& services, const FirstAdmin& admin,
                      const CloudAccountFields& account);

// Links the cloud account and reads its stores: "selectStore" for several,
// "confirmWipe" (store-switch wording) when the only one differs from the
// device's store, "sync" otherwise. Throws the link's own message when the
// link fails, "No stores found on your cloud account. Please register a
// store first." without a store, and "Cloud connection failed" otherwise.
Json cloudRestore(store::Database& db, const IdentityServices& services, const std::string& email,
                  const std::string& password);
// The choice of the select-store step among the stores cloudRestore read.
// Throws Error(not_found, "Selected store not found") for another id.
Json selectCloudStore(store::Database& db, const std::string& storeId);

// Wipe & link: clears the local database for the new store and the local
// drafts, then finishes the pending new account. A pending store switch is
// refused before anything is wiped (Error(unavailable,
// kSyncUnavailableMessage)), since nothing could fill the emptied device.
// Throws Error(not_found, "Nothing is waiting for this device's data to be
// wiped.") without a pending setup; a failed wipe leaves the data in place
// and answers "Failed to clear database for new store".
Json confirmWipe(store::Database& db);
// Drops the pending setup and signs out.
void keepCurrentStore(store::Database& db);

// Replaces the database with the backup whose bytes `base64` carries, and
// sets the just-restored flag for the notice on the next page. Throws
// Error(invalid_argument, kRestoreFailedMessage) for bytes that are not a
// Kelvane database (nothing changes), and the invariant-1 refusal.
Json restoreBackup(store::Database& db, const std::string& base64);
// True once after a restore when the device holds no cloud token (the flag
// is removed by reading it).
bool takeRestoreNotice(store::Database& db);

// --- the first-run store wizard ---
// {show, profile {store_type, name, location, address, phone,
// show_retail_suggestions}}: show when the active store is loaded and not
// initialised, the signed-in user is an administrator, the device is not
// linked to a cloud account and holds no products and no sales.
Json storeWizardState(store::Database& db);
// A storefront slug: the name lower-cased, every run of other characters
// than a-z and 0-9 turned into "-", trimmed of "-", then "-" and four random
// base-36 characters.
std::string storeSlugFor(platform::Random& random, const std::string& name);
struct StoreWizardFields {
  std::string storeType, name, location, address, phone;
  bool showRetailSuggestions = false;
};
// Saves the wizard's answers to the active store with is_initialized 1.
// Answers "invalid" with "Please enter a store name" for a blank name.
Json finishStoreWizard(store::Database& db, const StoreWizardFields& fields);

}  // namespace kelvane::identity
