// What is special about a table when the write path writes it, said once per
// table, beside the table lists of store/tables.h. The write path itself
// names no table: it reads these rules.
#pragma once

#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::store {

struct TableRule {
  // Each write is recorded in the activity log. Off for crash reports and
  // user feedback, which are not business changes.
  bool audited = true;
  // The "name" column is stored folded (store/name_folding.h), so lookups and
  // duplicate checks see one spelling.
  bool foldsName = false;
  // Unique text columns that a soft delete suffixes with "_del_<ms>", so a new
  // row may take the same value. A NULL stays NULL.
  std::vector<std::string> freedOnSoftDelete;
  // An insert or soft delete is only complete once the table's after-write
  // hook has run (see registerAfterWriteHook in store/write_path.h); one with
  // no hook registered is refused rather than left half done. Updates and
  // removes do not run the hook.
  bool needsAfterWriteHook = false;
};

// The rule of `table`; the default rule for a table without special cases.
const TableRule& tableRule(const std::string& table);

// A row without a store is claimed for the store of a write only while the
// device holds at most one store: with several, the row's owner is unknown.
bool mayClaimRowsWithoutStore(Database& db);

}  // namespace kelvane::store
