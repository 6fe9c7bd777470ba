// Bridge round trips through the loopback server (HTTP on 127.0.0.1 with a
// keep-alive connection, headers as a browser sends them, Accept-Encoding
// included), each beside its floor in the same run: the same request, from
// the same client, answered with the very same reply bytes by a bare
// loopback socket that reads the request and writes the reply in one send.
//
//   BM_LoopbackPing    the no-op core command `system.ping`
//   BM_LoopbackList    `pos.genericFuzzySearch` over 400 items with an empty
//                      term: a 60 KB request and a 60 KB reply, the size of a
//                      page of products, so parsing and writing bodies count
//   BM_DispatchPing    the ping and the list straight through the dispatcher
//   BM_DispatchList    (the part of a window call the host does; WebKit's
//                      message passing adds about 0.3 ms): the command's own
//                      cost, which the loopback call adds its transport to
//
// Each iteration is one call; "median_ms" is the median call.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bench/floor_ratio.h"
#include "host/bridge/fake_ports.h"
#include "host/serve/loopback_server.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const httplib::Headers kHeaders = {{"X-Kelvane-Token", "bench-token"},
                                   {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                   {"Accept", "*/*"}};

void reportMedian(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
}

std::string pingBody() { return json{{"command", "system.ping"}, {"args", json::object()}}.dump(); }

std::string listBody() {
  json items = json::array();
  for (int i = 0; i < 400; ++i)
    items.push_back(json{{"id", "product-" + std::to_string(i)},
                         {"name", "Paracetamol " + std::to_string(i) + " 500mg tablet"},
                         {"generic_name", "paracetamol"},
                         {"barcode", "6150000" + std::to_string(100000 + i)},
                         {"selling_price", 250 + i}});
  return json{{"command", "pos.genericFuzzySearch"},
              {"args", {{"term", ""}, {"items", items}, {"fields", {"name", "generic_name", "barcode"}}}}}
      .dump();
}

httplib::Headers headersFor(int port) {
  httplib::Headers headers = kHeaders;
  headers.emplace("Origin", "http://127.0.0.1:" + std::to_string(port));
  return headers;
}

// Posts `body` once per iteration over one kept-alive connection.
void postEach(benchmark::State& state, int port, const std::string& body, std::string* firstReply = nullptr) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers headers = headersFor(port);
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = client.Post("/bridge", headers, body, "application/json");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply || reply->status != 200 || reply->body.rfind("{\"ok\"", 0) != 0) {
      state.SkipWithError("the bridge call failed");
      break;
    }
    if (firstReply && firstReply->empty()) *firstReply = reply->body;
    benchmark::DoNotOptimize(reply->body);
    samples.push_back(ms);
  }
  reportMedian(state, samples);
}

// The loopback server over a fresh bridge, for the length of one case.
struct RunningServer {
  kelvane::host::testing::BridgeFixture f{false};
  std::unique_ptr<kelvane::host::LoopbackServer> server;
  std::thread runner;

  RunningServer() {
    f.db.initDatabase();
    server = std::make_unique<kelvane::host::LoopbackServer>(*f.bridge, "bench-token");
    if (!server->bind(0)) return;
    runner = std::thread([this] { server->run(); });
    while (!server->isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RunningServer() {
    server->stop();
    if (runner.joinable()) runner.join();
  }
};

// The floor: one connection at a time, each request read whole (headers and
// Content-Length body), the fixed reply written in one send.
class BareServer {
 public:
  explicit BareServer(std::string replyBody) {
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(replyBody.size()) + "\r\nKeep-Alive: timeout=5, max=100000\r\n\r\n" + replyBody;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~BareServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::string in;
      char chunk[65536];
      while (!stopping_) {
        size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
          size_t at = in.find("Content-Length: ");
          size_t body = at == std::string::npos || at > end ? 0 : std::stoul(in.substr(at + 16));
          if (in.size() >= end + 4 + body) {
            in.erase(0, end + 4 + body);
            if (::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) break;
            continue;
          }
        }
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        in.append(chunk, static_cast<size_t>(n));
      }
      ::close(fd);
    }
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The reply the bridge gives `body`, for the floor to answer with.
std::string bridgeReply(const std::string& body) {
  RunningServer running;
  httplib::Client client("127.0.0.1", running.server->port());
  auto reply = client.Post("/bridge", headersFor(running.server->port()), body, "application/json");
  return reply ? reply->body : std::string();
}

void BM_LoopbackPing(benchmark::State& state) {
  RunningServer running;
  postEach(state, running.server->port(), pingBody());
}
BENCHMARK(BM_LoopbackPing)->Unit(benchmark::kMicrosecond);

void BM_LoopbackPing_Floor(benchmark::State& state) {
  BareServer bare(bridgeReply(pingBody()));
  postEach(state, bare.port(), pingBody());
}
BENCHMARK(BM_LoopbackPing_Floor)->Unit(benchmark::kMicrosecond);

void BM_LoopbackList(benchmark::State& state) {
  RunningServer running;
  std::string reply;
  postEach(state, running.server->port(), listBody(), &reply);
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_LoopbackList)->Unit(benchmark::kMicrosecond);

void BM_LoopbackList_Floor(benchmark::State& state) {
  BareServer bare(bridgeReply(listBody()));
  postEach(state, bare.port(), listBody());
}
BENCHMARK(BM_LoopbackList_Floor)->Unit(benchmark::kMicrosecond);

// What the window's script handler does per call: parse, dispatch, encode.
void dispatchEach(benchmark::State& state, const std::string& body) {
  kelvane::host::testing::BridgeFixture f(false);
  f.db.initDatabase();
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    json request = json::parse(body);
    std::string reply = kelvane::host::replyText(f.bridge->dispatch(request["command"], request["args"]));
    benchmark::DoNotOptimize(reply);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  reportMedian(state, samples);
}

void BM_DispatchPing(benchmark::State& state) { dispatchEach(state, pingBody()); }
BENCHMARK(BM_DispatchPing)->Unit(benchmark::kMicrosecond);

void BM_DispatchList(benchmark::State& state) { dispatchEach(state, listBody()); }
BENCHMARK(BM_DispatchList)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv, {{"BM_LoopbackPing", "BM_LoopbackPing_Floor"}, {"BM_LoopbackList", "BM_LoopbackList_Floor"},
                   {"BM_LoopbackList", "BM_DispatchList"}});
}
