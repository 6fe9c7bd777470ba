/*
 * Sends queued local changes in batches and applies each answer to the local database. pushChanges
 * loads the queue rows, orders and merges them, cuts batches, and cleans each item just before it
 * is sent. Every request also carries the fingerprints and the queue report, built once at the
 * start, and the stored command results, read again for each batch. settleAnswer then applies a
 * successful answer in one transaction, and server commands run only after that commit. Queue ids
 * tie the steps together: a merged item holds several, and each must be settled or marked as
 * failed.
 */
#include "sync/push.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/log.h"
#include "platform/time_text.h"
#include "store/remap.h"
#include "store/schema.h"
#include "store/sync_queue.h"
#include "store/tables.h"
#include "sync/cloud_error.h"
#include "sync/conflicts.h"
#include "sync/endpoints.h"
#include "sync/housekeeping.h"
#include "sync/pull_windows.h"

namespace kelvane::sync {

namespace {

// Tables the pull never brings back, so a refused push cannot be healed by
// rewinding their window.
bool isPulledTable(const std::string& table) { return table != "feedback"; }

// The schema is asked about the table before the column. Table names from a server answer are
// joined into SQL text, so applyVersions relies on this returning false for an unknown name.
bool hasColumn(const std::string& table, const char* column) {
  return store::isSchemaTable(table) && store::schemaHasColumn(table, column);
}

// The version is read at send time because an earlier batch of the same push may have stored a
// newer one through applyVersions. No value means that the item goes out with the version frozen
// when it was queued. That happens for operations other than UPDATE, for tables without the
// column, for a missing row and after a failed read.
std::optional<Json> currentVersion(store::Database& db, const QueueItem& item) {
  if (item.operation != "UPDATE" || !hasColumn(item.table, "_version")) return std::nullopt;
  try {
    Json rows = db.query("SELECT _version FROM " + item.table + " WHERE id = ?", Json::array({item.recordId}));
    if (!rows.empty() && rows[0]["_version"].is_number()) return rows[0]["_version"];
  } catch (const std::exception& e) {
    log::warn("[Sync] Failed to re-read current _version for " + item.table + "/" + item.recordId +
              ", sending the frozen value instead: " + e.what());
  }
  return std::nullopt;
}

// True for conditions that would meet the next batch as well, such as being offline, signed out or
// throttled. The caller then stops the push without recording a failure on the rows, so these
// conditions do not count against them.
bool isExpectedNoise(const CloudError& e) {
  std::string text = e.what();
  // The phrases are searched for anywhere in the message, so text before or after them does not
  // matter.
  for (const char* noise : {"This tab is read-only because", "Failed to fetch", "Load failed", "Unauthenticated"})
    if (text.find(noise) != std::string::npos) return true;
  return e.status() == 401 || (e.serverCode().is_string() && e.serverCode() == "SYNC_THROTTLED") || e.status() == 429;
}

// Takes the oldest results first, with command_id breaking ties, up to kMaxCommandResults. The
// rest stay stored for a later request.
Json pendingCommandResults(store::Database& db) {
  Json rows = db.query(
      "SELECT command_id, status, result FROM _pending_command_results ORDER BY recorded_at, command_id LIMIT ?",
      Json::array({static_cast<int64_t>(kMaxCommandResults)}));
  Json out = Json::array();
  for (const Json& row : rows) {
    Json result = row["result"].is_string() ? Json::parse(row["result"].get<std::string>(), nullptr, false) : Json();
    // Text that is not valid JSON is sent as the plain string it was stored as, so a bad row still
    // gets delivered instead of blocking the others.
    if (result.is_discarded()) result = row["result"];
    out.push_back(Json{{"id", row["command_id"]}, {"status", row["status"]}, {"result", result}});
  }
  return out;
}

// Deletes by the ids that were actually sent, not the whole table, so a result recorded while the
// request was under way stays for the next one.
void deleteCommandResults(store::Database& db, const Json& sent) {
  if (sent.empty()) return;
  db.withinTransaction([&] {
    for (const Json& r : sent)
      db.execute("DELETE FROM _pending_command_results WHERE command_id = ?", Json::array({r["id"]}));
  });
}

void runCommands(SyncPorts& ports, const Json& answer) {
  auto commands = answer.find("sync_commands");
  if (commands == answer.end() || !commands->is_array() || commands->empty()) return;
  // Nothing may escape from here. The batch is already settled when this runs, and an exception
  // reaching pushChanges would count it as failed and record failures for rows that have left the
  // queue.
  try {
    if (ports.runServerCommands)
      ports.runServerCommands(*commands);
    else
      log::info("[Sync] " + std::to_string(commands->size()) + " server command(s) left for a later run");
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Server commands failed: ") + e.what());
  }
}

// Flattens the items to queue ids, since one merged item can stand for several queue rows and a
// failure has to reach each of them.
std::vector<int64_t> allIds(const std::vector<const QueueItem*>& items) {
  std::vector<int64_t> ids;
  for (const QueueItem* i : items) ids.insert(ids.end(), i->queueIds.begin(), i->queueIds.end());
  return ids;
}

// A failure to write is only logged, so the push can go on with its next batch. The rows remain
// queued either way.
void recordFailures(store::Database& db, const std::vector<int64_t>& ids, const std::string& error) {
  try {
    db.withinTransaction([&] {
      for (int64_t id : ids) store::recordSyncFailure(db, id, error);
    });
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Failed to record push failures: ") + e.what());
  }
}

// The store a row of a name-merged table belongs to, when it has one.
std::optional<std::string> storeOfRow(store::Database& db, const std::string& table, const std::string& id) {
  Json rows = db.query("SELECT store_id FROM " + table + " WHERE id = ?", Json::array({id}));
  if (rows.empty() || !rows[0]["store_id"].is_string()) return std::nullopt;
  return rows[0]["store_id"].get<std::string>();
}

// Handles answers shaped as table, then local id, then server id. The tables come from
// duplicateNameTables rather than from the answer, so other tables named there are ignored.
void applyIdMap(store::Database& db, const Json& idMap) {
  if (!idMap.is_object()) return;
  for (const auto& merged : store::duplicateNameTables()) {
    auto pairs = idMap.find(merged.table);
    if (pairs == idMap.end() || !pairs->is_object()) continue;
    for (auto& [localId, serverValue] : pairs->items()) {
      if (!serverValue.is_string()) continue;
      std::string serverId = serverValue.get<std::string>();
      // When both ids are equal there is nothing to merge, and going on would delete the very row
      // the server just confirmed.
      if (serverId.empty() || serverId == localId) continue;
      // The store has to be read while the local row still exists, because the row is deleted
      // below.
      std::optional<std::string> storeId = storeOfRow(db, merged.table, localId);
      // References move to the server id before the local row goes, so no child row is left
      // pointing at a deleted parent.
      store::remapForeignKey(db, localId, serverId, merged.references, storeId);
      db.execute("DELETE FROM " + merged.table + " WHERE id = ?", Json::array({localId}));
      // Edits still queued under the local id follow the record to its server id; otherwise they
      // would name a row that no longer exists.
      db.execute("UPDATE _sync_queue SET record_id = ? WHERE table_name = ? AND record_id = ?",
                 Json::array({serverId, merged.table, localId}));
    }
  }
}

void applyVersions(store::Database& db, const Json& versions) {
  if (!versions.is_object()) return;
  for (auto& [table, records] : versions.items()) {
    if (!records.is_object()) continue;
    for (auto& [id, version] : records.items()) {
      // Each entry has its own try, so one bad table or version is logged and skipped. If it
      // escaped, it would roll back the settlement of the whole batch.
      try {
        if (!hasColumn(table, "_version")) throw Error(ErrorCode::InvalidArgument, "unknown table");
        if (!version.is_number_integer()) throw Error(ErrorCode::InvalidArgument, "the version is not an integer");
        db.execute("UPDATE " + table + " SET _version = ? WHERE id = ?", Json::array({version, id}));
      } catch (const std::exception& e) {
        log::warn("[Sync] Failed to apply server-assigned _version to " + table + "/" + id + ": " + e.what());
      }
    }
  }
}

// The `_deleted = 1` condition means that a purge removes only rows already deleted on this
// device; a row that is live here stays even if the server lists it. Tables that are not
// store-scoped are skipped.
void applyPurgedIds(store::Database& db, const Json& purged) {
  if (!purged.is_object()) return;
  for (auto& [table, ids] : purged.items()) {
    if (!store::isStoreScoped(table) || !ids.is_array()) continue;
    for (const Json& id : ids)
      if (id.is_string()) db.execute("DELETE FROM " + table + " WHERE id = ? AND _deleted = 1", Json::array({id}));
  }
}

// Filled inside the settlement transaction and read after it, so a rolled-back settlement produces
// no notices.
struct TerminalOutcome {
  std::vector<ConflictNoticeEntry> notify;
  std::vector<ConflictNoticeEntry> retried;
};

// Settles one refusal that a resend cannot change: the queue rows go, the conflict is recorded,
// and the table may be rewound to fetch the server's version. It must run inside the caller's
// transaction so that these steps stand or fall together.
void settleTerminal(store::Database& db, const RunDescriptor& run, const FailedEntry& f,
                    std::set<std::string>& rewound, TerminalOutcome& out) {
  const QueueItem& item = *f.item;
  bool triedBefore = false;
  // The retry count has to be read before its row is deleted. For a merged item, one queue row
  // with an earlier failure is enough to treat the whole item as retried.
  for (int64_t id : item.queueIds) {
    Json rows = db.query("SELECT retry_count FROM _sync_queue WHERE id = ?", Json::array({id}));
    if (!rows.empty() && rows[0]["retry_count"].is_number() && rows[0]["retry_count"].get<int64_t>() > 0)
      triedBefore = true;
    db.execute("DELETE FROM _sync_queue WHERE id = ?", Json::array({id}));
  }
  if (item.table == "audit_logs" || item.table == "feedback" || f.reason == "permission_denied")
    store::markConflictSettled(db, item.table, item.recordId);
  recordTerminalConflict(db, TerminalConflict{item.table, item.recordId, f.reason, conflictFieldList(item.payload)});
  // The insert succeeds only once per table and answer, so ten conflicts on one table in a batch
  // cost one rewind instead of using up the budget of three at once. The set lives for one answer,
  // so a conflict in the next batch can rewind the same table again.
  if ((f.reason == "version_conflict" || f.reason == "stale_timestamp") && isPulledTable(item.table) &&
      rewound.insert(item.table).second)
    rewindPullWindow(db, run.storeKey(), item.table, f.reason);
  ConflictNoticeEntry entry{item.table, item.operation, f.reason};
  // An earlier attempt may have reached the server even though its answer was lost. The resend
  // then conflicts with the device's own change, and a warning would only confuse the user.
  if (triedBefore) {
    out.retried.push_back(entry);
    log::info("[Sync] Retried edit to " + item.table + "/" + item.recordId +
              " hit a version conflict, likely its own earlier attempt already applied; server's version kept, no "
              "toast shown.");
  } else {
    out.notify.push_back(entry);
    if (isSilentConflict(entry))
      log::info("[Sync] Edit to " + item.table + "/" + item.recordId + " was rejected as " + f.reason +
                "; queue row dropped. No pull can settle this reason, so the local row keeps the value that lost. "
                "No toast shown.");
  }
}

}  // namespace

// A missing cost counts as zero value but its quantity still counts. Two batches, 2 units at cost
// 5 and 3 units without a cost, give a count of 2, a quantity of 5 and a value of 10. A store
// without batches gives zeros, while no store gives null.
Json stockFingerprint(store::Database& db, const std::optional<std::string>& storeId) {
  if (!storeId) return nullptr;
  Json rows = db.query(
      "SELECT COUNT(*) AS batch_count, COALESCE(SUM(quantity), 0) AS quantity_sum, "
      "COALESCE(SUM(quantity * COALESCE(cost_price, 0)), 0) AS value_sum FROM stock_batches "
      "WHERE store_id = ? AND COALESCE(_deleted, 0) = 0",
      Json::array({*storeId}));
  return rows.empty() ? Json(nullptr) : rows[0];
}

Json tableFingerprint(store::Database& db, const std::optional<std::string>& storeId) {
  if (!storeId) return nullptr;
  std::unordered_map<std::string, int64_t> pending;
  // Pending rows are counted per table over the whole queue, without a store filter.
  for (const Json& row : db.query("SELECT table_name, COUNT(*) AS n FROM _sync_queue GROUP BY table_name"))
    pending[row["table_name"].get<std::string>()] = row["n"].get<int64_t>();
  Json tables = Json::array();
  for (const std::string& table : store::storeScopedTables()) {
    if (table == "audit_logs") continue;
    // There is no filter on deleted rows, so r and v include them, unlike the stock fingerprint.
    Json row = db.query("SELECT COUNT(*) AS r, COALESCE(SUM(_version), 0) AS v FROM " + table + " WHERE store_id = ?",
                        Json::array({*storeId}))[0];
    // Looking up a table with nothing queued creates a zero entry, so p is always a number.
    tables.push_back(Json{{"t", table}, {"r", row["r"]}, {"v", row["v"]}, {"p", pending[table]}});
  }
  return Json{{"tables", tables}};
}

// Building this report drains the delivered ages, so calling it has an effect and a second call
// would not return the same ages.
Json buildQueueStateReport(store::Database& db, const std::optional<std::string>& storeId) {
  if (!storeId) return nullptr;
  Json depth = db.query("SELECT COUNT(*) AS n, MIN(created_at) AS oldest FROM _sync_queue")[0];
  Json oldest = nullptr;
  if (depth["oldest"].is_string()) {
    auto at = platform::parseIsoUtc(depth["oldest"].get<std::string>());
    // Whole seconds, rounded down: 90500 ms gives 90. The lower bound of 0 covers a device clock
    // that was set back after the row was queued. Without a readable timestamp the value stays
    // null.
    if (at) oldest = std::max<int64_t>(0, (db.ports().clock.nowMs() - *at) / 1000);
  }
  Json stuck = Json::array();
  // The rows with the most attempts come first, so the limit cuts off the least stuck ones.
  for (const Json& row : db.query("SELECT table_name, record_id, retry_count, last_error FROM _sync_queue "
                                  "WHERE retry_count >= ? ORDER BY retry_count DESC, id LIMIT ?",
                                  Json::array({store::kSyncStuckAttempts, static_cast<int64_t>(kMaxStuckRows)})))
    stuck.push_back(Json{{"table_name", row["table_name"]},
                         {"record_id", row["record_id"]},
                         {"attempts", row["retry_count"]},
                         {"reason", canonicaliseReason(row["last_error"].is_string() ? row["last_error"].get<std::string>() : "")}});
  return Json{{"queue_depth", depth["n"]},
              {"oldest_queued_seconds", oldest},
              {"delivered_ages", store::drainDeliveredAges(db)},
              {"stuck", stuck}};
}

// The answer must be a JSON object, which pushChanges checks beforehand. If the transaction
// throws, no notice is appended and the exception reaches the caller.
int64_t settleAnswer(store::Database& db, const RunDescriptor& run, const std::vector<const QueueItem*>& sent,
                     const Json& answer, std::vector<std::string>& notices) {
  AnswerPlan plan = planAnswer(sent, answer);
  TerminalOutcome terminal;
  int64_t accepted = 0;
  db.transaction([&] {
    std::vector<int64_t> ids;
    std::vector<store::SyncedRecord> records;
    std::vector<std::pair<std::string, std::string>> resolved;
    for (const QueueItem* item : plan.accepted) {
      ids.insert(ids.end(), item->queueIds.begin(), item->queueIds.end());
      records.push_back({item->table, item->recordId});
      resolved.emplace_back(item->table, item->recordId);
    }
    if (!ids.empty()) store::markSynced(db, ids, records);
    resolveConflictsForRecords(db, resolved);
    std::set<std::string> rewound;
    for (const FailedEntry& f : plan.failed) {
      if (isTerminalReason(f.reason)) {
        settleTerminal(db, run, f, rewound, terminal);
      } else {
        // Refusals that are not terminal keep their queue rows, so the change can be sent again.
        for (int64_t id : f.item->queueIds) store::recordSyncFailure(db, id, f.reason);
      }
    }
    applyIdMap(db, answer.value("id_map", Json::object()));
    applyVersions(db, answer.value("versions", Json::object()));
    applyPurgedIds(db, answer.value("purged_ids", Json::object()));
    // Counts queue ids, not records: one item merged from three queue rows adds 3.
    accepted = static_cast<int64_t>(ids.size());
  });
  for (std::string& n : conflictNotices(terminal.notify)) notices.push_back(std::move(n));
  return accepted;
}

PushResult pushChanges(SyncPorts& ports, const RunDescriptor& run, const PushOptions& options) {
  store::Database& db = ports.db;
  PushResult result;
  SyncCallOptions call{run.id, run.storeId, options.manual, options.setup};

  // Runs before the fingerprints and the queue are read, so that they reflect any products it
  // attributes. A failure here does not stop the push.
  try {
    attributeStorelessProductsFromEvidence(db);
  } catch (const std::exception& e) {
    log::warn(std::string("[Sync] Could not attribute storeless products before the push: ") + e.what());
  }
  Json stock = stockFingerprint(db, run.storeId);
  Json tables = options.withTableFingerprint ? tableFingerprint(db, run.storeId) : Json(nullptr);
  Json queueState = buildQueueStateReport(db, run.storeId);
  auto body = [&](Json changes, const Json& results) {
    return Json{{"changes", std::move(changes)},
                {"stock_fingerprint", stock},
                {"table_fingerprint", tables},
                {"queue_state", queueState},
                {"sync_command_results", results}};
  };
  // Results and queue health still reach the service when nothing is due.
  auto deliverWithoutChanges = [&] {
    Json results = pendingCommandResults(db);
    // A queue with rows that are not due yet still sends the report. Only an empty queue with no
    // results skips the request.
    bool queueEmpty = db.query("SELECT 1 FROM _sync_queue LIMIT 1").empty();
    if (results.empty() && queueEmpty) return;
    try {
      Json answer = syncPush(ports.api, body(Json::array(), results), call);
      deleteCommandResults(db, results);
      if (answer.is_object()) runCommands(ports, answer);
    } catch (const std::exception& e) {
      // Errors end here, including expected noise, so a push with no changes to send never throws
      // PushStopped for a failed request.
      log::warn(std::string("[Sync] Could not deliver command outcomes: ") + e.what());
    }
  };

  std::vector<QueueItem> items = orderForPush(queueItemsFrom(store::getPendingSyncItems(db, options.manual)));
  // An automatic push may load only part of a record's queued edits. The counts below cover every
  // queued UPDATE, loaded or not, so the next step can compare them with the loaded ones. They are
  // per queue row, which is why this comes before mergeUpdates.
  if (!options.manual && !items.empty()) {
    std::unordered_map<std::string, int64_t> queued;
    for (const Json& row : db.query("SELECT table_name, record_id, COUNT(*) AS n FROM _sync_queue "
                                    "WHERE operation = 'UPDATE' GROUP BY table_name, record_id"))
      queued[recordKey(row["table_name"].get<std::string>(), row["record_id"].get<std::string>())] = row["n"].get<int64_t>();
    items = dropOvertakingUpdates(std::move(items), [&](const std::string& key) {
      auto it = queued.find(key);
      return it == queued.end() ? int64_t{0} : it->second;
    });
  }
  if (items.empty()) {
    deliverWithoutChanges();
    return result;
  }
  // From here on the vector must not be changed, because `sent` and `heldBack` keep pointers to
  // its elements.
  items = mergeUpdates(std::move(items));

  bool first = true;
  for (auto [begin, end] : cutBatches(items)) {
    // The pause comes before every batch except the first, even when the previous one failed or
    // had nothing to send.
    if (!first && ports.pause) ports.pause(kPushBatchPauseMs);
    first = false;

    Json changes = Json::array();
    std::vector<const QueueItem*> sent;
    std::vector<std::pair<const QueueItem*, std::string>> heldBack;
    for (size_t i = begin; i < end; ++i) {
      // Cleaning happens per batch rather than up front, so each item sees the versions stored by
      // the batches before it.
      CleanedItem cleaned = cleanForPush(items[i], currentVersion(db, items[i]));
      if (cleaned.heldBack) {
        heldBack.emplace_back(&items[i], *cleaned.heldBack);
        continue;
      }
      changes.push_back(std::move(*cleaned.change));
      sent.push_back(&items[i]);
    }
    if (!heldBack.empty()) {
      try {
        db.transaction([&] {
          for (auto& [item, reason] : heldBack)
            for (int64_t id : item->queueIds) store::recordSyncFailure(db, id, reason, true);
        });
      } catch (const std::exception& e) {
        log::warn(std::string("[Sync] Failed to record held-back rows: ") + e.what());
      }
    }
    // With every item held back there is no request, and the batch is not counted as failed.
    if (sent.empty()) continue;

    // Read again for each batch because the previous one deleted what it delivered. With 250
    // stored results and no new ones, three batches carry 100, 100 and 50.
    Json results = pendingCommandResults(db);
    Json answer;
    try {
      answer = syncPush(ports.api, body(std::move(changes), results), call);
    } catch (const CloudError& e) {
      // Only CloudError is caught here; any other exception leaves pushChanges. Expected noise
      // ends the push, but batches settled before it stay committed.
      if (isExpectedNoise(e)) {
        log::info(std::string("[Sync] Push stopped by an expected condition: ") + e.what());
        throw PushStopped(e.what());
      }
      log::warn(std::string("Push sync failed for batch: ") + e.what());
      ++result.failedBatches;
      recordFailures(db, allIds(sent), e.what());
      continue;
    }
    // The call returned, so the results count as delivered, whatever the verdict on the changes.
    deleteCommandResults(db, results);
    // Only a boolean true counts as success; a missing field or the text "true" fails the batch.
    // Its rows then stay queued with the server's message or the default text.
    if (!answer.is_object() || !answer.contains("success") || answer["success"] != true) {
      ++result.failedBatches;
      std::string message = answer.is_object() && answer.contains("message") && answer["message"].is_string()
                                ? answer["message"].get<std::string>()
                                : "Sync batch rejected by server";
      recordFailures(db, allIds(sent), message);
      continue;
    }
    try {
      std::vector<std::string> notices;
      result.pushed += settleAnswer(db, run, sent, answer, notices);
      // Runs after the settlement has committed, so the commands see the database with this answer
      // applied.
      runCommands(ports, answer);
      for (const std::string& n : notices) {
        if (ports.notify) ports.notify("warning", n);
        result.notices.push_back(n);
      }
    } catch (const std::exception& e) {
      // The settlement rolled back: every row stays queued and is resent.
      log::warn(std::string("Push sync failed for batch: ") + e.what());
      ++result.failedBatches;
      recordFailures(db, allIds(sent), e.what());
    }
  }
  return result;
}

}  // namespace kelvane::sync
