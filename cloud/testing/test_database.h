// The database a cloud test runs on: a private in-memory SQLite database,
// or, when KELVANE_TEST_DATABASE_URL names a PostgreSQL server, a schema of
// its own on that server (random name, dropped when the test ends), so the
// same test bodies cover both back ends.
#pragma once

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "cloud/db/sql.h"

namespace kelvane::cloud::testing {

class TestDatabase {
 public:
  TestDatabase() {
    const char* url = std::getenv("KELVANE_TEST_DATABASE_URL");
    if (url && *url) {
      url_ = url;
      std::random_device seed;
      std::mt19937_64 bits((static_cast<uint64_t>(seed()) << 32) ^ seed());
      schema_ = "kt_" + std::to_string(bits());
      admin("CREATE SCHEMA " + schema_);
    }
  }
  ~TestDatabase() {
    if (!schema_.empty()) admin("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool postgres() const { return !url_.empty(); }

  // The options of this test's database (poolSize for PostgreSQL).
  db::DatabaseOptions options(int poolSize = 4) const {
    db::DatabaseOptions o;
    if (postgres()) {
      o.postgresUrl = url_;
      o.schema = schema_;
      o.poolSize = poolSize;
    } else {
      o.sqlitePath = ":memory:";
    }
    return o;
  }
  // Opens (and migrates) it; each call on PostgreSQL is another instance
  // with its own pool over the same schema.
  std::unique_ptr<db::Database> open(int poolSize = 4) const { return db::openDatabase(options(poolSize)); }

  // Runs SQL text on a connection of its own, outside this test's schema
  // search path (for setup and teardown); throws on failure.
  void admin(const std::string& sql) const {
    PGconn* c = PQconnectdb(url_.c_str());
    std::string failure;
    if (PQstatus(c) != CONNECTION_OK) {
      failure = PQerrorMessage(c);
    } else {
      PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) failure = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(c);
    if (!failure.empty()) throw std::runtime_error("test database: " + failure);
  }

 private:
  std::string url_;
  std::string schema_;
};

}  // namespace kelvane::cloud::testing
