// FileKeyValueStorage and FileCredentialStore: see file_storage.h for the
// invariants (whole-file replacement, modes, re-reading after another process
// wrote, corrupt files).
#include "platform/native/file_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/native/atomic_file.h"
#include "platform/text.h"

namespace kelvane::platform {
namespace {

std::string baseNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkdir -p where every directory created here is private to the user; an
// existing directory keeps its mode.
void createPrivateDirectories(const std::string& dir) {
  if (dir.empty() || dir == "." || dir == "/") return;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error(osErrorText("Not a directory:", dir, ENOTDIR));
    return;
  }
  createPrivateDirectories(parentDirectoryOf(dir));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error(osErrorText("Could not create directory", dir, errno));
}


// --- the file as this program writes it, read without the general parser ---
// Re-reading after another process wrote is on the path of every call that
// follows a change, and the general parser (a tree of maps) cost most of it.
// This reads exactly one shape: an object whose values are all strings.
// Anything else (a number, nesting, a byte-order mark, an escape or byte it
// is unsure of) answers nothing, and the general parser decides, so a file
// means the same whichever path read it.
class FlatObjectReader {
 public:
  explicit FlatObjectReader(std::string_view text) : s_(text) {}

  std::optional<std::map<std::string, std::string>> read() {
    std::map<std::string, std::string> out;
    skipSpace();
    if (!take('{')) return std::nullopt;
    skipSpace();
    if (!take('}')) {
      for (;;) {
        std::string key, value;
        skipSpace();
        if (!readString(key)) return std::nullopt;
        skipSpace();
        if (!take(':')) return std::nullopt;
        skipSpace();
        if (!readString(value)) return std::nullopt;
        out.insert_or_assign(std::move(key), std::move(value));
        skipSpace();
        if (take(',')) continue;
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skipSpace();
    if (i_ != s_.size()) return std::nullopt;
    return out;
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  unsigned char at(size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0; }

  bool hex4(unsigned& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // One well-formed UTF-8 sequence starting at i_ (no overlong forms, no
  // surrogates, nothing past U+10FFFF); its length, or 0.
  size_t utf8Length() const {
    unsigned char b0 = at(i_), b1 = at(i_ + 1);
    auto cont = [&](size_t k) { return (at(i_ + k) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
      return cont(1) && cont(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
      return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
  }

  bool readString(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      size_t run = i_;
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      out.append(s_.data() + run, i_ - run);
      if (i_ >= s_.size()) return false;
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8Length();
        if (n == 0) return false;
        out.append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      ++i_;  // the backslash
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Replaces `path` whole, creating private parent directories first.
struct stat replaceFile(const std::string& path, const std::string& data, unsigned mode) {
  createPrivateDirectories(parentDirectoryOf(path));
  return replaceFileAtomically(path, data, mode);
}

}  // namespace

FileKeyValueStorage::FileKeyValueStorage(std::string path, unsigned fileMode,
                                         const std::vector<std::string>& workingKeys,
                                         std::chrono::milliseconds flushDelay)
    : path_(std::move(path)), fileMode_(fileMode) {
  for (const std::string& key : workingKeys) {
    bool plain = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                       "0123456789._-") == std::string::npos;
    if (!plain || key == "." || key == ".." || key.compare(0, 4, "tmp-") == 0)
      throw std::invalid_argument("A working key must name a file: " + key);
    working_.emplace(key, std::make_unique<WorkingStateFile>(path_ + "." + key, fileMode_, flushDelay));
  }
}

WorkingStateFile* FileKeyValueStorage::workingFile(const std::string& key) {
  auto it = working_.find(key);
  return it == working_.end() ? nullptr : it->second.get();
}

std::optional<std::string> FileKeyValueStorage::mainValue(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  sync();
  requireReadable();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FileKeyValueStorage::removeFromMain(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  sync();
  if (corrupt_ || values_.find(key) == values_.end()) return;
  std::map<std::string, std::string> next = values_;
  next.erase(key);
  persist(next);
}

void FileKeyValueStorage::flush() {
  for (auto& [key, file] : working_) file->flush();
}

void FileKeyValueStorage::removeStaleTemporaries() {
  swept_ = true;
  std::string dir = parentDirectoryOf(path_);
  std::string prefix = baseNameOf(path_) + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  time_t cutoff = ::time(nullptr) - 60;
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string full = dir + "/" + name;
    struct stat st;
    // A young temporary may belong to a writer in another process.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff) ::unlink(full.c_str());
  }
  ::closedir(d);
}

void FileKeyValueStorage::sync() {
  if (!swept_) removeStaleTemporaries();
  // The common case: nobody replaced the file since it was read.
  struct stat quick;
  if (loaded_ && ::stat(path_.c_str(), &quick) == 0 && fileStampOf(quick) == stamp_) return;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err != ENOENT) throw StorageUnavailable(osErrorText("Cannot read device storage", path_, err));
    values_.clear();
    corrupt_ = false;
    corruptBytes_.clear();
    stamp_ = Stamp{};
    loaded_ = true;
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw StorageUnavailable(osErrorText("Cannot read device storage", path_, err));
  }
  Stamp now = fileStampOf(st);
  if (loaded_ && now == stamp_) {
    ::close(fd);
    return;
  }
  if ((st.st_mode & 07777 & ~fileMode_) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, fileMode_);

  // Straight into the text, sized from fstat with one byte to spare so that
  // the end is seen in the same pass; a file that grew meanwhile still reads
  // whole.
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw StorageUnavailable(osErrorText("Cannot read device storage", path_, err));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  ::close(fd);

  stamp_ = now;
  loaded_ = true;
  if (auto flat = FlatObjectReader(text).read()) {
    values_ = std::move(*flat);
    corrupt_ = false;
    corruptBytes_.clear();
    return;
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  values_.clear();
  if (parsed.is_discarded() || !parsed.is_object()) {
    if (!corrupt_) {
      log::warn("[Storage] Device storage file " + path_ +
                " is corrupt; defaults are used until the next change replaces it");
    }
    corrupt_ = true;
    corruptBytes_ = std::move(text);
    return;
  }
  corrupt_ = false;
  corruptBytes_.clear();
  for (auto& [key, value] : parsed.items())
    values_[key] = value.is_string() ? value.get<std::string>()
                                     : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FileKeyValueStorage::requireReadable() const {
  if (corrupt_) throw StorageUnavailable("Device storage file is corrupt: " + path_);
}

void FileKeyValueStorage::backUpCorrupt() {
  std::string backup = path_ + ".corrupt";
  replaceFile(backup, corruptBytes_, fileMode_);
  log::warn("[Storage] Replacing corrupt device storage file " + path_ + "; its old content is kept in " + backup);
}

void FileKeyValueStorage::persist(const std::map<std::string, std::string>& values) {
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, value] : values) out[key] = value;
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  struct stat st = replaceFile(path_, text, fileMode_);
  values_ = values;
  corrupt_ = false;
  corruptBytes_.clear();
  // The renamed file keeps the temporary's inode, size and modification
  // time; its change time moved with the rename, so read it from the path.
  struct stat after;
  if (::stat(path_.c_str(), &after) == 0 && after.st_ino == st.st_ino && after.st_dev == st.st_dev) st = after;
  stamp_ = fileStampOf(st);
  loaded_ = true;
}

std::optional<std::string> FileKeyValueStorage::get(const std::string& key) {
  if (WorkingStateFile* file = workingFile(key)) {
    if (auto record = file->read()) return record->present ? std::optional<std::string>(record->value) : std::nullopt;
  }
  return mainValue(key);
}

std::vector<std::string> FileKeyValueStorage::keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  sync();
  requireReadable();
  std::vector<std::string> out;
  for (auto& [key, value] : values_)
    if (!working_.count(key)) out.push_back(key);
  for (auto& [key, file] : working_) {
    auto record = file->read();
    if (record ? record->present : values_.count(key) > 0) out.push_back(key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void FileKeyValueStorage::set(const std::string& key, const std::string& value) {
  if (WorkingStateFile* file = workingFile(key)) {
    auto record = file->read();
    if (record && record->present && record->value == value) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      createPrivateDirectories(parentDirectoryOf(path_));
    }
    if (record) {
      file->write(value, false);
      return;
    }
    // The first write moves the key out of the main file: the new value is
    // on disk before the old one leaves, so a power cut between keeps one.
    file->write(value, true);
    removeFromMain(key);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sync();
  std::map<std::string, std::string> next;
  if (corrupt_) {
    backUpCorrupt();
  } else {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) return;
    next = values_;
  }
  next[key] = value;
  persist(next);
}

void FileKeyValueStorage::remove(const std::string& key) {
  if (WorkingStateFile* file = workingFile(key)) {
    auto record = file->read();
    if (record ? record->present : mainValue(key).has_value()) {
      // Signing out clears the cart: it must not come back after a power cut.
      createPrivateDirectories(parentDirectoryOf(path_));
      file->write(std::nullopt, true);
    }
    removeFromMain(key);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sync();
  requireReadable();
  if (values_.find(key) == values_.end()) return;
  std::map<std::string, std::string> next = values_;
  next.erase(key);
  persist(next);
}

void FileKeyValueStorage::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool readable = true;
  try {
    sync();
  } catch (const StorageUnavailable&) {
    // Clearing is how a user resets the device; an unreadable file is
    // replaced like any other.
    readable = false;
  }
  for (auto& [key, file] : working_) {
    std::optional<WorkingStateFile::Record> record;
    try {
      record = file->read();
    } catch (const StorageUnavailable&) {
      record = WorkingStateFile::Record{true, {}};
    }
    if (record && record->present) {
      createPrivateDirectories(parentDirectoryOf(path_));
      file->write(std::nullopt, true);
    }
  }
  if (readable && !corrupt_ && values_.empty()) return;
  if (readable && corrupt_) backUpCorrupt();
  persist({});
}

}  // namespace kelvane::platform
