// Schema versions of the service's database. Each migration is a script run
// once, in order, inside its own transaction that also sets PRAGMA
// user_version to its number; a database is therefore always at exactly one
// version. New features (sync push and pull, versions, conflicts) add
// migrations at the end of the list and never edit a published one.
#pragma once

#include <string>
#include <vector>

#include "store/sqlite.h"

namespace kelvane::cloud::db {

// The version a freshly migrated database is at.
int latestSchemaVersion();

// Applies every migration above the file's user_version. Throws
// kelvane::Error (internal) for a file whose version is newer than this
// service knows, leaving it untouched.
void migrate(store::Connection& conn);

// The same list written for PostgreSQL (the same tables and columns; see
// migrations.cpp), numbered there in table schema_migrations; each is a
// script without parameters.
const std::vector<std::string>& postgresMigrations();

}  // namespace kelvane::cloud::db
