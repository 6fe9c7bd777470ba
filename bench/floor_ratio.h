// A main for benchmarks that set a case beside its floor: runs what was
// registered, as BENCHMARK_MAIN does, then prints each case's time over its
// floor's, both taken in this same run, so the figure people read is the
// ratio and not two numbers from different machines or moments.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::bench {

// {case, floor} by their printed names ("BM_StoreContext_Core/0").
using FloorPairs = std::vector<std::pair<std::string, std::string>>;

class FloorRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the case; a single
    // run stands for itself.
    for (const Run& run : runs) {
      std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(name);
        record(name, run);
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_.count(name)) {
        record(name, run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios(const FloorPairs& pairs) const {
    std::printf("\n%-80s %10s %10s\n", "case / floor (same run)", "real", "cpu");
    for (const auto& [measured, floor] : pairs) {
      auto m = perIteration_.find(measured), f = perIteration_.find(floor);
      if (m == perIteration_.end() || f == perIteration_.end() || f->second.real <= 0 || f->second.cpu <= 0) continue;
      std::printf("%-80s %9.2fx %9.2fx\n", (measured + " / " + floor).c_str(), m->second.real / f->second.real,
                  m->second.cpu / f->second.cpu);
    }
  }

 private:
  struct Seconds {
    double real = 0, cpu = 0;
  };
  void record(const std::string& name, const Run& run) {
    double n = static_cast<double>(run.iterations);
    perIteration_[name] = {run.real_accumulated_time / n, run.cpu_accumulated_time / n};
  }
  std::map<std::string, Seconds> perIteration_;
  std::set<std::string> medians_;
};

inline int runWithFloorRatios(int argc, char** argv, const FloorPairs& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FloorRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kelvane::bench
