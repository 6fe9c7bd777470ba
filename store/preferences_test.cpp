// The device-preference accessors against storage that works, refuses access
// or throws, and against stored values they must not trust.
#include "store/preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/fakes/fakes.h"
#include "platform/memory_storage.h"

namespace kelvane::store::preferences {
namespace {

using platform::LogCapture;

// The two failing modes stand for different contracts: after StorageUnavailable the accessors must
// stay silent, while after any other exception a failed write must leave a warning in the log.
enum class Mode { Works, Refuses, Throws };

// Every call of this storage refuses (StorageUnavailable) or throws a plain
// error, depending on `mode`; reads and removes included.
class FlakyStorage final : public platform::KeyValueStorage {
 public:
  Mode mode = Mode::Works;
  // Keeps its content while `mode` changes, so a test can write while storage works, switch to a
  // failing mode, and switch back to see what really landed.
  platform::MemoryKeyValueStorage inner;

  std::optional<std::string> get(const std::string& key) override {
    check();
    return inner.get(key);
  }
  void set(const std::string& key, const std::string& value) override {
    check();
    inner.set(key, value);
  }
  void remove(const std::string& key) override {
    check();
    inner.remove(key);
  }
  void clear() override {
    check();
    inner.clear();
  }
  std::vector<std::string> keys() override {
    check();
    return inner.keys();
  }

 private:
  // Runs before `inner` is touched, so a call that fails has no partial effect.
  void check() {
    if (mode == Mode::Refuses) throw platform::StorageUnavailable("storage access refused");
    if (mode == Mode::Throws) throw std::runtime_error("disk full");
  }
};

// A credential store whose failure message quotes the secret, as a careless
// adapter might: the accessors must not pass it on to the log.
class FlakyCredentials final : public platform::CredentialStore {
 public:
  Mode mode = Mode::Works;
  platform::MemoryKeyValueStorage inner;

  std::optional<std::string> get(const std::string& name) override {
    check("");
    return inner.get(name);
  }
  void set(const std::string& name, const std::string& secret) override {
    check(secret);
    inner.set(name, secret);
  }
  void remove(const std::string& name) override {
    check("");
    inner.remove(name);
  }

 private:
  // Only `set` hands over its secret, so a failed write is the one call whose exception text
  // carries it; reads and removes pass empty text.
  void check(const std::string& secret) {
    if (mode == Mode::Refuses) throw platform::StorageUnavailable("keyring locked");
    if (mode == Mode::Throws) throw std::runtime_error("keyring rejected secret " + secret);
  }
};

// The throwing-storage test searches each log message for this text, so it must stay something no
// ordinary message would contain.
constexpr const char* kToken = "tok-7c1e9f-SECRET";

// Both stores change mode together, so the test loops need not know which of the two an accessor
// uses.
struct Env {
  FlakyStorage local;
  FlakyCredentials credentials;
  void setMode(Mode m) {
    local.mode = m;
    credentials.mode = m;
  }
};

// A missing value becomes JSON null, so accessors with different return types can all be compared
// with `stored` and `fallback` by one ==.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// One row of the table that the round-trip, refused-storage and throwing-storage tests loop over;
// a row added to accessors() is covered by all three.
struct Accessor {
  const char* name;
  const char* key;  // the key a failed write names
  std::function<Json(Env&)> read;
  std::function<void(Env&)> write;  // writes the value `stored` reads back
  std::function<void(Env&)> clear;  // empty when the registry offers none
  Json stored;
  // What `read` gives when nothing is stored and also when storage fails: null in most rows, an
  // empty list for recentUsers, false for hasStoredLastSyncTime.
  Json fallback;
};

const Json kUser = {{"id", "u-1"}, {"username", "ada"}, {"role", "admin"}, {"store_id", "s-1"}};

// The lastSyncTime and hasStoredLastSyncTime rows share one key and one writer, and differ only in
// what they read back. The nullptr in the activeStoreId row makes an empty std::function, which
// callers must test before calling, as calling it would throw std::bad_function_call.
std::vector<Accessor> accessors() {
  return {
      {"authToken", StorageKeys::authToken, [](Env& e) { return opt(getAuthToken(e.credentials)); },
       [](Env& e) { setAuthToken(e.credentials, kToken); }, [](Env& e) { clearAuthToken(e.credentials); },
       kToken, nullptr},
      {"authTokenIssuedAt", StorageKeys::authTokenIssuedAt, [](Env& e) { return opt(getAuthTokenIssuedAt(e.local)); },
       [](Env& e) { setAuthTokenIssuedAt(e.local, 1768471200123); },
       [](Env& e) { clearAuthTokenIssuedAt(e.local); }, 1768471200123, nullptr},
      {"storedUser", StorageKeys::user, [](Env& e) { return getStoredUser(e.local); },
       [](Env& e) { setStoredUser(e.local, kUser); }, [](Env& e) { clearStoredUser(e.local); }, kUser, nullptr},
      {"recentUsers", StorageKeys::recentUsers, [](Env& e) { return getRecentUsers(e.local); },
       [](Env& e) { setRecentUsers(e.local, Json::array({kUser})); }, [](Env& e) { clearRecentUsers(e.local); },
       Json::array({kUser}), Json::array()},
      {"activeStoreId", StorageKeys::activeStoreId, [](Env& e) { return opt(getStoredActiveStoreId(e.local)); },
       [](Env& e) { setStoredActiveStoreId(e.local, "store-9"); }, nullptr, "store-9", nullptr},
      {"lastSyncTime", StorageKeys::lastSyncTime, [](Env& e) { return opt(getLastSyncTime(e.local)); },
       [](Env& e) { setLastSyncTime(e.local, 1768471200123); }, [](Env& e) { clearLastSyncTime(e.local); },
       1768471200123, nullptr},
      {"hasStoredLastSyncTime", StorageKeys::lastSyncTime, [](Env& e) { return Json(hasStoredLastSyncTime(e.local)); },
       [](Env& e) { setLastSyncTime(e.local, 1768471200123); }, [](Env& e) { clearLastSyncTime(e.local); }, true,
       false},
  };
}

TEST(PreferencesAccessors, WorkingStorageRoundTripsEveryAccessor) {
  for (const Accessor& a : accessors()) {
    SCOPED_TRACE(a.name);
    // A new Env per row starts with empty stores, so the first read shows the fallback and no row
    // sees a key left by another.
    Env env;
    EXPECT_EQ(a.read(env), a.fallback);
    a.write(env);
    EXPECT_EQ(a.read(env), a.stored);
    if (a.clear) {
      a.clear(env);
      EXPECT_EQ(a.read(env), a.fallback);
    }
  }
}

TEST(PreferencesAccessors, RefusedStorageYieldsDefaultsWritesNothingAndNeverThrows) {
  for (const Accessor& a : accessors()) {
    SCOPED_TRACE(a.name);
    Env env;
    LogCapture logs;
    env.setMode(Mode::Refuses);
    Json value;
    EXPECT_NO_THROW(value = a.read(env));
    EXPECT_EQ(value, a.fallback);
    EXPECT_NO_THROW(a.write(env));
    if (a.clear) {
      EXPECT_NO_THROW(a.clear(env));
    }
    // The streamed part is evaluated only when the check fails, which means there is at least one
    // message, so front() does not run on an empty list.
    EXPECT_TRUE(logs.messages().empty()) << logs.messages().front();
    // The fake throws before it touches `inner`, so a value found now could only come from an
    // accessor that held on to the refused write and applied it afterwards.
    env.setMode(Mode::Works);
    EXPECT_EQ(a.read(env), a.fallback) << "a refused write must not land later";
  }
}

TEST(PreferencesAccessors, ThrowingStorageYieldsDefaultsAndLogsFailedToPersistWithoutTheValue) {
  for (const Accessor& a : accessors()) {
    SCOPED_TRACE(a.name);
    Env env;
    a.write(env);  // a stored value that a throwing read must not surface
    env.setMode(Mode::Throws);
    LogCapture logs;
    Json value;
    EXPECT_NO_THROW(value = a.read(env));
    EXPECT_EQ(value, a.fallback);
    EXPECT_NO_THROW(a.write(env));
    // Exactly one message is allowed: the failed read before it must add none, and the failed
    // write names the key but neither the value nor the exception text.
    EXPECT_EQ(logs.messages(), std::vector<std::string>{std::string("warn Failed to persist ") + a.key});
    if (a.clear) {
      EXPECT_NO_THROW(a.clear(env));  // removing ignores every failure, silently
      EXPECT_EQ(logs.messages().size(), 1u);
    }
    // EXPECT_EQ carries on after a failure, so this loop still runs when the messages differ from
    // the expected one and tells a leaked token from a mere change of wording.
    for (const std::string& m : logs.messages()) EXPECT_EQ(m.find(kToken), std::string::npos) << m;
  }
}

// Separates two kinds of bad content: text that does not parse, which must be logged, and valid
// JSON of the wrong shape, such as "[1,2]" for a user, which gives the default without a message.
struct StoredJsonCase {
  const char* what;
  const char* key;
  const char* raw;
  std::function<Json(platform::KeyValueStorage&)> read;
  Json expected;
  bool logsParseFailure;
};

TEST(PreferencesAccessors, UntrustworthyJsonYieldsTheDefault) {
  auto user = [](platform::KeyValueStorage& s) { return getStoredUser(s); };
  auto recent = [](platform::KeyValueStorage& s) { return getRecentUsers(s); };
  const StoredJsonCase cases[] = {
      {"corrupt user", StorageKeys::user, "{\"id\":\"u-1\",", user, nullptr, true},
      {"user that is a list", StorageKeys::user, "[1,2]", user, nullptr, false},
      {"user that is text", StorageKeys::user, "\"ada\"", user, nullptr, false},
      {"corrupt recent users", StorageKeys::recentUsers, "not json", recent, Json::array(), true},
      {"recent users that are an object", StorageKeys::recentUsers, "{\"a\":1}", recent, Json::array(), false},
  };
  for (const StoredJsonCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryKeyValueStorage local;
    // Stores the raw text directly, because the setters are handed Json values and could not
    // produce broken text.
    local.set(c.key, c.raw);
    LogCapture logs;
    EXPECT_EQ(c.read(local), c.expected);
    std::vector<std::string> expectedLogs;
    if (c.logsParseFailure) expectedLogs.push_back(std::string("warn Failed to parse ") + c.key + " from storage");
    EXPECT_EQ(logs.messages(), expectedLogs);
  }
}

// The two accessors may disagree about one value: 30 February is no real date, so getLastSyncTime
// gives nothing, yet hasStoredLastSyncTime is true because the key holds something.
TEST(PreferencesAccessors, LastSyncTimeTreatsAnUnparsableValueAsAbsentButStored) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<int64_t> time;
    bool stored;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"2026-01-15T10:00:00.123Z", 1768471200123, true},
      {"yesterday", std::nullopt, true},
      {"2026-02-30T10:00:00.000Z", std::nullopt, true},
      {"", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.value_or("<absent>"));
    platform::MemoryKeyValueStorage local;
    // Without a value the key stays unset, which differs from the empty text of the last case:
    // that one counts as stored.
    if (c.raw) local.set(StorageKeys::lastSyncTime, *c.raw);
    EXPECT_EQ(getLastSyncTime(local), c.time);
    EXPECT_EQ(hasStoredLastSyncTime(local), c.stored);
  }
  platform::MemoryKeyValueStorage local;
  setLastSyncTime(local, 1768471200123);
  // The setter writes UTC text, not the number: 1768471200123 ms is 1768471200 s, which is
  // 10:00:00 on 15 January 2026, plus 123 ms.
  EXPECT_EQ(local.get(StorageKeys::lastSyncTime), "2026-01-15T10:00:00.123Z");
}

// The whole text must be a number that fits: "12abc" and " 12" are not read as 12, and the long
// row of nines, above the int64_t limit of 9223372036854775807, counts as absent instead of being
// clamped.
TEST(PreferencesAccessors, TokenIssuedAtIsDecimalMillisecondsText) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1768471200123", 1768471200123}, {"", std::nullopt},    {"soon", std::nullopt},
      {"12abc", std::nullopt},          {" 12", std::nullopt}, {"99999999999999999999999", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    platform::MemoryKeyValueStorage local;
    local.set(StorageKeys::authTokenIssuedAt, raw);
    EXPECT_EQ(getAuthTokenIssuedAt(local), expected);
  }
  platform::MemoryKeyValueStorage local;
  setAuthTokenIssuedAt(local, 1768471200123);
  EXPECT_EQ(local.get(StorageKeys::authTokenIssuedAt), "1768471200123");
}

TEST(PreferencesAccessors, UserWithInvalidUtf8IsStoredInsteadOfThrowing) {
  platform::MemoryKeyValueStorage local;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // final "a" would become part of the escape.
  Json user = {{"id", "u-1"}, {"first_name", std::string("Ad\xff" "a")}};
  EXPECT_NO_THROW(setStoredUser(local, user));
  // The byte FF, which cannot occur in UTF-8, comes back as U+FFFD (EF BF BD) while the letters
  // around it survive: 41 64 FF 61 becomes 41 64 EF BF BD 61.
  EXPECT_EQ(getStoredUser(local)["first_name"], "Ad\xEF\xBF\xBD" "a");
}

TEST(PreferencesRegistry, SessionKeysLiveInSessionStorage) {
  platform::TestPlatform tp;
  platform::Platform ports = tp.ports();
  for (const char* key : {StorageKeys::tillInspection, StorageKeys::justRestored, kSessionAuthenticatedKey}) {
    EXPECT_TRUE(isSessionKey(key)) << key;
    // Addresses are compared because the question is which storage object is chosen, not what it
    // holds.
    EXPECT_EQ(&storageFor(ports, key), &ports.sessionStorage) << key;
  }
  for (const char* key : {StorageKeys::user, StorageKeys::lastSyncTime, kAutolockKey, StorageKeys::posCart}) {
    EXPECT_FALSE(isSessionKey(key)) << key;
    EXPECT_EQ(&storageFor(ports, key), &ports.localStorage) << key;
  }
  // The argument becomes part of the key, so each different argument gets a guard of its own.
  EXPECT_EQ(chunkReloadGuardKey("b1f3"), "chunk-error-reload-attempted:b1f3");
}

}  // namespace
}  // namespace kelvane::store::preferences
