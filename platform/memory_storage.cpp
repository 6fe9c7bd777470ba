/*
 * Keeps the pairs in one map and holds the mutex for the whole of each call, so a single call is
 * atomic but a get followed by a set is not.
 */
#include "platform/memory_storage.h"

namespace kelvane::platform {

std::optional<std::string> MemoryKeyValueStorage::get(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemoryKeyValueStorage::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

void MemoryKeyValueStorage::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(key);
}

void MemoryKeyValueStorage::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
}

std::vector<std::string> MemoryKeyValueStorage::keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // The map is ordered, so storing "b" and then "a" still yields "a", "b".
  for (auto& [k, v] : values_) out.push_back(k);
  return out;
}

}  // namespace kelvane::platform
