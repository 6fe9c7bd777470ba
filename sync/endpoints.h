// The cloud service's endpoints as typed calls over the client. Each returns
// the parsed answer (the fields each caller reads are named beside it) and
// throws CloudError with the server's message and status. Path parts and
// query values taken from arguments are percent-encoded, so an id can never
// change which endpoint is called.
//
// Calls marked "device headers" send X-Store-Id, X-Device-Id,
// X-Device-Label, X-App-Version, X-Build-Sha and X-Acting-User-Id.
//
// The calls in namespace `direct` bypass the client's framing (no refresh,
// no 401 retry, no call log, no client-error report) because their callers
// read every status themselves; they still use the base URL, the token and
// the device headers, and answer with the status and the parsed body.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/api_client.h"

namespace kelvane::sync {

// --- sign-in and account ---

// POST /login, device headers; {email, password, device_name "Client App",
// device_id} -> {token, user {id, name, email, role}}.
Json login(ApiClient& api, const std::string& email, const std::string& password);

struct RegistrationForm {
  std::string firstName, lastName, email, username, pin, password, storeName, storeType, phone;
};
// POST /register, device headers -> {token, user.id}.
Json registerAccount(ApiClient& api, const RegistrationForm& form);
// True for the 422 that /register answers when the e-mail exists (its
// message matches "email.*already.*taken", ignoring case).
bool isEmailTakenError(const CloudError& error);

// POST /app/relink-code {store_id} -> {code, expires_at}.
Json generateRelinkCode(ApiClient& api, const std::string& storeId);
// POST /app/relink-code/consume, device headers, {code} -> {token}.
Json consumeRelinkCode(ApiClient& api, const std::string& code);
// POST /auth/handoff/consume {code} -> {token, user}.
Json consumeHandoffCode(ApiClient& api, const std::string& code);

// GET /user -> {id, store_id, role, email, first_name, last_name, phone,
// deletion_requested_at, deletion_reason}.
Json getProfile(ApiClient& api);
// POST /profile/update {first_name, last_name, phone (null when blank)}.
Json updateProfile(ApiClient& api, const std::string& firstName, const std::string& lastName,
                   const std::string& phone);
// POST /profile/request-deletion {reason, password}.
Json requestAccountDeletion(ApiClient& api, const std::string& reason, const std::string& password);
// POST /profile/cancel-deletion.
Json cancelAccountDeletion(ApiClient& api);

// GET /sessions -> list of {id, name, user_agent, device_id, ip_address,
// last_used_at, created_at, is_current}.
Json getSessions(ApiClient& api);
// DELETE /sessions/{id}.
Json revokeSession(ApiClient& api, const std::string& sessionId);
// POST /sessions/revoke-all.
Json revokeAllSessions(ApiClient& api);

// --- stores and payment accounts ---

// GET /stores -> list of stores (id, name, profile fields).
Json getStores(ApiClient& api);
// GET /stores/check-slug?slug=..[&ignore_id=..] -> {available, slug}.
Json checkSlug(ApiClient& api, const std::string& slug, const std::optional<std::string>& ignoreId = std::nullopt);

struct StoreFields {
  std::string name, location, address, phone, storeType;
};
// POST /stores {name, location, address, phone, store_type}.
Json createStore(ApiClient& api, const StoreFields& fields);
// PUT /stores/{id} with the same fields.
Json updateStore(ApiClient& api, const std::string& storeId, const StoreFields& fields);
// DELETE /stores/{id}.
Json deleteStore(ApiClient& api, const std::string& storeId);

// GET /stores/{id}/payment-banks?country=.. -> {banks [{code, name}]}.
Json getPaymentBanks(ApiClient& api, const std::string& storeId, const std::string& country);
// POST /stores/{id}/payment-account/resolve {account_number, bank_code,
// country} -> {account_name, verifiable}.
Json resolvePaymentAccount(ApiClient& api, const std::string& storeId, const std::string& accountNumber,
                           const std::string& bankCode, const std::string& country);
// POST /stores/{id}/payment-account {account_number, bank_code, country,
// confirmed_unverifiable}.
Json savePaymentAccount(ApiClient& api, const std::string& storeId, const std::string& accountNumber,
                        const std::string& bankCode, const std::string& country, bool confirmedUnverifiable);

// --- fleet dashboard and account manager ---

// GET /dashboard/stats -> {stats, stores}.
Json getDashboardStats(ApiClient& api);
// GET /dashboard/widget-snapshot -> {fleet, stores}.
Json getWidgetSnapshot(ApiClient& api);
// POST /dashboard/send-summary -> {message}.
Json sendDashboardSummary(ApiClient& api);
// POST /dashboard/reset {type, password}; `type` is one of "sales", "logs",
// "inventories", "customers", "stores", "all" (anything else is refused with
// invalid_argument before sending).
Json resetCloudData(ApiClient& api, const std::string& type, const std::string& password);
// GET /account-manager -> {data {name, email, phone, ...}}.
Json getAccountManager(ApiClient& api);

// --- notices and orders ---

// GET /alerts -> list of notifications.
Json getAlerts(ApiClient& api);
// POST /alerts/{id}/read.
Json markAlertRead(ApiClient& api, const std::string& alertId);
// GET /announcements with X-Store-ID (storeId, else the stored active
// store; omitted when none) -> {success, data [{id, title, message, type}]}.
Json getAnnouncements(ApiClient& api, const std::optional<std::string>& storeId = std::nullopt);
// GET /app/online-orders -> {orders}.
Json getOnlineOrders(ApiClient& api);
// POST /app/online-orders/{id}/fulfill {status "fulfilled", payment_confirmed true}.
Json fulfillOnlineOrder(ApiClient& api, const std::string& orderId);

// GET /system-configs/{key} -> the answer's `data` (null when absent).
Json getSystemConfig(ApiClient& api, const std::string& key);

// --- sync ---

struct SyncCallOptions {
  std::string runId;                   // X-Sync-Run-Id
  std::optional<std::string> storeId;  // X-Store-Id (else the stored active store)
  bool manual = false;                 // ?manual=1
  bool setup = false;                  // setup=1
};
// "/app/sync/push" plus "?manual=1", "?setup=1" or "?manual=1&setup=1".
std::string syncPath(const std::string& base, const SyncCallOptions& options);
// POST /app/sync/push, device headers and X-Sync-Run-Id.
Json syncPush(ApiClient& api, Json body, const SyncCallOptions& options);
// POST /app/sync/pull, device headers and X-Sync-Run-Id.
Json syncPull(ApiClient& api, Json body, const SyncCallOptions& options);
// POST /app/sync/reconcile-quantities, device headers, {batches} ->
// {reconciled, checked, movements}.
Json reconcileQuantities(ApiClient& api, const Json& batches);
// GET /app/sync/counts, device headers -> {success, counts}.
Json getSyncCounts(ApiClient& api);
// GET /app/sync/peer-freshness, device headers -> {stale_devices
// [{device_label, minutes_behind}], threshold_minutes}.
Json getPeerFreshness(ApiClient& api);

namespace direct {

// POST /app/admin-till-session {email (trimmed), code, store_id, device_id}
// -> {session_id, expires_in, admin}.
DirectAnswer startAdminTillSession(ApiClient& api, const std::string& email, const std::string& code,
                                   const std::optional<std::string>& storeId);
// POST /app/admin-till-session/server-time {session_id} -> {timestamp}.
DirectAnswer getAdminTillServerTime(ApiClient& api, const std::string& sessionId);
// POST /app/admin-till-session/end {session_id, reason}.
DirectAnswer endAdminTillSession(ApiClient& api, const std::string& sessionId, const std::string& reason);

// POST /support {name, email, subject, message}, 20 000 ms time-out.
DirectAnswer sendSupportMessage(ApiClient& api, const std::string& name, const std::string& email,
                                const std::string& subject, const std::string& message);

// Count sessions, all with device headers; `storeId` overrides X-Store-Id.
// GET /app/audit-sessions/active?include_items=0|1
DirectAnswer fetchActiveAuditSession(ApiClient& api, bool includeItems);
// POST /app/audit-sessions {items}
DirectAnswer startAuditSession(ApiClient& api, const Json& body);
// POST /app/audit-sessions/{id}/<action>, action one of "heartbeat",
// "sync-items", "takeover", "complete", "abandon" (anything else is refused
// with invalid_argument before sending).
DirectAnswer auditSessionAction(ApiClient& api, const std::string& sessionId, const std::string& action,
                                const Json& body, const std::optional<std::string>& storeId = std::nullopt);

}  // namespace direct

}  // namespace kelvane::sync
