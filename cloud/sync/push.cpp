// Push acceptance; see push.h.
#include "cloud/sync/push.h"

#include <set>
#include <vector>

#include "cloud/auth/tokens.h"
#include "cloud/http/fields.h"
#include "cloud/http/message.h"
#include "cloud/sync/sync_tables.h"
#include "store/name_folding.h"

namespace kelvane::cloud::sync {
namespace {

constexpr size_t kMaxRecordIdBytes = 128;
constexpr size_t kMaxColumnNameBytes = 64;
constexpr int kReceiptsPrunedPerPush = 200;

// Only the queue id is known to be well formed. The other fields stay raw Json so that a wrong
// type refuses this one row in decide() and does not fail the push.
struct Change {
  int64_t queueId = 0;
  Json table, recordId, operation, payload;
};

// REQUIRES: raw passed validateChanges, since the id is read unchecked. Other missing fields
// become null.
Change changeAt(const Json& raw) {
  Change c;
  c.queueId = raw["id"].get<int64_t>();
  c.table = raw.value("table_name", Json());
  c.recordId = raw.value("record_id", Json());
  c.operation = raw.value("operation", Json());
  c.payload = raw.value("payload", Json());
  // A payload sent as JSON text is read as the object it holds.
  if (c.payload.is_string()) {
    // Text that does not hold an object stays a string, which decide() refuses as schema_mismatch.
    // Unpacking here, before the digest, makes both spellings of a payload hash alike.
    Json parsed = Json::parse(c.payload.get<std::string>(), nullptr, false);
    if (parsed.is_object()) c.payload = std::move(parsed);
  }
  return c;
}

bool isColumnName(const std::string& key) {
  if (key.empty() || key.size() > kMaxColumnNameBytes) return false;
  for (char ch : key)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

bool isRecordId(const Json& id) {
  if (!id.is_string()) return false;
  const std::string& s = id.get_ref<const std::string&>();
  return !s.empty() && s.size() <= kMaxRecordIdBytes && !http::hasControlCharacters(s);
}

// The version a change was made against: the device counts a missing or 0
// version as 1, and so does the cloud.
std::optional<int64_t> baseVersionOf(const Json& payload) {
  if (!payload.is_object() || !payload.contains("_version") || payload["_version"].is_null()) return 1;
  const Json& v = payload["_version"];
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  // 3 and 3.0 pass, 2.5 and -1 are refused; the cast to an integer and back is what catches the
  // fraction.
  if (d < 0 || d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  int64_t n = static_cast<int64_t>(d);
  return n == 0 ? 1 : n;
}

std::string nameKeyOf(const Json& data) {
  if (!data.contains("name") || !data["name"].is_string()) return std::string();
  return store::normaliseName(data["name"].get<std::string>());
}

// Settles the changes of one push in order and gathers the answer as it goes. settle() decides a
// row or reuses its receipt, answer() files the outcome under accepted, failed, id_map, versions
// or purged_ids, and result() is read after the last row. It keeps references to the transaction
// and context, so both must outlive it.
class PushSettlement {
 public:
  PushSettlement(SyncTransaction& t, const PushContext& ctx) : t_(t), ctx_(ctx) {}

  void settle(const Change& change) {
    // The digest covers the request, not what became of it. A resend with the same queue id and
    // content gets the recorded answer back and writes nothing; the same id with other content is
    // decided again with the earlier receipt at hand.
    std::string digest = auth::sha256Hex(Json::array({change.table, change.recordId, change.operation, change.payload}).dump());
    std::optional<Receipt> prior = t_.findReceipt(ctx_.accountId, ctx_.deviceKey, change.queueId);
    if (prior && prior->digest == digest) {
      answer(change.queueId, *prior);
      return;
    }
    Receipt r = decide(change, prior);
    r.digest = digest;
    // A row refused for now (an UPDATE ahead of its INSERT, say) is sent
    // again as it was, and must then be judged again, not answered the same.
    if (isFinal(r)) t_.putReceipt(ctx_.accountId, ctx_.deviceKey, change.queueId, r, ctx_.nowMs);
    answer(change.queueId, r);
  }

  Json result() {
    return Json{{"success", true},        {"accepted", accepted_}, {"failed", failed_},
                {"id_map", idMap_},       {"versions", versions_}, {"purged_ids", purged_},
                {"sync_commands", Json::array()}};
  }

 private:
  // A row ends up either in failed or in the accepted count. For device id "c2" folded into "c1"
  // at version 3, id_map gets c2 to c1 and versions gets c1 with 3; a purged row is listed under
  // the id the device sent and has no version.
  void answer(int64_t queueId, const Receipt& r) {
    if (!r.reason.empty()) {
      failed_.push_back(Json{{"id", queueId}, {"table_name", r.table}, {"record_id", r.recordId}, {"reason", r.reason}});
      return;
    }
    ++accepted_;
    if (r.purged) {
      if (!purged_.contains(r.table)) purged_[r.table] = Json::array();
      purged_[r.table].push_back(r.recordId);
      return;
    }
    const std::string& id = r.mappedId.empty() ? r.recordId : r.mappedId;
    if (!r.mappedId.empty()) idMap_[r.table][r.recordId] = r.mappedId;
    versions_[r.table][id] = r.version;
  }

  // Only these outcomes keep a receipt. schema_mismatch, unsupported_operation, record_not_found
  // and store_required are judged afresh on each resend.
  static bool isFinal(const Receipt& r) {
    return r.reason.empty() || r.reason == "version_conflict" || r.reason == "permission_denied";
  }

  static Receipt refused(Receipt r, const char* reason) {
    r.reason = reason;
    return r;
  }

  // r carries the table and id from the start so that a refusal can name the row. Checks run from
  // the row's shape to the right to write it and then to its state, and records are written only
  // after them.
  Receipt decide(const Change& change, const std::optional<Receipt>& prior) {
    Receipt r;
    r.table = change.table.is_string() ? change.table.get<std::string>() : std::string();
    r.recordId = change.recordId.is_string() ? change.recordId.get<std::string>() : std::string();
    if (!isSyncedTable(r.table) || !isRecordId(change.recordId)) return refused(r, "schema_mismatch");
    const std::string op = change.operation.is_string() ? change.operation.get<std::string>() : std::string();
    if (op != "INSERT" && op != "UPDATE" && op != "DELETE") return refused(r, "unsupported_operation");
    const Json& payload = change.payload;
    if (!(payload.is_object() || (op == "DELETE" && payload.is_null()))) return refused(r, "schema_mismatch");
    std::optional<int64_t> base = baseVersionOf(payload);
    if (!base) return refused(r, "schema_mismatch");
    r.baseVersion = *base;

    Json columns = Json::object();
    if (payload.is_object())
      for (auto it = payload.begin(); it != payload.end(); ++it) {
        if (!isColumnName(it.key())) return refused(r, "schema_mismatch");
        // The service owns versions, flags and the pull clock; id is the key.
        if (it.key()[0] == '_' || it.key() == "id" || it.key() == "updated_at") continue;
        columns[it.key()] = it.value();
      }
    pointAtServerIds(r.table, columns);

    const store::DuplicateNameTable* merged = nameMergedTable(r.table);
    std::string target = r.recordId;
    if (merged) {
      // An id folded earlier is followed to the kept record, so a device that still uses its own
      // id edits the right row.
      std::string alias = t_.findAlias(ctx_.accountId, r.table, r.recordId);
      if (!alias.empty()) target = alias;
    }
    if (target != r.recordId) r.mappedId = target;

    std::string scope;
    if (!scopeOf(r.table, r.recordId, columns, scope)) return refused(r, "permission_denied");
    // No store to put it in (the account has none yet): kept queued on the
    // device, where a terminal refusal would drop it.
    if (scope.empty() && !isAccountWide(r.table)) return refused(r, "store_required");
    if (!isAccountWide(r.table)) columns["store_id"] = scope;

    std::optional<StoredRecord> existing = t_.findRecord(ctx_.accountId, r.table, target);
    if (existing && existing->scope != scope) return refused(r, "permission_denied");

    if (op == "DELETE") {
      // Nothing to delete is still a success: the row is reported as purged and leaves no record
      // behind.
      if (!existing) {
        r.purged = true;
        return r;
      }
      // A delete does not compare versions. A record that is already deleted is not written again,
      // so its version and stamp stay put.
      if (!existing->deleted) {
        existing->deleted = true;
        write(*existing);
      }
      r.version = existing->version;
      return r;
    }

    if (!existing) {
      if (op == "UPDATE") return refused(r, "record_not_found");
      if (merged) {
        std::string key = nameKeyOf(columns);
        std::optional<StoredRecord> same = key.empty() ? std::nullopt : t_.findByName(ctx_.accountId, scope, r.table, key);
        // The existing record of that name is kept as it is: the new row's columns are not merged
        // into it. The alias leads later changes and references under the device's id to the kept
        // record.
        if (same) {
          t_.putAlias(ctx_.accountId, r.table, r.recordId, same->id);
          r.mappedId = same->id;
          r.version = same->version;
          return r;
        }
      }
      StoredRecord fresh;
      fresh.table = r.table;
      fresh.id = target;
      fresh.scope = scope;
      fresh.version = 0;  // write() makes it 1
      fresh.data = std::move(columns);
      write(fresh);
      r.version = fresh.version;
      return r;
    }

    // Neither an UPDATE nor an INSERT brings a deleted record back.
    if (existing->deleted) return refused(r, "version_conflict");
    // Lets a device revise a change whose answer it never received. Say queue id 7 with base 1
    // took a record from version 1 to 2, and id 7 comes again with other content and still base 1.
    // The receipt holds base 1 and version 2 and the record is still at 2, so it is accepted as
    // version 3. Had another write raised the record to 3 meanwhile, it would be a conflict.
    const bool ownEarlierWrite = prior && prior->reason.empty() && prior->table == r.table &&
                                 prior->recordId == r.recordId && prior->version == existing->version &&
                                 prior->baseVersion == *base;
    if (*base != existing->version && !ownEarlierWrite) return refused(r, "version_conflict");
    if (ownEarlierWrite) r.baseVersion = prior->baseVersion;
    // Columns that were not sent keep their stored value; one sent as null is set to null. An
    // INSERT for an id that already exists also lands here and acts as an update.
    for (auto it = columns.begin(); it != columns.end(); ++it) existing->data[it.key()] = it.value();
    write(*existing);
    r.version = existing->version;
    return r;
  }

  // A row pointing at a category or supplier the cloud folded into another
  // one points at the kept one instead, so no row ever names a merged id.
  void pointAtServerIds(const std::string& table, Json& columns) {
    for (const store::DuplicateNameTable& merged : store::duplicateNameTables())
      for (const store::ForeignReference& ref : merged.references) {
        if (ref.table != table || !columns.contains(ref.column) || !columns[ref.column].is_string()) continue;
        std::string alias = t_.findAlias(ctx_.accountId, merged.table, columns[ref.column].get<std::string>());
        if (!alias.empty()) columns[ref.column] = alias;
      }
  }

  // The store the row belongs to: account-wide tables have none (a `stores`
  // row must be one of the account's live stores); other rows name theirs
  // or take the run's. False when the account may not write there.
  bool scopeOf(const std::string& table, const std::string& recordId, const Json& columns, std::string& scope) {
    if (isAccountWide(table)) {
      scope.clear();
      if (table != "stores") return true;
      if (ctx_.boundStore && *ctx_.boundStore != recordId) return false;
      return t_.storeAccess(ctx_.accountId, recordId) == StoreAccess::Own;
    }
    scope = ctx_.runStore;
    if (columns.contains("store_id") && columns["store_id"].is_string() && !columns["store_id"].get<std::string>().empty())
      scope = columns["store_id"].get<std::string>();
    // True, so that decide() can answer store_required, which is judged again on a resend, and not
    // permission_denied, which is final.
    if (scope.empty()) return true;
    if (ctx_.boundStore && *ctx_.boundStore != scope) return false;
    if (scope == ctx_.runStore) return true;  // checked once by the route
    return t_.storeAccess(ctx_.accountId, scope) == StoreAccess::Own;
  }

  // The one place where this class stores records. Each write raises the version by one and takes
  // a new stamp, which is what brings the change into later pulls. The name key is worked out
  // again so that a renamed record is matched under its new name.
  void write(StoredRecord& record) {
    record.version += 1;
    record.stamp = t_.nextStamp(ctx_.nowMs);
    record.nameKey = nameMergedTable(record.table) ? nameKeyOf(record.data) : std::string();
    t_.putRecord(ctx_.accountId, record);
  }

  SyncTransaction& t_;
  const PushContext& ctx_;
  int64_t accepted_ = 0;
  Json failed_ = Json::array();
  Json idMap_ = Json::object();
  Json versions_ = Json::object();
  Json purged_ = Json::object();
};

}  // namespace

// Any failure here refuses the push as a whole, unlike the per-row refusals of decide(). Positions
// in the messages count from 1.
void validateChanges(const Json& changes) {
  if (!changes.is_array()) throw http::unprocessable("The changes field must be a list.");
  if (changes.size() > kMaxPushChanges)
    throw http::unprocessable("A push may carry at most " + std::to_string(kMaxPushChanges) + " changes.", "batch_too_large");
  std::set<int64_t> seen;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Json& c = changes[i];
    const std::string where = "Change " + std::to_string(i + 1);
    if (!c.is_object()) throw http::unprocessable(where + " must be an object.");
    if (!c.contains("id") || !c["id"].is_number_integer() || c["id"].get<int64_t>() < 0)
      throw http::unprocessable(where + " needs a queue id (a non-negative integer).");
    // Receipts are stored per queue id, so two rows with one id would overwrite or answer for each
    // other.
    if (!seen.insert(c["id"].get<int64_t>()).second) throw http::unprocessable(where + " repeats a queue id of this push.");
  }
}

// What settling `changes` will look up first: every receipt, and the
// record and aliases each row names as sent (a row folded into another
// record looks that one up on its own).
PrefetchKeys lookupsOf(const std::vector<Change>& changes, const std::string& deviceKey) {
  PrefetchKeys keys;
  keys.deviceKey = deviceKey;
  for (const Change& c : changes) {
    // Taken before the checks below, since settle() looks up a receipt even for a row that
    // decide() will refuse.
    keys.queueIds.push_back(c.queueId);
    if (!c.table.is_string() || !isRecordId(c.recordId)) continue;
    const std::string& table = c.table.get_ref<const std::string&>();
    if (!isSyncedTable(table)) continue;
    const std::string& id = c.recordId.get_ref<const std::string&>();
    keys.records.emplace_back(table, id);
    if (nameMergedTable(table)) keys.aliases.emplace_back(table, id);
    if (!c.payload.is_object()) continue;
    // Follows the same references as pointAtServerIds; keep the two in step.
    for (const store::DuplicateNameTable& merged : store::duplicateNameTables())
      for (const store::ForeignReference& ref : merged.references)
        if (ref.table == table && c.payload.contains(ref.column) && c.payload[ref.column].is_string())
          keys.aliases.emplace_back(merged.table, c.payload[ref.column].get<std::string>());
  }
  return keys;
}

Json acceptPush(SyncTransaction& t, const PushContext& context, const Json& changes) {
  t.pruneReceipts(context.nowMs - kReceiptRetentionMs, kReceiptsPrunedPerPush);
  std::vector<Change> list;
  list.reserve(changes.size());
  for (const Json& raw : changes) list.push_back(changeAt(raw));
  t.prefetch(context.accountId, lookupsOf(list, context.deviceKey));
  PushSettlement settlement(t, context);
  // Order matters: an UPDATE may depend on an INSERT earlier in the same push.
  for (const Change& change : list) settlement.settle(change);
  return settlement.result();
}

}  // namespace kelvane::cloud::sync
