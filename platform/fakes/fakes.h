// Test doubles for the ports: a clock that only moves when told, seeded
// randomness (repeatable ids), storage that can be made to refuse access, a
// credential store in memory and a crash reporter that records its reports.
// TestPlatform bundles them with real POSIX files under a fresh temporary
// directory that is removed with it.
#pragma once

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/memory_storage.h"
#include "platform/native/native_ports.h"
#include "platform/ports.h"

namespace kelvane::platform {

class FakeClock final : public Clock {
 public:
  // 2026-01-15T10:00:00.000Z unless told otherwise.
  explicit FakeClock(int64_t startMs = 1768471200000) : now_(startMs) {}
  int64_t nowMs() override { return now_.load(); }
  void set(int64_t ms) { now_ = ms; }
  void advance(int64_t ms) { now_ += ms; }

 private:
  std::atomic<int64_t> now_;
};

class SeededRandom final : public Random {
 public:
  explicit SeededRandom(uint64_t seed = 42) : engine_(seed) {}
  void fill(uint8_t* out, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(engine_() & 0xff);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// Memory storage that throws StorageUnavailable on every call while refusing
// is set, and std::runtime_error on set() while failing writes is set.
class FakeKeyValueStorage final : public MemoryKeyValueStorage {
 public:
  bool refuseAccess = false;
  bool failWrites = false;
  std::optional<std::string> get(const std::string& key) override {
    check();
    return MemoryKeyValueStorage::get(key);
  }
  void set(const std::string& key, const std::string& value) override {
    check();
    if (failWrites) throw std::runtime_error("quota exceeded");
    MemoryKeyValueStorage::set(key, value);
  }
  void remove(const std::string& key) override {
    check();
    MemoryKeyValueStorage::remove(key);
  }
  void clear() override {
    check();
    MemoryKeyValueStorage::clear();
  }
  std::vector<std::string> keys() override {
    check();
    return MemoryKeyValueStorage::keys();
  }

 private:
  void check() {
    if (refuseAccess) throw StorageUnavailable("storage access refused");
  }
};

class FakeCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& name) override { return storage_.get(name); }
  void set(const std::string& name, const std::string& secret) override { storage_.set(name, secret); }
  void remove(const std::string& name) override { storage_.remove(name); }

 private:
  MemoryKeyValueStorage storage_;
};

class RecordingCrashReporter final : public CrashReporter {
 public:
  struct Report {
    std::string message;
    nlohmann::json tags;
  };
  void reportNonFatal(const std::string& message, const nlohmann::json& tags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({message, tags});
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<Report> reports_;
};

// A loopback port nobody listens on (bound, read, closed), for tests that
// need a connection to be refused.
int unusedLoopbackPort();

// A fresh directory under $TMPDIR (or /tmp), removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct TestPlatform {
  FakeClock clock;
  SeededRandom random;
  FakeKeyValueStorage localStorage;
  FakeKeyValueStorage sessionStorage;
  FakeCredentialStore credentials;
  PosixFiles files;
  RecordingCrashReporter crashReporter;
  TempDir dir;

  Platform ports() {
    return Platform{clock, random, localStorage, sessionStorage, credentials, files, crashReporter};
  }
};

// Captures log records while alive (restores the previous sink after).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> messages();
  bool contains(const std::string& fragment);

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
  log::Sink previous_;
};

}  // namespace kelvane::platform
