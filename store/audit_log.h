// The activity log (audit_logs): one entry per business write, synced like
// any other row, so each entry is queued as an INSERT in the unit of the
// write it describes.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::store {

// One activity-log entry. `details`, `storeId`, `correlationId` and `userId`
// are text or null (views: what they point at outlives the entry); `details`
// is JSON text.
struct AuditEntry {
  const std::string& action;
  const std::string& table;
  const std::string& recordId;
  SqlValue details;
  SqlValue storeId;
  SqlValue correlationId;
  SqlValue userId;
};

// Inserts the entry (a new id, occurrence_count 1, every time `now`) and
// queues it as an INSERT. REQUIRES: inside the unit of the write it belongs
// to.
void insertAuditEntry(Database& db, const AuditEntry& entry, const std::string& now);

// Writes one activity-log entry and queues it as an INSERT; the entry is not
// itself logged. `userId` defaults to the current user, `storeId` to the
// active store. A "LOGIN_FAILED" entry is merged into the newest unsynced,
// undeleted entry with the same action, table, record id and store
// (occurrence_count + 1) instead. Does nothing while the database is not
// open.
void logAction(Database& db, const std::string& action, const std::string& table, const std::string& recordId,
               const Json& details = nullptr, const std::optional<std::string>& storeId = std::nullopt,
               const std::optional<std::string>& correlationId = std::nullopt,
               const std::optional<std::string>& userId = std::nullopt);


// Text, or null for nothing; views `value`, which must outlive the result.
inline SqlValue optionalText(const std::optional<std::string>& value) {
  return value ? SqlValue(*value) : SqlValue(nullptr);
}

}  // namespace kelvane::store
