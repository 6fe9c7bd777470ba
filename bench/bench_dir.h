// Where a benchmark keeps its database files: a directory of its own under
// KELVANE_BENCH_DIR (default /var/tmp/kelvane-bench), named after the case and
// the process, so runs side by side never share a file.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvane::bench {

inline std::filesystem::path makeBenchDir(const std::string &name) {
  const char *env = std::getenv("KELVANE_BENCH_DIR");
  std::filesystem::path dir =
      std::filesystem::path(env ? env : "/var/tmp/kelvane-bench") /
      (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

} // namespace kelvane::bench
