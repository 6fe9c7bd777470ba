// One cloud call as a sans-I/O state machine: it builds the HTTP request from
// the call and the device's state, reads the answer, and says what to do
// next. It never sends, waits, reads the clock or touches storage; the driver
// (sync/api_client.h natively, fetch in the browser build, tests directly)
// feeds it the state, the answers and the time, and carries out the effects
// each step lists (call-log entries, console lines, a client-error report,
// forgetting the token) before acting on the step.
//
// Design notes
//  1. Token freshness. Before the first send, a call whose path names
//     neither "/login" nor "/refresh" asks for a silent refresh when the
//     token's issue time is stored, the device is online and the token is
//     older than getRefreshThreshold() (7 days). The call goes ahead whatever
//     the refresh's outcome.
//  2. One retry. A 401 on a first attempt (not /login, not /refresh) asks for
//     a silent refresh; "refreshed" repeats the request once with the new
//     token, anything else raises the 401. A 401 on /login, /refresh or the
//     repeat forgets the token.
//  3. Errors. Every failure ends as a CloudError: with the status and the
//     server's message when the server answered with a non-2xx status;
//     without a status for a network failure or a 2xx answer that is not
//     JSON (those are worth trying again).
//
// States and the functions that move between them:
//
//   Idle --start()--> PreRefresh --onRefreshed()--> Sent
//   Idle --start()--> Sent --onResponse(2xx)------------------------> Finished (Done)
//                     Sent --onResponse(401, first attempt)----------> AwaitingRefresh
//                     Sent --onResponse(other) / onNetworkFailure()--> Finished (Failed)
//   AwaitingRefresh --onRefreshed(refreshed)--> Sent (the repeat)
//   AwaitingRefresh --onRefreshed(otherwise)--> Finished (Failed)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "platform/log.h"
#include "sync/call_log.h"
#include "sync/client_error_reporter.h"
#include "sync/cloud_error.h"

namespace kelvane::sync {

using Json = nlohmann::json;

inline constexpr int64_t kRefreshThresholdMs = 604800000;  // 7 days
inline constexpr int64_t kRefreshTimeoutMs = 5000;

// The age past which a token is refreshed before the next call.
inline int64_t getRefreshThreshold() { return kRefreshThresholdMs; }

struct RequestOptions {
  std::string method = "GET";
  std::optional<Json> body;      // sent as JSON text
  platform::HttpHeaders headers;  // the caller's; they win over the defaults
  int64_t timeoutMs = 0;          // 0: no limit of our own
};

// What a call needs to know about the device at one moment.
struct CallState {
  std::string baseUrl;
  std::optional<std::string> token;  // nothing, or a non-empty token
  std::optional<int64_t> tokenIssuedAtMs;
  bool online = true;
  int64_t nowMs = 0;
};

enum class RefreshOutcome { Refreshed, ConfirmedInvalid, Unconfirmed };
// "refreshed", "confirmed-invalid", "unconfirmed"
const char* refreshOutcomeName(RefreshOutcome outcome);

struct ConsoleLine {
  log::Level level;
  std::string text;
};

// What the driver does, in this order, before acting on a step.
struct Effects {
  std::vector<CallLogEntry> log;  // payloads already sanitised
  std::vector<ConsoleLine> console;
  std::optional<ClientErrorReport> report;
  bool clearToken = false;
};

struct Step {
  enum class Kind {
    Send,     // send `request`, then call onResponse() or onNetworkFailure()
    Refresh,  // run the shared silent refresh, then call onRefreshed()
    Done,     // the call returns `value`
    Failed,   // the call raises `error`
  };
  Kind kind = Kind::Failed;
  platform::HttpRequest request;
  // Refresh: the token this call was refused with (or saw as stale), so a
  // driver can tell that another caller has already replaced it.
  std::optional<std::string> staleToken;
  Json value;
  std::optional<CloudError> error;
  Effects effects;
};

class CloudCall {
 public:
  // `path` is relative to the base URL and already encoded.
  CloudCall(std::string path, RequestOptions options, bool isRetry = false);

  // Refresh (note 1) or Send.
  Step start(const CallState& state);
  // After the refresh that start() or a 401 asked for: Send or Failed.
  Step onRefreshed(RefreshOutcome outcome, const CallState& state);
  // The answer to the last Send: Done, Failed or Refresh (note 2).
  Step onResponse(const platform::HttpResponse& response, int64_t nowMs);
  // No answer to the last Send (`message` empty: "Network Error"): Failed.
  Step onNetworkFailure(const std::string& message, int64_t nowMs);

  bool isRetry() const { return isRetry_; }
  const std::string& path() const { return path_; }

 private:
  enum class Phase { Idle, PreRefresh, Sent, AwaitingRefresh, Finished };
  Step send(const CallState& state);
  Step fail(Step step, CloudError error);
  Step failWithoutStatus(const std::string& message, int64_t nowMs, const Json& details);
  bool isAuthPath() const;

  std::string path_;
  RequestOptions options_;
  bool isRetry_;
  Phase phase_ = Phase::Idle;
  std::string url_;
  int64_t sentAtMs_ = 0;
  std::optional<std::string> tokenSent_;
  std::optional<CloudError> refused_;  // the 401 awaiting the refresh
};

// --- silent refresh, as steps ---

// POST {baseUrl}/refresh with only the bearer token, 5000 ms time-out;
// nothing without a token (the outcome is then "unconfirmed").
std::optional<platform::HttpRequest> buildRefreshRequest(const std::string& baseUrl,
                                                         const std::optional<std::string>& token);

struct RefreshAnswer {
  RefreshOutcome outcome = RefreshOutcome::Unconfirmed;
  std::optional<std::string> newToken;  // store it (setToken) when present
  bool clearToken = false;              // forget the token (clearToken)
  std::optional<ConsoleLine> console;
};

// 2xx with a token: refreshed; 2xx without: unconfirmed; 401: confirmed
// invalid (forget the token); anything else: unconfirmed, token kept.
RefreshAnswer interpretRefreshResponse(const platform::HttpResponse& response);
// A network failure or time-out: unconfirmed, token kept.
RefreshAnswer refreshFailed(const std::string& message);

// --- requests outside the call flow ---

// base URL + path with JSON headers, the bearer token when given, then
// `headers` (which win). Used by the few calls that interpret answers
// themselves, and by the driver for nothing else.
platform::HttpRequest buildDirectRequest(const std::string& baseUrl, const std::string& path,
                                         const RequestOptions& options, const std::optional<std::string>& token);

// --- texts ---

// "Expected JSON from {url} but got a non-JSON {status} response
// (content-type: {type or unknown}, {errorName}, {n} bytes, starts {first
// 120 characters as a JSON string}, ends {last 120 as a JSON string})";
// "body unreadable" stands for the size when `body` is nothing.
std::string nonJsonAnswerMessage(const std::string& url, int status, const std::optional<std::string>& contentType,
                                 const std::string& errorName, const std::optional<std::string>& body);

// The answer's `message` (or "HTTP error! status: {status}") followed, when
// the answer has an `error` field, by " - " and that field (text as is,
// anything else as JSON).
std::string httpErrorMessage(const Json& answer, int status);

}  // namespace kelvane::sync
