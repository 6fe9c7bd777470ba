// Device preferences on the desktop: reading and writing the preferences
// file (FileKeyValueStorage) against its floors: the in-memory storage for
// reads, the same read plus a bare re-read of the file's bytes for a read
// after another process changed it (what seeing that change costs at the
// least), and a bare temporary-write-fsync-rename of the same bytes for
// writes; and the credential factory's decision on a machine without a
// session bus.
//
// The file holds what a busy till keeps: the signed-in user, five recent
// users, a 20-line cart, 300 product-name suggestions and the small keys.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/floor_ratio.h"
#include "platform/fakes/fakes.h"
#include "platform/memory_storage.h"
#include "platform/native/credential_store_factory.h"
#include "platform/native/file_storage.h"
#include "store/preferences.h"

namespace kelvane::platform {
namespace {

namespace prefs = store::preferences;
using Json = nlohmann::json;

void fillRealistic(KeyValueStorage& s) {
  Json user = {{"id", "2f1c0d9e-8a4b-4c1e-9f00-3a6b7c8d9e0f"}, {"first_name", "Ada"}, {"last_name", "Obi"},
               {"username", "ada"}, {"email", "ada@example.com"}, {"role", "manager"},
               {"store_id", "7b0e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b"}};
  prefs::setStoredUser(s, user);
  prefs::setRecentUsers(s, Json::array({user, user, user, user, user}));
  Json cart = Json::array();
  for (int i = 0; i < 20; ++i)
    cart.push_back({{"product_id", "p-" + std::to_string(i)}, {"name", "paracetamol 500mg tablets x" + std::to_string(i)},
                    {"quantity", i + 1}, {"unit_price", 350.5 + i}, {"discount", 0}});
  prefs::writeJson(s, prefs::StorageKeys::posCart, Json{{"state", {{"items", cart}}}, {"version", 0}});
  Json suggestions = Json::array();
  for (int i = 0; i < 300; ++i) suggestions.push_back("product name suggestion " + std::to_string(i));
  prefs::writeJson(s, prefs::StorageKeys::suggestions, suggestions);
  prefs::setLastSyncTime(s, 1768471200123);
  prefs::setAuthTokenIssuedAt(s, 1768471200123);
  prefs::setStoredActiveStoreId(s, "7b0e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b");
  for (const char* key : {prefs::StorageKeys::sidebarCollapsed, prefs::StorageKeys::receiptPaperSize,
                          prefs::StorageKeys::labelPrintLayout, prefs::StorageKeys::deviceId,
                          prefs::StorageKeys::orphanRequeueMarker, prefs::kThemeKey, prefs::kAutolockKey})
    prefs::writeString(s, key, "value-of-moderate-length");
}

void BM_ReadUser_MemoryFloor(benchmark::State& state) {
  MemoryKeyValueStorage storage;
  fillRealistic(storage);
  for (auto _ : state) benchmark::DoNotOptimize(prefs::getStoredUser(storage));
}
BENCHMARK(BM_ReadUser_MemoryFloor);

void BM_ReadUser_File(benchmark::State& state) {
  TempDir dir;
  FileKeyValueStorage storage(dir.file("preferences.json"));
  fillRealistic(storage);
  for (auto _ : state) benchmark::DoNotOptimize(prefs::getStoredUser(storage));
}
BENCHMARK(BM_ReadUser_File);

// Each read follows a change by another process (the CLI beside the window),
// so every read re-reads and parses the whole file.
void BM_ReadUser_FileChangedByAnotherWriter(benchmark::State& state) {
  TempDir dir;
  FileKeyValueStorage reader(dir.file("preferences.json"));
  FileKeyValueStorage writer(dir.file("preferences.json"));
  fillRealistic(writer);
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prefs::setLastSyncTime(writer, 1768471200123 + ++n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(prefs::getStoredUser(reader));
  }
}
BENCHMARK(BM_ReadUser_FileChangedByAnotherWriter);

// The floor of the read above: the memory read, plus opening and reading the
// changed file's bytes with bare system calls, parsing nothing.
void BM_ReadUser_BareRereadFloor(benchmark::State& state) {
  TempDir dir;
  std::string path = dir.file("preferences.json");
  FileKeyValueStorage writer(path);
  fillRealistic(writer);
  MemoryKeyValueStorage memory;
  fillRealistic(memory);
  std::string text;
  int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prefs::setLastSyncTime(writer, 1768471200123 + ++n);
    state.ResumeTiming();
    struct stat st;
    ::stat(path.c_str(), &st);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fstat(fd, &st);
    text.resize(static_cast<size_t>(st.st_size));
    benchmark::DoNotOptimize(::read(fd, text.data(), text.size()));
    ::close(fd);
    benchmark::DoNotOptimize(prefs::getStoredUser(memory));
  }
}
BENCHMARK(BM_ReadUser_BareRereadFloor);

std::string realisticFileText() {
  MemoryKeyValueStorage memory;
  fillRealistic(memory);
  Json out = Json::object();
  for (const std::string& k : memory.keys()) out[k] = *memory.get(k);
  return out.dump();
}

// The least a durable whole-file replacement costs: write, fsync, rename,
// fsync the directory.
void BM_Write_BareReplaceFloor(benchmark::State& state) {
  TempDir dir;
  std::string path = dir.file("preferences.json"), tmp = path + ".tmp";
  std::string text = realisticFileText();
  for (auto _ : state) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
    int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dirFd);
    ::close(dirFd);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Write_BareReplaceFloor)->Unit(benchmark::kMicrosecond);

void BM_Write_SetLastSyncTime_File(benchmark::State& state) {
  TempDir dir;
  FileKeyValueStorage storage(dir.file("preferences.json"));
  fillRealistic(storage);
  int64_t n = 0;
  for (auto _ : state) prefs::setLastSyncTime(storage, 1768471200123 + ++n);
}
BENCHMARK(BM_Write_SetLastSyncTime_File)->Unit(benchmark::kMicrosecond);

// What start-up pays to choose the credential store where no bus exists.
void BM_CredentialFactory_NoSessionBus(benchmark::State& state) {
  TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  log::Sink previous = log::setSink([](log::Level, const std::string&) {});
  for (auto _ : state) benchmark::DoNotOptimize(makeNativeCredentialStore(dir.file("credentials")));
  log::setSink(std::move(previous));
}
BENCHMARK(BM_CredentialFactory_NoSessionBus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane::platform

int main(int argc, char** argv) {
  return kelvane::bench::runWithFloorRatios(
      argc, argv,
      {{"BM_ReadUser_File", "BM_ReadUser_MemoryFloor"},
       {"BM_ReadUser_FileChangedByAnotherWriter", "BM_ReadUser_MemoryFloor"},
       {"BM_ReadUser_FileChangedByAnotherWriter", "BM_ReadUser_BareRereadFloor"},
       {"BM_Write_SetLastSyncTime_File", "BM_Write_BareReplaceFloor"}});
}
