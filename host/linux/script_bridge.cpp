/*
 * Carries a message posted by the page to the bridge and its answer back. The handler starts on
 * the main thread, where it refuses senders outside the application's pages and text the parser
 * rejects; a valid request is dispatched on the pool, and its reply text is posted back to the
 * main thread for WebKit. The message and reply references taken on entry travel with the request
 * until the answer releases them. Queued jobs hold a plain pointer to the bridge, so the bridge
 * must outlive them.
 */
#include "host/linux/script_bridge.h"

#include "api/command_table.h"
#include "host/linux/app_uri.h"
#include "host/linux/main_thread.h"
#include "host/linux/startup_trace.h"

namespace kelvane::host::gtk {
namespace {

using Json = nlohmann::json;

// Invalid UTF-8 in a result, such as text from a damaged row, becomes a replacement character;
// with the default handler dump() would throw and the page would get no reply.
std::string replyText(const Json& reply) {
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// REQUIRES: main thread. Consumes the references on `message` and `reply`.
void answer(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& text) {
  // The value has to belong to the JavaScript context the message came from, so the message is
  // released last.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(message);
}

}  // namespace

// Searching backwards from position 0 can only match a prefix, so "xplugin:sql|execute" is not
// serial.
bool runsSerially(const std::string& command) { return command.rfind("plugin:sql|", 0) == 0; }

void ScriptBridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
  // The signal detail has to equal kBridgeHandlerName. The connection holds a plain pointer to
  // this object, which must therefore outlive the signal.
  g_signal_connect(manager, "script-message-with-reply-received::bridge", G_CALLBACK(onMessage), this);
}

gboolean ScriptBridge::onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  auto* bridge = static_cast<ScriptBridge*>(self);
  // WebKit's own references may end when the handler returns, while a worker's answer comes later.
  g_object_ref(message);
  webkit_script_message_reply_ref(reply);

  // A view that has no address yet is refused like a foreign page.
  const char* uri = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
  if (!uri || !isAppUri(uri)) {
    answer(message, reply,
           replyText(api::CommandTable::errorResult(ErrorCode::PermissionDenied,
                                                    "Bridge requests are only accepted from the application's pages")));
    return TRUE;
  }
  BridgeRequest request;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    request = parseBridgeRequest(text ? text : "");
    g_free(text);
  } else {
    request.error = api::CommandTable::errorResult(ErrorCode::InvalidArgument, "Malformed bridge request");
  }
  if (!request.error.is_null()) {
    answer(message, reply, replyText(request.error));
    return TRUE;
  }

  Bridge* target = &bridge->bridge_;
  if (startupTraceOn()) traceStartup("bridge request " + request.command);
  auto job = [target, message, reply, request] {
    std::string text = replyText(target->dispatch(request.command, request.args));
    if (startupTraceOn()) traceStartup("bridge answered " + request.command);
    postToMainThread([message, reply, text] { answer(message, reply, text); });
  };
  // The pool gets a copy of the job, and a refused copy never runs, so answering below cannot
  // reply twice.
  bool queued = runsSerially(request.command) ? bridge->pool_.submitSerial(job) : bridge->pool_.submit(job);
  if (!queued) {
    answer(message, reply,
           replyText(api::CommandTable::errorResult(ErrorCode::Unavailable, "The application is closing")));
  }
  return TRUE;
}

}  // namespace kelvane::host::gtk
