// The system_configs table; see system_configs.h.
#include "cloud/system/system_configs.h"

#include "platform/time_text.h"

namespace kelvane::cloud::sys {

// Values are stored as JSON text, one row per key: the writer serializes with dump() and the
// reader parses the text back, so the GET handler answers the last value written. A missing row is
// not an error to the handler, which sends null with status 200.
Json readSystemConfig(db::Database& db, const std::string& key) {
  Json rows = db.read([&](db::Session& c) {
    return c.query("SELECT value FROM system_configs WHERE key = ?", {key});
  });
  if (rows.empty() || !rows[0]["value"].is_string()) return Json();
  // Bad text gives a discarded value here instead of throwing.
  Json value = Json::parse(rows[0]["value"].get<std::string>(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? Json() : value;
}

void writeSystemConfig(db::Database& db, platform::Clock& clock, const std::string& key, const Json& value) {
  db.transaction([&](db::Session& c) {
    c.exec(
        "INSERT INTO system_configs (key, value, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {key, value.dump(), platform::toIsoUtc(clock.nowMs())});
  });
}

http::Response getSystemConfig(Call& call, Services& services) {
  return http::jsonResponse(200, Json{{"data", readSystemConfig(services.db, call.param("key"))}});
}

}  // namespace kelvane::cloud::sys
