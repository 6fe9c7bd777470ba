// Test support: a window and dialogs that record what the bridge asked of
// them, and a bridge fixture over a fresh database with its file scope under
// a temporary directory.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/bridge/bridge.h"
#include "platform/fakes/fakes.h"

namespace kelvane::host::testing {

// Stands in for the desktop side of the bridge, so a test can drive commands and then look at what
// they caused. BridgeFixture owns the parts and builds a Bridge over them; a test sends commands
// through call, then reads the window's recorded calls, the dialogs' counters and the raised
// events. Window calls and events are kept under mutexes and handed out as copies. Dialog answers
// must be queued before the command that opens the dialog.
class FakeWindow final : public WindowPort {
 public:
  void minimize() override { record("minimize"); }
  void toggleMaximize() override {
    record("toggleMaximize");
    maximized = !maximized;
  }
  void close() override { record("close"); }
  void startDragging() override { record("startDragging"); }
  bool isMaximized() override { return maximized; }
  void unminimizeAndFocus() override { record("unminimizeAndFocus"); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool maximized = false;

 private:
  void record(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Answers each dialog with the next queued answer (cancelled when none).
class FakeDialogs final : public DialogPort {
 public:
  // The options are recorded before the answer is picked, so a cancelled dialog shows up in seen
  // too. An entry may itself be nullopt, which lets a test queue a cancel between two real
  // answers.
  std::optional<std::vector<std::string>> open(const nlohmann::json& options) override {
    seen.push_back(options);
    if (openAnswers.empty()) return std::nullopt;
    auto answer = openAnswers.front();
    openAnswers.erase(openAnswers.begin());
    return answer;
  }
  std::optional<std::string> save(const nlohmann::json& options) override {
    seen.push_back(options);
    if (saveAnswers.empty()) return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.erase(saveAnswers.begin());
    return answer;
  }
  void message(const nlohmann::json&) override { ++messages; }
  bool confirm(const nlohmann::json&) override {
    ++confirms;
    return true;
  }
  // Answers leave from the front, in the order they were pushed, and open and save have separate
  // queues while sharing seen.
  std::vector<std::optional<std::vector<std::string>>> openAnswers;
  std::vector<std::optional<std::string>> saveAnswers;
  std::vector<nlohmann::json> seen;
  int messages = 0;
  int confirms = 0;
};

struct RaisedEvent {
  std::string name;
  nlohmann::json detail;
};

// A bridge over a fresh database in a temporary directory, whose scope
// directories live under <tmp>/app/. The database, <data>/preferences.json
// and <data>/credentials.json are its private files.
struct BridgeFixture {
  // With withWindow false the bridge gets null for both the window and the dialogs, as on a host
  // without a desktop.
  explicit BridgeFixture(bool withWindow = true)
      : db(platform.ports(), platform.dir.file("app/data/kelvane.db")), commands(api::buildCommandTable()) {
    commands.add("test.echo", [](api::CallContext&, const nlohmann::json& args) { return args; },
                 {.grantedToPage = true});
    // Registered without grantedToPage, unlike test.echo, so the two differ in that option.
    commands.add("test.hidden", [](api::CallContext&, const nlohmann::json&) { return nlohmann::json(true); });
    directories.config = platform.dir.file("app/config");
    directories.data = platform.dir.file("app/data");
    directories.localData = directories.data;
    directories.cache = platform.dir.file("app/cache");
    directories.log = platform.dir.file("app/data/logs");
    platform.files.createDirectories(directories.config);
    platform.files.createDirectories(directories.data);
    // A sibling of app/, so it lies under none of the scope directories set above.
    platform.files.createDirectories(platform.dir.file("outside"));
    HostServices services{db, commands, withWindow ? &window : nullptr, withWindow ? &dialogs : nullptr, "linux",
                          [this](const std::string& name, const nlohmann::json& detail) {
                            // Pairs with the lock in raised, so an event may arrive from another
                            // thread while a test reads the list.
                            std::lock_guard<std::mutex> lock(eventsMutex);
                            events.push_back({name, detail});
                          },
                          directories};
    // Must be set before the Bridge is built from services on the next line.
    services.privateFiles = {directories.data + "/preferences.json", directories.data + "/credentials.json"};
    bridge = std::make_unique<Bridge>(services);
  }
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    return bridge->dispatch(command, args);
  }
  std::vector<RaisedEvent> raised() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return events;
  }

  platform::TestPlatform platform;
  store::Database db;
  api::CommandTable commands;
  FakeWindow window;
  FakeDialogs dialogs;
  AppDirectories directories;
  std::mutex eventsMutex;
  std::vector<RaisedEvent> events;
  // Declared last so that it is destroyed first: it was given pointers to window and dialogs and a
  // callback that uses events and eventsMutex.
  std::unique_ptr<Bridge> bridge;
};

// Builds {"error": {"message": ..., "code": ...}}; the order of the two keys does not affect a
// comparison.
inline nlohmann::json errorOf(const std::string& code, const std::string& message) {
  return nlohmann::json{{"error", {{"message", message}, {"code", code}}}};
}

}  // namespace kelvane::host::testing
