// Commands of the local store: whole-database operations, schema diagnosis and
// the generic write path for support scripts (never granted to the page).
#include "api/command_table.h"
#include "api/registry.h"
#include "store/migrations.h"

namespace kelvane::api {

void registerStoreCommands(CommandTable& table) {
  table.add("store.diagnoseLegacySchema",
            [](CallContext& ctx, const Json&) { return store::diagnoseLegacySchema(ctx.db); });
  table.add("store.backup", [](CallContext& ctx, const Json& args) {
    return ctx.db.backupDatabaseToFile(requireString("store.backup", args, "path"));
  });
  table.add("store.restore", [](CallContext& ctx, const Json& args) {
    return ctx.db.restoreDatabaseFromFile(requireString("store.restore", args, "path"));
  });
}

void registerSystemCommands(CommandTable& table) {
  // A command that does nothing: the bridge round-trip benchmark and the
  // page's connectivity check call it.
  table.add("system.ping", [](CallContext&, const Json&) { return Json{{"ok", true}}; }, {.grantedToPage = true});
}

}  // namespace kelvane::api
