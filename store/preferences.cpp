// The tolerant accessors of device preferences; see preferences.h.
#include "store/preferences.h"

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "platform/time_text.h"

namespace kelvane::store::preferences {

bool isSessionKey(const std::string& key) {
  // The comparison goes through std::string, so it matches the characters of the key and not the
  // addresses of the constants.
  return std::any_of(std::begin(kSessionKeys), std::end(kSessionKeys),
                     [&](const char* sessionKey) { return key == sessionKey; });
}

platform::KeyValueStorage& storageFor(const platform::Platform& ports, const std::string& key) {
  // The choice rests on kSessionKeys alone: a key left out of that list goes to local storage and
  // so outlives a restart.
  return isSessionKey(key) ? ports.sessionStorage : ports.localStorage;
}

std::string chunkReloadGuardKey(const std::string& buildId) {
  // The prefix is wrapped in std::string because two plain character pointers cannot be joined
  // with +. Build "42" gives "chunk-error-reload-attempted:42".
  return std::string(StorageKeys::chunkReloadGuardPrefix) + ":" + buildId;
}

std::optional<std::string> readString(platform::KeyValueStorage& storage, const std::string& key) {
  try {
    return storage.get(key);
  } catch (...) {
    // A failed read looks the same to the caller as a key that was never stored.
    return std::nullopt;
  }
}

void writeString(platform::KeyValueStorage& storage, const std::string& key, const std::string& value) {
  try {
    storage.set(key, value);
  } catch (const platform::StorageUnavailable&) {
    // Storage refused access: there is nothing to persist into.
  } catch (...) {
    // Only the key is logged, so the value stays out of the log.
    log::warn("Failed to persist " + key);
  }
}

void removeKey(platform::KeyValueStorage& storage, const std::string& key) {
  try {
    storage.remove(key);
  } catch (...) {
  }
}

Json readJson(platform::KeyValueStorage& storage, const std::string& key, const Json& fallback) {
  auto text = readString(storage, key);
  if (!text) return fallback;
  // The final false turns off parse exceptions; bad text, including empty text, comes back as a
  // discarded value instead. The text "null" is valid JSON, so it is returned as a JSON null and
  // not replaced by the fallback.
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) {
    log::warn("Failed to parse " + key + " from storage");
    return fallback;
  }
  return value;
}

namespace {
// Text from outside may carry invalid UTF-8; it is kept as U+FFFD rather
// than losing the whole value to an exception.
std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

void writeJson(platform::KeyValueStorage& storage, const std::string& key, const Json& value) {
  // The text is built before writeString enters its try block, so invalid UTF-8 must be handled by
  // jsonText and not left to the catch there.
  writeString(storage, key, jsonText(value));
}

void writeJsonStrict(platform::KeyValueStorage& storage, const std::string& key, const Json& value) {
  // Calls the storage directly, because writeString would swallow the exception the caller needs
  // to see.
  storage.set(key, jsonText(value));
}

std::optional<std::string> getAuthToken(platform::CredentialStore& credentials) {
  try {
    return credentials.get(StorageKeys::authToken);
  } catch (...) {
    return std::nullopt;
  }
}

void setAuthToken(platform::CredentialStore& credentials, const std::string& token) {
  try {
    credentials.set(StorageKeys::authToken, token);
  } catch (const platform::StorageUnavailable&) {
  } catch (...) {
    // Only the key: an adapter's message is not trusted to leave the token out.
    log::warn(std::string("Failed to persist ") + StorageKeys::authToken);
  }
}

void clearAuthToken(platform::CredentialStore& credentials) {
  try {
    credentials.remove(StorageKeys::authToken);
  } catch (...) {
  }
}

std::optional<int64_t> getAuthTokenIssuedAt(platform::KeyValueStorage& local) {
  auto text = readString(local, StorageKeys::authTokenIssuedAt);
  // Empty text ends here, so the test below has a real first character to look at.
  if (!text || text->empty()) return std::nullopt;
  // Decimal text only; stoll alone would also take leading blanks and "+".
  if (!std::isdigit(static_cast<unsigned char>((*text)[0])) && (*text)[0] != '-') return std::nullopt;
  try {
    size_t used = 0;
    // stoll stops at the first character that is not a digit and reports how far it got. For
    // "1700x" it returns 1700 with used at 4 while the size is 5, so the text is rejected.
    long long value = std::stoll(*text, &used);
    if (used != text->size()) return std::nullopt;
    return value;
  } catch (...) {
    // Reached by a lone "-", which passes the first-character test but holds no number, and by
    // digits too large for a long long.
    return std::nullopt;
  }
}

void setAuthTokenIssuedAt(platform::KeyValueStorage& local, int64_t epochMs) {
  // to_string writes digits with at most a leading minus, which is the form getAuthTokenIssuedAt
  // accepts.
  writeString(local, StorageKeys::authTokenIssuedAt, std::to_string(epochMs));
}

void clearAuthTokenIssuedAt(platform::KeyValueStorage& local) { removeKey(local, StorageKeys::authTokenIssuedAt); }

Json getStoredUser(platform::KeyValueStorage& local) {
  Json user = readJson(local, StorageKeys::user, nullptr);
  // Valid JSON of another kind, such as an array or a string, also counts as no user, so callers
  // see either an object or null.
  return user.is_object() ? user : Json(nullptr);
}
void setStoredUser(platform::KeyValueStorage& local, const Json& user) { writeJson(local, StorageKeys::user, user); }
void clearStoredUser(platform::KeyValueStorage& local) { removeKey(local, StorageKeys::user); }

Json getRecentUsers(platform::KeyValueStorage& local) {
  Json users = readJson(local, StorageKeys::recentUsers, Json::array());
  // Only the outer array is checked; its elements are returned as stored.
  return users.is_array() ? users : Json::array();
}
void setRecentUsers(platform::KeyValueStorage& local, const Json& users) {
  writeJson(local, StorageKeys::recentUsers, users);
}
void clearRecentUsers(platform::KeyValueStorage& local) { removeKey(local, StorageKeys::recentUsers); }

std::optional<std::string> getStoredActiveStoreId(platform::KeyValueStorage& local) {
  // The id is plain text, not JSON, and an empty stored value is returned as an empty string, not
  // as nothing.
  return readString(local, StorageKeys::activeStoreId);
}
void setStoredActiveStoreId(platform::KeyValueStorage& local, const std::string& storeId) {
  writeString(local, StorageKeys::activeStoreId, storeId);
}

std::optional<int64_t> getLastSyncTime(platform::KeyValueStorage& local) {
  auto text = readString(local, StorageKeys::lastSyncTime);
  if (!text) return std::nullopt;
  return platform::parseIsoUtc(*text);
}
void setLastSyncTime(platform::KeyValueStorage& local, int64_t epochMs) {
  // Stored as ISO text, not as the decimal milliseconds used for the token time, so it has to be
  // read back through parseIsoUtc.
  writeString(local, StorageKeys::lastSyncTime, platform::toIsoUtc(epochMs));
}
bool hasStoredLastSyncTime(platform::KeyValueStorage& local) {
  // Looks only for a value and does not parse it, which lets a caller tell an unreadable time from
  // an absent one. A read that throws counts as absent.
  return readString(local, StorageKeys::lastSyncTime).has_value();
}
void clearLastSyncTime(platform::KeyValueStorage& local) { removeKey(local, StorageKeys::lastSyncTime); }

}  // namespace kelvane::store::preferences
