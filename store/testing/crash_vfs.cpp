/*
 * Wraps SQLite's "unix" VFS so that a test can stop all changes to disk at a chosen point and then
 * roll the files back. Writes, truncates, syncs and deletes first ask admit(), which counts them
 * and refuses everything from the crash point on. Before a named file changes, the bytes about to
 * be lost go on that file's undo list, which a successful sync empties. applyCrash() replays what
 * is left on those lists, so connections must be closed by then. The callbacks are plain functions
 * and reach the shared state through one global instance, under its mutex.
 */
#include "store/testing/crash_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace kelvane::store::testing {
namespace {

constexpr int64_t kSector = 512;

// Set before the VFS is registered, since opening a named file already uses it.
CrashVfs* g_instance = nullptr;

// SQLite allocates szOsFile bytes per file: this struct, followed directly by the wrapped VFS's
// own file object, which `real` points to.
struct CrashFile {
  sqlite3_file base;  // pMethods first, as SQLite expects
  sqlite3_file* real;
  std::string* path;  // null for files without a name (temporary files)
};



// The cast holds because `base` is the first member, so both pointers have the same address.
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CrashFile*>(f)->real; }
CrashFile* crash(sqlite3_file* f) { return reinterpret_cast<CrashFile*>(f); }

int64_t realSize(sqlite3_file* f) {
  sqlite3_int64 size = 0;
  real(f)->pMethods->xFileSize(real(f), &size);
  return size;
}

// Only the path string is freed. The undo list stays in the instance, because applyCrash() needs
// it after the files are closed.
int xClose(sqlite3_file* f) {
  int rc = real(f)->pMethods->xClose(real(f));
  delete crash(f)->path;
  crash(f)->path = nullptr;
  return rc;
}

int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}

// The old bytes must be saved before the real write replaces them. A refused write changes nothing
// and leaves no undo entry. Files without a name count as events but are not tracked.
int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  std::lock_guard<std::mutex> lock(g_instance->mutex());
  if (!g_instance->admit(crash(f)->path)) return SQLITE_IOERR_WRITE;
  if (crash(f)->path) {
    CrashVfs::Track& track = g_instance->track(*crash(f)->path);
    int64_t size = realSize(f);
    CrashVfs::Undo undo{offset, std::string(), amount};
    // Only bytes inside the current size can be saved: writing 100 bytes at 4050 in a 4096-byte
    // file keeps 46, and `length` still records 100. A write wholly past the end keeps none.
    if (offset < size) {
      undo.before.resize(static_cast<size_t>(std::min<int64_t>(amount, size - offset)));
      real(f)->pMethods->xRead(real(f), undo.before.data(), static_cast<int>(undo.before.size()), offset);
    }
    track.undo.push_back(std::move(undo));
  }
  return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  std::lock_guard<std::mutex> lock(g_instance->mutex());
  if (!g_instance->admit(crash(f)->path)) return SQLITE_IOERR_TRUNCATE;
  if (crash(f)->path) {
    int64_t current = realSize(f);
    // Cutting 8192 bytes to 4096 saves the last 4096 as if they had been overwritten. Growing a
    // file loses no bytes, so it needs no entry.
    if (size < current) {
      CrashVfs::Undo undo{size, std::string(static_cast<size_t>(current - size), '\0'), current - size};
      real(f)->pMethods->xRead(real(f), undo.before.data(), static_cast<int>(undo.before.size()), size);
      g_instance->track(*crash(f)->path).undo.push_back(std::move(undo));
    }
  }
  return real(f)->pMethods->xTruncate(real(f), size);
}

int xSync(sqlite3_file* f, int flags) {
  std::lock_guard<std::mutex> lock(g_instance->mutex());
  if (!g_instance->admit(crash(f)->path)) return SQLITE_IOERR_FSYNC;
  int rc = real(f)->pMethods->xSync(real(f), flags);
  // Only a successful sync makes the current contents the new baseline; after a failed one the
  // earlier writes can still be lost.
  if (rc == SQLITE_OK && crash(f)->path) {
    CrashVfs::Track& track = g_instance->track(*crash(f)->path);
    track.undo.clear();
    track.syncedSize = realSize(f);
  }
  return rc;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }

// Version 2: shared memory for WAL, no memory-mapped reads (which would
// bypass xRead and are off by default anyway).
const sqlite3_io_methods kMethods = {
    2,          xClose,       xRead,       xWrite,          xTruncate,         xSync,
    xFileSize,  xLock,        xUnlock,     xCheckReservedLock, xFileControl,  xSectorSize,
    xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, nullptr, nullptr,
};

// SQLite calls xClose after a failed open if pMethods is set, so it stays null until the real file
// is open and the wrapper is complete.
int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  CrashFile* f = crash(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->path = nullptr;
  int rc = base->xOpen(base, name, f->real, flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  if (name) {
    f->path = new std::string(name);
    std::lock_guard<std::mutex> lock(g_instance->mutex());
    CrashVfs::Track& track = g_instance->track(name);
    // A file reopened with unsynced writes keeps its old baseline: synced at 4096, grown to 8192,
    // closed and reopened, it still reverts to 4096.
    if (track.undo.empty()) track.syncedSize = realSize(file);
  }
  f->base.pMethods = &kMethods;
  return SQLITE_OK;
}

// A delete counts as an event too. Once admitted it is final: the undo list goes with the file, so
// applyCrash() does not bring the file back.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
  {
    std::lock_guard<std::mutex> lock(g_instance->mutex());
    std::string path = name;
    if (!g_instance->admit(&path)) return SQLITE_IOERR_DELETE;
    g_instance->dropTrack(name);
  }
  return base->xDelete(base, name, syncDir);
}

// Passes the wrapped VFS, not this one, as the first argument, as its methods expect. These calls
// are not counted and keep working after the crash.
#define KELVANE_FORWARD(method, ...)                                           \
  sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);               \
  return base->method(base, __VA_ARGS__)

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) { KELVANE_FORWARD(xAccess, name, flags, out); }
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  KELVANE_FORWARD(xFullPathname, name, n, out);
}
int vfsRandomness(sqlite3_vfs* vfs, int n, char* out) { KELVANE_FORWARD(xRandomness, n, out); }
int vfsSleep(sqlite3_vfs* vfs, int micros) { KELVANE_FORWARD(xSleep, micros); }
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) { KELVANE_FORWARD(xCurrentTime, out); }
int vfsGetLastError(sqlite3_vfs* vfs, int n, char* out) { KELVANE_FORWARD(xGetLastError, n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) { KELVANE_FORWARD(xCurrentTimeInt64, out); }
#undef KELVANE_FORWARD

// Entries are undone newest first, so where two writes overlap, the bytes from before the older
// one end up in the file. A file that no longer exists is skipped, as open() does not create it.
void restore(const std::string& path, const CrashVfs::Track& track, std::mt19937_64& random, bool tear) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return;
  // Measured before the loop, whose writes can lengthen the file. With 4096 bytes synced and 12288
  // now, a clean cut ends at 4096 and a torn one at 12288.
  off_t end = ::lseek(fd, 0, SEEK_END);
  for (auto it = track.undo.rbegin(); it != track.undo.rend(); ++it) {
    // Pieces are counted from the start of the write, so a 4096-byte write gives eight, each with
    // its own random draw when tearing.
    for (int64_t at = 0; at < it->length; at += kSector) {
      if (tear && random() % 2 == 0) continue;  // this sector reached the disk
      int64_t n = std::min<int64_t>(kSector, it->length - at);
      std::string old(static_cast<size_t>(n), '\0');  // beyond the old size: never written
      if (at < static_cast<int64_t>(it->before.size()))
        std::memcpy(old.data(), it->before.data() + at,
                    static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(it->before.size()) - at)));
      if (::pwrite(fd, old.data(), old.size(), it->offset + at) < 0) break;
    }
  }
  // A clean cut also loses the growth since the sync; a torn one keeps the
  // new length with whatever sectors made it.
  if (!tear) {
    if (::ftruncate(fd, track.syncedSize) != 0) {
    }
  } else if (::ftruncate(fd, std::max<int64_t>(end, track.syncedSize)) != 0) {
  }
  ::close(fd);
}

}  // namespace

CrashVfs::CrashVfs() {
  if (g_instance) throw std::logic_error("one CrashVfs at a time");
  sqlite3_vfs* base = sqlite3_vfs_find("unix");
  vfs_ = new sqlite3_vfs{};
  vfs_->iVersion = 2;
  // Room for both file objects, as vfsOpen() places the real one right behind the wrapper.
  vfs_->szOsFile = static_cast<int>(sizeof(CrashFile)) + base->szOsFile;
  vfs_->mxPathname = base->mxPathname;
  vfs_->zName = name();
  vfs_->pAppData = base;
  vfs_->xOpen = vfsOpen;
  vfs_->xDelete = vfsDelete;
  vfs_->xAccess = vfsAccess;
  vfs_->xFullPathname = vfsFullPathname;
  vfs_->xDlOpen = base->xDlOpen;
  vfs_->xDlError = base->xDlError;
  vfs_->xDlSym = base->xDlSym;
  vfs_->xDlClose = base->xDlClose;
  vfs_->xRandomness = vfsRandomness;
  vfs_->xSleep = vfsSleep;
  vfs_->xCurrentTime = vfsCurrentTime;
  vfs_->xGetLastError = vfsGetLastError;
  vfs_->xCurrentTimeInt64 = vfsCurrentTimeInt64;
  g_instance = this;
  // The 0 keeps this from becoming the default VFS, so a connection has to ask for it by name().
  sqlite3_vfs_register(vfs_, 0);
}

// Files opened through this VFS must be closed first, since their methods still use the instance.
CrashVfs::~CrashVfs() {
  sqlite3_vfs_unregister(vfs_);
  delete vfs_;
  g_instance = nullptr;
}

// The number is compared with the running count, not counted from this call: after 10 events,
// crashAt(5) refuses the very next one.
void CrashVfs::crashAt(int64_t events) {
  std::lock_guard<std::mutex> lock(mutex_);
  crashAt_ = events;
}

int64_t CrashVfs::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool CrashVfs::crashed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return crashed_;
}

// The caller must hold the mutex, which is not recursive, so this does not lock. With crashAt(3),
// events 1 and 2 pass and the third is refused. Later calls return at once, so the count stays at
// 3 and crashedOn_ keeps the first file.
bool CrashVfs::admit(const std::string* path) {
  if (crashed_) return false;
  ++events_;
  if (crashAt_ > 0 && events_ >= crashAt_) {
    crashed_ = true;
    crashedOn_ = path ? *path : "(temporary file)";
  }
  return !crashed_;
}

std::string CrashVfs::crashedOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  return crashedOn_;
}

// Creates an empty record for a new path. The reference stays valid while other paths are added,
// but not after dropTrack() on this one.
CrashVfs::Track& CrashVfs::track(const std::string& path) { return tracks_[path]; }

void CrashVfs::dropTrack(const std::string& path) { tracks_.erase(path); }

void CrashVfs::applyCrash(uint64_t seed, bool tear) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The map is ordered by path, so the same seed and the same undo lists tear the same sectors
  // again.
  std::mt19937_64 random(seed);
  for (const auto& [path, track] : tracks_) {
    restore(path, track, random, tear);
    // The shared-memory index is not durable; SQLite rebuilds it from the WAL.
    ::unlink((path + "-shm").c_str());
  }
  tracks_.clear();
  events_ = 0;
  crashAt_ = 0;
  crashed_ = false;
  crashedOn_.clear();
}

// Leaves the files as they are and also cancels a pending crash point. A file's synced size is
// recorded again at its next open or successful sync.
void CrashVfs::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  tracks_.clear();
  events_ = 0;
  crashAt_ = 0;
  crashed_ = false;
  crashedOn_.clear();
}

}  // namespace kelvane::store::testing
