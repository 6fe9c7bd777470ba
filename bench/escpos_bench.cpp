// Rendering a 30-line receipt Document to ESC/POS bytes (transliteration to
// the code page, wrapping, padding, barcode) beside its floor: the same
// texts appended to one buffer, one line each, with no layout at all.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/floor_ratio.h"
#include "pos/receipts/escpos_encoder.h"

namespace {

using Json = nlohmann::json;

// Builds one receipt as JSON and times two ways of turning it into bytes. Both benchmarks create
// the same document before their loop, so only the work on it is measured: encodeReceipt at 48
// columns in one, a walk that appends the texts in the other. Each reports its output size as a
// counter beside the time, and main pairs the two by name for the ratio.
Json thirtyLineDocument() {
  Json rows = Json::array();
  // A name is 47 or 48 characters long, enough to fill a 48-column line before quantity, price and
  // total find room. Quantities cycle through 1 to 4 and are strings, since the floor's add passes
  // over anything else.
  for (int i = 0; i < 30; ++i)
    rows.push_back({{"name", "Paracetamol 500mg Tablets pack " + std::to_string(i + 1) + " (Emzor Pharma)"},
                    {"quantity", std::to_string(i % 4 + 1)},
                    {"price", "₦2,500"},
                    {"total", "₦" + std::to_string((i % 4 + 1) * 2) + ",500"}});
  return {{"documentType", "receipt"},
          {"documentNumber", "RCT-5A3F1C20"},
          {"header",
           {{"name", "GREEN CROSS PHARMACY"},
            {"tagline", "Your health, our care"},
            {"address", "12 Allen Avenue, Ikeja"},
            {"phone", "0803 555 0100"}}},
          {"details",
           {{{"label", "Receipt no:"}, {"value", "RCT-5A3F1C20"}},
            {{"label", "Customer:"}, {"value", "Walk-in Customer"}},
            {{"label", "Date:"}, {"value", "21/12/2026, 10:15:00"}},
            {{"label", "Cashier:"}, {"value", "Admin User"}}}},
          {"columns", {"Item", "Qty", "Price", "Total"}},
          {"rows", rows},
          {"totals",
           {{{"label", "Sub total:"}, {"value", "₦187,500"}},
            {{"label", "Total:"}, {"value", "₦187,500"}, {"emphasis", true}, {"ruleAbove", true}}}},
          {"payment", {{"title", nullptr}, {"lines", {{{"label", "Payment type:"}, {"value", "CASH"}}}}}},
          {"barcode", {{"value", "5a3f1c20-0000-4000-8000-000000000000"}, {"format", "CODE128"}}},
          {"footer", {"Thank you for your patronage!"}},
          {"poweredBy", "Powered by kelvane.app"}};
}

void BM_EscPos_Render(benchmark::State& state) {
  const Json doc = thirtyLineDocument();
  size_t bytes = 0;
  for (auto _ : state) {
    // The output is built anew in each iteration, so its allocations are part of the time.
    std::string out = kelvane::pos::receipts::encodeReceipt(doc, {.columns = 48});
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EscPos_Render);

// Every text of the same Document, read from the same JSON, one per line.
void BM_EscPos_ConcatFloor(benchmark::State& state) {
  const Json doc = thirtyLineDocument();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    // get_ref reads the string in place, so the floor pays for one append and no temporary copy.
    // Values that are not strings add nothing, not even a newline.
    auto add = [&](const Json& v) {
      if (v.is_string()) {
        out += v.get_ref<const std::string&>();
        out += '\n';
      }
    };
    // doc is const, and operator[] on a const Json must not be given a missing key, so every key
    // read here has to exist in thirtyLineDocument.
    for (const char* key : {"name", "tagline", "address", "phone"}) add(doc["header"][key]);
    for (const Json& d : doc["details"]) {
      add(d["label"]);
      add(d["value"]);
    }
    for (const Json& c : doc["columns"]) add(c);
    // The first row adds 68 bytes: 47 for the name, 1 for the quantity, 8 for each amount (₦ takes
    // three bytes in UTF-8) and 4 newlines.
    for (const Json& r : doc["rows"])
      for (const char* key : {"name", "quantity", "price", "total"}) add(r[key]);
    for (const Json& t : doc["totals"]) {
      add(t["label"]);
      add(t["value"]);
    }
    for (const Json& l : doc["payment"]["lines"]) {
      add(l["label"]);
      add(l["value"]);
    }
    add(doc["barcode"]["value"]);
    for (const Json& f : doc["footer"]) add(f);
    add(doc["poweredBy"]);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Uses the same counter name as the render, so the two sizes line up in the report.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EscPos_ConcatFloor);

}  // namespace

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(argc, argv, {{"BM_EscPos_Render", "BM_EscPos_ConcatFloor"}});
}
