// The private scheme kelvane:// that the window loads the UI from. Requests
// for kelvane://app/<path> are answered from the embedded bundle with its
// status, content type and headers (the content security policy on pages);
// the host's script goes into each page with the per-run nonce. Any other
// host of the scheme gets a real 404, so fetch() sees a response, not a load
// failure. Expanding a bundle file runs on a worker thread; only the answer
// is handed to WebKit on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "host/linux/worker_pool.h"

namespace kelvane::host::gtk {

class BundleScheme {
 public:
  // `pool` must outlive every request (the shell owns both).
  BundleScheme(WorkerPool& pool, std::string nonce, std::string injectedScript)
      : pool_(pool), nonce_(std::move(nonce)), injectedScript_(std::move(injectedScript)) {}

  // Registers the scheme on `context` and marks it secure, so the page is a
  // secure context (crypto.subtle, module workers). REQUIRES: main thread,
  // before the first load.
  void registerOn(WebKitWebContext* context);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  WorkerPool& pool_;
  std::string nonce_;
  std::string injectedScript_;
};

}  // namespace kelvane::host::gtk
