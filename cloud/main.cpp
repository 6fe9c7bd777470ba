// kelvane-cloud: the reference cloud service.
//
//   kelvane-cloud [--port N] [--db FILE | --database-url URL] [--db-pool N] [--host ADDRESS] [--threads N]
//                 [--no-rate-limits]
//   kelvane-cloud [--db FILE | --database-url URL] set-config KEY JSON
//
// Serves the device protocol under http://ADDRESS:N/api/v1 (127.0.0.1:8000
// and cloud.db by default; --port 0 picks a free port, printed on start).
// --threads bounds the connections served at once (64 by default).
// --no-rate-limits lifts the sign-in and report limits for throughput
// benchmarks; it is refused unless the service listens on loopback.
// FILE is created and migrated when missing. URL (postgresql://...) names a
// PostgreSQL database instead, migrated on start; it may also come from
// KELVANE_CLOUD_DATABASE_URL, which keeps a password out of the process
// list (libpq's PGPASSWORD and ~/.pgpass work as well). --db-pool bounds the
// PostgreSQL connections this instance opens (16 by default). SIGINT or
// SIGTERM stops the service after the requests in progress are answered.
#include <signal.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "cloud/http/server.h"
#include "cloud/limits/database_bucket_store.h"
#include "cloud/service.h"
#include "cloud/system/system_configs.h"
#include "platform/json_input.h"
#include "platform/log.h"
#include "platform/native/native_ports.h"

namespace {

using kelvane::cloud::Json;

int usage(const char* message) {
  if (message) std::cerr << "kelvane-cloud: " << message << "\n";
  std::cerr << "usage: kelvane-cloud [--port N] [--db FILE | --database-url URL] [--db-pool N] [--host ADDRESS]\n"
               "                     [--threads N] [--no-rate-limits]\n"
               "       kelvane-cloud [--db FILE | --database-url URL] set-config KEY JSON\n";
  return 2;
}

bool parseInt(const std::string& text, int& out, int min, int max) {
  try {
    size_t used = 0;
    long value = std::stol(text, &used);
    if (used != text.size() || value < min || value > max) return false;
    out = static_cast<int>(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  kelvane::cloud::http::ServerOptions options;
  kelvane::cloud::db::DatabaseOptions where;
  where.sqlitePath = "cloud.db";
  where.poolSize = 16;
  bool fileGiven = false;
  std::vector<std::string> command;
  bool rateLimits = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(nullptr);
      return 0;
    } else if (arg == "--port") {
      const char* v = value("--port");
      if (!v || !parseInt(v, options.port, 0, 65535)) return usage("--port needs a number from 0 to 65535");
    } else if (arg == "--threads") {
      const char* v = value("--threads");
      if (!v || !parseInt(v, options.threads, 1, 1024)) return usage("--threads needs a number from 1 to 1024");
    } else if (arg == "--db") {
      const char* v = value("--db");
      if (!v) return usage("--db needs a file");
      where.sqlitePath = v;
      fileGiven = true;
    } else if (arg == "--database-url") {
      const char* v = value("--database-url");
      if (!v || !kelvane::cloud::db::isPostgresUrl(v)) return usage("--database-url needs a postgresql:// URL");
      where.postgresUrl = v;
    } else if (arg == "--db-pool") {
      const char* v = value("--db-pool");
      if (!v || !parseInt(v, where.poolSize, 1, 1024)) return usage("--db-pool needs a number from 1 to 1024");
    } else if (arg == "--host") {
      const char* v = value("--host");
      if (!v) return usage("--host needs an address");
      options.host = v;
    } else if (arg == "--no-rate-limits") {
      rateLimits = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(("unknown option " + arg).c_str());
    } else {
      command.push_back(arg);
    }
  }

  if (where.postgresUrl.empty()) {
    const char* fromEnvironment = std::getenv("KELVANE_CLOUD_DATABASE_URL");
    if (fromEnvironment && *fromEnvironment && !fileGiven) {
      if (!kelvane::cloud::db::isPostgresUrl(fromEnvironment))
        return usage("KELVANE_CLOUD_DATABASE_URL needs a postgresql:// URL");
      where.postgresUrl = fromEnvironment;
    }
  } else if (fileGiven) {
    return usage("give either --db or --database-url, not both");
  }
  // What the database is called in messages: never with its password.
  const std::string databaseName =
      where.postgresUrl.empty() ? where.sqlitePath : kelvane::cloud::db::maskedUrl(where.postgresUrl);

  if (!rateLimits && !isLoopbackHost(options.host))
    return usage("--no-rate-limits is only allowed on a loopback address");

  if (sodium_init() < 0) {
    std::cerr << "kelvane-cloud: the crypto library could not start\n";
    return 1;
  }
  kelvane::platform::SystemClock clock;
  kelvane::platform::OsRandom random;
  std::unique_ptr<kelvane::cloud::db::Database> db;
  try {
    if (where.postgresUrl.empty()) {
      std::filesystem::path parent = std::filesystem::path(where.sqlitePath).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent);
    }
    db = kelvane::cloud::db::openDatabase(where);
  } catch (const std::exception& e) {
    std::cerr << "kelvane-cloud: cannot open " << databaseName << ": " << e.what() << "\n";
    return 1;
  }

  if (!command.empty()) {
    if (command[0] != "set-config" || command.size() != 3) return usage("unknown command");
    Json value;
    try {
      value = kelvane::platform::parseJsonInput(command[2]);
    } catch (const std::exception& e) {
      return usage((std::string("the value of set-config must be JSON: ") + e.what()).c_str());
    }
    kelvane::cloud::sys::writeSystemConfig(*db, clock, command[1], value);
    return 0;
  }

  // Signals are taken by sigwait below, never by a request thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  kelvane::cloud::Services services{*db, clock, random, {}};
  // Instances on one PostgreSQL database count every limit together; a
  // SQLite file serves one instance, whose own memory is the cheaper place.
  if (db->dialect() == kelvane::cloud::db::Dialect::Postgres)
    services.limits = std::make_shared<kelvane::cloud::limits::AbuseLimits>(
        std::make_shared<kelvane::cloud::limits::DatabaseBucketStore>(*db));
  if (!rateLimits) {
    services.limits->disableAll();
    kelvane::log::warn("[Cloud] rate limits are off (--no-rate-limits)");
  }
  kelvane::cloud::http::HttpServer server(services);
  int port = 0;
  try {
    port = server.bind(options);
  } catch (const std::exception& e) {
    std::cerr << "kelvane-cloud: " << e.what() << "\n";
    return 1;
  }
  std::thread serving([&] { server.run(); });
  std::printf("Kelvane cloud listening on http://%s:%d%s (database %s)\n", options.host.c_str(), port,
              kelvane::cloud::kApiPrefix, databaseName.c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  kelvane::log::info("[Cloud] stopping on signal " + std::to_string(received));
  server.stop();
  serving.join();
  return 0;
}
