// The outside world as the core sees it: small ports that the native build,
// the browser build and the tests each fill in their own way.
//
// Nothing in the business modules reads the clock, draws random bytes, touches
// device storage, the credential store or the file system except through these
// interfaces. Tests use the fakes in platform/fakes/ (fixed clock, seeded
// randomness, in-memory storage and files) and wrap them to inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::platform {

// Wall-clock time. nowMs() is milliseconds since the Unix epoch (UTC).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() = 0;
};

// Cryptographically secure randomness (natively: the OS's getrandom).
class Random {
 public:
  virtual ~Random() = default;
  virtual void fill(uint8_t* out, size_t size) = 0;
};

// Thrown by a KeyValueStorage that refuses access (a private window, a locked
// or unreadable preferences file). Accessors turn it into their defaults.
struct StorageUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// String key-value storage: device preferences ("local storage", kept across
// restarts) and per-process values ("session storage"). Every operation may
// throw StorageUnavailable; set() may also throw std::runtime_error when the
// value cannot be persisted.
class KeyValueStorage {
 public:
  virtual ~KeyValueStorage() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  virtual void clear() = 0;
  virtual std::vector<std::string> keys() = 0;
};

// Protected storage for secrets such as the cloud bearer token. Natively the
// Secret Service when a keyring answers, otherwise a file only the user can
// read. Never logs the values it holds.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> get(const std::string& name) = 0;
  virtual void set(const std::string& name, const std::string& secret) = 0;
  virtual void remove(const std::string& name) = 0;
};

// File access used by whole-database operations and exports. Paths are
// absolute. Every failure throws std::runtime_error with the OS's reason.
class Files {
 public:
  virtual ~Files() = default;
  virtual bool exists(const std::string& path) = 0;
  // Reads at most maxBytes from the start of the file (all of it when 0).
  virtual std::string read(const std::string& path, size_t maxBytes = 0) = 0;
  // Writes through a temporary file renamed over the target, so a crash
  // leaves either the old or the new content, never a torn file.
  virtual void writeAtomic(const std::string& path, const std::string& data) = 0;
  virtual void copy(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
  virtual void createDirectories(const std::string& path) = 0;
};

// Unexpected errors become crash reports. `tags` is a flat JSON object of
// short strings (area, table, record id, ...).
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  virtual void reportNonFatal(const std::string& message, const nlohmann::json& tags) = 0;
};

// The ports one running core uses. The caller owns every port and keeps them
// alive for as long as the core that holds this bundle.
struct Platform {
  Clock& clock;
  Random& random;
  KeyValueStorage& localStorage;
  KeyValueStorage& sessionStorage;
  CredentialStore& credentials;
  Files& files;
  CrashReporter& crashReporter;
};

}  // namespace kelvane::platform
