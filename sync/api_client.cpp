// The native driver of the cloud call steps (see sync/api_client.h).
#include "sync/api_client.h"

#include <chrono>

#include "platform/log.h"
#include "store/preferences.h"
#include "sync/base_url.h"

namespace kelvane::sync {
namespace prefs = store::preferences;

// Nothing is read or started here: the token, the device id and the worker thread each wait for
// first use, so building a client touches no store.
ApiClient::ApiClient(ApiClientSetup setup)
    : ports_(setup.ports),
      http_(setup.http),
      emitEvent_(std::move(setup.emitEvent)),
      onTokenRefused_(std::move(setup.onTokenRefused)),
      isOnline_(std::move(setup.isOnline)),
      mirrorToken_(std::move(setup.mirrorToken)),
      clearMirroredToken_(std::move(setup.clearMirroredToken)),
      sleep_(std::move(setup.sleep)),
      background_(std::move(setup.background)),
      deviceLabel_(setup.deviceLabel.empty() ? nativeDeviceLabel() : setup.deviceLabel) {
  // withNetworkRetry hands sleep_ on without testing it, so it must always be callable. The other
  // callbacks may stay empty because their callers check first.
  if (!sleep_) sleep_ = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

ApiClient::~ApiClient() {
  {
    // The flag changes under the mutex the worker holds while testing it, so the wake-up cannot
    // fall between that test and its wait.
    std::lock_guard<std::mutex> lock(workerMutex_);
    workerStop_ = true;
    workerQueue_.clear();
  }
  workerWake_.notify_all();
  // Join with the mutex released: the worker takes it again after its task, and holding it here
  // would deadlock. A report already being sent is waited for, not cut off.
  if (worker_.joinable()) worker_.join();
}

// --- base URL ---

std::string ApiClient::getBaseURL() { return sync::getBaseURL(ports_.localStorage); }
void ApiClient::setBaseURL(const std::string& url) { sync::setBaseURL(ports_.localStorage, url); }

// --- token ---

std::optional<std::string> ApiClient::getToken() {
  std::lock_guard<std::mutex> lock(tokenMutex_);
  // tokenLoaded_ tells "not read yet" from "read and found none", so a missing token is not looked
  // up again on each call. The lock spans the read, so threads arriving together cause one.
  if (!tokenLoaded_) {
    token_ = prefs::getAuthToken(ports_.credentials);
    if (token_ && token_->empty()) token_.reset();
    tokenLoaded_ = true;
  }
  return token_;
}

// Memory, credential store and issue time change under one lock. The event and the mirror follow
// after its release, since a listener that calls getToken() would otherwise block on the same
// mutex.
void ApiClient::setToken(const std::string& token) {
  if (token.empty()) {
    clearToken();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(tokenMutex_);
    token_ = token;
    tokenLoaded_ = true;
    prefs::setAuthToken(ports_.credentials, token);
    prefs::setAuthTokenIssuedAt(ports_.localStorage, ports_.clock.nowMs());
  }
  emit(kAuthTokenSetEvent);
  if (mirrorToken_) mirrorToken_(token);
}

void ApiClient::clearToken() {
  {
    std::lock_guard<std::mutex> lock(tokenMutex_);
    token_.reset();
    // Marking the token as loaded makes the next getToken() answer "none" from memory.
    tokenLoaded_ = true;
    prefs::clearAuthToken(ports_.credentials);
    prefs::clearAuthTokenIssuedAt(ports_.localStorage);
  }
  emit(kAuthTokenClearedEvent);
  if (clearMirroredToken_) clearMirroredToken_();
}

void ApiClient::mirrorExistingToken() {
  auto token = getToken();
  if (token && mirrorToken_) mirrorToken_(*token);
}

void ApiClient::emit(const char* name) {
  // A listener's exception ends here, so it cannot skip the mirror call that follows or make a
  // token change look failed.
  if (!emitEvent_) return;
  try {
    emitEvent_(name, nullptr);
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to dispatch ") + name + ": " + e.what());
  }
}

RefreshOutcome ApiClient::refreshTokenSilently() { return refreshTokenSilently(getBaseURL()); }

RefreshOutcome ApiClient::refreshTokenSilently(const std::string& baseUrl) {
  return sharedRefresh(baseUrl, std::nullopt);
}

RefreshOutcome ApiClient::sharedRefresh(const std::string& baseUrl, const std::optional<std::string>& staleToken) {
  std::unique_lock<std::mutex> lock(refreshMutex_);
  // This takes tokenMutex_ while refreshMutex_ is held. Keep that order: code holding tokenMutex_
  // must not ask for a refresh.
  if (staleToken) {
    // Another caller has replaced the token this one was refused with.
    auto current = getToken();
    if (current && *current != *staleToken) return RefreshOutcome::Refreshed;
  }
  if (refreshRunning_) {
    uint64_t generation = refreshGeneration_;
    // Waiting on the generation rather than on refreshRunning_ matters for a late waker. If it
    // noted 4 and a further refresh has already begun, refreshRunning_ is true again, but the
    // generation is 5 and lets it go.
    refreshDone_.wait(lock, [&] { return refreshGeneration_ != generation; });
    return lastRefreshOutcome_;
  }
  refreshRunning_ = true;
  // The lock is dropped for the network exchange so that other callers can get in and wait.
  lock.unlock();
  // Unconfirmed stands if runRefresh throws. The steps below still run, so the waiters are woken
  // and a later refresh can start.
  RefreshOutcome outcome = RefreshOutcome::Unconfirmed;
  try {
    outcome = runRefresh(baseUrl);
  } catch (const std::exception& e) {
    log::warn(std::string("Silent token refresh failed: ") + e.what());
  }
  lock.lock();
  refreshRunning_ = false;
  lastRefreshOutcome_ = outcome;
  ++refreshGeneration_;
  lock.unlock();
  refreshDone_.notify_all();
  return outcome;
}

RefreshOutcome ApiClient::runRefresh(const std::string& baseUrl) {
  auto request = buildRefreshRequest(baseUrl, getToken());
  if (!request) return RefreshOutcome::Unconfirmed;
  RefreshAnswer answer;
  try {
    answer = interpretRefreshResponse(http_.send(*request));
  } catch (const std::exception& e) {
    answer = refreshFailed(e.what());
  }
  if (answer.console) log::write(answer.console->level, answer.console->text);
  // The new token is stored before the outcome is published, so a caller released by sharedRefresh
  // already finds it through getToken().
  if (answer.newToken) setToken(*answer.newToken);
  if (answer.clearToken) {
    clearToken();
    // Called after the token is gone and with no client lock held, but still inside the running
    // refresh. The callback must not request one itself, as it would wait for its own end.
    if (onTokenRefused_) onTokenRefused_();
  }
  return answer.outcome;
}

// --- device ---

DeviceIdentity ApiClient::device() {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(deviceMutex_);
    if (!deviceId_) deviceId_ = getDeviceId(ports_.localStorage, ports_.random);
    id = *deviceId_;
  }
  return DeviceIdentity{id, deviceLabel_, appVersion(), buildSha()};
}

platform::HttpHeaders ApiClient::deviceHeaders(const std::optional<std::string>& storeId) {
  return sync::deviceHeaders(device(), ports_.localStorage, storeId);
}

// --- calls ---

CallState ApiClient::currentState() {
  // A fresh snapshot for the call steps. request() takes one at the start and one after a refresh,
  // which is how the repeated request gets the new token.
  CallState state;
  state.baseUrl = getBaseURL();
  state.token = getToken();
  state.tokenIssuedAtMs = prefs::getAuthTokenIssuedAt(ports_.localStorage);
  state.online = isOnline_ ? isOnline_() : true;
  state.nowMs = ports_.clock.nowMs();
  return state;
}

// The order matters: the report is built with getToken(), so clearing the token comes last.
void ApiClient::apply(Effects& effects) {
  for (auto& entry : effects.log) callLog_.addSanitized(std::move(entry));
  for (const auto& line : effects.console) log::write(line.level, line.text);
  if (effects.report)
    reportClientError(effects.report->method, effects.report->url, effects.report->status, effects.report->message,
                      effects.report->details);
  if (effects.clearToken) clearToken();
}

// CloudCall decides and this loop carries out. A call refused once and then refreshed runs Send,
// Refresh, Send, Done. Effects are applied before the step itself, so they also take place ahead
// of the final return or throw.
Json ApiClient::request(const std::string& path, RequestOptions options, bool isRetry) {
  CloudCall call(path, std::move(options), isRetry);
  Step step = call.start(currentState());
  for (;;) {
    apply(step.effects);
    switch (step.kind) {
      case Step::Kind::Send: {
        // The empty optional marks the failure, not the text, so an exception with an empty
        // message still counts as one.
        std::optional<platform::HttpResponse> response;
        std::string failure;
        try {
          response = http_.send(step.request);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        int64_t now = ports_.clock.nowMs();
        step = response ? call.onResponse(*response, now) : call.onNetworkFailure(failure, now);
        break;
      }
      case Step::Kind::Refresh: {
        RefreshOutcome outcome = sharedRefresh(getBaseURL(), step.staleToken);
        step = call.onRefreshed(outcome, currentState());
        break;
      }
      case Step::Kind::Done: return std::move(step.value);
      case Step::Kind::Failed: throw *step.error;
    }
  }
}

DirectAnswer ApiClient::sendDirect(const std::string& path, const RequestOptions& options, bool withToken) {
  auto request = buildDirectRequest(getBaseURL(), path, options, withToken ? getToken() : std::nullopt);
  platform::HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const std::exception& e) {
    std::string message = e.what();
    throw CloudError(message.empty() ? "Network Error" : message, 0);
  }
  DirectAnswer answer;
  answer.status = response.status;
  // Parsing without exceptions yields a discarded value for bad JSON, which becomes null. A body
  // of literal null looks the same, so callers judge success by the status.
  Json body = Json::parse(response.body, nullptr, false);
  answer.body = body.is_discarded() ? Json(nullptr) : std::move(body);
  return answer;
}

// --- client-error reports ---

void ApiClient::reportClientError(const std::string& method, const std::string& url, int status,
                                  const std::string& message, const Json& details) {
  try {
    ClientErrorReport report{method, url, status, message, details};
    if (!reporter_.admit(report, ports_.clock.nowMs())) return;
    platform::HttpRequest request =
        ClientErrorReporter::buildRequest(report, getBaseURL(), getToken(), device().deviceId);
    // The task captures the HTTP client and a copy of the request, not this, because a supplied
    // executor may run it after the ApiClient is gone.
    platform::HttpClient& http = http_;
    runInBackground([&http, request] {
      try {
        platform::HttpResponse response = http.send(request);
        if (response.status < 200 || response.status >= 300)
          log::warn("Failed to transmit error telemetry: HTTP " + std::to_string(response.status));
      } catch (const std::exception& e) {
        log::warn(std::string("Failed to transmit error telemetry: ") + e.what());
      }
    });
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to transmit error telemetry: ") + e.what());
  }
}

void ApiClient::runInBackground(std::function<void()> task) {
  if (background_) {
    background_(std::move(task));
    return;
  }
  std::lock_guard<std::mutex> lock(workerMutex_);
  if (workerStop_) return;
  workerQueue_.push_back(std::move(task));
  // Started under the mutex, so two first reports cannot create two threads. The new thread waits
  // for the lock until this function returns.
  if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
  workerWake_.notify_one();
}

void ApiClient::workerLoop() {
  std::unique_lock<std::mutex> lock(workerMutex_);
  for (;;) {
    workerWake_.wait(lock, [&] { return workerStop_ || !workerQueue_.empty(); });
    if (workerStop_) return;
    auto task = std::move(workerQueue_.front());
    workerQueue_.pop_front();
    // Covers the time when the queue is empty but a report is still being sent; without it
    // flushReports() would return too early.
    workerBusy_ = true;
    lock.unlock();
    task();
    lock.lock();
    workerBusy_ = false;
    if (workerQueue_.empty()) workerIdle_.notify_all();
  }
}

void ApiClient::flushReports() {
  std::unique_lock<std::mutex> lock(workerMutex_);
  // With a supplied executor the queue is never filled, so this returns at once and says nothing
  // about that executor's tasks.
  workerIdle_.wait(lock, [&] { return workerStop_ || (workerQueue_.empty() && !workerBusy_); });
}

}  // namespace kelvane::sync
