// Typed cloud calls: paths, bodies and headers of every endpoint the device
// uses.
#include "sync/endpoints.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "store/preferences.h"
#include "platform/text.h"

namespace kelvane::sync {
namespace {

using platform::urlEncode;

// Leaves the body unset, which reaches the wire as an empty body, not as "{}".
RequestOptions get(platform::HttpHeaders headers = {}) {
  RequestOptions options;
  options.method = "GET";
  options.headers = std::move(headers);
  return options;
}

// Body and headers are taken by value and moved on, so a caller that passes temporaries or moves
// its arguments in pays for no deep copy of a large body.
RequestOptions withBody(const std::string& method, Json body, platform::HttpHeaders headers = {}) {
  RequestOptions options;
  options.method = method;
  options.body = std::move(body);
  options.headers = std::move(headers);
  return options;
}

// The default body is an empty object, not null. Calls without arguments, such as
// cancelAccountDeletion, therefore still send "{}".
RequestOptions post(Json body = Json::object(), platform::HttpHeaders headers = {}) {
  return withBody("POST", std::move(body), std::move(headers));
}

// Used for the DELETE calls, which carry neither a body nor extra headers.
RequestOptions bodyless(const std::string& method) {
  RequestOptions options;
  options.method = method;
  return options;
}

// Shared by createStore and updateStore, so both send the same five keys. An empty field goes out
// as an empty string and is not left out; an update therefore has to be given the complete set of
// fields, not just the changed ones.
Json storeBody(const StoreFields& f) {
  return {{"name", f.name}, {"location", f.location}, {"address", f.address}, {"phone", f.phone},
          {"store_type", f.storeType}};
}

bool isBlank(const std::string& text) { return platform::trim(text).empty(); }

}  // namespace

// --- sign-in and account ---

Json login(ApiClient& api, const std::string& email, const std::string& password) {
  // The device id travels twice, in the body and among the device headers. Both come from the same
  // client, so they agree.
  return api.request("/login", post({{"email", email},
                                     {"password", password},
                                     {"device_name", "Client App"},
                                     {"device_id", api.device().deviceId}},
                                    api.deviceHeaders()));
}

// The form values are sent as given: nothing is trimmed or checked here, so a caller that wants
// that does it first.
Json registerAccount(ApiClient& api, const RegistrationForm& form) {
  return api.request("/register", post({{"first_name", form.firstName},
                                        {"last_name", form.lastName},
                                        {"email", form.email},
                                        {"username", form.username},
                                        {"pin", form.pin},
                                        {"password", form.password},
                                        {"store_name", form.storeName},
                                        {"store_type", form.storeType},
                                        {"phone", form.phone},
                                        {"device_id", api.device().deviceId}},
                                       api.deviceHeaders()));
}

// Works on the message text because status 422 alone does not tell a taken e-mail from another
// rejected field. Rewording the server's message can therefore turn a match into a miss.
bool isEmailTakenError(const CloudError& error) {
  if (error.status() != 422) return false;
  // "email", then "already", then "taken", in that order on one line, any case.
  std::string text = error.what();
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes of a message.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t lineStart = 0;
  // Each line is searched separately, as "." in the pattern "email.*already.*taken" does not cross
  // a line break. The <= lets an empty text, or the empty line after a final line break, pass
  // through as an empty view.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    std::string_view line(text.data() + lineStart, (lineEnd == std::string::npos ? text.size() : lineEnd) - lineStart);
    size_t at = line.find("email");
    // Each search starts behind the previous word: 5 is the length of "email", 7 that of
    // "already". In "the email has already been taken." they are found at 4, at 14 (searching from
    // 9) and at 27 (searching from 21). Taking the first hit is enough, since a later one would
    // only leave less text for the remaining words.
    if (at != std::string_view::npos) at = line.find("already", at + 5);
    if (at != std::string_view::npos && line.find("taken", at + 7) != std::string_view::npos) return true;
    // Must come before the advance: npos + 1 wraps to 0 and would restart the scan at the first
    // line for ever.
    if (lineEnd == std::string::npos) break;
    lineStart = lineEnd + 1;
  }
  return false;
}

Json generateRelinkCode(ApiClient& api, const std::string& storeId) {
  return api.request("/app/relink-code", post({{"store_id", storeId}}));
}

// Sends device headers, unlike generateRelinkCode and consumeHandoffCode, so the server learns
// which device redeems the code.
Json consumeRelinkCode(ApiClient& api, const std::string& code) {
  return api.request("/app/relink-code/consume", post({{"code", code}}, api.deviceHeaders()));
}

Json consumeHandoffCode(ApiClient& api, const std::string& code) {
  return api.request("/auth/handoff/consume", post({{"code", code}}));
}

Json getProfile(ApiClient& api) { return api.request("/user", get()); }

Json updateProfile(ApiClient& api, const std::string& firstName, const std::string& lastName,
                   const std::string& phone) {
  // A phone of only white space becomes JSON null; any other value is sent unchanged, with its
  // outer spaces. Thus "  " gives null and "080" gives "080".
  return api.request("/profile/update", post({{"first_name", firstName},
                                              {"last_name", lastName},
                                              {"phone", isBlank(phone) ? Json(nullptr) : Json(phone)}}));
}

Json requestAccountDeletion(ApiClient& api, const std::string& reason, const std::string& password) {
  return api.request("/profile/request-deletion", post({{"reason", reason}, {"password", password}}));
}

Json cancelAccountDeletion(ApiClient& api) { return api.request("/profile/cancel-deletion", post()); }

Json getSessions(ApiClient& api) { return api.request("/sessions", get()); }

Json revokeSession(ApiClient& api, const std::string& sessionId) {
  return api.request("/sessions/" + urlEncode(sessionId), bodyless("DELETE"));
}

Json revokeAllSessions(ApiClient& api) { return api.request("/sessions/revoke-all", post()); }

// --- stores and payment accounts ---

Json getStores(ApiClient& api) { return api.request("/stores", get()); }

// Without encoding, the "&" in a slug like "ada pharmacy&co" would end the value and begin another
// parameter. An empty ignoreId counts as absent, so no bare "ignore_id=" is sent.
Json checkSlug(ApiClient& api, const std::string& slug, const std::optional<std::string>& ignoreId) {
  std::string path = "/stores/check-slug?slug=" + urlEncode(slug);
  if (ignoreId && !ignoreId->empty()) path += "&ignore_id=" + urlEncode(*ignoreId);
  return api.request(path, get());
}

Json createStore(ApiClient& api, const StoreFields& fields) { return api.request("/stores", post(storeBody(fields))); }

Json updateStore(ApiClient& api, const std::string& storeId, const StoreFields& fields) {
  return api.request("/stores/" + urlEncode(storeId), withBody("PUT", storeBody(fields)));
}

Json deleteStore(ApiClient& api, const std::string& storeId) {
  return api.request("/stores/" + urlEncode(storeId), bodyless("DELETE"));
}

Json getPaymentBanks(ApiClient& api, const std::string& storeId, const std::string& country) {
  return api.request("/stores/" + urlEncode(storeId) + "/payment-banks?country=" + urlEncode(country), get());
}

Json resolvePaymentAccount(ApiClient& api, const std::string& storeId, const std::string& accountNumber,
                           const std::string& bankCode, const std::string& country) {
  return api.request("/stores/" + urlEncode(storeId) + "/payment-account/resolve",
                     post({{"account_number", accountNumber}, {"bank_code", bankCode}, {"country", country}}));
}

// The confirmation flag is always part of the body, as false too, so the server sees an explicit
// answer.
Json savePaymentAccount(ApiClient& api, const std::string& storeId, const std::string& accountNumber,
                        const std::string& bankCode, const std::string& country, bool confirmedUnverifiable) {
  return api.request("/stores/" + urlEncode(storeId) + "/payment-account",
                     post({{"account_number", accountNumber},
                           {"bank_code", bankCode},
                           {"country", country},
                           {"confirmed_unverifiable", confirmedUnverifiable}}));
}

// --- fleet dashboard and account manager ---

Json getDashboardStats(ApiClient& api) { return api.request("/dashboard/stats", get()); }
Json getWidgetSnapshot(ApiClient& api) { return api.request("/dashboard/widget-snapshot", get()); }
Json sendDashboardSummary(ApiClient& api) { return api.request("/dashboard/send-summary", post()); }

// The type is checked before the request is built, so an unknown one throws Error locally and the
// password is not sent.
Json resetCloudData(ApiClient& api, const std::string& type, const std::string& password) {
  static const char* const kTypes[] = {"sales", "logs", "inventories", "customers", "stores", "all"};
  // Comparing a const char* with a std::string compares the text, not the pointers. The match is
  // exact and case-sensitive: "Sales" is refused.
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
    throw Error(ErrorCode::InvalidArgument, "Unknown reset type: " + type);
  return api.request("/dashboard/reset", post({{"type", type}, {"password", password}}));
}

Json getAccountManager(ApiClient& api) { return api.request("/account-manager", get()); }

// --- notices and orders ---

Json getAlerts(ApiClient& api) { return api.request("/alerts", get()); }

Json markAlertRead(ApiClient& api, const std::string& alertId) {
  return api.request("/alerts/" + urlEncode(alertId) + "/read", post());
}

// Sends just the store header, not the whole device set. An empty storeId is treated like a
// missing one and falls back to the stored store.
Json getAnnouncements(ApiClient& api, const std::optional<std::string>& storeId) {
  platform::HttpHeaders headers;
  std::optional<std::string> store = storeId;
  if (!store || store->empty()) {
    // The device headers are built only to read the active store out of them, which keeps the
    // fallback rule in one place; the rest are dropped.
    auto device = api.deviceHeaders();
    store = platform::findHeader(device, "X-Store-Id");
  }
  if (store && !store->empty()) headers.emplace_back("X-Store-ID", *store);
  return api.request("/announcements", get(std::move(headers)));
}

Json getOnlineOrders(ApiClient& api) { return api.request("/app/online-orders", get()); }

// The body is fixed and states that payment is confirmed. There is no parameter to say otherwise,
// so a caller must have settled that before calling.
Json fulfillOnlineOrder(ApiClient& api, const std::string& orderId) {
  return api.request("/app/online-orders/" + urlEncode(orderId) + "/fulfill",
                     post({{"status", "fulfilled"}, {"payment_confirmed", true}}));
}

// Returns a copy of the `data` member. A missing member, a null one and an answer that is not an
// object all come back as null, so callers cannot tell them apart.
Json getSystemConfig(ApiClient& api, const std::string& key) {
  Json answer = api.request("/system-configs/" + urlEncode(key), get());
  if (answer.is_object() && answer.contains("data")) return answer["data"];
  return nullptr;
}

// --- sync ---

std::string syncPath(const std::string& base, const SyncCallOptions& options) {
  // `base` must not carry a query of its own, since the first flag set adds the "?". With both
  // flags, "setup" follows "manual" and joins with "&".
  std::string path = base;
  if (options.manual) path += "?manual=1";
  if (options.setup) path += options.manual ? "&setup=1" : "?setup=1";
  return path;
}

namespace {

// Without options.storeId the stored active store is named. An empty run id adds no header at all.
platform::HttpHeaders syncHeaders(ApiClient& api, const SyncCallOptions& options) {
  platform::HttpHeaders headers = api.deviceHeaders(options.storeId);
  if (!options.runId.empty()) headers.emplace_back("X-Sync-Run-Id", options.runId);
  return headers;
}

}  // namespace

// The flags go into the query, the run and store into the headers, and the caller's body is passed
// on unaltered. syncPull follows the same route.
Json syncPush(ApiClient& api, Json body, const SyncCallOptions& options) {
  return api.request(syncPath("/app/sync/push", options), post(std::move(body), syncHeaders(api, options)));
}

Json syncPull(ApiClient& api, Json body, const SyncCallOptions& options) {
  return api.request(syncPath("/app/sync/pull", options), post(std::move(body), syncHeaders(api, options)));
}

// Takes no SyncCallOptions, so the store is the stored active one and no run id is sent.
Json reconcileQuantities(ApiClient& api, const Json& batches) {
  return api.request("/app/sync/reconcile-quantities", post({{"batches", batches}}, api.deviceHeaders()));
}

Json getSyncCounts(ApiClient& api) { return api.request("/app/sync/counts", get(api.deviceHeaders())); }

Json getPeerFreshness(ApiClient& api) { return api.request("/app/sync/peer-freshness", get(api.deviceHeaders())); }

// --- calls outside the client's framing ---

namespace direct {

// With no storeId the body says null while the header can still name the stored active store, so
// the two may differ. The e-mail is trimmed, but the code is sent as typed.
DirectAnswer startAdminTillSession(ApiClient& api, const std::string& email, const std::string& code,
                                   const std::optional<std::string>& storeId) {
  return api.sendDirect("/app/admin-till-session",
                        post({{"email", platform::trim(email)},
                              {"code", code},
                              {"store_id", storeId ? Json(*storeId) : Json(nullptr)},
                              {"device_id", api.device().deviceId}},
                             api.deviceHeaders(storeId)));
}

// The session id is in the body, not the path, so it needs no percent-encoding.
DirectAnswer getAdminTillServerTime(ApiClient& api, const std::string& sessionId) {
  return api.sendDirect("/app/admin-till-session/server-time", post({{"session_id", sessionId}}));
}

DirectAnswer endAdminTillSession(ApiClient& api, const std::string& sessionId, const std::string& reason) {
  return api.sendDirect("/app/admin-till-session/end", post({{"session_id", sessionId}, {"reason", reason}}));
}

DirectAnswer sendSupportMessage(ApiClient& api, const std::string& name, const std::string& email,
                                const std::string& subject, const std::string& message) {
  RequestOptions options = post({{"name", name}, {"email", email}, {"subject", subject}, {"message", message}});
  // Replaces the client's default time limit for this call alone.
  options.timeoutMs = 20000;
  return api.sendDirect("/support", options);
}

DirectAnswer fetchActiveAuditSession(ApiClient& api, bool includeItems) {
  // The parameter is written for both values, so "0" is sent, not omitted. The parentheses are
  // needed because + binds tighter than ?:.
  return api.sendDirect(std::string("/app/audit-sessions/active?include_items=") + (includeItems ? "1" : "0"),
                        get(api.deviceHeaders()));
}

DirectAnswer startAuditSession(ApiClient& api, const Json& body) {
  return api.sendDirect("/app/audit-sessions", post(body, api.deviceHeaders()));
}

DirectAnswer auditSessionAction(ApiClient& api, const std::string& sessionId, const std::string& action,
                                const Json& body, const std::optional<std::string>& storeId) {
  static const char* const kActions[] = {"heartbeat", "sync-items", "takeover", "complete", "abandon"};
  // The action is placed in the path unencoded, which is fine only because it must equal one of
  // these five words. A refusal throws Error, so callers of this direct call need to handle that
  // besides the returned status.
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
    throw Error(ErrorCode::InvalidArgument, "Unknown count-session action: " + action);
  return api.sendDirect("/app/audit-sessions/" + urlEncode(sessionId) + "/" + action,
                        post(body, api.deviceHeaders(storeId)));
}

}  // namespace direct

}  // namespace kelvane::sync
