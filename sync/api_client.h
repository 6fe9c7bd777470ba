// The cloud API client: the one object every exchange with the cloud goes
// through. It knows the base URL, holds the bearer token (in memory and in
// the credential store, never in a log), adds the device headers, refreshes
// the token before it goes stale and once after a 401, turns failures into
// CloudErrors carrying the server's message and status, keeps the log of
// the last 50 calls, and reports unexpected failures to the service.
//
// It drives the sans-I/O call steps of sync/cloud_request.h over the HTTP
// port on the calling thread: request() blocks while the port waits. Calls
// may run on several threads at once; they share one silent refresh.
//
// Design notes
//  1. One refresh at a time. The first caller that needs a refresh runs it;
//     callers arriving meanwhile wait and share its outcome. A caller refused
//     with a token that has since been replaced does not refresh again: it
//     repeats its request with the new token.
//  2. Telemetry never blocks a call. Client-error reports go to the
//     background executor (by default one worker thread of this client);
//     reports still queued when the client is destroyed are dropped.
//  3. Token changes are announced to the page as "auth_token_set" and
//     "auth_token_cleared" through the event emitter given at setup, and
//     passed to the native host's mirror when it installed one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "platform/ports.h"
#include "sync/call_log.h"
#include "sync/client_error_reporter.h"
#include "sync/cloud_error.h"
#include "sync/cloud_request.h"
#include "sync/device_identity.h"
#include "sync/network_retry.h"

namespace kelvane::sync {

using EventEmitter = std::function<void(const std::string& name, const Json& detail)>;
using Executor = std::function<void(std::function<void()> task)>;

inline constexpr const char* kAuthTokenSetEvent = "auth_token_set";
inline constexpr const char* kAuthTokenClearedEvent = "auth_token_cleared";

struct ApiClientSetup {
  platform::Platform ports;  // clock, random, local storage, credential store
  platform::HttpClient& http;
  EventEmitter emitEvent;           // page events; may be empty
  std::function<bool()> isOnline;   // empty: always online
  std::string deviceLabel;          // empty: nativeDeviceLabel()
  // The native host's copy of the token for its own widgets; may be empty.
  std::function<void(const std::string& token)> mirrorToken;
  std::function<void()> clearMirroredToken;
  Sleeper sleep;        // withNetworkRetry's pauses; empty: the thread sleeps
  Executor background;  // runs client-error sends; empty: a worker of the client
  // Called once the cloud has confirmed the stored token invalid (its
  // refresh was refused too): the session was revoked on another device or
  // ran out. The program signs the local user out, so a till whose session
  // the owner ended does not carry on as if still linked. May be empty.
  std::function<void()> onTokenRefused;
};

// An answer read by the caller itself (calls outside the client's framing).
struct DirectAnswer {
  int status = 0;
  Json body;  // the parsed answer, or null when it was not JSON
  bool ok() const { return status >= 200 && status < 300; }
};

class ApiClient {
 public:
  // The ports and the HTTP client must outlive the client and every task it
  // handed to the background executor.
  explicit ApiClient(ApiClientSetup setup);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // --- base URL (see sync/base_url.h) ---
  std::string getBaseURL();
  // Stores the override, or removes it for a blank value; the next call uses it.
  void setBaseURL(const std::string& url);

  // --- token ---
  // The token in memory, read from the credential store on first use;
  // nothing when none is stored.
  std::optional<std::string> getToken();
  // Keeps `token` in memory and the credential store, stamps
  // auth_token_issued_at with now, emits auth_token_set and mirrors it.
  // A blank token clears instead.
  void setToken(const std::string& token);
  // Forgets the token and its issue time, emits auth_token_cleared and
  // clears the mirror.
  void clearToken();
  // Mirrors a stored token once at start-up (nothing without one).
  void mirrorExistingToken();
  // POST {baseURL}/refresh (note 1). Never throws.
  RefreshOutcome refreshTokenSilently();
  RefreshOutcome refreshTokenSilently(const std::string& baseUrl);

  // --- device ---
  // The identity (the id is created and stored on first use, then kept).
  DeviceIdentity device();
  // The device headers with `storeId` (else the stored active store).
  platform::HttpHeaders deviceHeaders(const std::optional<std::string>& storeId = std::nullopt);

  // --- calls ---
  // The single transport: runs the call to its end and returns the parsed
  // answer (null for a 204). Throws CloudError.
  Json request(const std::string& path, RequestOptions options = {}, bool isRetry = false);

  // Runs `fn` with withNetworkRetry and this client's sleeper.
  template <class Fn>
  auto withNetworkRetry(Fn&& fn, NetworkRetryOptions options = {}) -> decltype(fn()) {
    return sync::withNetworkRetry(std::forward<Fn>(fn), sleep_, options);
  }

  // Base URL + path with JSON headers, the bearer token (when withToken) and
  // the options' headers; no refresh, no retry, no call log, no report.
  // Throws CloudError without a status when no answer came.
  DirectAnswer sendDirect(const std::string& path, const RequestOptions& options, bool withToken = true);

  // --- diagnostics ---
  // Sends a client-error report without waiting when the limits admit it
  // (see sync/client_error_reporter.h). `status` 0: no answer. Never throws.
  void reportClientError(const std::string& method, const std::string& url, int status, const std::string& message,
                         const Json& details = Json::object());
  // Returns once every report handed to the default worker has been sent.
  void flushReports();
  // The last 50 calls, oldest first (the page's __KLV_API_LOGS__).
  Json getApiLogs() const { return callLog_.toJson(); }
  const CallLog& callLog() const { return callLog_; }

 private:
  CallState currentState();
  void apply(Effects& effects);
  RefreshOutcome sharedRefresh(const std::string& baseUrl, const std::optional<std::string>& staleToken);
  RefreshOutcome runRefresh(const std::string& baseUrl);
  void emit(const char* name);
  void runInBackground(std::function<void()> task);
  void workerLoop();

  platform::Platform ports_;
  platform::HttpClient& http_;
  EventEmitter emitEvent_;
  std::function<void()> onTokenRefused_;
  std::function<bool()> isOnline_;
  std::function<void(const std::string&)> mirrorToken_;
  std::function<void()> clearMirroredToken_;
  Sleeper sleep_;
  Executor background_;
  std::string deviceLabel_;

  std::mutex tokenMutex_;
  bool tokenLoaded_ = false;          // GUARDED_BY(tokenMutex_)
  std::optional<std::string> token_;  // GUARDED_BY(tokenMutex_)

  std::mutex deviceMutex_;
  std::optional<std::string> deviceId_;  // GUARDED_BY(deviceMutex_)

  std::mutex refreshMutex_;
  std::condition_variable refreshDone_;
  bool refreshRunning_ = false;                                  // GUARDED_BY(refreshMutex_)
  uint64_t refreshGeneration_ = 0;                               // GUARDED_BY(refreshMutex_)
  RefreshOutcome lastRefreshOutcome_ = RefreshOutcome::Unconfirmed;  // GUARDED_BY(refreshMutex_)

  CallLog callLog_;
  ClientErrorReporter reporter_;

  std::mutex workerMutex_;
  std::condition_variable workerWake_;
  std::condition_variable workerIdle_;
  std::deque<std::function<void()>> workerQueue_;  // GUARDED_BY(workerMutex_)
  bool workerBusy_ = false;                        // GUARDED_BY(workerMutex_)
  bool workerStop_ = false;                        // GUARDED_BY(workerMutex_)
  std::thread worker_;                             // started on first use
};

}  // namespace kelvane::sync
