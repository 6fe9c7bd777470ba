// The bridge: every request the page sends to the host, by command name, with
// a JSON object of arguments. It holds the capability grants (a command
// outside them is refused with a permission error naming it), the file scope
// of the file-system commands, the SQL bridge over the core's one database
// connection, the host's own commands and the core's command table. The
// window (host/linux/) and the loopback server (host/serve/) are transports
// over the same dispatcher.
//
// Replies are {"ok": value} or {"error": {"message", "code"}}.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/command_table.h"
#include "host/bridge/file_scope.h"
#include "host/bridge/ports.h"
#include "store/database.h"

namespace kelvane::sync {
class ApiClient;
}

namespace kelvane::host {

using Json = nlohmann::json;

// How the page reaches the bridge: the window's script message handler, or
// HTTP to the loopback server.
enum class Transport { Window, Loopback };

struct HostServices {
  store::Database& db;
  const api::CommandTable& commands;
  WindowPort* window = nullptr;   // null: window commands answer "unavailable"
  DialogPort* dialogs = nullptr;  // null: dialog commands answer "unavailable"
  std::string platformType = "linux";
  // Delivers a page event (a CustomEvent named `eventName` with `detail`).
  // Called from whichever thread raised it.
  std::function<void(const std::string& eventName, const nlohmann::json& detail)> emitEvent;
  // The directories of the file scope; unset: appDirectories().
  std::optional<AppDirectories> directories;
  // Files the page may never reach, even when picked in a dialog: the
  // preferences and credential files. The database (db.path()) is always
  // added.
  std::vector<std::string> privateFiles;
  // The program's cloud client; null: commands backed by the cloud answer
  // "unavailable".
  sync::ApiClient* cloud = nullptr;
};

// The event the bridge raises when the core reports changed tables.
inline constexpr const char* kTablesChangedEvent = "kelvane_tables_changed";

// The application version the page reads through "plugin:app|version".
inline constexpr const char* kAppVersion = KELVANE_APP_VERSION;
inline constexpr const char* kProductName = "Kelvane";

class Bridge {
 public:
  // Subscribes to the database's change notices; the services must outlive
  // the Bridge.
  explicit Bridge(HostServices services);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Runs one page request. Thread-safe; blocks; call it off the GTK main
  // thread. Never throws. Returns {"ok": value} or {"error": {"message", "code"}}.
  Json dispatch(const std::string& command, const Json& args);

  // The script the host injects into every HTML page (platform facts, the
  // page's bridge shim `window.__KELVANE_NATIVE__`), for the given transport.
  // The loopback token is never written into the page: the page reads it
  // from its URL fragment.
  std::string injectedScript(Transport transport, const std::string& token);

  // The per-run nonce the policy allows for the injected script.
  const std::string& nonce() const { return nonce_; }

  // A granted command implemented outside the platform-neutral bridge (the
  // updater, "plugin:process|restart"). Throws Error(internal) for a name
  // that is not granted or already has a handler.
  using NativeHandler = std::function<Json(const Json& args)>;
  void addNativeCommand(const std::string& name, NativeHandler handler);

  FileScope& fileScope() { return *scope_; }

  // How long an SQL request may wait for the connection (30 s by default).
  void setSqlWaitLimitMs(int64_t ms);

  struct State;

 private:
  HostServices services_;
  std::string nonce_;
  std::unique_ptr<FileScope> scope_;
  std::unique_ptr<State> state_;
  std::function<void()> unsubscribe_;
};

// A reply as JSON text for a transport. Text that is not valid UTF-8 (a
// stored value, a file name) is replaced rather than failing the reply.
std::string replyText(const Json& reply);

}  // namespace kelvane::host
