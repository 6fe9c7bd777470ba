// System configuration values; see system_config.h. The statements live in
// the database core, which also reads values for its own start-up steps.
#include "settings/system_config.h"

#include "store/error.h"

namespace kelvane::settings {

Json getSystemConfig(store::Database& db, const std::string& key) { return db.getSystemConfig(key); }

void setSystemConfig(store::Database& db, const std::string& key, const Json& value) {
  if (key.find_first_not_of(" \t\r\n") == std::string::npos)
    throw Error(ErrorCode::InvalidArgument, "A system setting needs a key");
  db.setSystemConfig(key, value);
}

}  // namespace kelvane::settings
