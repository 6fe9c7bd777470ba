// FileKeyValueStorage against a plain map, crashes mid-write, file modes,
// other writers of the same file, and corrupt or unreadable files.
#include "platform/native/file_storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fakes/fakes.h"
#include "store/preferences.h"

namespace kelvane::platform {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> contents(KeyValueStorage& s) {
  std::map<std::string, std::string> out;
  for (const std::string& k : s.keys()) out[k] = *s.get(k);
  return out;
}

// Applies a fixed mix of operations to the file and to a map, re-opening the
// file every few steps, and compares them after each step.
TEST(FileKeyValueStorage, BehavesLikeAMapAcrossReopens) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  std::map<std::string, std::string> model;
  auto storage = std::make_unique<FileKeyValueStorage>(path);
  SeededRandom random(7);
  const std::string keys[] = {"vossil_user", "auth_token_issued_at", "sidebar_collapsed", "weird \"key\"\n", "ünï"};
  for (int step = 0; step < 200; ++step) {
    uint8_t r[3];
    random.fill(r, sizeof r);
    const std::string& key = keys[r[0] % 5];
    switch (r[1] % 8) {
      case 0:
        storage->remove(key);
        model.erase(key);
        break;
      case 1:
        if (r[2] % 8 == 0) {
          storage->clear();
          model.clear();
        }
        break;
      default: {
        std::string value = std::to_string(step);
        value += r[2] % 2 ? "{\"json\":[1]}" : "";
        storage->set(key, value);
        model[key] = value;
      }
    }
    if (step % 17 == 0) storage = std::make_unique<FileKeyValueStorage>(path);
    ASSERT_EQ(contents(*storage), model) << "after step " << step;
  }
  EXPECT_EQ(contents(*std::make_unique<FileKeyValueStorage>(path)), model);
}

TEST(FileKeyValueStorage, FileAndTheDirectoriesItCreatesArePrivate) {
  TempDir dir;
  mode_t previous = ::umask(0);  // the modes must not depend on the caller's umask
  std::string path = dir.file("a/b/prefs.json");
  FileKeyValueStorage storage(path);
  storage.set("k", "v");
  ::umask(previous);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir.file("a")), 0700u);
  EXPECT_EQ(modeOf(dir.file("a/b")), 0700u);

  // A file others could read (copied in by hand) is tightened when first read
  // and stays private after being replaced.
  std::string loose = dir.file("loose.json");
  spit(loose, R"({"k":"v"})");
  ::chmod(loose.c_str(), 0644);
  FileKeyValueStorage looseStorage(loose);
  EXPECT_EQ(looseStorage.get("k"), "v");
  EXPECT_EQ(modeOf(loose), 0600u);
  looseStorage.set("k", "w");
  EXPECT_EQ(modeOf(loose), 0600u);
}

TEST(FileKeyValueStorage, TemporaryLeftByACrashIsIgnoredAndSweptWhenStale) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  FileKeyValueStorage(path).set("vossil_active_store_id", "store-1");

  // Two torn temporaries, as a writer killed before its rename leaves them:
  // one from long ago, one that might still belong to a live writer.
  std::string stale = path + ".tmp-4242-0";
  std::string young = path + ".tmp-4243-0";
  spit(stale, R"({"vossil_active_store_id":"sto)");
  spit(young, R"({"vossil_active_)");
  struct utimbuf old = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
  ::utime(stale.c_str(), &old);

  FileKeyValueStorage reopened(path);
  EXPECT_EQ(reopened.get("vossil_active_store_id"), "store-1");
  reopened.set("vossil_active_store_id", "store-2");
  EXPECT_EQ(FileKeyValueStorage(path).get("vossil_active_store_id"), "store-2");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"prefs.json", "prefs.json.tmp-4243-0"}));
}

// Kills a child process while it rewrites the file as fast as it can; every
// kill must leave a whole file holding one of the values it wrote.
TEST(FileKeyValueStorage, KillMidWriteLeavesAWholeFile) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  FileKeyValueStorage(path).set("counter", "0");
  const std::string padding(4096, 'x');  // large enough that writes are not atomic by luck
  for (int round = 0; round < 8; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileKeyValueStorage writer(path);
      for (int i = 1;; ++i) {
        writer.set("counter", std::to_string(i));
        writer.set("padding", padding + std::to_string(i));
      }
    }
    ::usleep(2000 + round * 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text = slurp(path);
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << "torn file after round " << round << ": " << text.substr(0, 80);
    ASSERT_TRUE(parsed.contains("counter"));
    EXPECT_EQ(FileKeyValueStorage(path).get("counter"), parsed["counter"].get<std::string>());
  }
  EXPECT_NE(FileKeyValueStorage(path).get("counter"), "0") << "the writers never got to write";
}

TEST(FileKeyValueStorage, SeesChangesAnotherWriterMade) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  FileKeyValueStorage host(path), cli(path);
  host.set("vossil_user", "{\"id\":\"u-1\"}");
  EXPECT_EQ(cli.get("vossil_user"), "{\"id\":\"u-1\"}");
  cli.set("sidebar_collapsed", "true");
  host.set("receipt_paper_size", "80mm");  // must not drop the CLI's key
  EXPECT_EQ(contents(cli), (std::map<std::string, std::string>{{"receipt_paper_size", "80mm"},
                                                                {"sidebar_collapsed", "true"},
                                                                {"vossil_user", "{\"id\":\"u-1\"}"}}));
  cli.clear();
  EXPECT_EQ(host.get("vossil_user"), std::nullopt);
}

TEST(FileKeyValueStorage, HandEditedNonStringValuesReadAsTheirText) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  spit(path, R"({"sidebar_collapsed":true,"klv_export_columns":["name","price"],"n":5})");
  FileKeyValueStorage storage(path);
  EXPECT_EQ(storage.get("sidebar_collapsed"), "true");
  EXPECT_EQ(storage.get("klv_export_columns"), R"(["name","price"])");
  EXPECT_EQ(storage.get("n"), "5");
}

// The file is read by a direct reader of the shape this program writes and,
// for anything else, by the general JSON parser; both must give what the
// general parser alone gives. The model here is that parser.
TEST(FileKeyValueStorage, EveryFileReadsAsTheGeneralJsonParserReadsIt) {
  const std::string files[] = {
      R"({})",
      " \n{ \"a\" : \"1\" ,\t\"b\":\"\" }\r\n",
      R"({"user":"{\"id\":\"u-1\",\"name\":\"Ad\u00e9\"}","path":"a\/b\\c"})",
      R"({"esc":"\b\f\n\r\t\"\\"})",
      R"({"bmp":"\u20a6 \uFFFD","pair":"\ud83d\ude00","nul":"a\u0000b"})",
      "{\"raw\":\"Ad\xC3\xA9 \xE2\x82\xA6 \xF0\x9F\x98\x80\"}",
      R"({"dup":"first","dup":"second"})",
      R"({"n":5,"s":"x"})",
      R"({"nested":{"a":"b"}})",
      "\xEF\xBB\xBF{\"bom\":\"1\"}",
      R"({"lone":"\ud83d"})",
      R"({"low":"\ude00"})",
      R"({"badhex":"\u12G4"})",
      R"({"badescape":"\x"})",
      "{\"ctl\":\"a\x01z\"}",
      "{\"overlong\":\"\xC0\xAF\"}",
      "{\"surrogate\":\"\xED\xA0\x80\"}",
      "{\"cut\":\"\xE2\x82\"}",
      R"({"a":"1",})",
      R"({"a":"1"} trailing)",
      R"({"a":"1")",
      R"({"a" "1"})",
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    nlohmann::json model = nlohmann::json::parse(text, nullptr, false);
    TempDir dir;
    std::string path = dir.file("prefs.json");
    spit(path, text);
    FileKeyValueStorage storage(path);
    LogCapture quiet;
    if (model.is_discarded() || !model.is_object()) {
      EXPECT_THROW(storage.keys(), StorageUnavailable);
      continue;
    }
    std::map<std::string, std::string> expected;
    for (auto& [key, value] : model.items())
      expected[key] = value.is_string() ? value.get<std::string>() : value.dump();
    EXPECT_EQ(contents(storage), expected);
  }
}

// A corrupt file reads as unavailable (so every accessor falls back to its
// default) until the next change, which keeps the bad bytes aside and starts
// a fresh file.
TEST(FileKeyValueStorage, CorruptFileReadsAsUnavailableUntilAWriteReplacesIt) {
  const std::string corruptContents[] = {"{\"vossil_user\":\"{\\\"id\\\"", "[\"a\",\"b\"]", "\"text\"", "",
                                         std::string("\x00\x01garbage", 9)};
  for (const std::string& bad : corruptContents) {
    SCOPED_TRACE(bad);
    TempDir dir;
    std::string path = dir.file("prefs.json");
    spit(path, bad);
    FileKeyValueStorage storage(path);
    LogCapture logs;

    EXPECT_THROW(storage.get("vossil_user"), StorageUnavailable);
    EXPECT_THROW(storage.keys(), StorageUnavailable);
    EXPECT_THROW(storage.remove("vossil_user"), StorageUnavailable);
    EXPECT_EQ(store::preferences::getStoredUser(storage), nullptr);
    EXPECT_EQ(slurp(path), bad) << "reads and removes must leave the file alone";
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"warn [Storage] Device storage file " + path +
                                                        " is corrupt; defaults are used until the next change "
                                                        "replaces it"});

    store::preferences::setStoredActiveStoreId(storage, "store-1");
    EXPECT_EQ(slurp(path + ".corrupt"), bad);
    EXPECT_EQ(modeOf(path + ".corrupt"), 0600u);
    EXPECT_EQ(contents(storage), (std::map<std::string, std::string>{{"vossil_active_store_id", "store-1"}}));
    EXPECT_EQ(FileKeyValueStorage(path).get("vossil_active_store_id"), "store-1");
    EXPECT_TRUE(logs.contains("Replacing corrupt device storage file " + path + "; its old content is kept in " +
                              path + ".corrupt"));
  }
}

TEST(FileKeyValueStorage, ClearReplacesACorruptFileToo) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  spit(path, "{oops");
  FileKeyValueStorage storage(path);
  storage.clear();
  EXPECT_EQ(slurp(path + ".corrupt"), "{oops");
  EXPECT_TRUE(storage.keys().empty());
  EXPECT_EQ(slurp(path), "{}");
}

TEST(FileKeyValueStorage, UnreadableFileRefusesReadsAndWrites) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  std::filesystem::create_directory(path);  // opens, but cannot be read as a file (EISDIR)
  FileKeyValueStorage storage(path);
  EXPECT_THROW(storage.get("k"), StorageUnavailable);
  EXPECT_THROW(storage.set("k", "v"), StorageUnavailable);
  store::preferences::setStoredActiveStoreId(storage, "store-1");  // tolerated, nothing written
  EXPECT_EQ(store::preferences::getStoredActiveStoreId(storage), std::nullopt);

  // A file under something that is not a directory cannot even be opened.
  spit(dir.file("plain"), "x");
  FileKeyValueStorage underFile(dir.file("plain/prefs.json"));
  EXPECT_THROW(underFile.get("k"), StorageUnavailable);
}

TEST(FileCredentialStore, SecretsLiveInAPrivateFileInAPrivateDirectory) {
  TempDir dir;
  mode_t previous = ::umask(022);
  std::string path = dir.file("com.kelvane.app/credentials");
  FileCredentialStore store(path);
  EXPECT_EQ(store.get("auth_token"), std::nullopt);
  store.set("auth_token", "tok-1");
  ::umask(previous);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir.file("com.kelvane.app")), 0700u);
  EXPECT_EQ(FileCredentialStore(path).get("auth_token"), "tok-1");
  store.remove("auth_token");
  EXPECT_EQ(FileCredentialStore(path).get("auth_token"), std::nullopt);
  EXPECT_NO_THROW(store.remove("auth_token"));
}

TEST(FileCredentialStore, CorruptCredentialFileIsReplacedWithoutLoggingItsContent) {
  TempDir dir;
  std::string path = dir.file("credentials");
  spit(path, "{\"auth_token\":\"tok-OLD-SECRET");
  FileCredentialStore store(path);
  LogCapture logs;
  EXPECT_EQ(store::preferences::getAuthToken(store), std::nullopt);
  store::preferences::setAuthToken(store, "tok-NEW-SECRET");
  EXPECT_EQ(store::preferences::getAuthToken(store), "tok-NEW-SECRET");
  EXPECT_EQ(modeOf(path + ".corrupt"), 0600u);
  ASSERT_FALSE(logs.messages().empty());
  for (const std::string& m : logs.messages()) EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
}

// --- working keys: the cart's own two-slot file ---

constexpr const char* kCart = "pos-cart-storage";
// Long enough that no background flush happens while a test looks.
constexpr std::chrono::milliseconds kNoFlushYet{3600 * 1000};

std::unique_ptr<FileKeyValueStorage> withCart(const std::string& path,
                                              std::chrono::milliseconds delay = kNoFlushYet) {
  return std::make_unique<FileKeyValueStorage>(path, 0600, std::vector<std::string>{kCart}, delay);
}

// A child writes the cart as fast as it can and reports each value once
// set() returned; whenever it is killed, the value it last reported (or the
// one it was writing) reads back whole. Its flusher never runs, so what
// survives is the kernel's copy, not the disk's.
TEST(FileKeyValueStorageWorkingKey, ChangeAnsweredBeforeAKillIsKept) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  const std::string padding(6000, 'c');  // larger than a page, so a slot write is never atomic by luck
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      auto writer = withCart(path);
      for (int i = 1;; ++i) {
        writer->set(kCart, std::to_string(round) + ":" + std::to_string(i) + padding);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(2);
      }
    }
    ::close(fds[1]);
    int acknowledged = 0, value = 0;
    for (int seen = 0; seen < 50 + round * 400 && ::read(fds[0], &value, sizeof value) == sizeof value; ++seen)
      acknowledged = value;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &value, sizeof value) == sizeof value) acknowledged = value;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::optional<std::string> kept = withCart(path)->get(kCart);
    ASSERT_TRUE(kept.has_value()) << "round " << round;
    std::string prefix = std::to_string(round) + ":";
    ASSERT_EQ(kept->compare(0, prefix.size(), prefix), 0) << kept->substr(0, 20);
    int n = std::stoi(kept->substr(prefix.size()));
    EXPECT_TRUE(n == acknowledged || n == acknowledged + 1) << n << " after " << acknowledged << " was answered";
    EXPECT_EQ(*kept, prefix + std::to_string(n) + padding);
  }
}

// A power cut may tear, empty or zero the slot being written; the reader
// then falls back to the change flushed before it.
TEST(FileKeyValueStorageWorkingKey, DamagedNewestSlotFallsBackToTheLastFlushedChange) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"torn in half", [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); }},
      {"emptied", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
      {"zeroed", [](const std::string& p) { spit(p, std::string(std::filesystem::file_size(p), '\0')); }},
      {"one byte changed",
       [](const std::string& p) {
         std::string bytes = slurp(p);
         bytes[bytes.size() - 3] ^= 0x20;
         spit(p, bytes);
       }},
      {"older record restored",
       [](const std::string& p) { spit(p, slurp(p + ".older")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("prefs.json");
    std::string newest;
    {
      auto storage = withCart(path);
      storage->set(kCart, "first");
      storage->flush();
      storage->set(kCart, "second");
      storage->flush();
      storage->set(kCart, "third");  // overwrites the slot that held "first"; never flushed
      for (int slot = 0; slot < 2; ++slot) {
        std::string p = path + "." + kCart + "." + std::to_string(slot);
        if (slurp(p).find("third") != std::string::npos) newest = p;
      }
      ASSERT_FALSE(newest.empty());
      EXPECT_EQ(withCart(path)->get(kCart), "third");
    }
    {
      // The slot as it was before "third" reached it: a whole, older record.
      TempDir other;
      auto replay = withCart(other.file("prefs.json"));
      replay->set(kCart, "first");
      std::filesystem::copy_file(other.file("prefs.json") + "." + kCart + ".0", newest + ".older");
    }
    c.damage(newest);
    EXPECT_EQ(withCart(path)->get(kCart), "second");
  }
}

TEST(FileKeyValueStorageWorkingKey, BothSlotsLostReadsAsNoCart) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  auto storage = withCart(path);
  storage->set("theme", "dark");
  storage->set(kCart, "first");
  storage->flush();
  storage->set(kCart, "second");
  storage.reset();
  for (int slot = 0; slot < 2; ++slot) spit(path + "." + kCart + "." + std::to_string(slot), "");
  auto reopened = withCart(path);
  EXPECT_EQ(reopened->get(kCart), std::nullopt);
  EXPECT_EQ(reopened->get("theme"), "dark");
  reopened->set(kCart, "again");
  EXPECT_EQ(withCart(path)->get(kCart), "again");
}

// A cart change never rewrites the main file, so no power cut during one
// can touch the other keys; those keep their flush before set() returns.
TEST(FileKeyValueStorageWorkingKey, CartChangesLeaveTheMainFileAlone) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  auto storage = withCart(path);
  storage->set("theme", "dark");
  std::string before = slurp(path);
  struct stat st0;
  ASSERT_EQ(::stat(path.c_str(), &st0), 0);
  for (int i = 0; i < 20; ++i) storage->set(kCart, "cart " + std::to_string(i));
  struct stat st1;
  ASSERT_EQ(::stat(path.c_str(), &st1), 0);
  EXPECT_EQ(st1.st_ino, st0.st_ino);
  EXPECT_EQ(slurp(path), before);
  EXPECT_EQ(modeOf(path + "." + kCart + ".0"), 0600u);
  EXPECT_EQ(contents(*storage), (std::map<std::string, std::string>{{kCart, "cart 19"}, {"theme", "dark"}}));
}

// The window and the CLI each hold their own storage on the same files.
TEST(FileKeyValueStorageWorkingKey, SeesCartChangesAnotherWriterMade) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  auto host = withCart(path), cli = withCart(path);
  host->set(kCart, "from host");
  EXPECT_EQ(cli->get(kCart), "from host");
  cli->set(kCart, "from cli");
  EXPECT_EQ(host->get(kCart), "from cli");
  host->set(kCart, "host again");
  EXPECT_EQ(cli->get(kCart), "host again");
  cli->remove(kCart);
  EXPECT_EQ(host->get(kCart), std::nullopt);
  EXPECT_EQ(host->keys(), std::vector<std::string>{});
}

// Devices that kept the cart in the main file keep it: it is read from there
// until the first change moves it out.
TEST(FileKeyValueStorageWorkingKey, CartKeptInTheMainFileMovesOutOnItsFirstChange) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  {
    FileKeyValueStorage old(path);
    old.set(kCart, "old cart");
    old.set("theme", "dark");
  }
  auto storage = withCart(path);
  EXPECT_EQ(storage->get(kCart), "old cart");
  EXPECT_EQ(storage->keys(), (std::vector<std::string>{kCart, "theme"}));
  storage->set(kCart, "new cart");
  nlohmann::json main = nlohmann::json::parse(slurp(path));
  EXPECT_FALSE(main.contains(kCart));
  EXPECT_EQ(main["theme"], "dark");
  EXPECT_EQ(withCart(path)->get(kCart), "new cart");

  // Removing a cart still held only in the main file removes it there.
  TempDir dir2;
  std::string path2 = dir2.file("prefs.json");
  FileKeyValueStorage(path2).set(kCart, "old cart");
  withCart(path2)->remove(kCart);
  EXPECT_EQ(withCart(path2)->get(kCart), std::nullopt);
  EXPECT_EQ(FileKeyValueStorage(path2).get(kCart), std::nullopt);
}

TEST(FileKeyValueStorageWorkingKey, RemoveAndClearTakeTheCartAway) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  auto storage = withCart(path);
  storage->set(kCart, "cart");
  storage->set("theme", "dark");
  storage->remove(kCart);
  EXPECT_EQ(withCart(path)->get(kCart), std::nullopt);
  storage->set(kCart, "cart 2");
  storage->clear();
  auto reopened = withCart(path);
  EXPECT_EQ(reopened->get(kCart), std::nullopt);
  EXPECT_EQ(reopened->keys(), std::vector<std::string>{});
}

// The flusher running flat out beside the writer must not lose or mix a
// record.
TEST(FileKeyValueStorageWorkingKey, FlushingBesideTheWriterKeepsTheLastChange) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  auto storage = withCart(path, std::chrono::milliseconds(0));
  for (int i = 0; i < 300; ++i) storage->set(kCart, "cart " + std::to_string(i) + std::string(i * 7, 'x'));
  EXPECT_EQ(withCart(path)->get(kCart), "cart 299" + std::string(299 * 7, 'x'));
  storage.reset();
  EXPECT_EQ(withCart(path)->get(kCart), "cart 299" + std::string(299 * 7, 'x'));
}

TEST(FileKeyValueStorageWorkingKey, StorageThatCannotBeWrittenFailsTheWrite) {
  TempDir dir;
  std::string path = dir.file("prefs.json");
  std::string slot0 = path + "." + kCart + ".0";
  std::filesystem::create_directory(slot0);
  auto storage = withCart(path);
  try {
    storage->set(kCart, "cart");
    FAIL() << "the write was reported as done";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read device storage " + slot0 + ": Is a directory");
  }
  storage->set("theme", "dark");
  EXPECT_EQ(storage->get("theme"), "dark");
}

TEST(FileKeyValueStorageWorkingKey, KeysThatCannotNameAFileAreRefused) {
  TempDir dir;
  for (const char* key : {"", ".", "..", "a/b", "tmp-1", "with space"}) {
    SCOPED_TRACE(key);
    try {
      FileKeyValueStorage(dir.file("prefs.json"), 0600, std::vector<std::string>{key});
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("A working key must name a file: ") + key);
    }
  }
}

}  // namespace
}  // namespace kelvane::platform
