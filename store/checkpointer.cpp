#include "store/checkpointer.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/log.h"

namespace kelvane::store {
namespace {

int onWalCommit(void* self, sqlite3*, const char*, int frames) {
  static_cast<Checkpointer*>(self)->committed(frames);
  return SQLITE_OK;
}

}  // namespace

Checkpointer::Checkpointer(const std::string& path, CheckpointerOptions options) : options_(std::move(options)) {
  conn_ = Connection::open(path, options_.vfs);
  // The checkpoint syncs the WAL before copying and the file after; the same
  // setting as the writer keeps those syncs.
  if (!options_.synchronous.empty()) conn_->exec("PRAGMA synchronous = " + options_.synchronous);
  thread_ = std::thread([this] { loop(); });
}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::attach(Connection& writer) { sqlite3_wal_hook(writer.raw(), &onWalCommit, this); }

void Checkpointer::detach(Connection& writer) {
  if (writer.raw()) sqlite3_wal_hook(writer.raw(), nullptr, nullptr);
}

void Checkpointer::committed(int walFrames) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool wasEmpty = walFrames_ == 0;
    walFrames_ = walFrames;
    lastCommit_ = std::chrono::steady_clock::now();
    // The idle timer is re-armed by the thread itself; only an empty-to-busy
    // change or crossing the threshold needs a wake-up.
    wake = wasEmpty || walFrames >= options_.busyFrames;
  }
  if (wake) wake_.notify_one();
}

void Checkpointer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  conn_.reset();
}

void Checkpointer::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (walFrames_ == 0) {
      wake_.wait(lock);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    auto due = lastCommit_ + options_.idle;
    if (walFrames_ >= options_.busyFrames) due = now;
    if (due < retryAfter_) due = retryAfter_;
    if (now < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    walFrames_ = 0;
    lock.unlock();
    checkpointOnce();
    lock.lock();
  }
}

void Checkpointer::checkpointOnce() {
  int logFrames = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(conn_->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
  runs_.fetch_add(1);
  bool incomplete = rc == SQLITE_BUSY || (rc == SQLITE_OK && copied < logFrames);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    log::warn(std::string("[DB] Background checkpoint failed: ") + sqlite3_errmsg(conn_->raw()));
  if (!incomplete && rc == SQLITE_OK) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Frames left behind are still to copy; try again once writes pause, not
  // in a tight loop while a reader holds its snapshot. A failing file is
  // retried far less often, so it does not fill the log.
  if (walFrames_ == 0) walFrames_ = logFrames > copied ? logFrames - copied : 1;
  auto wait = incomplete ? options_.idle : std::max<std::chrono::milliseconds>(options_.idle * 10, std::chrono::seconds(2));
  retryAfter_ = std::chrono::steady_clock::now() + wait;
}

}  // namespace kelvane::store
