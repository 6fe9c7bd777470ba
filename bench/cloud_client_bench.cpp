// The cloud client's own cost per call against the floor of the same
// exchange without it.
//
//   BM_Push_Client/<rows>   sync push through ApiClient::request: headers,
//                           the body written as JSON text, the request and
//                           response entries of the call log (sanitised), the
//                           answer parsed; the HTTP port is a fake that
//                           answers at once, so only the client is measured
//   BM_Push_Floor/<rows>    the floor: the same body handed over (copied, as
//                           the client's call is), written as JSON text, and
//                           the same answer parsed, nothing else
//   BM_Sanitize/<rows>      sanitising a push body of that many rows alone
//
// Rows are product-sized records (a push batch holds up to a few hundred);
// the answer lists one settlement per row, as a push answer does.
#include <benchmark/benchmark.h>

#include "platform/fakes/fake_http.h"
#include "platform/fakes/fakes.h"
#include "sync/api_client.h"
#include "sync/endpoints.h"
#include "sync/sanitize.h"

namespace kelvane::sync {
namespace {

Json pushBody(int rows) {
  Json changes = Json::array();
  for (int i = 0; i < rows; ++i)
    changes.push_back(Json{{"table_name", "products"},
                           {"record_id", "9f1c2a4e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                           {"operation", "UPDATE"},
                           {"data",
                            {{"id", "9f1c2a4e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                             {"name", "paracetamol 500mg tablets"},
                             {"barcode", std::to_string(6150000000000 + i)},
                             {"selling_price", 350.0},
                             {"cost_price", 210.0},
                             {"reorder_level", 20},
                             {"store_id", "st-0001"},
                             {"_version", 3}}}});
  return Json{{"changes", changes}, {"device_id", "KLV-ABCDEFGHJ"}};
}

std::string pushAnswer(int rows) {
  Json results = Json::array();
  for (int i = 0; i < rows; ++i)
    results.push_back(Json{{"record_id", "9f1c2a4e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                           {"status", "applied"},
                           {"version", 4}});
  return Json{{"success", true}, {"results", results}}.dump();
}

void BM_Push_Client(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  platform::TestPlatform p;
  platform::FakeHttpClient http;
  std::string answer = pushAnswer(rows);
  http.on("POST", "/app/sync/push", [&](const platform::HttpRequest&) {
    return platform::HttpResponse{200, {{"Content-Type", "application/json"}}, answer};
  });
  ApiClient api(ApiClientSetup{.ports = p.ports(), .http = http});
  api.setBaseURL("https://cloud.test/api/v1");
  api.setToken("token");
  Json body = pushBody(rows);
  for (auto _ : state) {
    Json result = syncPush(api, body, {"run-1"});
    benchmark::DoNotOptimize(result);
    http.clearRequests();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Push_Floor(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  std::string answer = pushAnswer(rows);
  Json body = pushBody(rows);
  for (auto _ : state) {
    Json handed = body;
    std::string text = handed.dump();
    benchmark::DoNotOptimize(text);
    Json result = Json::parse(answer);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Sanitize(benchmark::State& state) {
  Json body = pushBody(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json clean = sanitizePayload(body);
    benchmark::DoNotOptimize(clean);
  }
}

BENCHMARK(BM_Push_Client)->Arg(10)->Arg(100)->Arg(500);
BENCHMARK(BM_Push_Floor)->Arg(10)->Arg(100)->Arg(500);
BENCHMARK(BM_Sanitize)->Arg(10)->Arg(500);

}  // namespace
}  // namespace kelvane::sync

BENCHMARK_MAIN();
