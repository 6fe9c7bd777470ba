// The conflict store (_sync_conflicts): edits the cloud refused for good,
// kept for diagnostics and for screens that warn about lost edits. A row is
// unresolved until a later push of the record is accepted or a user
// dismisses its warning. At most 500 rows are kept; the excess goes
// resolved rows first, then oldest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::sync {

using Json = nlohmann::json;

inline constexpr int64_t kMaxConflictRows = 500;

struct TerminalConflict {
  std::string table;
  std::string recordId;
  std::string reason;
  std::optional<std::string> fields;  // conflictFieldList of the refused payload
};

// Inserts with detected_at = now, then trims to kMaxConflictRows.
// Joins an open transaction.
void recordTerminalConflict(store::Database& db, const TerminalConflict& conflict);
// resolved_at = now on the unresolved rows of each (table, record id).
void resolveConflictsForRecords(store::Database& db,
                                const std::vector<std::pair<std::string, std::string>>& records);
// resolved_at = now on the unresolved rows with these ids.
void resolveConflictsById(store::Database& db, const std::vector<int64_t>& ids);
// Unresolved rows, oldest first: of `table` and `recordIds` when given (an
// empty table: every table; no ids: every record of the table).
Json getUnresolvedConflicts(store::Database& db, const std::string& table = "",
                            const std::vector<std::string>& recordIds = {});
// Sorted payload keys that do not begin with "_", joined by ","; nothing
// when none.
std::optional<std::string> conflictFieldList(const Json& payload);
// True when the conflict (a row of the store) has no field list or lists `field`.
bool conflictTouchedField(const Json& conflict, const std::string& field);

}  // namespace kelvane::sync
