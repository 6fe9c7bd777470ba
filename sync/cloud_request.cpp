// The cloud call state machine and the silent-refresh steps (see the header's
// design notes).
#include "sync/cloud_request.h"

#include "sync/sanitize.h"

namespace kelvane::sync {
namespace {

// Counted in UTF-8 characters, not bytes, so a quote may be longer than 120 bytes.
constexpr size_t kQuoteChars = 120;

bool is2xx(int status) { return status >= 200 && status < 300; }

// Compact output that keeps non-ASCII text as it is. Invalid UTF-8 becomes U+FFFD instead of
// throwing, which matters because the quotes below may hold arbitrary bytes from a broken answer.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Byte offsets at which UTF-8 characters start (a stray byte counts as one).
std::vector<size_t> characterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: C3 means 2, E2 means 3, F0 means 4. A
    // continuation byte with no lead gets 1, so the loop still moves on.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    size_t next = i + 1;
    // Stops at the first byte that is not a continuation, so a truncated character does not
    // swallow its neighbour: E2 41 gives starts 0 and 1.
    while (next < text.size() && next < i + length &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
      ++next;
    i = next;
  }
  return starts;
}

// With 200 characters this cuts at starts[120], the first byte after the 120th character. Shorter
// text is quoted whole. Dumping it as JSON adds the quotes and escapes line breaks, keeping the
// message on one line.
std::string quoteHead(const std::string& text, const std::vector<size_t>& starts) {
  size_t end = starts.size() > kQuoteChars ? starts[kQuoteChars] : text.size();
  return dumpJson(text.substr(0, end));
}

std::string quoteTail(const std::string& text, const std::vector<size_t>& starts) {
  // With 200 characters the tail begins at starts[80], leaving the last 120.
  size_t begin = starts.size() > kQuoteChars ? starts[starts.size() - kQuoteChars] : 0;
  return dumpJson(text.substr(begin));
}

// Looks before indexing, because operator[] on a const JSON object must not be given a missing
// key. A missing field, an explicit null and a non-object answer all give null.
Json answerField(const Json& answer, const char* key) {
  if (answer.is_object() && answer.contains(key)) return answer[key];
  return nullptr;
}

std::string answerMessage(const Json& answer, int status) {
  Json message = answerField(answer, "message");
  if (message.is_string() && !message.get_ref<const std::string&>().empty()) return message.get<std::string>();
  return "HTTP error! status: " + std::to_string(status);
}

// Refusals are logged as warnings and are not sent as client-error reports, unlike other error
// statuses.
bool isRefusal(int status) { return status == 401 || status == 410; }

}  // namespace

const char* refreshOutcomeName(RefreshOutcome outcome) {
  switch (outcome) {
    case RefreshOutcome::Refreshed: return "refreshed";
    case RefreshOutcome::ConfirmedInvalid: return "confirmed-invalid";
    case RefreshOutcome::Unconfirmed: return "unconfirmed";
  }
  return "unconfirmed";
}

// An absent body reads "body unreadable", while an empty one reads "0 bytes"; both are quoted as
// empty strings. The size is in bytes although the quotes are cut by characters.
std::string nonJsonAnswerMessage(const std::string& url, int status, const std::optional<std::string>& contentType,
                                 const std::string& errorName, const std::optional<std::string>& body) {
  std::string type = contentType && !contentType->empty() ? *contentType : "unknown";
  std::string size = body ? std::to_string(body->size()) + " bytes" : "body unreadable";
  std::string text = body ? *body : std::string();
  auto starts = characterStarts(text);
  return "Expected JSON from " + url + " but got a non-JSON " + std::to_string(status) +
         " response (content-type: " + type + ", " + errorName + ", " + size + ", starts " +
         quoteHead(text, starts) + ", ends " + quoteTail(text, starts) + ")";
}

// Adds the answer's `error` field to the message: {"message":"No","error":{"a":1}} gives No -
// {"a":1}. A string is added without quotes, anything else as JSON.
std::string httpErrorMessage(const Json& answer, int status) {
  std::string message = answerMessage(answer, status);
  Json error = answerField(answer, "error");
  if (!error.is_null()) message += " - " + (error.is_string() ? error.get<std::string>() : dumpJson(error));
  return message;
}

// Passing isRetry as true skips the refresh before sending and makes a 401 final.
CloudCall::CloudCall(std::string path, RequestOptions options, bool isRetry)
    : path_(std::move(path)), options_(std::move(options)), isRetry_(isRetry) {}

// These calls must not trigger a refresh: start() sends them at once, and onResponse() treats
// their 401 as final.
bool CloudCall::isAuthPath() const {
  return path_.find("/login") != std::string::npos || path_.find("/refresh") != std::string::npos;
}

// Asks for a refresh first when the token is older than the threshold; one exactly at the
// threshold is sent as it is. Offline, or with no known issue time, the call goes straight out.
// The caller carries out the returned step and hands the result back through onRefreshed() or
// onResponse().
Step CloudCall::start(const CallState& state) {
  if (!isRetry_ && !isAuthPath() && state.tokenIssuedAtMs && state.online &&
      state.nowMs - *state.tokenIssuedAtMs > getRefreshThreshold()) {
    phase_ = Phase::PreRefresh;
    Step step;
    step.kind = Step::Kind::Refresh;
    step.staleToken = state.token;
    return step;
  }
  return send(state);
}

// Serves both the first send and the one after a refresh. Everything is rebuilt from the given
// state, so the second request carries the new token, and durations count from the latest send.
Step CloudCall::send(const CallState& state) {
  phase_ = Phase::Sent;
  url_ = state.baseUrl + path_;
  sentAtMs_ = state.nowMs;
  // Kept so that a later 401 can name the token that was refused, even if the stored one has
  // changed since.
  tokenSent_ = state.token;

  Step step;
  step.kind = Step::Kind::Send;
  platform::HttpRequest& request = step.request;
  request.method = options_.method.empty() ? "GET" : options_.method;
  request.url = url_;
  request.timeoutMs = options_.timeoutMs;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (state.token && !state.token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *state.token);
  // The caller's headers are applied last, after the defaults and the token.
  for (const auto& [name, value] : options_.headers) platform::setHeader(request.headers, name, value);
  if (options_.body) request.body = dumpJson(*options_.body);

  CallLogEntry entry;
  entry.timestampMs = state.nowMs;
  entry.type = "request";
  entry.method = request.method;
  entry.url = url_;
  // Sanitised here rather than copied whole: a push body of thousands of rows
  // shrinks to its first three before anything is copied.
  entry.payload = options_.body ? sanitizePayload(*options_.body) : Json(nullptr);
  step.effects.log.push_back(std::move(entry));
  return step;
}

// Takes the step by value, so log entries, a report or clearToken gathered earlier stay in the
// result. The console line reads the error before it is moved away.
Step CloudCall::fail(Step step, CloudError error) {
  phase_ = Phase::Finished;
  if (isRefusal(error.status()))
    step.effects.console.push_back({log::Level::Warn, std::string("API request refused: ") + error.what()});
  else
    step.effects.console.push_back({log::Level::Error, std::string("API request failed: ") + error.what()});
  step.kind = Step::Kind::Failed;
  step.error = std::move(error);
  return step;
}

// Covers both a lost connection and a 2xx answer that is not JSON. Both are logged and raised with
// status 0, so hasStatus() is false; for the second, the real status survives in the message and
// in details.
Step CloudCall::failWithoutStatus(const std::string& failure, int64_t nowMs, const Json& details) {
  std::string message = failure.empty() ? "Network Error" : failure;
  const std::string method = options_.method.empty() ? "GET" : options_.method;
  Step step;
  CallLogEntry entry;
  entry.timestampMs = nowMs;
  entry.type = "error";
  entry.method = method;
  entry.url = url_;
  entry.status = 0;
  entry.durationMs = nowMs - sentAtMs_;
  entry.error = message;
  step.effects.log.push_back(std::move(entry));
  // A failed report must not produce another report.
  if (!isClientErrorUrl(url_))
    step.effects.report = ClientErrorReport{method, url_, 0, message, details};
  return fail(std::move(step), CloudError(message, 0));
}

Step CloudCall::onNetworkFailure(const std::string& message, int64_t nowMs) {
  return failWithoutStatus(message, nowMs, Json{{"name", "NetworkError"}});
}

Step CloudCall::onResponse(const platform::HttpResponse& response, int64_t nowMs) {
  const std::string method = options_.method.empty() ? "GET" : options_.method;
  const int status = response.status;

  if (is2xx(status)) {
    Json value;
    // 204 carries no body by definition; it is a success, not a broken answer.
    if (status == 204 && response.body.empty()) {
      value = nullptr;
    } else {
      // The last argument turns exceptions off; bad text gives a discarded value instead. An empty
      // body with any 2xx status but 204 therefore ends as a failure.
      value = Json::parse(response.body, nullptr, false);
      if (value.is_discarded())
        return failWithoutStatus(nonJsonAnswerMessage(url_, status, platform::findHeader(response.headers, "Content-Type"),
                                                      "SyntaxError", response.body),
                                 nowMs, Json{{"name", "SyntaxError"}, {"answerStatus", status}});
    }
    phase_ = Phase::Finished;
    Step step;
    step.kind = Step::Kind::Done;
    CallLogEntry entry;
    entry.timestampMs = nowMs;
    entry.type = "response";
    entry.method = method;
    entry.url = url_;
    entry.status = status;
    entry.durationMs = nowMs - sentAtMs_;
    // Has to come before the value is moved into the step below.
    entry.payload = sanitizePayload(value);
    step.effects.log.push_back(std::move(entry));
    step.value = std::move(value);
    return step;
  }

  Json answer = Json::parse(response.body, nullptr, false);
  // Unlike a 2xx answer, an error answer that is not JSON keeps its status: a 502 with an HTML
  // page becomes "HTTP error! status: 502".
  if (answer.is_discarded() || !answer.is_object()) answer = Json::object();
  std::string shortMessage = answerMessage(answer, status);

  Step step;
  CallLogEntry entry;
  entry.timestampMs = nowMs;
  entry.type = "error";
  entry.method = method;
  entry.url = url_;
  entry.status = status;
  entry.durationMs = nowMs - sentAtMs_;
  entry.error = shortMessage;
  entry.payload = sanitizePayload(answer);
  step.effects.log.push_back(std::move(entry));
  std::string line = "[API Error] " + method + " " + url_ + " - Status: " + std::to_string(status) + " - " + shortMessage;
  step.effects.console.push_back({isRefusal(status) ? log::Level::Warn : log::Level::Error, line});
  if (!isRefusal(status) && !isClientErrorUrl(url_))
    step.effects.report = ClientErrorReport{method, url_, status, shortMessage, answer};

  // Built before the 401 check because both ways need it: raised now, or set aside until the
  // refresh has ended. Its message includes the `error` field, which the log, the console line
  // above and the report's message leave out.
  CloudError error(httpErrorMessage(answer, status), status, answerField(answer, "code"), answer);
  if (status == 401) {
    // A 401 after a refresh ends the call; without the isRetry_ test, a server that keeps refusing
    // would cause endless refreshes.
    if (isAuthPath() || isRetry_) {
      step.effects.clearToken = true;
      return fail(std::move(step), std::move(error));
    }
    phase_ = Phase::AwaitingRefresh;
    // Held so that the caller gets the server's original refusal if the refresh brings no new
    // token.
    refused_ = std::move(error);
    step.kind = Step::Kind::Refresh;
    step.staleToken = tokenSent_;
    return step;
  }
  return fail(std::move(step), std::move(error));
}

Step CloudCall::onRefreshed(RefreshOutcome outcome, const CallState& state) {
  // Sends whatever the outcome was. isRetry_ stays false, so a 401 can still lead to one more
  // refresh.
  if (phase_ == Phase::PreRefresh) return send(state);
  // AwaitingRefresh. A confirmed-invalid token was already forgotten by the
  // refresh itself; an unconfirmed one is kept for the next call.
  if (outcome == RefreshOutcome::Refreshed) {
    // Must be set before sending, since it makes the next 401 final.
    isRetry_ = true;
    return send(state);
  }
  CloudError error = std::move(*refused_);
  refused_.reset();
  // Starts from an empty step because the log entry and console line for this 401 already went out
  // with the Refresh step.
  return fail(Step{}, std::move(error));
}

std::optional<platform::HttpRequest> buildRefreshRequest(const std::string& baseUrl,
                                                         const std::optional<std::string>& token) {
  // Without a token there is nothing to refresh, so no request is made.
  if (!token || token->empty()) return std::nullopt;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = baseUrl + "/refresh";
  request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.timeoutMs = kRefreshTimeoutMs;
  return request;
}

// Sorts the answer three ways: a 2xx with a non-empty string token gives the new token, a 401 asks
// for the old one to be cleared, and any other status keeps it with a warning. A 2xx without a
// usable token leaves the outcome at its default and logs nothing.
RefreshAnswer interpretRefreshResponse(const platform::HttpResponse& response) {
  RefreshAnswer answer;
  if (is2xx(response.status)) {
    Json body = Json::parse(response.body, nullptr, false);
    Json token = answerField(body.is_discarded() ? Json() : body, "token");
    if (token.is_string() && !token.get_ref<const std::string&>().empty()) {
      answer.outcome = RefreshOutcome::Refreshed;
      answer.newToken = token.get<std::string>();
    }
    return answer;
  }
  // A 401 is the one status taken as proof that the token is bad; a 410 or 503 here does not clear
  // it.
  if (response.status == 401) {
    answer.outcome = RefreshOutcome::ConfirmedInvalid;
    answer.clearToken = true;
    return answer;
  }
  answer.console = ConsoleLine{log::Level::Warn, "Silent token refresh got non-auth failure status " +
                                                     std::to_string(response.status) + "; keeping existing token"};
  return answer;
}

// No answer says nothing about the token, so this neither sets clearToken nor supplies a new one.
RefreshAnswer refreshFailed(const std::string& message) {
  RefreshAnswer answer;
  answer.console = ConsoleLine{log::Level::Warn, "Silent token refresh failed: " + message};
  return answer;
}

// Builds the same method, headers and body as CloudCall::send(), in the same order, but outside
// the state machine: no log entry is made and no phase changes. A change to the common headers has
// to be made in both places.
platform::HttpRequest buildDirectRequest(const std::string& baseUrl, const std::string& path,
                                         const RequestOptions& options, const std::optional<std::string>& token) {
  platform::HttpRequest request;
  request.method = options.method.empty() ? "GET" : options.method;
  request.url = baseUrl + path;
  request.timeoutMs = options.timeoutMs;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (token && !token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *token);
  for (const auto& [name, value] : options.headers) platform::setHeader(request.headers, name, value);
  if (options.body) request.body = dumpJson(*options.body);
  return request;
}

}  // namespace kelvane::sync
