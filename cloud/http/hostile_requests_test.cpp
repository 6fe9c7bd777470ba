// Hostile and broken requests against the service on a real loopback
// socket: each is answered with the expected refusal, and afterwards the
// service still serves a normal request. Raw bytes are sent (not a client
// library) so that lies about lengths and types reach the server as sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "cloud/testing/served_cloud.h"

namespace kelvane::cloud::http {
namespace {

// A status of 0 means that no connection was made or no HTTP/1.1 status line arrived. No case
// expects 0, so such a failure shows up in the status comparison.
struct Reply {
  int status = 0;
  std::string headers;
  std::string body;
};

// Sends `bytes` to 127.0.0.1:port and reads the answer until the server
// closes the connection or 10 s pass.
Reply sendRaw(int port, const std::string& bytes) {
  Reply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send() may take only part of the bytes, hence the running offset. MSG_NOSIGNAL turns a write
    // to a closed connection into an error return; otherwise SIGPIPE could end the whole test
    // process when the server refuses early.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may stop reading early; its answer still counts
    sent += static_cast<size_t>(n);
  }
  // Not shut down for writing: the server takes a half-closed socket for a
  // gone peer and drops the answer. Every request asks it to close instead.
  std::string in;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 ms lets the loop look at the deadline again. A bare recv() could
    // block for good on a server that neither answers nor closes.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 is an orderly close and a negative value an error, such as a reset after an early refusal.
    // Both end the reading, and whatever has arrived is still parsed.
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 " takes 9 bytes and the status code the next 3, so at least 12 are needed: "HTTP/1.1
  // 413" gives 413.
  if (in.compare(0, 9, "HTTP/1.1 ") == 0 && in.size() >= 12) reply.status = std::stoi(in.substr(9, 3));
  size_t split = in.find("\r\n\r\n");
  // Without a blank line split is npos, so everything received lands in headers and body stays
  // empty.
  reply.headers = in.substr(0, split);
  if (split != std::string::npos) reply.body = in.substr(split + 4);
  return reply;
}

// The Content-Length is the true byte count of the body. Each extra header must bring its own
// CRLF, because the blank line that ends the headers is appended directly after them.
std::string request(const std::string& method, const std::string& path, const std::string& contentType,
                    const std::string& body, const std::string& extraHeaders = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n";
  return r + body;
}

// Takes two bytes per level: nested(3) is "[[[]]]", and 100,000 levels make 200 KB.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Sends no Content-Length, so the server can't refuse by a declared size and has to count while
// reading. 40 chunks of 4096 bytes carry 163,840 bytes of blanks.
std::string chunked(const std::string& path, size_t chunks, size_t chunkSize) {
  std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                  "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  // Chunk sizes are written in hexadecimal: 4096 becomes "1000".
  std::snprintf(size, sizeof size, "%zx\r\n", chunkSize);
  for (size_t i = 0; i < chunks; ++i) r += size + std::string(chunkSize, ' ') + "\r\n";
  // A chunk of size zero followed by an empty line ends the body.
  return r + "0\r\n\r\n";
}

// The default 8 MB ceiling on bodies, as deployed.
using HostileRequestsTest = testing::ServedCloudTest;

// All rows go to the same running service, one after another, so damage done by one can surface in
// a later row or in the checks after the loop.
TEST_F(HostileRequestsTest, SurvivesATableOfHostileBodiesAndKeepsAnswering) {
  const std::string json = "application/json";
  const std::string deepDetails = R"({"message":"x","details":)" + nested(100'000) + "}";  // 200 KB
  // Small enough to pass the size check, so the refusal has to come from the depth limit: 413 for
  // the text above, 400 for this one.
  const std::string deepButSmall = R"({"message":)" + nested(20'000) + "}";             // 40 KB
  // Stops just before the store name's value. Each use appends a value and the closing brace, so
  // the other fields stay the same between the refused registrations and the accepted one.
  const std::string registerWith = R"({"first_name":"Ada","email":"a@example.com","password":"correct horse","store_name":)";
  const std::string tooLarge = "The request body is too large.";
  const std::string notJson = "The request body is not valid JSON.";
  const std::string tooDeep = "The request body nests too deeply.";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* code;
    std::string message;
  };
  // The form-encoded login rows bracket the route limit: about 20 KB reaches the parser and gets
  // 400, 100,000 bytes gets 413. 1e99999 is well-formed JSON, but it overflows a double and is
  // refused as invalid.
  const Case cases[] = {
      {"deep JSON of 200 KB in a report, no token", request("POST", "/api/v1/logs/client-error", json, deepDetails), 413,
       "payload_too_large", tooLarge},
      {"deep JSON under the size limit", request("POST", "/api/v1/logs/client-error", json, deepButSmall), 400,
       "invalid_json", tooDeep},
      {"deep JSON in a sign-in", request("POST", "/api/v1/login", json, R"({"email":)" + nested(5'000) + "}"), 400,
       "invalid_json", tooDeep},
      {"a 7 MB store name", request("POST", "/api/v1/register", json, registerWith + "\"" + std::string(7 << 20, 'n') + "\"}"),
       413, "payload_too_large", tooLarge},
      {"a form-encoded body over 8 KB is read like any other",
       request("POST", "/api/v1/login", "application/x-www-form-urlencoded", "email=a&" + std::string(20'000, 'p')), 400,
       "invalid_json", notJson},
      {"a form-encoded body over the route limit",
       request("POST", "/api/v1/login", "application/x-www-form-urlencoded", std::string(100'000, 'p')), 413,
       "payload_too_large", tooLarge},
      {"text over the route limit", request("POST", "/api/v1/login", "text/plain", std::string(100'000, 'x')), 413,
       "payload_too_large", tooLarge},
      {"no content type", request("POST", "/api/v1/login", "", "{\"email\": 1}"), 422, "validation_failed",
       "The email must be a string."},
      {"multipart", request("POST", "/api/v1/login", "multipart/form-data; boundary=zz",
                            "--zz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--zz--\r\n"),
       400, "invalid_json", notJson},
      {"chunked past the route limit", chunked("/api/v1/logs/client-error", 40, 4096), 413, "payload_too_large", tooLarge},
      {"invalid UTF-8", request("POST", "/api/v1/login", json, "{\"email\":\"\xff\xfe\"}"), 400, "invalid_json", notJson},
      {"NUL in a store name", request("POST", "/api/v1/register", json, registerWith + R"("Shop\u0000Name"})"), 422,
       "validation_failed", "The store name must not contain control characters."},
      {"a number too large for any type", request("POST", "/api/v1/logs/client-error", json, R"({"status":1e99999})"), 400,
       "invalid_json", notJson},
      {"not an object", request("POST", "/api/v1/register", json, "\"just a string\""), 400, "invalid_json",
       "The request body must be a JSON object."},
      {"a terminal escape in the path", "GET /api/v1/%1b%5b2J%1b%5d0;owned%07 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       404, "not_found", "Not found."},
  };
  for (const Case& c : cases) {
    Reply r = sendRaw(port, c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.headers << "\n" << r.body.substr(0, 300);
    // With exceptions off, a body that is not JSON yields a discarded value. It is replaced by {}
    // because value() throws on anything but an object; the row then fails on an empty code and
    // message while the loop goes on.
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object()) body = Json::object();
    EXPECT_EQ(body.value("code", ""), c.code) << c.what << ": " << r.body.substr(0, 300);
    EXPECT_EQ(body.value("message", ""), c.message) << c.what;
  }

  // Still answering, and nothing hostile was stored.
  Reply health = sendRaw(port, "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(Json::parse(health.body, nullptr, false), (Json{{"status", "ok"}}));
  // Uses the same prefix as the refused registrations, which shows that those failed because of
  // the store name and not the other fields.
  Reply registered = sendRaw(port, request("POST", "/api/v1/register", json, registerWith + R"("Ada Pharmacy"})"));
  EXPECT_EQ(registered.status, 201) << registered.body;
  // Several rows posted to the client-error route, so a count of 0 shows that none was stored
  // before its refusal.
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM client_errors")[0]["n"], 0);
  // The one store is the registration just made; the refused ones left no row behind.
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM stores")[0]["n"], 1);
}

}  // namespace
}  // namespace kelvane::cloud::http
