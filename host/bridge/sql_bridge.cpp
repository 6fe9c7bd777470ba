// The page's SQL bridge over store::Database.
#include "host/bridge/sql_bridge.h"

#include <algorithm>
#include <chrono>

namespace kelvane::host {

// Holds the bridge's single turn for one request. Waits behind earlier
// requests; throws Error(unavailable) when the wait exceeds the limit.
class SqlBridge::Turn {
 public:
  // Tickets rise by one and queue in that order. A waiter proceeds only when nobody holds the turn
  // and its own ticket is in front: with 4 running and 5 and 6 queued, the end of 4 wakes both,
  // but only 5 goes on.
  explicit Turn(SqlBridge& bridge) : bridge_(bridge) {
    std::unique_lock<std::mutex> lock(bridge_.mutex_);
    uint64_t ticket = bridge_.nextTicket_++;
    bridge_.waiting_.push_back(ticket);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bridge_.waitLimitMs_);
    bool mine = bridge_.changed_.wait_until(
        lock, deadline, [&] { return !bridge_.busy_ && bridge_.waiting_.front() == ticket; });
    if (!mine) {
      // A timed-out ticket may sit anywhere in the queue. Left there, it would reach the front and
      // block everyone behind it.
      bridge_.waiting_.erase(std::find(bridge_.waiting_.begin(), bridge_.waiting_.end(), ticket));
      bridge_.changed_.notify_all();
      int64_t limit = bridge_.waitLimitMs_;
      std::string waited = limit % 1000 == 0 ? std::to_string(limit / 1000) + " seconds" : std::to_string(limit) + " ms";
      // Throwing from the constructor means the destructor does not run, so `busy_` stays set for
      // the request that really holds the turn.
      throw Error(ErrorCode::Unavailable,
                  "The database is busy: the request waited more than " + waited + " for the connection");
    }
    bridge_.waiting_.pop_front();
    // The mutex is released when the constructor ends; this flag alone keeps the turn, so others
    // can queue during database work.
    bridge_.busy_ = true;
  }
  ~Turn() {
    std::lock_guard<std::mutex> lock(bridge_.mutex_);
    bridge_.busy_ = false;
    // Wakes all waiters, because a single wake-up could reach one that is not in front and would
    // be lost.
    bridge_.changed_.notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  SqlBridge& bridge_;
};

// A request already waiting keeps the deadline it computed on arrival.
void SqlBridge::setWaitLimitMs(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  waitLimitMs_ = ms;
}

Json SqlBridge::load(const Json& args) {
  const std::string command = "plugin:sql|load";
  std::string key = requireString(command, args, "db");
  // Checked before queuing, so a wrong name fails at once even when the database is busy.
  if (key != kDatabaseKey)
    throw Error(ErrorCode::InvalidArgument,
                "Unknown database " + key + ": only " + std::string(kDatabaseKey) + " can be loaded");
  Turn turn(*this);
  db_.initDatabase();
  return key;
}

Json SqlBridge::close(const Json& args) {
  const std::string command = "plugin:sql|close";
  std::optional<std::string> key = optionalString(command, args, "db");
  if (key && *key != kDatabaseKey) throw Error(ErrorCode::Unavailable, "Database " + *key + " is not loaded");
  // Needs a name: an unnamed temporary would give the turn back before the close.
  Turn turn(*this);
  db_.close();
  return true;
}

void SqlBridge::addTo(HandlerMap& handlers) {
  // The handlers hold `this`, so the bridge must outlive the map.
  handlers["plugin:sql|load"] = [this](const Json& args) { return load(args); };
  handlers["plugin:sql|close"] = [this](const Json& args) { return close(args); };
}

}  // namespace kelvane::host
