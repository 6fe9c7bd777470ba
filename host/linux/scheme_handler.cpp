/*
 * Serves the page's requests for the application's scheme from the bundle. onRequest checks the
 * address and hands the path to a worker pool, where serveBundlePath builds the answer;
 * postToMainThread then brings it back to finish, which wraps it as a WebKit response. An address
 * outside the scheme, or a job the pool does not accept, gets a 404 directly from onRequest.
 */
#include "host/linux/scheme_handler.h"

#include <memory>

#include "host/bundle/bundle.h"
#include "host/linux/app_uri.h"
#include "host/linux/main_thread.h"
#include "host/linux/startup_trace.h"

namespace kelvane::host::gtk {
namespace {

void freeString(gpointer data) { delete static_cast<std::string*>(data); }

// REQUIRES: main thread. Consumes the request reference.
void finish(WebKitURISchemeRequest* request, BundleResponse answer) {
  // The body moves to the heap because the GBytes points into the string without copying;
  // freeString deletes it once the last reference to the bytes is gone.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), freeString, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

BundleResponse notFound() {
  BundleResponse answer;
  answer.status = 404;
  answer.contentType = "text/plain";
  answer.body = "Not found";
  return answer;
}

}  // namespace

void BundleScheme::registerOn(WebKitWebContext* context) {
  // WebKit keeps the bare `this` with no destroy callback, so this object must outlive its use by
  // the context.
  webkit_web_context_register_uri_scheme(context, kAppScheme, onRequest, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kAppScheme);
}

void BundleScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* scheme = static_cast<BundleScheme*>(self);
  // The answer comes after this callback has returned, so the request needs a reference of its
  // own, which finish releases; finish must therefore run no more than once per request.
  g_object_ref(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !isAppUri(uri)) {
    finish(request, notFound());
    return;
  }
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  std::string path = rawPath ? rawPath : "/";
  if (startupTraceOn()) traceStartup("bundle request " + path);
  bool queued = scheme->pool_.submit([scheme, request, path] {
    BundleResponse answer = serveBundlePath(path, scheme->nonce_, scheme->injectedScript_);
    if (startupTraceOn()) traceStartup("bundle expanded " + path);
    // Held by pointer because a lambda's captures are const: through it the body can still be
    // moved out on the main thread, and copying the std::function does not copy the body.
    auto shared = std::make_shared<BundleResponse>(std::move(answer));
    postToMainThread([request, shared] { finish(request, std::move(*shared)); });
  });
  if (!queued) finish(request, notFound());
}

}  // namespace kelvane::host::gtk
