// Whether a file may replace the live database. A restore runs these on its
// own private copy of the chosen file, before the live database is touched:
//
//   checkRestoreSource      the copy is a whole SQLite file (integrity check on
//                           a read-only open) holding the tables every
//                           Kelvane database has had;
//   prepareRestoreCopy      the above, then the base script and migrations
//                           run on the copy, and checkUpToDate must pass;
//   checkUpToDate           every table and column of the current schema is
//                           there, and no column the program does not know
//                           would refuse its writes (NOT NULL without a
//                           default).
//
// Each throws Error(invalid_argument) with the message the screens show.
#pragma once

#include <string>

#include "platform/ports.h"

namespace kelvane::store {

class Database;

void checkRestoreSource(const std::string& path);
void checkUpToDate(Database& db);

// REQUIRES: nothing else has `copyPath` open. Leaves the migrated copy closed
// and flushed, without -wal, -shm or lock siblings.
void prepareRestoreCopy(platform::Platform ports, const std::string& copyPath);

}  // namespace kelvane::store
