// The batch quantity rule: how a stock batch's stored on-hand quantity follows
// its movement ledger. This is the one place that decides the figure; the
// write path runs it after every movement it writes or soft-deletes (through
// the after-write hook registerWriteRules() installs), and sync asks it
// (through recomputeBatchQuantities) after pulled rows are applied.
//
// A batch normally holds exactly what its non-deleted movements add up to,
// floored at 0. A "carve-out" batch holds stock that no movement brought in
// (written on the batch row by older versions or restored from an old
// backup); its figure cannot be rebuilt from the ledger, so it is carried
// forward by the change alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::inventory {

// A stock change of one batch: `delta` moves the on-hand figure, `inbound`
// moves the sum of positive movements.
struct StockChange {
  int64_t delta = 0;
  int64_t inbound = 0;
};

// The change a movement of `quantity` makes when it is written (deleting =
// false: delta = q, inbound = max(0, q)) or soft-deleted (the negation).
StockChange movementChange(int64_t quantity, bool deleting = false);

struct BatchQuantity {
  int64_t stored = 0;     // the batch's quantity before the change
  bool carveOut = false;  // stored exceeded what came in before this change
  int64_t quantity = 0;   // the figure the batch should hold now
};

// What a batch holds by its ledger alone: the sum of its non-deleted
// movement quantities, never below 0. It is the figure a batch that is not a
// carve-out holds, and the reference the integrity check compares stored
// quantities with. A sum beyond the range of int64 saturates instead of
// wrapping, so a corrupt row cannot turn a large stock into nothing.
int64_t onHandFromLog(const std::vector<int64_t>& quantities);

// Evaluates the rule for `batchId` after the movement behind `change` has been
// written (or marked deleted): stored, ledger total and inbound over the
// batch's non-deleted movements, carve-out, new quantity. Writes nothing.
// Returns nothing for a batch id that does not exist.
// REQUIRES: called inside the transaction that wrote the movement, so the
// ledger read includes it.
std::optional<BatchQuantity> resolveBatchQuantity(store::Database& db, const std::string& batchId,
                                                  const StockChange& change);

// Applies the rule to every batch of `changes` and writes each changed
// quantity with a plain UPDATE: nothing is queued for sync and nothing is
// audited (the rows behind the changes came from the cloud). Runs in one
// transaction, joining an open one. Missing batches are skipped.
void recomputeBatchQuantities(store::Database& db, const std::map<std::string, StockChange>& changes);

// Installs the rule as the write path's after-write hook of stock_movements:
// after a movement is inserted (not already deleted) or soft-deleted, its
// batch's new figure is written through store::update with the movement's
// write options, so it is queued and audited in the same unit and a refusal
// (another store's batch) undoes the movement too. The write path refuses
// movement writes until this has run; every program that writes business
// rows calls it at start-up (api::registerWritePathCommands does). Safe to
// call more than once.
void registerWriteRules();

}  // namespace kelvane::inventory
