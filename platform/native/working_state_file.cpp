// Two checksummed slots and a background flusher; see working_state_file.h.
#include "platform/native/working_state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/log.h"
#include "platform/native/atomic_file.h"
#include "platform/ports.h"

namespace kelvane::platform {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'W', '1'};
constexpr size_t kHeaderSize = 32;  // magic, flags, sequence, length, checksum
constexpr uint32_t kPresent = 1;

// Torn-write detection, not a defence against tampering: any mix of two
// records or a run of zeros fails it.
uint64_t fnv1a(const char* data, size_t size, uint64_t hash = 1469598103934665603ULL) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

void putLe(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t getLe(const std::string& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

std::string encode(uint64_t seq, const std::optional<std::string>& value) {
  const std::string& payload = value ? *value : std::string();
  std::string out(kHeaderSize, '\0');
  std::memcpy(out.data(), kMagic, 4);
  putLe(out, 4, value ? kPresent : 0, 4);
  putLe(out, 8, seq, 8);
  putLe(out, 16, payload.size(), 8);
  out += payload;
  uint64_t sum = fnv1a(out.data(), 24);
  sum = fnv1a(payload.data(), payload.size(), sum);
  putLe(out, 24, sum, 8);
  return out;
}

// Releases the writers' lock however the write ends.
struct FileLock {
  int fd;
  explicit FileLock(int f) : fd(f) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::flock(fd, LOCK_UN); }
};

}  // namespace

WorkingStateFile::WorkingStateFile(std::string basePath, unsigned fileMode, std::chrono::milliseconds flushDelay)
    : base_(std::move(basePath)), fileMode_(fileMode), flushDelay_(flushDelay) {}

WorkingStateFile::~WorkingStateFile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  flushLocked(lock);
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

WorkingStateFile::Stamp WorkingStateFile::stampAt(int slot) const {
  struct stat st;
  if (::stat(slotPath(slot).c_str(), &st) != 0) return Stamp{};
  return fileStampOf(st);
}

void WorkingStateFile::refresh(bool writersLocked) {
  Stamp now[2] = {stampAt(0), stampAt(1)};
  if (loaded_ && now[0] == stamps_[0] && now[1] == stamps_[1]) return;
  // A write in another process moves the times before its bytes land; read
  // while it holds the writers' lock and this would cache its torn slot.
  int sharedFd = -1;
  if (!writersLocked) {
    sharedFd = ::open(slotPath(0).c_str(), O_RDONLY | O_CLOEXEC);
    if (sharedFd >= 0) {
      while (::flock(sharedFd, LOCK_SH) != 0 && errno == EINTR) {
      }
      now[0] = stampAt(0);
      now[1] = stampAt(1);
    }
  }
  struct SharedRelease {
    int fd;
    ~SharedRelease() {
      if (fd >= 0) ::close(fd);  // closing drops the lock
    }
  } release{sharedFd};
  Decoded decoded[2];
  for (int slot = 0; slot < 2; ++slot) {
    std::string path = slotPath(slot);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      throw StorageUnavailable(osErrorText("Cannot read device storage", path, errno));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw StorageUnavailable(osErrorText("Cannot read device storage", path, err));
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() < kHeaderSize || std::memcmp(text.data(), kMagic, 4) != 0) continue;
    uint64_t length = getLe(text, 16, 8);
    if (length > text.size() - kHeaderSize) continue;
    uint64_t sum = fnv1a(text.data(), 24);
    sum = fnv1a(text.data() + kHeaderSize, length, sum);
    if (sum != getLe(text, 24, 8)) continue;
    decoded[slot].valid = true;
    decoded[slot].seq = getLe(text, 8, 8);
    decoded[slot].record.present = (getLe(text, 4, 4) & kPresent) != 0;
    decoded[slot].record.value = text.substr(kHeaderSize, length);
  }
  int newest = -1;
  for (int slot = 0; slot < 2; ++slot)
    if (decoded[slot].valid && (newest < 0 || decoded[slot].seq > decoded[newest].seq)) newest = slot;
  stamps_[0] = now[0];
  stamps_[1] = now[1];
  loaded_ = true;
  newest_ = newest;
  if (newest >= 0) seq_ = std::max(seq_, decoded[newest].seq);
  current_ = newest < 0 ? std::nullopt : std::optional<Record>(decoded[newest].record);
  // What this process did not write itself may still be only in the page
  // cache (its writer was killed before flushing): it is flushed before the
  // other slot is overwritten, so a power cut cannot take both.
  durable_ = -1;
  adopted_ = newest >= 0;
}

std::optional<WorkingStateFile::Record> WorkingStateFile::read() {
  std::lock_guard<std::mutex> lock(mutex_);
  refresh(false);
  return current_;
}

void WorkingStateFile::openSlots() {
  bool created = false;
  for (int slot = 0; slot < 2; ++slot) {
    if (fds_[slot] >= 0) continue;
    std::string path = slotPath(slot);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, fileMode_);
    if (fd >= 0) {
      created = true;
      // The umask may have narrowed the mode; a wider one was never asked for.
      ::fchmod(fd, fileMode_);
    } else if (errno == EEXIST) {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) throw std::runtime_error(osErrorText("Could not open", path, errno));
    fds_[slot] = fd;
  }
  if (created) {
    // A slot that a power cut un-creates would take its record with it.
    int dirFd = ::open(parentDirectoryOf(base_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    loaded_ = false;
  }
}

void WorkingStateFile::syncSlot(int slot) {
  if (::fdatasync(fds_[slot]) != 0) throw std::runtime_error(osErrorText("Could not flush", slotPath(slot), errno));
}

void WorkingStateFile::write(const std::optional<std::string>& value, bool durable) {
  std::unique_lock<std::mutex> lock(mutex_);
  openSlots();
  FileLock writers(fds_[0]);
  refresh(true);
  if (adopted_) {
    syncSlot(newest_);
    durable_ = newest_;
    adopted_ = false;
  }
  int slot = durable_ < 0 ? 0 : 1 - durable_;
  std::string record = encode(seq_ + 1, value);
  int fd = fds_[slot];
  std::string path = slotPath(slot);
  try {
    if (::lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error(osErrorText("Could not write", path, errno));
    writeAllTo(fd, record, path);
    struct stat st;
    if (::fstat(fd, &st) != 0) throw std::runtime_error(osErrorText("Could not inspect", path, errno));
    if (static_cast<size_t>(st.st_size) > record.size()) {
      if (::ftruncate(fd, static_cast<off_t>(record.size())) != 0)
        throw std::runtime_error(osErrorText("Could not shorten", path, errno));
    }
  } catch (...) {
    // The working slot may now be torn; the next read asks the files.
    loaded_ = false;
    throw;
  }
  stamps_[slot] = stampAt(slot);
  seq_ += 1;
  newest_ = slot;
  current_ = Record{value.has_value(), value.value_or(std::string())};
  ++writes_;
  if (durable || !flushError_.empty()) {
    syncSlot(slot);
    durable_ = slot;
    dirty_ = false;
    flushError_.clear();
    return;
  }
  dirty_ = true;
  if (!flusher_.joinable()) flusher_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void WorkingStateFile::flushLocked(std::unique_lock<std::mutex>& lock) {
  if (!dirty_ || newest_ < 0) return;
  int slot = newest_;
  int fd = fds_[slot];
  uint64_t before = writes_;
  lock.unlock();
  int rc = ::fdatasync(fd);
  int err = errno;
  lock.lock();
  if (rc == 0 && writes_ != before) {
    // A write landed while the disk was busy and may not be in that flush;
    // this one holds the writers off so it is the last.
    rc = ::fdatasync(fd);
    err = errno;
  }
  dirty_ = false;
  if (rc != 0) {
    flushError_ = osErrorText("Could not flush", slotPath(slot), err);
    log::error("[Storage] " + flushError_ + "; the next change is written synchronously");
    return;
  }
  if (newest_ == slot) durable_ = slot;
}

void WorkingStateFile::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  flushLocked(lock);
  if (!flushError_.empty()) throw std::runtime_error(flushError_);
}

void WorkingStateFile::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return dirty_ || stop_; });
    if (stop_) return;
    // Writes in this window share the flush.
    wake_.wait_for(lock, flushDelay_, [this] { return stop_; });
    if (stop_) return;  // the destructor flushes
    flushLocked(lock);
  }
}

}  // namespace kelvane::platform
