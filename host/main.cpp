// kelvane: the desktop program. Without arguments it opens the window `main`
// on the per-user database; `kelvane --serve [--port N]` serves the same UI
// and bridge on 127.0.0.1 for a browser instead.
//
// Start-up, in this order:
//  1. the crash hook, before anything else;
//  2. the command line, and for the window a display (without one the
//     program says so, names --serve and exits with status 1);
//  3. the application context (ports, database, command table, window shell,
//     bridge) built on a thread of its own with an 8 MiB stack; a failure in
//     there prints a fixed message and exits with status 101;
//  4. the window and its event loop, or the loopback server, until the end.
//
// Environment: KELVANE_DATA_DIR replaces the per-user data directory (the
// database and the preferences live there) and KELVANE_DB the database file;
// the single-instance guard is per database, so a test with its own database
// never hands over to the user's running program. KELVANE_TEST_EVAL and
// KELVANE_TEST_START_PATH are test hooks (see host/platform_window.h), and
// KELVANE_STARTUP_TRACE writes the start-up timeline (host/linux/startup_trace.h);
// all are off unless set.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/command_table.h"
#include "host/bridge/bridge.h"
#include "host/linux/crash_hook.h"
#include "host/linux/sized_thread.h"
#include "host/linux/startup_trace.h"
#include "host/platform_window.h"
#include "host/serve/loopback_server.h"
#include "identity/session.h"
#include "sync/reconnect_trigger.h"
#include "sync/sync_engine.h"
#include "platform/log.h"
#include "platform/memory_storage.h"
#include "platform/native/credential_store_factory.h"
#include "platform/native/file_storage.h"
#include "platform/native/native_ports.h"
#include "platform/native/curl_http_client.h"
#include "procurement/purchase_orders.h"
#include "store/database.h"
#include "store/preferences.h"
#include "store/sync_queue.h"
#include "store/tables.h"
#include "sync/api_client.h"

namespace {

using namespace kelvane;

constexpr const char* kContextFailedMessage = "Kelvane could not start: its application context could not be built.\n";

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "kelvane: %s\n", problem.c_str());
  std::fprintf(stderr,
               "usage: kelvane                   open the window\n"
               "       kelvane --serve [--port N] serve the UI on http://127.0.0.1:N (default 3000)\n"
               "       kelvane --version\n");
  return 2;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// The keyring probe can take seconds when a session bus exists but its
// Secret Service is slow to answer. The context is built without waiting for
// it; probe() runs it on a start-up thread at once, because the sign-in
// screen's first calls read a secret and would otherwise wait out the whole
// probe behind the window's start. Whoever needs the store first waits only
// for what is left of the probe.
class LazyCredentialStore final : public platform::CredentialStore {
 public:
  explicit LazyCredentialStore(std::string fallbackPath) : fallbackPath_(std::move(fallbackPath)) {}
  void probe() { store(); }
  std::optional<std::string> get(const std::string& name) override { return store().get(name); }
  void set(const std::string& name, const std::string& secret) override { store().set(name, secret); }
  void remove(const std::string& name) override { store().remove(name); }

 private:
  platform::CredentialStore& store() {
    std::call_once(once_, [this] {
      host::traceStartup("credential store: probing");
      store_ = platform::makeNativeCredentialStore(fallbackPath_);
      host::traceStartup("credential store: ready");
    });
    return *store_;
  }
  std::string fallbackPath_;
  std::once_flag once_;
  std::unique_ptr<platform::CredentialStore> store_;
};

// A stable key for the single-instance guard: the bundle id for the user's
// own database, the bundle id plus a hash of the path for any other.
std::string instanceKeyFor(const std::string& dbPath, const std::string& defaultDbPath) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  std::string normal = fs::absolute(fs::path(dbPath), ignored).lexically_normal().string();
  std::string normalDefault = fs::absolute(fs::path(defaultDbPath), ignored).lexically_normal().string();
  if (normal == normalDefault) return platform::kBundleId;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : normal) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(platform::kBundleId) + ".db" + hex;
}

struct Settings {
  bool serve = false;
  int port = 3000;
  std::string dataDir;
  std::string dbPath;
  std::string instanceKey;
  std::string testEval;
  std::string testStartPath;
};

// Everything the running program holds; members are destroyed in reverse
// order, so the bridge goes before the shell and the database last.
struct AppContext {
  platform::SystemClock clock;
  platform::OsRandom random;
  std::unique_ptr<platform::FileKeyValueStorage> localStorage;
  platform::MemoryKeyValueStorage sessionStorage;
  std::unique_ptr<LazyCredentialStore> credentials;
  std::vector<std::string> privateFiles;  // the preferences and credential files
  platform::PosixFiles files;
  platform::LoggingCrashReporter crashReporter;
  std::unique_ptr<store::Database> db;
  platform::CurlHttpClient http;
  // Where the cloud client's page events go: the window's view, or the
  // loopback server's event streams once it runs.
  std::mutex eventsMutex;
  std::function<void(const std::string&, const nlohmann::json&)> pageEvents;
  std::unique_ptr<sync::ApiClient> cloud;
  identity::SyncRunSignal syncSignal;
  // Declared after the cloud client and the database, so it goes first.
  std::unique_ptr<sync::SyncEngine> syncEngine;
  // The network-came-back run, fed by the system's connectivity signal.
  sync::ReconnectTrigger reconnect;
  gulong networkHandler = 0;
  api::CommandTable commands;
  std::unique_ptr<host::DesktopShell> shell;
  std::unique_ptr<host::Bridge> bridge;
  std::thread startupTasks;
  std::thread credentialProbe;

  ~AppContext() {
    if (networkHandler) g_signal_handler_disconnect(g_network_monitor_get_default(), networkHandler);
    if (startupTasks.joinable()) startupTasks.join();
    if (credentialProbe.joinable()) credentialProbe.join();
    if (db) {
      sync::attachSyncEngine(*db, nullptr);
      identity::detachIdentityServices(*db);
    }
  }

  host::HostServices services(host::DesktopShell* window) {
    host::HostServices out{*db, commands};
    out.platformType = "linux";
    out.privateFiles = privateFiles;
    out.cloud = cloud.get();
    if (window) {
      out.window = &window->window();
      out.dialogs = &window->dialogs();
      out.emitEvent = [window](const std::string& name, const nlohmann::json& detail) {
        window->emitEvent(name, detail);
      };
    }
    return out;
  }
};

// Starts a sync when the system reports the network back. The signal comes
// on the window's thread; the run goes to the engine's own.
void watchNetwork(AppContext& app) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  app.reconnect.observe(g_network_monitor_get_network_available(monitor), nullptr);
  app.networkHandler = g_signal_connect(
      monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
        auto* ctx = static_cast<AppContext*>(data);
        if (ctx->reconnect.observe(available, [ctx] { return ctx->cloud->getToken().has_value(); }))
          ctx->syncEngine->startInBackground();
      }),
      &app);
}

// Work that follows the first open, off the window's thread: the page's own
// open (plugin:sql|load) waits for the same open operation. A failed open is
// left for the page to report on its database error screen.
void runStartupTasks(AppContext& app) {
  try {
    app.db->initDatabase();
    host::traceStartup("database open");
  } catch (const std::exception& e) {
    log::error(std::string("[DB] Failed to initialize database: ") + e.what());
    return;
  }
  try {
    store::requeueOrphanedRowsOnce(*app.db, store::storeScopedTables());
  } catch (const std::exception& e) {
    log::warn(std::string("[DB] One-time re-queue of unsynced rows failed: ") + e.what());
  }
  host::traceStartup("orphans re-queued");
  try {
    procurement::promoteDraftPurchaseOrdersToPending(*app.db, std::nullopt);
  } catch (const std::exception& e) {
    log::warn(std::string("[DB] Promoting draft purchase orders failed: ") + e.what());
  }
}

// Only the running instance probes: a launch that hands over exits at once.
void startCredentialProbe(AppContext& app) {
  app.credentialProbe = std::thread([&app] {
    try {
      app.credentials->probe();
    } catch (const std::exception& e) {
      // The first caller probes again and reports the failure itself.
      log::warn(std::string("[Credentials] The start-up keyring probe failed: ") + e.what());
    }
  });
}

void buildContext(AppContext& app, const Settings& settings) {
  app.files.createDirectories(settings.dataDir);
  app.privateFiles = {settings.dataDir + "/preferences.json", settings.dataDir + "/credentials.json"};
  app.localStorage = std::make_unique<platform::FileKeyValueStorage>(
      app.privateFiles[0], 0600,
      store::preferences::workingStateKeys());
  app.credentials = std::make_unique<LazyCredentialStore>(app.privateFiles[1]);
  platform::Platform ports{app.clock,        app.random, *app.localStorage,  app.sessionStorage,
                           *app.credentials, app.files,  app.crashReporter};
  app.db = std::make_unique<store::Database>(ports, settings.dbPath);
  sync::ApiClientSetup cloudSetup{ports, app.http};
  cloudSetup.emitEvent = [&app](const std::string& name, const nlohmann::json& detail) {
    std::function<void(const std::string&, const nlohmann::json&)> sink;
    {
      std::lock_guard<std::mutex> lock(app.eventsMutex);
      sink = app.pageEvents;
    }
    if (sink) sink(name, detail);
  };
  cloudSetup.onTokenRefused = [&app] {
    try {
      identity::logout(*app.db);
    } catch (const std::exception& e) {
      log::warn(std::string("[Auth] Failed to sign out after the cloud refused the session: ") + e.what());
    }
  };
  auto pageSink = cloudSetup.emitEvent;
  app.cloud = std::make_unique<sync::ApiClient>(std::move(cloudSetup));
  app.syncEngine = std::make_unique<sync::SyncEngine>(
      sync::SyncEngineSetup{.db = *app.db, .api = *app.cloud, .emitEvent = pageSink, .signal = &app.syncSignal});
  sync::attachSyncEngine(*app.db, app.syncEngine.get());
  // The sign-in hooks that run or wait for a sync (a missed PIN, a cloud
  // sign-in, a cloud link, a store switch).
  identity::IdentityServices services;
  services.cloud = app.cloud.get();
  services.runSync = [&app] {
    sync::SyncResult result = app.syncEngine->sync();
    return result.success ? std::string() : result.error;
  };
  services.waitForSyncEnd = [&app](int64_t timeoutMs) { return app.syncSignal.waitForEnd(timeoutMs); };
  services.startBackgroundSync = [&app] { app.syncEngine->startInBackground(); };
  identity::attachIdentityServices(*app.db, std::move(services));
  app.commands = api::buildCommandTable();
  if (!settings.serve) {
    watchNetwork(app);
    app.shell = host::createDesktopShell(
        {settings.instanceKey, settings.testEval, settings.testStartPath, [&app] { startCredentialProbe(app); }});
    app.bridge = std::make_unique<host::Bridge>(app.services(app.shell.get()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::installCrashHook();
  host::initStartupTrace();
  host::traceStartup("main");

  Settings settings;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--serve") {
      settings.serve = true;
    } else if (arg == "--port") {
      if (i + 1 >= argc) return usage("--port needs a number");
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || port < 0 || port > 65535) return usage("--port needs a number from 0 to 65535");
      settings.port = static_cast<int>(port);
    } else if (arg == "--version") {
      std::printf("%s %s\n", host::kProductName, host::kAppVersion);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      usage("");
      return 0;
    } else {
      rest.push_back(argv[i]);  // the toolkit's own options, or a mistake
    }
  }

  if (settings.serve) {
    if (rest.size() > 1) return usage(std::string("unknown argument ") + rest[1]);
  } else {
    int restCount = static_cast<int>(rest.size());
    char** restArgs = rest.data();
    if (!host::openDisplay(restCount, restArgs)) {
      std::fprintf(stderr, "%s\n", host::kNoDisplayMessage);
      return 1;
    }
    if (restCount > 1) return usage(std::string("unknown argument ") + restArgs[1]);
    host::traceStartup("display open");
  }

  std::string defaultDataDir = platform::userDataDirectory();
  settings.dataDir = envOr("KELVANE_DATA_DIR", defaultDataDir);
  settings.dbPath = envOr("KELVANE_DB", settings.dataDir + "/kelvane.db");
  settings.instanceKey = instanceKeyFor(settings.dbPath, defaultDataDir + "/kelvane.db");
  settings.testEval = envOr("KELVANE_TEST_EVAL", "");
  settings.testStartPath = envOr("KELVANE_TEST_START_PATH", "");

  AppContext app;
  host::SizedThreadResult built =
      host::runOnSizedThread(host::kContextStackBytes, [&] { buildContext(app, settings); });
  if (built.outcome == host::SizedThreadResult::Outcome::NotStarted) {
    // Uncaught on purpose: the crash hook records it and the process aborts.
    throw std::runtime_error("could not start the thread that builds the application context: " + built.error);
  }
  if (built.outcome == host::SizedThreadResult::Outcome::Threw) {
    log::error("[Host] Building the application context failed: " + built.error);
    std::fputs(kContextFailedMessage, stderr);
    return 101;
  }

  host::traceStartup("context built");
  app.startupTasks = std::thread([&app] { runStartupTasks(app); });
  if (settings.serve) {
    startCredentialProbe(app);
    return host::runLoopbackServer(app.services(nullptr), settings.port, [&app](host::EventSink sink) {
      std::lock_guard<std::mutex> lock(app.eventsMutex);
      app.pageEvents = std::move(sink);
    });
  }
  {
    std::lock_guard<std::mutex> lock(app.eventsMutex);
    host::DesktopShell* shell = app.shell.get();
    app.pageEvents = [shell](const std::string& name, const nlohmann::json& detail) { shell->emitEvent(name, detail); };
  }
  return app.shell->run(*app.bridge);
}
