// The two back ends of the database port, for openDatabase() and tests.
#pragma once

#include <memory>
#include <string>

#include "cloud/db/sql.h"

namespace kelvane::cloud::db {

// One writing connection under one mutex (BEGIN IMMEDIATE for transactions)
// and, for a file, one reading connection for snapshots.
std::unique_ptr<Database> openSqliteDatabase(const std::string& path);

// A bounded pool of libpq connections; see postgres_database.cpp.
std::unique_ptr<Database> openPostgresDatabase(const DatabaseOptions& options);

// `?` placeholders as `$1`, `$2`, ... (outside quotes and comments), and
// how many there were.
struct NumberedStatement {
  std::string text;
  int placeholders = 0;
};
NumberedStatement numberPlaceholders(std::string_view sql);

}  // namespace kelvane::cloud::db
