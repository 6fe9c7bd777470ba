// The native adapter of the HTTP port, on libcurl. One object serves every
// thread of the program; connections, DNS answers and TLS sessions are shared
// between calls so a busy sync run does not pay a handshake per request.
//
// Only http and https are spoken, also after a redirect (a device-set base
// URL can never make it read a local file or speak another protocol), and a
// header value holding a line break is refused before anything is sent.
#pragma once

#include <memory>

#include "platform/http.h"

namespace kelvane::platform {

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient();
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // Blocks until the answer is complete, the time-out passes or the
  // connection fails (NetworkError; see platform/http.h).
  HttpResponse send(const HttpRequest& request) override;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace kelvane::platform
