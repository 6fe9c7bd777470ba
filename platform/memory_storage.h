// An in-memory KeyValueStorage: session storage of the native build (values
// live for the process) and the storage fake of the tests. Thread-safe.
#pragma once

#include <map>
#include <mutex>

#include "platform/ports.h"

namespace kelvane::platform {

class MemoryKeyValueStorage : public KeyValueStorage {
 public:
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  void clear() override;
  std::vector<std::string> keys() override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;  // GUARDED_BY(mutex_)
};

}  // namespace kelvane::platform
