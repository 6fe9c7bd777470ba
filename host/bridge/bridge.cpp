// The dispatcher: own commands, granted native commands, core commands.
#include "host/bridge/bridge.h"

#include <shared_mutex>

#include "host/bridge/arguments.h"
#include "host/bridge/fs_commands.h"
#include "host/bridge/grants.h"
#include "host/bridge/host_commands.h"
#include "host/bridge/injected_script.h"
#include "host/bridge/own_commands.h"
#include "host/bridge/sql_bridge.h"
#include "host/bundle/content_policy.h"
#include "platform/log.h"

namespace kelvane::host {

// Routes a page request to one of three places: the host's own commands, a "plugin:" handler
// looked up in State, or the core's command table. The constructor fills the handler map, and
// addNativeCommand may extend it later while requests run, which is why the map has a lock.
// Results come back under "ok", and failures, thrown or returned, become error replies. Separately
// from requests, the bridge passes the database's table changes on to the page as events until it
// is destroyed.
struct Bridge::State {
  State(store::Database& db, FileScope& scope) : sql(db), fs(scope) {}
  std::shared_mutex handlersMutex;
  HandlerMap handlers;  // GUARDED_BY(handlersMutex)
  SqlBridge sql;
  FsCommands fs;
  std::atomic<int64_t> nextListenerId{1};
};

namespace {

Json errorReply(ErrorCode code, const std::string& message) { return api::CommandTable::errorResult(code, message); }

// The database path is added here, so a caller cannot forget to list it.
std::vector<std::string> privateFilesOf(const HostServices& services) {
  std::vector<std::string> files = services.privateFiles;
  files.push_back(services.db.path());
  return files;
}

}  // namespace

// Members are initialised in the order bridge.h declares them: services_ first, since the others
// read it, and scope_ before state_, which is built from a reference to it.
Bridge::Bridge(HostServices services)
    : services_(std::move(services)),
      nonce_(newNonce(services_.db.ports().random)),
      scope_(std::make_unique<FileScope>(services_.directories ? *services_.directories : appDirectories(),
                                         privateFilesOf(services_))),
      state_(std::make_unique<State>(services_.db, *scope_)) {
  HandlerMap& h = state_->handlers;
  state_->sql.addTo(h);
  state_->fs.addTo(h);
  addWindowCommands(h, services_.window);
  addDialogCommands(h, services_.dialogs, *scope_);
  addAppCommands(h);
  addEventCommands(h, services_, state_->nextListenerId);
  addPathCommands(h, scope_->directories());
  unsubscribe_ = services_.db.addSyncQueueChangeListener([this](const std::vector<std::string>& tables) {
    if (services_.emitEvent) services_.emitEvent(kTablesChangedEvent, Json{{"tables", tables}});
  });
}

Bridge::~Bridge() {
  // The listener captures this, so it must be removed before the members it uses are gone.
  if (unsubscribe_) unsubscribe_();
}

void Bridge::addNativeCommand(const std::string& name, NativeHandler handler) {
  if (!isGranted(name)) throw Error(ErrorCode::Internal, "Cannot add " + name + ": it is not granted to the page");
  // The lock covers both the duplicate check and the insertion, so two threads cannot both add the
  // same name.
  std::unique_lock<std::shared_mutex> lock(state_->handlersMutex);
  if (state_->handlers.count(name)) throw Error(ErrorCode::Internal, "Cannot add " + name + " twice");
  state_->handlers[name] = std::move(handler);
}

void Bridge::setSqlWaitLimitMs(int64_t ms) { state_->sql.setWaitLimitMs(ms); }

Json Bridge::dispatch(const std::string& command, const Json& args) {
  // The catch clauses run from specific to general: a json::exception is also a std::exception and
  // would never reach its own clause if that came later.
  try {
    const Json empty = Json::object();
    const Json& arguments = args.is_null() ? empty : args;
    if (!arguments.is_object())
      return errorReply(ErrorCode::InvalidArgument, "Arguments of " + command + " must be a JSON object");

    if (isOwnCommand(command)) return Json{{"ok", runOwnCommand(command, arguments)}};

    if (command.rfind("plugin:", 0) == 0) {
      // The refusals go in order: an unknown name is not_found, a known but ungranted one
      // permission_denied, and a granted one without a handler unavailable.
      if (!isCapabilityCommand(command)) return errorReply(ErrorCode::NotFound, "Unknown command: " + command);
      if (!isGranted(command))
        return errorReply(ErrorCode::PermissionDenied, "Command " + command + " is not allowed for this window");
      // The handler is copied under the shared lock and run after its release, so a slow command
      // does not hold up addNativeCommand.
      NativeHandler handler;
      {
        std::shared_lock<std::shared_mutex> lock(state_->handlersMutex);
        auto it = state_->handlers.find(command);
        if (it != state_->handlers.end()) handler = it->second;
      }
      if (!handler)
        return errorReply(ErrorCode::Unavailable, "Command " + command + " is not available on this host");
      return Json{{"ok", handler(arguments)}};
    }

    api::CallContext ctx{services_.db, api::Caller::Page, services_.cloud};
    Json result = services_.commands.call(ctx, command, arguments);
    // The command table returns failures as values. Wrapping one would give {"ok": {"error":
    // ...}}, which the page would take for success.
    if (api::CommandTable::isError(result)) return result;
    return Json{{"ok", std::move(result)}};
  } catch (const Error& e) {
    return errorReply(e.code(), e.what());
  } catch (const nlohmann::json::exception& e) {
    // Arguments are read through the helpers of arguments.h, which throw
    // Error(invalid_argument); a JSON exception is a fault of the host itself.
    log::error("[Host] " + command + " failed inside the host: " + e.what());
    // The exception's text goes to the log alone; the reply is built from the command name.
    return errorReply(ErrorCode::Internal, api::CommandTable::internalFailure(command));
  } catch (const std::exception& e) {
    log::error("[Host] " + command + " failed: " + e.what());
    return errorReply(ErrorCode::Internal, e.what());
  } catch (...) {
    log::error("[Host] " + command + " failed with an unknown exception");
    return errorReply(ErrorCode::Internal, "Command " + command + " failed");
  }
}

std::string Bridge::injectedScript(Transport transport, const std::string& /*token*/) {
  if (transport == Transport::Loopback) return loopbackInjectedScript();
  return windowInjectedScript(services_.platformType, kAppVersion);
}

std::string replyText(const Json& reply) {
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvane::host
