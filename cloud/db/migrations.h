// Schema versions of the service's database. Each migration is a script run
// once, in order, inside its own transaction that also sets PRAGMA
// user_version to its number; a database is therefore always at exactly one
// version. New features (sync push and pull, versions, conflicts) add
// migrations at the end of the list and never edit a published one.
#pragma once

#include "store/sqlite.h"

namespace kelvane::cloud::db {

// The version a freshly migrated database is at.
int latestSchemaVersion();

// Applies every migration above the file's user_version. Throws
// kelvane::Error (internal) for a file whose version is newer than this
// service knows, leaving it untouched.
void migrate(store::Connection& conn);

}  // namespace kelvane::cloud::db
