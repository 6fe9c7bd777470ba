// The page's way into the bridge: a script message handler named "bridge"
// with replies. The page posts the text {"command": ..., "args": {...}} and
// awaits a promise; the request runs on a worker thread (SQL on the serial
// one, so the page's statements keep their order) and the reply, the text of
// {"ok": ...} or {"error": {"message", "code"}}, is returned to the page on
// the main thread. The window never waits for the database or the disk.
//
// Only the page of the private origin may call: a message while the view
// shows anything else is answered with a permission error and not run.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.h"
#include "host/bridge/bridge_request.h"
#include "host/linux/worker_pool.h"

namespace kelvane::host::gtk {

inline constexpr const char* kBridgeHandlerName = "bridge";

// Posted messages are read by the bridge's bounded request parser.
using host::BridgeRequest;
using host::parseBridgeRequest;

// True for commands that must run one at a time in arrival order.
bool runsSerially(const std::string& command);

class ScriptBridge {
 public:
  ScriptBridge(Bridge& bridge, WorkerPool& pool) : bridge_(bridge), pool_(pool) {}

  // Registers the handler on `manager` and remembers `view` for the sender
  // check. REQUIRES: main thread.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self);
  Bridge& bridge_;
  WorkerPool& pool_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace kelvane::host::gtk
