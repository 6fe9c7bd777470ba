// The lockout records in device storage, with the failures device storage
// could not keep held in session storage; see lockout.h for the schedule and
// the fail-closed rule.
#include "identity/lockout.h"

#include "platform/log.h"
#include "platform/text.h"
#include "store/error.h"
#include "store/preferences.h"

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using Json = nlohmann::json;

// Session storage: the records device storage refused, and the last storage
// fault logged (so each fault is logged once, not on every attempt).
constexpr const char* kUnsavedKey = prefs::StorageKeys::loginLockoutUnsaved;
constexpr const char* kFaultKey = prefs::StorageKeys::loginLockoutFault;

Json recordsFrom(const std::optional<std::string>& text) {
  if (!text) return Json::object();
  Json records = Json::parse(*text, nullptr, false);
  return records.is_object() ? records : Json::object();
}

std::string dump(const Json& records) { return records.dump(-1, ' ', false, Json::error_handler_t::replace); }

int64_t integerOr(const Json& value, int64_t fallback) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  return fallback;
}

int attemptsOf(const Json& record) {
  if (!record.is_object()) return 0;
  int64_t attempts = integerOr(record.value("failedAttempts", Json(0)), 0);
  return attempts < 0 ? 0 : static_cast<int>(attempts > 1000000 ? 1000000 : attempts);
}

int64_t lockedUntilOf(const Json& record) {
  if (!record.is_object() || !record.contains("lockedUntil")) return 0;
  return integerOr(record["lockedUntil"], 0);
}

LockoutState stateOf(const Json& record, int64_t nowMs) {
  LockoutState state;
  state.failedAttempts = attemptsOf(record);
  int64_t lockedUntil = lockedUntilOf(record);
  if (lockedUntil > nowMs) {
    state.locked = true;
    state.remainingMs = lockedUntil - nowMs;
  }
  return state;
}

// The stricter of two records of one identifier: more failures, later lock.
Json stricter(const Json& a, const Json& b) {
  if (!b.is_object()) return a;
  if (!a.is_object()) return b;
  int64_t until = std::max(lockedUntilOf(a), lockedUntilOf(b));
  return Json{{"failedAttempts", std::max(attemptsOf(a), attemptsOf(b))},
              {"lockedUntil", until > 0 ? Json(until) : Json(nullptr)}};
}

Json recordIn(const Json& records, const std::string& key) {
  auto it = records.find(key);
  return it == records.end() ? Json(nullptr) : *it;
}

Json unsavedRecords(platform::KeyValueStorage& session) {
  return recordsFrom(prefs::readString(session, kUnsavedKey));
}

void noteFault(platform::KeyValueStorage& session, const std::string& cause) {
  if (prefs::readString(session, kFaultKey) == cause) return;
  log::error("[Auth] The sign-in lockout cannot use device storage: " + cause +
             ". Failed attempts are counted for this session only, and sign-in is refused while they cannot be read.");
  prefs::writeString(session, kFaultKey, cause);
}

void clearFault(platform::KeyValueStorage& session) {
  if (prefs::readString(session, kFaultKey)) prefs::removeKey(session, kFaultKey);
}

// Device storage's records. On a read fault the records are re-established
// from what this process holds when device storage takes a write (a corrupt
// file does); otherwise the state is unknown.
Json storedRecords(const platform::Platform& ports) {
  try {
    return recordsFrom(ports.localStorage.get(prefs::StorageKeys::loginLockout));
  } catch (const std::exception& readFault) {
    noteFault(ports.sessionStorage, readFault.what());
    try {
      ports.localStorage.set(prefs::StorageKeys::loginLockout, dump(unsavedRecords(ports.sessionStorage)));
    } catch (const std::exception&) {
      throw Error(ErrorCode::Unavailable, kLockoutUnknownMessage);
    }
    prefs::removeKey(ports.sessionStorage, kUnsavedKey);
    return Json::object();
  }
}

}  // namespace

std::string normaliseIdentifier(const std::string& identifier) {
  return platform::toLowerAscii(platform::trim(identifier));
}

int64_t lockoutDurationMs(int failedAttempts) {
  if (failedAttempts < kLockoutThreshold) return 0;
  int steps = failedAttempts - kLockoutThreshold;
  // 30 s x 2^6 already passes the cap; stop doubling before it can overflow.
  if (steps >= 6) return kLockoutCapMs;
  int64_t ms = kLockoutBaseMs << steps;
  return ms < kLockoutCapMs ? ms : kLockoutCapMs;
}

std::string formatLockoutRemaining(int64_t remainingMs) {
  int64_t seconds = (remainingMs + 999) / 1000;
  if (remainingMs <= 0 || seconds < 1) seconds = 1;
  if (seconds < 60) return std::to_string(seconds) + "s";
  return std::to_string((seconds + 59) / 60) + "m";
}

std::string lockedMessage(const LockoutState& state) {
  return "Too many failed attempts. Try again in " + formatLockoutRemaining(state.remainingMs) + ".";
}

LockoutState checkLoginLockout(const platform::Platform& ports, const std::string& identifier, int64_t nowMs) {
  std::string key = normaliseIdentifier(identifier);
  Json stored = storedRecords(ports);
  return stateOf(stricter(recordIn(stored, key), recordIn(unsavedRecords(ports.sessionStorage), key)), nowMs);
}

LockoutState recordLoginFailure(const platform::Platform& ports, const std::string& identifier, int64_t nowMs) {
  std::string key = normaliseIdentifier(identifier);
  Json stored = Json::object();
  try {
    stored = storedRecords(ports);
  } catch (const Error&) {
    // Unknown stored counts: this process's own count still goes up.
  }
  Json unsaved = unsavedRecords(ports.sessionStorage);
  int attempts = attemptsOf(stricter(recordIn(stored, key), recordIn(unsaved, key))) + 1;
  int64_t duration = lockoutDurationMs(attempts);
  Json record = {{"failedAttempts", attempts}, {"lockedUntil", duration > 0 ? Json(nowMs + duration) : Json(nullptr)}};
  // Failures held from an earlier fault go back to device storage with it.
  for (auto it = unsaved.begin(); it != unsaved.end(); ++it) stored[it.key()] = stricter(recordIn(stored, it.key()), *it);
  stored[key] = record;
  try {
    ports.localStorage.set(prefs::StorageKeys::loginLockout, dump(stored));
    prefs::removeKey(ports.sessionStorage, kUnsavedKey);
    clearFault(ports.sessionStorage);
  } catch (const std::exception& writeFault) {
    noteFault(ports.sessionStorage, writeFault.what());
    unsaved[key] = record;
    prefs::writeString(ports.sessionStorage, kUnsavedKey, dump(unsaved));
  }
  return stateOf(record, nowMs);
}

void recordLoginSuccess(const platform::Platform& ports, const std::string& identifier) {
  std::string key = normaliseIdentifier(identifier);
  Json unsaved = unsavedRecords(ports.sessionStorage);
  if (unsaved.erase(key) > 0) {
    if (unsaved.empty())
      prefs::removeKey(ports.sessionStorage, kUnsavedKey);
    else
      prefs::writeString(ports.sessionStorage, kUnsavedKey, dump(unsaved));
  }
  try {
    Json stored = recordsFrom(ports.localStorage.get(prefs::StorageKeys::loginLockout));
    if (stored.erase(key) == 0) return;
    ports.localStorage.set(prefs::StorageKeys::loginLockout, dump(stored));
  } catch (const std::exception& fault) {
    noteFault(ports.sessionStorage, fault.what());
  }
}

}  // namespace kelvane::identity
