// The migration list. Times are ISO-8601 UTC text with milliseconds and "Z"
// (fixed width, so they compare correctly as text); identifiers are
// version-4 UUIDs as text; e-mail addresses are stored trimmed and
// lower-cased so that the unique index ignores case.
//
// Secrets never appear in clear: passwords and PINs as bcrypt hashes, bearer
// tokens, re-link codes and hand-off codes as SHA-256 hex digests.
#include "cloud/db/migrations.h"

#include <string>
#include <vector>

#include "store/error.h"

namespace kelvane::cloud::db {
namespace {

struct Migration {
  // Written once for both dialects: $INT is INTEGER in SQLite and BIGINT in
  // PostgreSQL (millisecond times and counters outgrow 32 bits there),
  // $SERIAL_KEY an auto-numbered integer key, $WITHOUT_ROWID SQLite's
  // clustered-table clause (PostgreSQL has none).
  const char* script;
  // What only one dialect runs, after the script.
  const char* sqliteOnly = "";
  const char* postgresOnly = "";
};

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> list = {
      // 1: accounts, devices and sessions, stores, configuration, codes, client errors.
      {R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  username TEXT,
  phone TEXT,
  role TEXT NOT NULL DEFAULT 'store_owner',
  pin_hash TEXT,
  store_id TEXT,
  deletion_requested_at TEXT,
  deletion_reason TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE UNIQUE INDEX idx_accounts_email ON accounts(email);

CREATE TABLE stores (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  store_slug TEXT,
  location TEXT,
  address TEXT,
  phone TEXT,
  email TEXT,
  store_type TEXT NOT NULL DEFAULT 'pharmacy',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT
);
CREATE INDEX idx_stores_account ON stores(account_id, deleted_at);
CREATE UNIQUE INDEX idx_stores_slug ON stores(store_slug) WHERE deleted_at IS NULL AND store_slug IS NOT NULL;

CREATE TABLE devices (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  label TEXT,
  app_version TEXT,
  build_sha TEXT,
  first_seen_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL,
  PRIMARY KEY (account_id, device_id)
);

CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  token_hash TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  name TEXT,
  device_id TEXT,
  device_label TEXT,
  user_agent TEXT,
  ip_address TEXT,
  store_id TEXT,
  created_at TEXT NOT NULL,
  token_issued_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX idx_sessions_account ON sessions(account_id, revoked_at);

CREATE TABLE relink_codes (
  id TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  store_id TEXT NOT NULL REFERENCES stores(id),
  created_by_session_id TEXT,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  consumed_at TEXT,
  consumed_by_session_id TEXT
);

CREATE TABLE handoff_codes (
  id TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  store_id TEXT,
  created_by_session_id TEXT,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  consumed_at TEXT,
  consumed_by_session_id TEXT
);

CREATE TABLE system_configs (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE client_errors (
  id $SERIAL_KEY,
  account_id TEXT,
  device_id TEXT,
  method TEXT,
  url TEXT,
  status $INT,
  message TEXT,
  details TEXT,
  user_agent TEXT,
  ip_address TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_client_errors_created ON client_errors(created_at);
)sql"},
      // 2: synchronised records, the stamp clock, push receipts and name-merge
      // aliases; the previous token of a refreshed session.
      {R"sql(
CREATE TABLE sync_records (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  version $INT NOT NULL,
  stamp $INT NOT NULL,
  deleted $INT NOT NULL DEFAULT 0,
  name_key TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL,
  PRIMARY KEY (account_id, table_name, record_id)
)$WITHOUT_ROWID;
CREATE INDEX idx_sync_records_page ON sync_records(account_id, scope, table_name, stamp, record_id);
CREATE INDEX idx_sync_records_name ON sync_records(account_id, scope, table_name, name_key) WHERE deleted = 0 AND name_key <> '';

CREATE TABLE sync_clock (
  id $INT PRIMARY KEY CHECK (id = 1),
  last_ms $INT NOT NULL
);
INSERT INTO sync_clock (id, last_ms) VALUES (1, 0);

CREATE TABLE sync_receipts (
  account_id TEXT NOT NULL,
  device_key TEXT NOT NULL,
  queue_id $INT NOT NULL,
  digest TEXT NOT NULL,
  table_name TEXT NOT NULL,
  record_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  version $INT NOT NULL,
  base_version $INT NOT NULL,
  mapped_id TEXT NOT NULL,
  purged $INT NOT NULL,
  created_ms $INT NOT NULL,
  PRIMARY KEY (account_id, device_key, queue_id)
)$WITHOUT_ROWID;
CREATE INDEX idx_sync_receipts_created ON sync_receipts(created_ms);

-- A refresh whose answer was lost: the token sent is taken once more, for
-- /refresh only, and answered with the same new token (kept sealed under a
-- key only the old token gives) until the new one is used.
ALTER TABLE sessions ADD COLUMN previous_token_hash TEXT;
ALTER TABLE sessions ADD COLUMN previous_token_until TEXT;
ALTER TABLE sessions ADD COLUMN sealed_next_token TEXT;
CREATE INDEX idx_sessions_previous ON sessions(previous_token_hash) WHERE previous_token_hash IS NOT NULL;

CREATE TABLE sync_aliases (
  account_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  local_id TEXT NOT NULL,
  server_id TEXT NOT NULL,
  PRIMARY KEY (account_id, table_name, local_id)
)$WITHOUT_ROWID;
)sql"},
      // 3: the order stores were made in, which their creation time alone
      // does not settle within one millisecond (and a server database has no
      // rowid to fall back on).
      {R"sql(
ALTER TABLE stores ADD COLUMN created_seq $INT;
CREATE INDEX idx_stores_created_seq ON stores(created_seq);
)sql",
       "UPDATE stores SET created_seq = rowid;\n"},
      // 4: rate-limit buckets that every instance on this database counts
      // into: the time each bucket is full again (a full one may be deleted).
      {R"sql(
CREATE TABLE rate_limit_buckets (
  bucket TEXT PRIMARY KEY,
  full_at $INT NOT NULL
)$WITHOUT_ROWID;
CREATE INDEX idx_rate_limit_buckets_full_at ON rate_limit_buckets(full_at);
)sql"},
  };
  return list;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The scripts of one dialect, in order.
std::vector<std::string> rendered(bool postgres) {
  std::vector<std::string> out;
  for (const Migration& m : migrations()) {
    std::string text = replaced(m.script, "$SERIAL_KEY",
                                postgres ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
    text = replaced(text, "$WITHOUT_ROWID", postgres ? "" : " WITHOUT ROWID");
    text = replaced(text, "$INT", postgres ? "BIGINT" : "INTEGER");
    out.push_back(text + (postgres ? m.postgresOnly : m.sqliteOnly));
  }
  return out;
}

const std::vector<std::string>& sqliteScripts() {
  static const std::vector<std::string> scripts = rendered(false);
  return scripts;
}

int userVersion(store::Connection& conn) {
  return conn.select("PRAGMA user_version")[0]["user_version"].get<int>();
}

}  // namespace

int latestSchemaVersion() { return static_cast<int>(migrations().size()); }

const std::vector<std::string>& postgresMigrations() {
  static const std::vector<std::string> scripts = rendered(true);
  return scripts;
}

void migrate(store::Connection& conn) {
  int version = userVersion(conn);
  if (version > latestSchemaVersion())
    throw Error(ErrorCode::Internal, "The cloud database is at schema version " + std::to_string(version) +
                                         ", newer than this service (" + std::to_string(latestSchemaVersion()) +
                                         "). Run a newer kelvane-cloud.");
  for (int next = version + 1; next <= latestSchemaVersion(); ++next) {
    conn.exec("BEGIN IMMEDIATE");
    try {
      conn.exec(sqliteScripts()[static_cast<size_t>(next - 1)]);
      conn.exec("PRAGMA user_version = " + std::to_string(next));
      conn.exec("COMMIT");
    } catch (...) {
      try {
        conn.exec("ROLLBACK");
      } catch (const std::exception&) {
      }
      throw;
    }
  }
}

}  // namespace kelvane::cloud::db
