// The service's database behind one small port, so every module writes its
// SQL once and runs on SQLite (one file, one shop, tests) or on PostgreSQL (a
// chain, several service instances) alike.
//
// Statements use `?` placeholders only; values travel as typed parameters
// and never as SQL text. Rows come back as JSON objects keyed by column name
// with integers as integers, reals as reals, text as strings and NULL as
// null, whichever back end produced them.
//
// Work happens in units: read() (single statements, each consistent on its
// own), transaction() (all of it or none of it, serial with every other
// transaction of every instance) and snapshot() (one consistent state that
// does not wait for writers; it must not write).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/error.h"

namespace kelvane::cloud::db {

using Json = nlohmann::json;

enum class Dialect { Sqlite, Postgres };

// One parameter: null, an integer, a real or text (owned).
class Value {
 public:
  enum class Kind : uint8_t { Null, Integer, Real, Text };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : kind_(Kind::Integer), integer_(v) {}
  Value(long v) : kind_(Kind::Integer), integer_(v) {}
  Value(long long v) : kind_(Kind::Integer), integer_(v) {}
  Value(double v) : kind_(Kind::Real), real_(v) {}
  Value(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}
  Value(std::string_view v) : kind_(Kind::Text), text_(v) {}
  Value(const char* v) : kind_(Kind::Text), text_(v) {}
  Value(const std::optional<std::string>& v) : kind_(v ? Kind::Text : Kind::Null), text_(v.value_or("")) {}
  // A JSON scalar as its own type; booleans as 1 and 0 (no column has a
  // boolean type in both dialects); arrays and objects as their JSON text.
  Value(const Json& v);
  Value(bool) = delete;  // say 1 or 0

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  int64_t integer() const { return integer_; }
  double real() const { return real_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
};

using Params = std::vector<Value>;

// A JSON array of scalars as parameters (for callers that hold JSON).
Params paramsOf(const Json& array);

// A failing statement, connection or unit of work. The message is the back
// end's own text (never a connection string or a parameter value).
class SqlError : public Error {
 public:
  enum class Kind {
    Other,
    UniqueViolation,  // a UNIQUE or PRIMARY KEY constraint refused the row
    Retryable,        // serialization failure, deadlock or a busy database: the unit may run again
    ConnectionLost,   // the server went away; the outcome of a COMMIT in flight is unknown
  };
  SqlError(Kind kind, const std::string& message, std::string constraint = "")
      : Error(ErrorCode::Internal, message), kind_(kind), constraint_(std::move(constraint)) {}
  Kind kind() const { return kind_; }
  bool uniqueViolation() const { return kind_ == Kind::UniqueViolation; }
  // The refused constraint: PostgreSQL's constraint or index name, SQLite's
  // "table.column" list; "" when unknown.
  const std::string& constraint() const { return constraint_; }

 private:
  Kind kind_;
  std::string constraint_;
};

// One connection inside one unit of work. Not shared between threads.
class Session {
 public:
  virtual ~Session() = default;
  virtual Dialect dialect() const = 0;

  // Runs one statement and returns its rows (a JSON array of objects).
  virtual Json query(std::string_view sql, const Params& params = {}) = 0;
  // Runs one statement, discarding rows; returns the rows it changed.
  virtual int64_t exec(std::string_view sql, const Params& params = {}) = 0;
  // The first row, or nothing when the statement answers none.
  std::optional<Json> one(std::string_view sql, const Params& params = {});
  // The statement of this session's dialect: for the few that cannot be
  // written once for both.
  std::string_view pick(std::string_view sqlite, std::string_view postgres) const {
    return dialect() == Dialect::Sqlite ? sqlite : postgres;
  }
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;

  // openDatabase() of a PostgreSQL URL (see isPostgresUrl) or else of a
  // SQLite file (":memory:" for a private in-memory database).
  static std::unique_ptr<Database> open(const std::string& fileOrUrl);

  // fn(Session&) outside any transaction. Returns what fn returns.
  template <class Fn>
  auto read(Fn&& fn) {
    return run(Unit::Read, fn);
  }
  // fn(Session&) as one transaction: committed when fn returns, rolled back
  // (and the exception passed on unchanged) when it throws. Transactions
  // are serial across every connection and every service instance, so a
  // check made inside one still holds when it commits.
  template <class Fn>
  auto transaction(Fn&& fn) {
    return run(Unit::Write, fn);
  }
  // fn(Session&) over one consistent state without waiting for writers;
  // fn must not write.
  template <class Fn>
  auto snapshot(Fn&& fn) {
    return run(Unit::Snapshot, fn);
  }

  // The schema version the database is at.
  virtual int schemaVersion() = 0;

 protected:
  enum class Unit { Read, Write, Snapshot };
  // Runs body once inside the unit (a back end may run it again after a
  // retryable failure that undid everything it did).
  virtual void runUnit(Unit unit, const std::function<void(Session&)>& body) = 0;

 private:
  template <class Fn>
  auto run(Unit unit, Fn& fn) {
    using Result = std::invoke_result_t<Fn&, Session&>;
    if constexpr (std::is_void_v<Result>) {
      runUnit(unit, [&](Session& s) { fn(s); });
    } else {
      std::optional<Result> out;
      runUnit(unit, [&](Session& s) { out.emplace(fn(s)); });
      return std::move(*out);
    }
  }
};

// Where the database is: a SQLite file (":memory:" for a private in-memory
// one) or a PostgreSQL URL (postgresql://user:password@host:port/name).
struct DatabaseOptions {
  std::string sqlitePath;
  std::string postgresUrl;
  // PostgreSQL only: the most connections this instance opens at once, and
  // the schema to use instead of the URL's default one (tests give each
  // case a fresh one; letters, digits and "_" only).
  int poolSize = 8;
  std::string schema;
};

// Opens and migrates the database. Throws SqlError when it cannot be
// reached, Error(internal) when it was written by a newer service.
std::unique_ptr<Database> openDatabase(const DatabaseOptions& options);

// The URL with its password replaced by "***", for logs and messages.
std::string maskedUrl(std::string_view url);

// Whether `text` names a PostgreSQL database rather than a file.
bool isPostgresUrl(std::string_view text);

}  // namespace kelvane::cloud::db
