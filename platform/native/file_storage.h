// Native device storage: all local-storage keys in one JSON file in the
// per-user data directory, rewritten atomically (temporary file, fsync,
// rename) on every change, so a crash leaves the old or the new set of keys.
// A file that cannot be read or parsed makes every call throw
// StorageUnavailable; the accessors of store/preferences.h turn that into
// their defaults and the file is left untouched for support to inspect.
//
// FileCredentialStore keeps secrets in a separate file created with mode 0600
// (only the user can read it); it is the fallback when no Secret Service
// keyring answers.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/native/native_ports.h"
#include "platform/ports.h"

namespace kelvane::platform {

class FileKeyValueStorage final : public KeyValueStorage {
 public:
  explicit FileKeyValueStorage(std::string path, unsigned fileMode = 0600);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  void clear() override;
  std::vector<std::string> keys() override;

 private:
  void load();   // REQUIRES: mutex_ held
  void store();  // REQUIRES: mutex_ held
  std::string path_;
  unsigned fileMode_;
  std::mutex mutex_;
  bool loaded_ = false;                       // GUARDED_BY(mutex_)
  std::map<std::string, std::string> values_;  // GUARDED_BY(mutex_)
};

class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::string path) : file_(std::move(path), 0600) {}
  std::optional<std::string> get(const std::string& name) override { return file_.get(name); }
  void set(const std::string& name, const std::string& secret) override { file_.set(name, secret); }
  void remove(const std::string& name) override { file_.remove(name); }

 private:
  FileKeyValueStorage file_;
};

}  // namespace kelvane::platform
