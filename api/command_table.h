// The command table: every core operation the page, the CLI or the loopback
// server may call, registered once as "<module>.<operation>" with JSON in and
// JSON out. call() never throws: an error comes back as
// {"error": {"message": ..., "code": ...}} with the user-readable message the
// operation threw.
//
// Who may call what: every command states whether the page may call it
// (`grantedToPage`) and, for commands that change data, the permission the
// signed-in user needs. The generic write commands (store.insert, ...) exist
// for support and scripting through the CLI only and are never granted to the
// page.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/error.h"

namespace kelvane::sync {
class ApiClient;
}

namespace kelvane::api {

using Json = nlohmann::json;

enum class Caller {
  Page,     // the UI, through the window's bridge or the loopback server
  Support,  // kelvane-cli and tests
};

struct CallContext {
  store::Database& db;
  Caller caller = Caller::Support;
  // The cloud client of this program, when it has one; commands backed by
  // the cloud answer "unavailable" without it.
  sync::ApiClient* cloud = nullptr;
};

using Handler = std::function<Json(CallContext& ctx, const Json& args)>;

struct CommandOptions {
  bool grantedToPage = false;
  // Permission key the signed-in user must hold (empty: none needed).
  std::string permission;
};

// Decides whether the context's signed-in user holds a permission. Installed
// by the identity module; until then only commands without a permission run.
using PermissionCheck = std::function<bool(CallContext& ctx, const std::string& permission)>;

class CommandTable {
 public:
  // Registers `name`. REQUIRES: the name is new (a duplicate is a programmer
  // error and aborts).
  void add(const std::string& name, Handler handler, CommandOptions options = {});
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;
  const CommandOptions* options(const std::string& name) const;

  void setPermissionCheck(PermissionCheck check) { permissionCheck_ = std::move(check); }

  // Runs the command and returns its result, or the error object. Refuses an
  // unknown command (not_found), a command the caller may not reach
  // (permission_denied, naming the command) and arguments that are not a JSON
  // object (invalid_argument). A JSON exception raised inside the command is
  // the core's own fault: logged and answered as internal, never blamed on the
  // caller's arguments.
  Json call(CallContext& ctx, const std::string& name, const Json& args) const;

  // {"error": {message, code}}, with "field" when the error belongs to one input.
  static Json errorResult(ErrorCode code, const std::string& message, const std::string& field = "");
  // The message of an internal failure whose details go to the log only.
  static std::string internalFailure(const std::string& name);
  static bool isError(const Json& result);

 private:
  struct Entry {
    Handler handler;
    CommandOptions options;
  };
  std::map<std::string, Entry> commands_;
  PermissionCheck permissionCheck_;
};

// The table with every module's commands registered.
CommandTable buildCommandTable();

// --- argument helpers: each throws Error(invalid_argument) naming the
// command and the argument when it is missing or of the wrong type ---
[[noreturn]] void badArgument(const std::string& command, const std::string& key, const char* expected);
std::string requireString(const std::string& command, const Json& args, const std::string& key);
std::optional<std::string> optionalString(const std::string& command, const Json& args, const std::string& key);
const Json& requireObject(const std::string& command, const Json& args, const std::string& key);
Json optionalObject(const std::string& command, const Json& args, const std::string& key);
const Json& requireArray(const std::string& command, const Json& args, const std::string& key);
bool requireBool(const std::string& command, const Json& args, const std::string& key);
bool optionalBool(const std::string& command, const Json& args, const std::string& key, bool fallback);
int64_t requireInteger(const std::string& command, const Json& args, const std::string& key);
int64_t optionalInteger(const std::string& command, const Json& args, const std::string& key, int64_t fallback);
double requireNumber(const std::string& command, const Json& args, const std::string& key);
std::optional<double> optionalNumber(const std::string& command, const Json& args, const std::string& key);

}  // namespace kelvane::api
