// The service's database under the name its first callers used.
#pragma once

#include "cloud/db/sql.h"

namespace kelvane::cloud::db {

using CloudDatabase = Database;

}  // namespace kelvane::cloud::db
