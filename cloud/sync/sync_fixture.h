// Helpers for the sync tests: calls with the device headers a till sends,
// and the change rows of a push.
#pragma once

#include <string>
#include <vector>

#include "cloud/testing/cloud_fixture.h"

namespace kelvane::cloud::testing {

struct Till {
  std::string token;
  std::string storeId;
  std::string deviceId;
};

class SyncTest : public CloudTest {
 protected:
  http::Request syncRequest(const std::string& method, const std::string& path, const Json& body, const Till& till) {
    http::Request r;
    r.method = method;
    r.path = std::string(kApiPrefix) + path;
    if (!body.is_null()) r.body = body.dump();
    if (!till.token.empty()) r.withHeader("Authorization", "Bearer " + till.token);
    if (!till.storeId.empty()) r.withHeader("X-Store-Id", till.storeId);
    if (!till.deviceId.empty()) r.withHeader("X-Device-Id", till.deviceId);
    r.withHeader("X-Sync-Run-Id", "run-1");
    r.remoteAddress = remoteAddress;
    return r;
  }
  // A vector, not a Json: a braced list of one change would become that
  // change itself instead of a list holding it.
  http::Response push(const Till& till, const std::vector<Json>& changes) {
    return handle(syncRequest("POST", "/app/sync/push", Json{{"changes", Json(changes)}}, till), services);
  }
  http::Response pull(const Till& till, const Json& body = Json::object()) {
    return handle(syncRequest("POST", "/app/sync/pull", body, till), services);
  }

  // The owner's till, and a second till of the same account and store.
  Till ownerTill(const Owner& owner, const std::string& deviceId = "KLV-TILL00001") {
    return Till{owner.token, owner.storeId, deviceId};
  }
  Till secondTill(const Owner& owner, const std::string& deviceId = "KLV-TILL00002") {
    return Till{login(owner.email, owner.password, deviceId), owner.storeId, deviceId};
  }

  // Every record of one table the till's pull hands out, paging to the end.
  Json pullAll(const Till& till, const std::string& table, const Json& lastSynced = Json::object()) {
    Json records = Json::array();
    Json cursor = Json::object();
    for (int page = 0; page < 1000; ++page) {
      Json answer = pull(till, Json{{"last_synced", lastSynced}, {"page_cursor", cursor}}).json();
      Json list = answer["changes"].value(table, Json::array());
      for (const Json& r : list) records.push_back(r);
      if (!list.empty()) cursor[table] = Json{{"updated_at", list.back()["updated_at"]}, {"id", list.back()["id"]}};
      if (!answer["has_more"].value(table, false)) break;
    }
    return records;
  }
};

inline Json change(int64_t queueId, const std::string& table, const std::string& recordId, const std::string& operation,
                   const Json& payload) {
  return Json{{"id", queueId},       {"table_name", table}, {"record_id", recordId}, {"operation", operation},
              {"payload", payload},  {"created_at", "2026-12-20 10:00:00"}, {"retry_count", 0},
              {"last_error", nullptr}, {"next_retry_at", nullptr}};
}

}  // namespace kelvane::cloud::testing
