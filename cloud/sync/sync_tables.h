// Which tables the cloud keeps for the devices and how each is scoped. The
// lists are the device's own (store/tables.h), so a table added to the core
// is synchronised without a second list to keep in step.
#pragma once

#include <string>
#include <vector>

#include "store/tables.h"

namespace kelvane::cloud::sync {

// Every table a push may write: the store-scoped tables, `stores`, `users`
// and `feedback`.
bool isSyncedTable(const std::string& table);
// `stores` and `users` belong to the account, not to one store: every device
// of the account pulls them.
bool isAccountWide(const std::string& table);
// The tables a pull answers, in the order it fills a page: the account-wide
// ones, then the store-scoped ones. `feedback` is kept but never sent back.
const std::vector<std::string>& pulledTables();
// Tables whose rows are folded together when two of one store share a name.
const store::DuplicateNameTable* nameMergedTable(const std::string& table);
// The tables `GET /app/sync/counts` reports.
const std::vector<std::string>& countedTables();

}  // namespace kelvane::cloud::sync
