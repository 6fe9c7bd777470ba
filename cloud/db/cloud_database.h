// The service's own SQLite database: one connection guarded by one mutex,
// opened with WAL journalling, a 5000 ms busy time-out, synchronous NORMAL
// and foreign keys on, and migrated to the newest schema when opened.
//
// Every statement runs inside read() or transaction(), so no two request
// threads ever use the connection at once. Work that takes long without the
// database (password hashing) is done before or after these calls, never
// inside them, so one slow sign-in does not hold up every other request.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "store/sqlite.h"

namespace kelvane::cloud::db {

using Json = nlohmann::json;
using store::Connection;

class CloudDatabase {
 public:
  // Opens `path` (":memory:" for a private in-memory database), creating the
  // file when missing, and applies every pending migration. Throws
  // store::SqliteError when the file cannot be opened, kelvane::Error
  // (internal) when it was written by a newer service.
  static std::unique_ptr<CloudDatabase> open(const std::string& path);

  // Runs fn(Connection&) under the lock, outside any transaction (one
  // statement reads consistently on its own). Returns what fn returns.
  template <class Fn>
  auto read(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(*conn_);
  }

  // Runs fn(Connection&) under the lock inside BEGIN IMMEDIATE ... COMMIT.
  // When fn throws, the transaction is rolled back and the exception goes on
  // to the caller unchanged.
  template <class Fn>
  auto transaction(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return within(*conn_, "BEGIN IMMEDIATE", std::forward<Fn>(fn), [this] { rollbackQuietly(); });
  }

  // Runs fn(Connection&) inside one read transaction on a second connection
  // of the same file, so long reads (sync pull pages) see one consistent
  // state without waiting behind writers, and writers do not wait behind
  // them. fn must not write. An in-memory database has no second
  // connection; there it is read().
  template <class Fn>
  auto snapshot(Fn&& fn) {
    if (!reader_) return read(std::forward<Fn>(fn));
    std::lock_guard<std::mutex> lock(readerMutex_);
    return within(*reader_, "BEGIN", std::forward<Fn>(fn), [this] { endReadQuietly(); });
  }

  // The schema version the file is at (PRAGMA user_version).
  int schemaVersion();

 private:
  CloudDatabase(std::unique_ptr<Connection> conn, std::unique_ptr<Connection> reader)
      : conn_(std::move(conn)), reader_(std::move(reader)) {}
  void rollbackQuietly();
  void endReadQuietly();

  // fn(c) between `begin` and COMMIT; when fn throws, undo() and rethrow.
  template <class Fn, class Undo>
  static auto within(Connection& c, const char* begin, Fn&& fn, Undo&& undo) {
    c.exec(begin);
    try {
      if constexpr (std::is_void_v<decltype(fn(c))>) {
        fn(c);
        c.exec("COMMIT");
      } else {
        auto result = fn(c);
        c.exec("COMMIT");
        return result;
      }
    } catch (...) {
      undo();
      throw;
    }
  }

  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;  // GUARDED_BY(mutex_)
  std::mutex readerMutex_;
  std::unique_ptr<Connection> reader_;  // GUARDED_BY(readerMutex_); null for ":memory:"
};

}  // namespace kelvane::cloud::db
