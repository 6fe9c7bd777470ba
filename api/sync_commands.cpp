// Commands of the sync engine: a run on request ("Sync now",
// pull-to-refresh), a full resync, the last outcome, the pending-changes count the shell
// shows, and the unresolved conflicts screens warn about.
#include <memory>

#include "api/command_table.h"
#include "api/registry.h"
#include "store/preferences.h"
#include "sync/conflicts.h"
#include "sync/sync_engine.h"

namespace kelvane::api {
namespace {

const CommandOptions kPage{.grantedToPage = true};

void requireSignedIn(CallContext& ctx) {
  if (!ctx.db.getCurrentUserId()) throw Error(ErrorCode::Unauthenticated, "Sign in to sync.");
}

}  // namespace

void registerSyncCommands(CommandTable& table) {
  // Runs in the caller's thread and answers the run's result; a program
  // without an attached engine (the CLI) runs one engine for the call.
  table.add("sync.sync", [](CallContext& ctx, const Json& args) {
    requireSignedIn(ctx);
    sync::SyncOptions options{.manual = optionalBool("sync.sync", args, "manual", false)};
    if (sync::SyncEngine* engine = sync::attachedSyncEngine(ctx.db)) return engine->sync(options).toJson();
    if (!ctx.cloud) throw Error(ErrorCode::Unavailable, sync::kOfflineMessage);
    sync::SyncEngine engine(sync::SyncEngineSetup{.db = ctx.db, .api = *ctx.cloud});
    return engine.sync(options).toJson();
  }, kPage);

  // Re-downloads everything from the start: the settings data screen's
  // action, so it asks for that screen's permission.
  table.add("sync.forceFullResync", [](CallContext& ctx, const Json&) {
    requireSignedIn(ctx);
    if (sync::SyncEngine* engine = sync::attachedSyncEngine(ctx.db)) return engine->forceFullResync().toJson();
    if (!ctx.cloud) throw Error(ErrorCode::Unavailable, sync::kOfflineMessage);
    sync::SyncEngine engine(sync::SyncEngineSetup{.db = ctx.db, .api = *ctx.cloud});
    return engine.forceFullResync().toJson();
  }, CommandOptions{.grantedToPage = true, .permission = "backup_restore_data"});

  table.add("sync.getLastOutcome", [](CallContext& ctx, const Json&) {
    return Json{{"outcome", store::preferences::readJson(ctx.db.ports().localStorage,
                                                         store::preferences::StorageKeys::lastSyncOutcome, nullptr)}};
  }, kPage);

  table.add("sync.getPendingCount", [](CallContext& ctx, const Json&) {
    return Json{{"pending", ctx.db.query("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"]}};
  }, kPage);

  table.add("sync.getUnresolvedConflicts", [](CallContext& ctx, const Json& args) {
    const char* name = "sync.getUnresolvedConflicts";
    std::string tableName = optionalString(name, args, "table").value_or("");
    std::vector<std::string> ids;
    if (args.contains("recordIds")) {
      if (tableName.empty())
        throw Error(ErrorCode::InvalidArgument, "Invalid argument `recordIds` for command " + std::string(name) +
                                                    ": needs `table`");
      for (const Json& id : requireArray(name, args, "recordIds")) {
        if (!id.is_string())
          throw Error(ErrorCode::InvalidArgument, "Invalid argument `recordIds` for command " + std::string(name) +
                                                      ": expected texts");
        ids.push_back(id.get<std::string>());
      }
    }
    return Json{{"conflicts", sync::getUnresolvedConflicts(ctx.db, tableName, ids)}};
  }, kPage);
}

}  // namespace kelvane::api
