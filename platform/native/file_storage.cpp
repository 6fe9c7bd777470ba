#include "platform/native/file_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace kelvane::platform {

FileKeyValueStorage::FileKeyValueStorage(std::string path, unsigned fileMode)
    : path_(std::move(path)), fileMode_(fileMode) {}

void FileKeyValueStorage::load() {
  if (loaded_) return;
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno != ENOENT) throw StorageUnavailable("Cannot read " + path_ + ": " + std::strerror(errno));
    values_.clear();
    loaded_ = true;
    return;
  }
  PosixFiles files;
  std::string text;
  try {
    text = files.read(path_);
  } catch (const std::exception& e) {
    throw StorageUnavailable(e.what());
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) throw StorageUnavailable("Device storage file is corrupt: " + path_);
  values_.clear();
  for (auto& [key, value] : parsed.items())
    if (value.is_string()) values_[key] = value.get<std::string>();
  loaded_ = true;
}

void FileKeyValueStorage::store() {
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, value] : values_) out[key] = value;
  std::error_code ec;
  auto parent = std::filesystem::path(path_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  PosixFiles files;
  files.writeAtomic(path_, out.dump());
  ::chmod(path_.c_str(), fileMode_);
}

std::optional<std::string> FileKeyValueStorage::get(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  load();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FileKeyValueStorage::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  load();
  auto previous = values_.find(key);
  std::optional<std::string> old = previous == values_.end() ? std::nullopt : std::optional<std::string>(previous->second);
  values_[key] = value;
  try {
    store();
  } catch (...) {
    if (old) values_[key] = *old; else values_.erase(key);
    throw;
  }
}

void FileKeyValueStorage::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  load();
  if (values_.erase(key)) store();
}

void FileKeyValueStorage::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
  loaded_ = true;
  store();
}

std::vector<std::string> FileKeyValueStorage::keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  load();
  std::vector<std::string> out;
  for (auto& [key, value] : values_) out.push_back(key);
  return out;
}

}  // namespace kelvane::platform
