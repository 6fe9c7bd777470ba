// Commands over the generic write path and the change queue, for support and
// scripting through kelvane-cli. None is granted to the page: screens write
// through their own business commands, which check permissions.
#include "api/command_table.h"
#include "api/registry.h"
#include "inventory/batch_quantity.h"
#include "store/sync_queue.h"
#include "store/tables.h"
#include "store/write_path.h"

namespace kelvane::api {
namespace {

// syncApply is never taken from arguments: only the sync engine applies what
// the cloud sent.
store::WriteOptions writeOptions(const std::string& command, const Json& args) {
  // Only the four keys read below have any effect. Another key inside `options`, `syncApply`
  // included, is dropped without an error, and that field keeps the default `WriteOptions` gives
  // it.
  Json options = optionalObject(command, args, "options");
  store::WriteOptions out;
  out.action = optionalString(command, options, "action");
  out.storeId = optionalString(command, options, "storeId");
  out.correlationId = optionalString(command, options, "correlationId");
  Json audit = optionalObject(command, options, "auditDetails");
  // An empty `auditDetails` object counts as not given, so `{}` leaves the field at its default.
  if (!audit.empty()) out.auditDetails = audit;
  return out;
}

// Stops at the first item that isn't a string, so a caller gets the whole list or an exception,
// never part of it. An empty list gives an empty vector. `key` only serves the error text.
std::vector<std::string> stringList(const std::string& command, const Json& list, const std::string& key) {
  std::vector<std::string> out;
  for (const Json& item : list) {
    if (!item.is_string())
      throw Error(ErrorCode::InvalidArgument,
                  "Invalid argument `" + key + "` for command " + command + ": expected a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

void registerWritePathCommands(CommandTable& table) {
  // Every program that builds the command table writes business rows; the
  // rules other modules own must be in place before the first write.
  inventory::registerWriteRules();
  table.add("store.insert", [](CallContext& ctx, const Json& args) {
    // Must match the name registered above, because the argument helpers take it as the command
    // name.
    const char* name = "store.insert";
    // All arguments are read before the insert starts, but C++ doesn't fix their order, so with
    // two bad ones either may be reported. The reply's id is the one the store returns.
    std::string id = store::insert(ctx.db, requireString(name, args, "table"), requireObject(name, args, "data"),
                                   writeOptions(name, args));
    return Json{{"id", id}};
  });
  table.add("store.update", [](CallContext& ctx, const Json& args) {
    const char* name = "store.update";
    store::update(ctx.db, requireString(name, args, "table"), requireString(name, args, "id"),
                  requireObject(name, args, "changes"), writeOptions(name, args));
    // A constant: a failed update reaches the caller only as an exception, never as `success:
    // false`.
    return Json{{"success", true}};
  });
  table.add("store.softDelete", [](CallContext& ctx, const Json& args) {
    const char* name = "store.softDelete";
    store::softDelete(ctx.db, requireString(name, args, "table"), requireString(name, args, "id"),
                      writeOptions(name, args));
    return Json{{"success", true}};
  });
  table.add("store.remove", [](CallContext& ctx, const Json& args) {
    const char* name = "store.remove";
    store::remove(ctx.db, requireString(name, args, "table"), requireString(name, args, "id"),
                  writeOptions(name, args));
    return Json{{"success", true}};
  });
  table.add("store.getPendingSyncItems", [](CallContext& ctx, const Json& args) {
    return store::getPendingSyncItems(ctx.db, optionalBool("store.getPendingSyncItems", args, "all", false));
  });
  table.add("store.markSynced", [](CallContext& ctx, const Json& args) {
    const char* name = "store.markSynced";
    std::vector<int64_t> queueIds;
    // Each id is checked before anything is marked: `[4, "5"]` throws at `"5"` and 4 stays
    // unmarked too. A float such as 4.0 is also refused.
    for (const Json& id : requireArray(name, args, "queueIds")) {
      if (!id.is_number_integer())
        throw Error(ErrorCode::InvalidArgument,
                    "Invalid argument `queueIds` for command store.markSynced: expected a list of integers");
      queueIds.push_back(id.get<int64_t>());
    }
    std::vector<store::SyncedRecord> records;
    // `records` may be absent or null, and both pass an empty list on. Any other value that isn't
    // an array is an error.
    auto given = args.find("records");
    if (given != args.end() && !given->is_null()) {
      if (!given->is_array())
        throw Error(ErrorCode::InvalidArgument, "Invalid argument `records` for command store.markSynced: expected an array");
      for (const Json& record : *given)
        records.push_back({requireString(name, record, "table_name"), requireString(name, record, "record_id")});
    }
    store::markSynced(ctx.db, queueIds, records);
    return Json{{"success", true}};
  });
  table.add("store.recordSyncFailure", [](CallContext& ctx, const Json& args) {
    const char* name = "store.recordSyncFailure";
    // Without `terminal`, the failure is recorded as not terminal.
    store::recordSyncFailure(ctx.db, requireInteger(name, args, "queueId"), requireString(name, args, "error"),
                             optionalBool(name, args, "terminal", false));
    return Json{{"success", true}};
  });
  table.add("store.requeueOrphanedRows", [](CallContext& ctx, const Json& args) {
    const char* name = "store.requeueOrphanedRows";
    // The default when `tables` is absent or null. A given list replaces it rather than adding to
    // it, so `[]` means no tables, not all of them.
    std::vector<std::string> tables = store::storeScopedTables();
    auto given = args.find("tables");
    if (given != args.end() && !given->is_null()) tables = stringList(name, requireArray(name, args, "tables"), "tables");
    std::map<std::string, std::vector<std::string>> idsByTable;
    Json ids = optionalObject(name, args, "idsByTable");
    // Each key is a table name and its value the list of ids for it, as in `{"products": ["a",
    // "b"]}`. Keys aren't compared with `tables` here.
    for (auto it = ids.begin(); it != ids.end(); ++it) {
      if (!it.value().is_array())
        throw Error(ErrorCode::InvalidArgument,
                    "Invalid argument `idsByTable` for command store.requeueOrphanedRows: expected lists of ids");
      idsByTable[it.key()] = stringList(name, it.value(), "idsByTable");
    }
    Json skipped = Json::array();
    // `skipped` is handed over by pointer, so this call has to finish before the reply moves both
    // values out.
    Json counts = store::requeueOrphanedRows(ctx.db, tables, idsByTable, &skipped);
    return Json{{"counts", std::move(counts)}, {"skipped", std::move(skipped)}};
  });
  // Arguments are ignored, and the store's result is the reply as it stands.
  table.add("store.forceSyncAllData", [](CallContext& ctx, const Json&) {
    return store::forceSyncAllData(ctx.db);
  });
}

}  // namespace kelvane::api
