// The PostgreSQL back end of the database port, through libpq.
//
// Connections come from a bounded pool, opened when first needed and
// replaced when the server drops one. Each statement text is numbered
// (`?` to `$n`) once for the whole process and prepared once per
// connection, then run with PQexecPrepared; parameters travel as text with
// their types inferred by the server, and result columns are decoded from
// their type to integers, reals or text.
//
// Units of work:
// - read(): autocommit statements on a pooled connection.
// - transaction(): READ COMMITTED, and first of all a transaction-scoped
//   advisory lock that every transaction of every instance takes. Writers
//   are therefore serial exactly as with SQLite's BEGIN IMMEDIATE, and each
//   statement after the lock sees everything committed before it, so a
//   check made inside a transaction still holds at its commit. A deadlock or
//   serialization failure (possible only if another program writes the same
//   tables), or a connection lost before COMMIT, runs the unit again.
//   Only a quarter of the pool (at least 2) may be given to write units at
//   once: a writer waiting on the lock holds its connection, and without a
//   cap a burst of writers would take every one and leave pulls waiting
//   behind a lock they never need.
// - snapshot(): REPEATABLE READ READ ONLY, one consistent state that never
//   waits for writers and never fails to serialize.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "cloud/db/backends.h"
#include "cloud/db/migrations.h"

namespace kelvane::cloud::db {
namespace {

// Keys of the advisory locks: every write transaction, and schema changes.
constexpr int64_t kWriteLock = 0x4b4c56574c4f434bLL;      // "KLVWLOCK"
constexpr int64_t kMigrationLock = 0x4b4c564d49475241LL;  // "KLVMIGRA"
constexpr auto kAcquireTimeout = std::chrono::seconds(30);
// Statements built from fixed lists are few; past this many a connection
// forgets its prepared statements rather than growing without bound.
constexpr size_t kMaxPreparedPerConnection = 512;
constexpr int kMaxAttempts = 3;

// Type OIDs of the result columns decoded to something other than text.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

struct PgConnection {
  PGconn* raw = nullptr;
  std::unordered_map<std::string, std::string> prepared;  // statement text -> prepared name
  int nextName = 0;
  ~PgConnection() {
    if (raw) PQfinish(raw);
  }
  bool broken() const { return PQstatus(raw) != CONNECTION_OK; }
  // Whether the server sent anything since the last answer. It has nothing
  // to say to an idle connection of ours but that it is closing it (a
  // restart, an idle timeout, an administrator), so such a connection is
  // replaced before use instead of failing the statement sent on it; no
  // round trip is spent to find out.
  bool spokeWhileIdle() const {
    pollfd p{PQsocket(raw), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }
};

SqlError resultError(PGconn* conn, const PGresult* result) {
  std::string message = result ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty()) message = "The PostgreSQL call failed.";
  if (PQstatus(conn) != CONNECTION_OK)
    return SqlError(SqlError::Kind::ConnectionLost, "The connection to PostgreSQL was lost: " + message);
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  if (code == "23505") {
    const char* constraint = PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME);
    return SqlError(SqlError::Kind::UniqueViolation, message, constraint ? constraint : "");
  }
  if (code == "40001" || code == "40P01") return SqlError(SqlError::Kind::Retryable, message);
  return SqlError(SqlError::Kind::Other, message);
}

// Runs a statement (or script) without parameters.
void simple(PgConnection& c, const std::string& sql) {
  PgResult r(PQexec(c.raw, sql.c_str()), &PQclear);
  ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw resultError(c.raw, r.get());
}

Json decode(const PGresult* r, int row, int column) {
  if (PQgetisnull(r, row, column)) return nullptr;
  const char* text = PQgetvalue(r, row, column);
  switch (PQftype(r, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    case kFloat4:
    case kFloat8:
      return std::strtod(text, nullptr);
    case kNumeric:
      // SUM() of integers answers numeric; keep a whole number whole.
      if (std::strpbrk(text, ".eEN") == nullptr) return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
      return std::strtod(text, nullptr);
    case kBool:
      return int64_t{text[0] == 't' ? 1 : 0};
    default:
      return std::string(text, static_cast<size_t>(PQgetlength(r, row, column)));
  }
}

std::string realText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

class Numbering {
 public:
  // The numbered form of `sql`, worked out once per text for the process.
  const NumberedStatement& of(std::string_view sql) {
    {
      std::shared_lock<std::shared_mutex> lock(mutex_);
      auto it = cache_.find(std::string(sql));
      if (it != cache_.end()) return it->second;
    }
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto [it, inserted] = cache_.try_emplace(std::string(sql));
    if (inserted) it->second = numberPlaceholders(sql);
    return it->second;  // nodes of an unordered_map stay put as it grows
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<std::string, NumberedStatement> cache_;
};

class PgSession final : public Session {
 public:
  PgSession(PgConnection& c, Numbering& numbering) : c_(c), numbering_(numbering) {}
  Dialect dialect() const override { return Dialect::Postgres; }

  Json query(std::string_view sql, const Params& params) override {
    PgResult r = run(sql, params);
    Json rows = Json::array();
    const int n = PQntuples(r.get());
    const int columns = PQnfields(r.get());
    for (int row = 0; row < n; ++row) {
      Json object = Json::object();
      for (int column = 0; column < columns; ++column) object[PQfname(r.get(), column)] = decode(r.get(), row, column);
      rows.push_back(std::move(object));
    }
    return rows;
  }

  int64_t exec(std::string_view sql, const Params& params) override {
    PgResult r = run(sql, params);
    const char* changed = PQcmdTuples(r.get());
    return changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
  }

 private:
  PgResult run(std::string_view sql, const Params& params) {
    const NumberedStatement& numbered = numbering_.of(sql);
    if (static_cast<size_t>(numbered.placeholders) != params.size())
      throw Error(ErrorCode::InvalidArgument, "SQL statement expects " + std::to_string(numbered.placeholders) +
                                                  " parameter(s) but " + std::to_string(params.size()) + " were given");
    const std::string& name = preparedName(sql, numbered);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      switch (v.kind()) {
        case Value::Kind::Null: continue;
        case Value::Kind::Integer: texts[i] = std::to_string(v.integer()); break;
        case Value::Kind::Real: texts[i] = realText(v.real()); break;
        case Value::Kind::Text:
          // libpq reads a text parameter up to its first NUL; refuse rather
          // than store a silently shortened value.
          if (v.text().find('\0') != std::string::npos)
            throw Error(ErrorCode::InvalidArgument, "A text value holds a NUL character, which PostgreSQL cannot store.");
          texts[i] = v.text();
          break;
      }
      values[i] = texts[i].c_str();
    }
    PgResult r(PQexecPrepared(c_.raw, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr, nullptr, 0),
               &PQclear);
    ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw resultError(c_.raw, r.get());
    return r;
  }

  const std::string& preparedName(std::string_view sql, const NumberedStatement& numbered) {
    auto it = c_.prepared.find(std::string(sql));
    if (it != c_.prepared.end()) return it->second;
    if (c_.prepared.size() >= kMaxPreparedPerConnection) {
      simple(c_, "DEALLOCATE ALL");
      c_.prepared.clear();
    }
    std::string name = "k" + std::to_string(c_.nextName++);
    PgResult r(PQprepare(c_.raw, name.c_str(), numbered.text.c_str(), numbered.placeholders, nullptr), &PQclear);
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw resultError(c_.raw, r.get());
    return c_.prepared.emplace(std::string(sql), std::move(name)).first->second;
  }

  PgConnection& c_;
  Numbering& numbering_;
};

void ignoreNotice(void*, const char*) {}

class PgDatabase final : public Database {
 public:
  explicit PgDatabase(DatabaseOptions options) : options_(std::move(options)) {
    if (options_.poolSize < 1) options_.poolSize = 1;
    writeSlots_ = std::max(2, options_.poolSize / 4);
    for (char ch : options_.schema)
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'))
        throw Error(ErrorCode::InvalidArgument, "A schema name may hold only letters, digits and \"_\".");
  }

  Dialect dialect() const override { return Dialect::Postgres; }

  int schemaVersion() override {
    return read([](Session& s) {
      return static_cast<int>(s.query("SELECT COALESCE(MAX(version), 0) AS v FROM schema_migrations")[0]["v"].get<int64_t>());
    });
  }

  // Applies every pending migration in one transaction under the migration
  // lock, so instances started at once apply each migration exactly once.
  void migrateSchema() {
    std::unique_ptr<PgConnection> c = acquire();
    try {
      simple(*c, "BEGIN");
      simple(*c, "SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
      simple(*c,
             "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
             " applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
      PgSession pg(*c, numbering_);
      Session& session = pg;
      const int version =
          static_cast<int>(session.query("SELECT COALESCE(MAX(version), 0) AS v FROM schema_migrations")[0]["v"].get<int64_t>());
      const std::vector<std::string>& list = postgresMigrations();
      if (version > static_cast<int>(list.size())) throw newerSchema(version, static_cast<int>(list.size()));
      for (int next = version + 1; next <= static_cast<int>(list.size()); ++next) {
        simple(*c, list[static_cast<size_t>(next - 1)]);
        session.exec("INSERT INTO schema_migrations (version) VALUES (?)", {next});
      }
      simple(*c, "COMMIT");
      release(std::move(c));
    } catch (...) {
      abandon(std::move(c));
      throw;
    }
  }

 protected:
  void runUnit(Unit unit, const std::function<void(Session&)>& body) override {
    // Held across attempts: a retry goes on queueing as one writer.
    std::optional<WriteSlot> slot;
    if (unit == Unit::Write) slot.emplace(*this);
    for (int attempt = 1;; ++attempt) {
      std::unique_ptr<PgConnection> c = acquire();
      PgSession session(*c, numbering_);
      bool begun = false;
      bool committing = false;
      try {
        if (unit == Unit::Write) {
          // One round trip for both: the lock is held from the first
          // statement of the transaction to its end.
          begun = true;
          simple(*c, "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLock) + ")");
        } else if (unit == Unit::Snapshot) {
          simple(*c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
          begun = true;
        }
        body(session);
        if (begun) {
          committing = true;
          PgResult r(PQexec(c->raw, "COMMIT"), &PQclear);
          if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw resultError(c->raw, r.get());
          // A transaction that failed inside answers COMMIT with ROLLBACK.
          if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
            throw SqlError(SqlError::Kind::Other, "The transaction was rolled back after a failed statement.");
        }
        release(std::move(c));
        return;
      } catch (const SqlError& e) {
        // Again only when the server undid everything the unit did: a
        // transaction that failed to serialize, or whose connection was lost
        // before its COMMIT was sent (the server rolls an unfinished one
        // back). A lost COMMIT may have happened, and a lost autocommit
        // statement may have run, so those fail as they are.
        const bool undone = unit != Unit::Read && !committing;
        const bool again = attempt < kMaxAttempts && undone &&
                           (e.kind() == SqlError::Kind::Retryable || e.kind() == SqlError::Kind::ConnectionLost);
        abandon(std::move(c));
        if (!again) throw;
      } catch (...) {
        abandon(std::move(c));
        throw;
      }
    }
  }

 private:
  static Error newerSchema(int version, int latest) {
    return Error(ErrorCode::Internal, "The cloud database is at schema version " + std::to_string(version) +
                                          ", newer than this service (" + std::to_string(latest) +
                                          "). Run a newer kelvane-cloud.");
  }

  // One of the write units allowed to wait for or hold the write lock.
  class WriteSlot {
   public:
    explicit WriteSlot(PgDatabase& d) : d_(d) {
      std::unique_lock<std::mutex> lock(d_.mutex_);
      if (!d_.writeFree_.wait_for(lock, kAcquireTimeout, [&] { return d_.writers_ < d_.writeSlots_; }))
        throw SqlError(SqlError::Kind::Other, "No PostgreSQL write slot became free within 30 seconds.");
      ++d_.writers_;
    }
    ~WriteSlot() {
      std::lock_guard<std::mutex> lock(d_.mutex_);
      --d_.writers_;
      d_.writeFree_.notify_one();
    }
    WriteSlot(const WriteSlot&) = delete;
    WriteSlot& operator=(const WriteSlot&) = delete;

   private:
    PgDatabase& d_;
  };

  std::unique_ptr<PgConnection> connect() {
    auto c = std::make_unique<PgConnection>();
    c->raw = PQconnectdb(options_.postgresUrl.c_str());
    if (!c->raw) throw SqlError(SqlError::Kind::ConnectionLost, "Out of memory opening a PostgreSQL connection.");
    if (PQstatus(c->raw) != CONNECTION_OK) {
      std::string message = PQerrorMessage(c->raw);
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      throw SqlError(SqlError::Kind::ConnectionLost,
                     "Cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(c->raw, ignoreNotice, nullptr);
    if (PQsetClientEncoding(c->raw, "UTF8") != 0) throw resultError(c->raw, nullptr);
    if (!options_.schema.empty()) simple(*c, "SET search_path TO \"" + options_.schema + "\"");
    return c;
  }

  // A pooled connection, or a new one while fewer than poolSize are open;
  // waits for one to come back otherwise.
  std::unique_ptr<PgConnection> acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!available_.wait_for(lock, kAcquireTimeout, [&] { return !idle_.empty() || open_ < options_.poolSize; }))
      throw SqlError(SqlError::Kind::Other, "No PostgreSQL connection became free within 30 seconds.");
    while (!idle_.empty()) {
      std::unique_ptr<PgConnection> c = std::move(idle_.back());
      idle_.pop_back();
      if (!c->broken() && !c->spokeWhileIdle()) return c;
      --open_;  // dropped; another idle one or a fresh one below
    }
    ++open_;
    lock.unlock();
    try {
      return connect();
    } catch (...) {
      forget();
      throw;
    }
  }

  void release(std::unique_ptr<PgConnection> c) {
    if (c->broken() || PQtransactionStatus(c->raw) != PQTRANS_IDLE) {
      abandon(std::move(c));
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(c));
    available_.notify_one();
  }

  // Rolls back what is left open, and drops the connection when that fails
  // or the server is gone, so the pool opens a fresh one in its place.
  void abandon(std::unique_ptr<PgConnection> c) {
    if (!c->broken() && PQtransactionStatus(c->raw) != PQTRANS_IDLE) {
      PgResult r(PQexec(c->raw, "ROLLBACK"), &PQclear);
    }
    if (!c->broken() && PQtransactionStatus(c->raw) == PQTRANS_IDLE) {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(std::move(c));
      available_.notify_one();
      return;
    }
    c.reset();
    forget();
  }

  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    available_.notify_one();
  }

  DatabaseOptions options_;
  Numbering numbering_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<PgConnection>> idle_;  // GUARDED_BY(mutex_)
  int open_ = 0;                                     // GUARDED_BY(mutex_): idle and in use
  int writeSlots_ = 2;
  std::condition_variable writeFree_;
  int writers_ = 0;  // GUARDED_BY(mutex_): write units holding a slot
};

}  // namespace

NumberedStatement numberPlaceholders(std::string_view sql) {
  NumberedStatement out;
  out.text.reserve(sql.size() + 8);
  size_t i = 0;
  auto copyUntil = [&](std::string_view end) {
    size_t stop = sql.find(end, i);
    stop = stop == std::string_view::npos ? sql.size() : stop + end.size();
    out.text.append(sql.substr(i, stop - i));
    i = stop;
  };
  while (i < sql.size()) {
    char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      // A doubled quote inside closes and reopens, which copies the same.
      out.text.push_back(ch);
      ++i;
      copyUntil(std::string_view(&ch, 1));
    } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      copyUntil("\n");
    } else if (ch == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      copyUntil("*/");
    } else if (ch == '?') {
      out.text += "$" + std::to_string(++out.placeholders);
      ++i;
    } else {
      out.text.push_back(ch);
      ++i;
    }
  }
  return out;
}

std::unique_ptr<Database> openPostgresDatabase(const DatabaseOptions& options) {
  auto database = std::make_unique<PgDatabase>(options);
  database->migrateSchema();
  return database;
}

}  // namespace kelvane::cloud::db
