// kelvane-cli: opens a database file and runs one core command or one SQL
// statement from a shell, for support, scripting and tests.
//
//   kelvane-cli --db PATH [--store ID] [--user ID] [--prefs FILE] call <command> ['<json>']
//   kelvane-cli --db PATH sql '<statement>' ['<json params>']
//
// A result is printed as JSON on standard output; an error prints its message
// on standard error and exits with status 1. Opening a path that does not
// exist creates and migrates the database. Device preferences live in FILE
// (default: PATH + ".prefs.json").
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "platform/json_input.h"
#include "platform/memory_storage.h"
#include "platform/native/credential_store_factory.h"
#include "platform/native/file_storage.h"
#include "platform/native/curl_http_client.h"
#include "platform/native/native_ports.h"
#include "store/database.h"
#include "store/preferences.h"
#include "sync/api_client.h"

using Json = nlohmann::json;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kelvane-cli --db PATH [--store ID] [--user ID] [--prefs FILE] call <command> ['<json>']\n"
               "       kelvane-cli --db PATH sql '<statement>' ['<json params>']\n");
  return 2;
}

// Arguments come from scripts and shells, not always our own: parsed within
// the shared limits (64 levels; a shell argument is far smaller than the size
// limit), so a hostile argument is refused with a reason instead of
// exhausting the stack.
Json parseJsonArgument(const std::string& text, const char* what) {
  try {
    return kelvane::platform::parseJsonInput(text);
  } catch (const kelvane::platform::JsonInputError& e) {
    throw kelvane::Error(kelvane::ErrorCode::InvalidArgument, std::string("Malformed JSON ") + what + ": " + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dbPath, storeId, userId, prefsPath;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--db") {
      if (!value(dbPath)) return usage();
    } else if (arg == "--store") {
      if (!value(storeId)) return usage();
    } else if (arg == "--user") {
      if (!value(userId)) return usage();
    } else if (arg == "--prefs") {
      if (!value(prefsPath)) return usage();
    } else {
      rest.push_back(arg);
    }
  }
  if (dbPath.empty() || rest.empty()) return usage();
  if (prefsPath.empty()) prefsPath = dbPath + ".prefs.json";

  kelvane::platform::SystemClock clock;
  kelvane::platform::OsRandom random;
  kelvane::platform::FileKeyValueStorage localStorage(
      prefsPath, 0600,
      kelvane::store::preferences::workingStateKeys());
  kelvane::platform::MemoryKeyValueStorage sessionStorage;
  auto credentials = kelvane::platform::makeNativeCredentialStore(prefsPath + ".credentials");
  kelvane::platform::PosixFiles files;
  kelvane::platform::LoggingCrashReporter crashReporter;
  kelvane::platform::Platform ports{clock, random, localStorage, sessionStorage, *credentials, files, crashReporter};

  try {
    kelvane::store::Database db(ports, dbPath);
    db.initDatabase();
    if (!storeId.empty()) db.setActiveStoreId(storeId);
    if (!userId.empty()) {
      Json rows = db.query("SELECT * FROM users WHERE id = ?", Json::array({userId}));
      db.setCurrentUser(rows.empty() ? Json{{"id", userId}} : rows[0]);
    }

    if (rest[0] == "sql") {
      if (rest.size() < 2 || rest.size() > 3) return usage();
      Json params = rest.size() == 3 ? parseJsonArgument(rest[2], "parameters") : Json::array();
      std::cout << db.query(rest[1], params).dump() << std::endl;
      return 0;
    }
    if (rest[0] == "call") {
      if (rest.size() < 2 || rest.size() > 3) return usage();
      Json args = rest.size() == 3 ? parseJsonArgument(rest[2], "arguments") : Json::object();
      kelvane::api::CommandTable table = kelvane::api::buildCommandTable();
      kelvane::platform::CurlHttpClient http;
      kelvane::sync::ApiClient cloud(kelvane::sync::ApiClientSetup{ports, http});
      kelvane::api::CallContext ctx{db, kelvane::api::Caller::Support, &cloud};
      Json result = table.call(ctx, rest[1], args);
      if (kelvane::api::CommandTable::isError(result)) {
        std::cerr << result["error"]["message"].get<std::string>() << std::endl;
        return 1;
      }
      std::cout << result.dump() << std::endl;
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
