// The registry of device preferences: every key this program keeps in device
// storage (local storage, kept across restarts, or session storage, kept for
// the process) and typed accessors for the most used ones.
//
// Every accessor tolerates storage that is missing or refuses access:
// reading yields null (or the JSON default), writing does nothing when
// storage is unavailable and logs "Failed to persist <key>" when the write
// throws, removing ignores every failure, and an unparsable JSON value logs
// "Failed to parse <key> from storage" and yields the default.
//
// The cloud token ("auth_token") is a secret: it lives in the credential
// store, never in device storage, and is never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ports.h"

namespace kelvane::store::preferences {

using Json = nlohmann::json;

struct StorageKeys {
  static constexpr const char* authToken = "auth_token";
  static constexpr const char* authTokenIssuedAt = "auth_token_issued_at";
  static constexpr const char* user = "vossil_user";
  static constexpr const char* recentUsers = "vossil_recent_users";
  static constexpr const char* activeStoreId = "vossil_active_store_id";
  static constexpr const char* lastSyncTime = "last_sync_time";
  static constexpr const char* suggestions = "vossil_suggestions";
  static constexpr const char* apiUrl = "vossil_api_url";
  static constexpr const char* posCart = "pos-cart-storage";
  static constexpr const char* defaultPaymentAccounts = "vossil-default-payment-accounts";
  static constexpr const char* orphanRequeueMarker = "vossil_orphan_requeue_v1";
  static constexpr const char* deviceId = "vossil_device_id";
  static constexpr const char* impersonatedUser = "vossil_impersonated_user";
  static constexpr const char* impersonatorReturnCode = "impersonator_handoff_return_code";
  static constexpr const char* tillInspection = "vossil_till_inspection";  // session
  static constexpr const char* lastSyncOutcome = "vossil_last_sync_outcome";
  static constexpr const char* pendingCrashes = "kelvane_pending_crashes";
  static constexpr const char* clearedLegacyV2 = "kelvane_cleared_legacy_v2";
  static constexpr const char* justRestored = "vossil_just_restored";  // session
  static constexpr const char* lastAuditLogPrune = "vossil_last_audit_log_prune";
  static constexpr const char* lastSyncHealthCheck = "vossil_last_sync_health_check";
  static constexpr const char* syncHealthDeficitState = "vossil_sync_health_deficit_state";
  static constexpr const char* syncUniqueSkipCounts = "vossil_sync_unique_skip_counts";
  static constexpr const char* syncDeliveredAges = "vossil_sync_delivered_ages";
  static constexpr const char* loginLockout = "vossil_login_lockout";
  // Failures the device store refused, held for the process, and the last
  // storage fault the lockout logged.
  static constexpr const char* loginLockoutUnsaved = "vossil_login_lockout_unsaved";  // session
  static constexpr const char* loginLockoutFault = "vossil_login_lockout_fault";      // session
  static constexpr const char* tourCompleted = "vossil_client_tour_completed";
  static constexpr const char* tourSnoozedUntil = "vossil_client_tour_snoozed_until";
  static constexpr const char* widgetPromptDismissed = "vossil_widget_prompt_dismissed";
  static constexpr const char* sidebarCollapsed = "sidebar_collapsed";
  static constexpr const char* sidebarPeekEnabled = "sidebar_peek_enabled";
  static constexpr const char* receiptPaperSize = "receipt_paper_size";
  static constexpr const char* receiptDirectPrinter = "receipt_direct_printer";
  static constexpr const char* labelPrintLayout = "label_print_layout";
  static constexpr const char* cameraScannerAllowed = "camera_scanner_allowed";
  static constexpr const char* recentDownloads = "klv_recent_downloads";
  static constexpr const char* exportColumns = "klv_export_columns";
  static constexpr const char* chunkReloadGuardPrefix = "chunk-error-reload-attempted";
};
using STORAGE_KEYS = StorageKeys;

// Other keys of device storage.
inline constexpr const char* kThemeKey = "kelvane-ui-theme";
inline constexpr const char* kAutolockKey = "vossil_autolock";
inline constexpr const char* kSessionAuthenticatedKey = "vossil_session_authenticated";  // session
inline constexpr const char* kAuditSessionPendingOpsKey = "vossil_audit_session_pending_ops";
inline constexpr const char* kLegacyStockAuditDraftKey = "stock-audit-draft";
inline constexpr const char* kReadBroadcastIdsPrefix = "kelvane.readBroadcastIds.";

// Keys tied to one store, removed when the device moves to a new store:
// suggestions, sync unique-skip counts, sync-health deficit state, last
// sync-health check, orphan re-queue marker, last audit-log prune, cart.
inline constexpr const char* kStoreTransitionKeys[] = {
    StorageKeys::suggestions,         StorageKeys::syncUniqueSkipCounts, StorageKeys::syncHealthDeficitState,
    StorageKeys::lastSyncHealthCheck, StorageKeys::orphanRequeueMarker,  StorageKeys::lastAuditLogPrune,
    StorageKeys::posCart,
};

// Working state: rewritten on nearly every command (the cart on each scan),
// so a change is kept as soon as the command answers and reaches the disk a
// moment later, instead of flushing the whole preferences file each time
// (see platform/native/file_storage.h). Every other key is flushed before
// its write returns.
inline constexpr const char* kWorkingStateKeys[] = {
    StorageKeys::posCart,
};
// kWorkingStateKeys as the desktop's file storage takes them.
inline std::vector<std::string> workingStateKeys() {
  return {std::begin(kWorkingStateKeys), std::end(kWorkingStateKeys)};
}

// Session-storage keys (kept for the process, never across restarts); every
// other key lives in local storage.
inline constexpr const char* kSessionKeys[] = {
    StorageKeys::tillInspection,
    StorageKeys::justRestored,
    kSessionAuthenticatedKey,
    StorageKeys::loginLockoutUnsaved,
    StorageKeys::loginLockoutFault,
};

// True for the keys of kSessionKeys.
bool isSessionKey(const std::string& key);
// The storage that holds `key`: ports.sessionStorage for a session key,
// ports.localStorage for every other.
platform::KeyValueStorage& storageFor(const platform::Platform& ports, const std::string& key);
// "chunk-error-reload-attempted:<buildId>".
std::string chunkReloadGuardKey(const std::string& buildId);

// --- tolerant primitives ---
// None of these throws. readString yields nothing when storage refuses or
// throws; writeString does nothing when storage is unavailable and logs
// "Failed to persist <key>" when the write throws; removeKey ignores every
// failure; readJson logs "Failed to parse <key> from storage" and yields
// `fallback` for an unparsable value (a missing value yields it silently).

std::optional<std::string> readString(platform::KeyValueStorage& storage, const std::string& key);
void writeString(platform::KeyValueStorage& storage, const std::string& key, const std::string& value);
void removeKey(platform::KeyValueStorage& storage, const std::string& key);
Json readJson(platform::KeyValueStorage& storage, const std::string& key, const Json& fallback);
void writeJson(platform::KeyValueStorage& storage, const std::string& key, const Json& value);
// writeJson for a value whose loss must not pass silently (the signed-in
// user): throws what the storage throws (StorageUnavailable or
// std::runtime_error) and logs nothing.
void writeJsonStrict(platform::KeyValueStorage& storage, const std::string& key, const Json& value);

// --- the cloud token, kept in the credential store ---
// The same tolerance as the primitives; the token itself is never logged.
// The issued-at time is epoch milliseconds stored as decimal text.
std::optional<std::string> getAuthToken(platform::CredentialStore& credentials);
void setAuthToken(platform::CredentialStore& credentials, const std::string& token);
void clearAuthToken(platform::CredentialStore& credentials);
std::optional<int64_t> getAuthTokenIssuedAt(platform::KeyValueStorage& local);
void setAuthTokenIssuedAt(platform::KeyValueStorage& local, int64_t epochMs);
void clearAuthTokenIssuedAt(platform::KeyValueStorage& local);

// --- signed-in user and recent users ---
Json getStoredUser(platform::KeyValueStorage& local);  // null by default
void setStoredUser(platform::KeyValueStorage& local, const Json& user);
void clearStoredUser(platform::KeyValueStorage& local);
Json getRecentUsers(platform::KeyValueStorage& local);  // [] by default
void setRecentUsers(platform::KeyValueStorage& local, const Json& users);
void clearRecentUsers(platform::KeyValueStorage& local);

// --- active store ---
std::optional<std::string> getStoredActiveStoreId(platform::KeyValueStorage& local);
void setStoredActiveStoreId(platform::KeyValueStorage& local, const std::string& storeId);

// --- last sync time ---
// The stored time in epoch ms; nothing when absent or not a valid date.
std::optional<int64_t> getLastSyncTime(platform::KeyValueStorage& local);
void setLastSyncTime(platform::KeyValueStorage& local, int64_t epochMs);
// True whenever a value is stored, even an unparsable one.
bool hasStoredLastSyncTime(platform::KeyValueStorage& local);
void clearLastSyncTime(platform::KeyValueStorage& local);

}  // namespace kelvane::store::preferences
