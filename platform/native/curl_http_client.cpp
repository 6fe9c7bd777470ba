// libcurl behind the HTTP port: one easy handle per exchange, a share handle
// for the connection cache, DNS and TLS sessions, guarded by one mutex per
// shared kind as libcurl asks.
#include "platform/native/curl_http_client.h"
#include "platform/text.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace kelvane::platform {
namespace {

// libcurl has to be initialised before its other functions are used. When several threads build
// their first client at once, call_once lets one do the work and holds the others until it is
// done.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Called once for each piece of the body as it arrives, so it appends. The data has no terminating
// zero, and returning any other number than the bytes received would make libcurl abort the
// transfer.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<HttpHeaders*>(user);
  std::string line(data, size * count);
  // A new status line starts the headers of the next answer (after a
  // redirect or an interim 100 Continue): only the final answer's count.
  if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon != std::string::npos) headers->emplace_back(platform::trim(line.substr(0, colon)), platform::trim(line.substr(colon + 1)));
  return size * count;
}

// A line break inside a name or value would end that header and start another one chosen by the
// text.
bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Owns the handle and its header list together, so both are released on each way out of send,
// exceptions included. libcurl does not copy the list, which is why it lives as long as the
// handle.
struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (headers) curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

// libcurl keeps the address of this object for its lock callbacks, so it lives on the heap and
// must not move. The lock array is indexed by the kind of shared data, which lets a DNS lookup and
// a TLS session lookup go on side by side.
struct CurlHttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The requested access, shared or exclusive, is not looked at: readers of one kind wait for each
  // other too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  }
};

CurlHttpClient::CurlHttpClient() : shared_(std::make_unique<Shared>()) {
  initCurlOnce();
  shared_->share = curl_share_init();
  // Without a share handle the client still works; send then leaves the option out and each call
  // opens its own connection. The lock functions are set before any kind of data is shared.
  if (shared_->share) {
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
}

CurlHttpClient::~CurlHttpClient() {
  // Runs before shared_ is destroyed, since the cleanup still uses the locks. No send may be
  // running on another thread by then.
  if (shared_->share) curl_share_cleanup(shared_->share);
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
  EasyHandle easy;
  if (!easy.handle) throw NetworkError(NetworkFailure::Failed, "Failed to fetch (no HTTP handle)");
  CURL* curl = easy.handle;

  for (const auto& [name, value] : request.headers) {
    // An empty name, or a colon in it, would also change how the line is read. The check throws
    // before anything is sent.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
      throw NetworkError(NetworkFailure::Aborted, "Refused to send a malformed header: " + name);
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The list keeps its own copy of the text, so line may go out of scope.
    easy.headers = curl_slist_append(easy.headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  easy.headers = curl_slist_append(easy.headers, "Expect:");

  HttpResponse response;
  // libcurl writes to this buffer and to response during the transfer, so both must outlive
  // curl_easy_perform.
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its time-outs, which would affect the whole process when
  // several threads send at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  if (shared_->share) curl_easy_setopt(curl, CURLOPT_SHARE, shared_->share);
  // With zero or less no limit is set for the whole exchange.
  if (request.timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
  if (request.keepAlive) curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);

  const std::string& method = request.method;
  // A GET that carries a body does not match here: it goes to the last branch and is sent under
  // its own name with the body attached.
  if (method == "GET" && request.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    // POST needs no custom name, as setting the post fields already selects it. A DELETE without a
    // body gets only its name, while an empty PUT still sends a body of length 0.
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      // The explicit size lets a body with zero bytes in it go out whole. The body is not copied,
      // so request has to stay alive until the transfer ends, which it does as send blocks.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    }
  }

  CURLcode code = curl_easy_perform(curl);
  // Only a missing or broken answer ends here; a 404 or 500 is returned like any other status. The
  // buffer may be empty, in which case the general text for the code is used.
  if (code != CURLE_OK) {
    std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT) throw NetworkError(NetworkFailure::TimedOut, "The operation timed out.");
    if (code == CURLE_ABORTED_BY_CALLBACK) throw NetworkError(NetworkFailure::Aborted, "The operation was aborted.");
    throw NetworkError(NetworkFailure::Failed, "Failed to fetch (" + detail + ")");
  }
  // curl_easy_getinfo writes a long through this pointer, so the variable cannot be an int.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace kelvane::platform
