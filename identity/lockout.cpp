// The lockout records in device storage; see lockout.h for the schedule.
#include "identity/lockout.h"

#include <cctype>

#include "store/preferences.h"

namespace kelvane::identity {
namespace {

namespace prefs = store::preferences;
using Json = nlohmann::json;

Json readRecords(platform::KeyValueStorage& local) {
  Json records = prefs::readJson(local, prefs::StorageKeys::loginLockout, Json::object());
  return records.is_object() ? records : Json::object();
}

int64_t integerOr(const Json& value, int64_t fallback) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  return fallback;
}

LockoutState stateOf(const Json& record, int64_t nowMs) {
  LockoutState state;
  if (!record.is_object()) return state;
  int64_t attempts = integerOr(record.value("failedAttempts", Json(0)), 0);
  state.failedAttempts = attempts < 0 ? 0 : static_cast<int>(attempts > 1000000 ? 1000000 : attempts);
  const Json& until = record.contains("lockedUntil") ? record["lockedUntil"] : Json(nullptr);
  if (until.is_number()) {
    int64_t lockedUntil = integerOr(until, 0);
    if (lockedUntil > nowMs) {
      state.locked = true;
      state.remainingMs = lockedUntil - nowMs;
    }
  }
  return state;
}

}  // namespace

std::string normaliseIdentifier(const std::string& identifier) {
  size_t first = 0, last = identifier.size();
  while (first < last && std::isspace(static_cast<unsigned char>(identifier[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(identifier[last - 1]))) --last;
  std::string out = identifier.substr(first, last - first);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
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

LockoutState checkLoginLockout(platform::KeyValueStorage& local, const std::string& identifier, int64_t nowMs) {
  Json records = readRecords(local);
  auto it = records.find(normaliseIdentifier(identifier));
  return it == records.end() ? LockoutState{} : stateOf(*it, nowMs);
}

LockoutState recordLoginFailure(platform::KeyValueStorage& local, const std::string& identifier, int64_t nowMs) {
  Json records = readRecords(local);
  std::string key = normaliseIdentifier(identifier);
  LockoutState previous = records.contains(key) ? stateOf(records[key], nowMs) : LockoutState{};
  int attempts = previous.failedAttempts + 1;
  int64_t duration = lockoutDurationMs(attempts);
  Json lockedUntil = duration > 0 ? Json(nowMs + duration) : Json(nullptr);
  records[key] = Json{{"failedAttempts", attempts}, {"lockedUntil", lockedUntil}};
  prefs::writeJson(local, prefs::StorageKeys::loginLockout, records);
  return stateOf(records[key], nowMs);
}

void recordLoginSuccess(platform::KeyValueStorage& local, const std::string& identifier) {
  Json records = readRecords(local);
  if (records.erase(normaliseIdentifier(identifier)) == 0) return;
  prefs::writeJson(local, prefs::StorageKeys::loginLockout, records);
}

}  // namespace kelvane::identity
