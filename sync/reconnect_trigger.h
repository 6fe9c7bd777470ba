// The reconnect trigger: decides, from the network readings the host's
// connectivity signal reports, when the network has come back so a sync run
// should start. Sans-I/O: it only sees readings and answers a decision; the
// host owns the signal and starts the run (SyncEngine::startInBackground).
//
// Design notes
//  1. Only the edge counts: a reading of "online" after one of "offline".
//     Signals repeat themselves (every route or address change re-reports
//     "online"), and each repeat must not start a run.
//  2. The first reading only sets the state: the start-up run has its own
//     hook, so a program that opens online does not sync twice.
//  3. Without a cloud token there is nothing to sync; the edge is consumed
//     all the same, so linking later does not replay an old reconnect. The
//     token is asked for only at an edge: reading the credential store may
//     block, and the signal arrives on the window's thread.
//  4. Flapping needs no damping here: a run under way refuses a second one
//     ("Sync already in progress"), and a reconnect that arrives after the
//     run ended is a real one that deserves a run.
//
// States:  unknown --reading--> online | offline
//          offline --online reading--> online (answers true when linked)
#pragma once

#include <functional>
#include <optional>

namespace kelvane::sync {

class ReconnectTrigger {
 public:
  // Feeds one reading; true when a sync run should start now.
  bool observe(bool online, const std::function<bool()>& hasCloudToken);
  // The last reading, or nothing before the first.
  std::optional<bool> online() const { return online_; }

 private:
  std::optional<bool> online_;
};

}  // namespace kelvane::sync
