// Bridge round trips of the no-op core command `system.ping`: through the
// loopback server (HTTP on 127.0.0.1 with a keep-alive connection, as a
// browser page calls it) and straight through the dispatcher (the part of a
// window call the host does; WebKit's message passing adds about 0.3 ms).
// Each iteration is one call; "median_ms" is the median call.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/bridge/fake_ports.h"
#include "host/serve/loopback_server.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void reportMedian(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
}

void BM_LoopbackPing(benchmark::State& state) {
  kelvane::host::testing::BridgeFixture f(false);
  f.db.initDatabase();
  kelvane::host::LoopbackServer server(*f.bridge, "bench-token");
  if (!server.bind(0)) {
    state.SkipWithError("cannot bind a loopback port");
    return;
  }
  std::thread runner([&] { server.run(); });
  while (!server.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers headers = {{"X-Kelvane-Token", "bench-token"}};
  const std::string body = json{{"command", "system.ping"}, {"args", json::object()}}.dump();
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply = client.Post("/bridge", headers, body, "application/json");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply || reply->status != 200) {
      state.SkipWithError("the bridge call failed");
      break;
    }
    benchmark::DoNotOptimize(reply->body);
    samples.push_back(ms);
  }
  reportMedian(state, samples);
  server.stop();
  runner.join();
}
BENCHMARK(BM_LoopbackPing)->Unit(benchmark::kMicrosecond);

void BM_DispatchPing(benchmark::State& state) {
  kelvane::host::testing::BridgeFixture f(false);
  f.db.initDatabase();
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    // What the window's script handler does per call: parse, dispatch, encode.
    json request = json::parse(R"({"command":"system.ping","args":{}})");
    std::string reply = kelvane::host::replyText(f.bridge->dispatch(request["command"], request["args"]));
    benchmark::DoNotOptimize(reply);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  reportMedian(state, samples);
}
BENCHMARK(BM_DispatchPing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
