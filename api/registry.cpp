#include "api/registry.h"

namespace kelvane::api {

CommandTable buildCommandTable() {
  CommandTable table;
  registerSystemCommands(table);
  registerStoreCommands(table);
  registerWritePathCommands(table);
  registerCloudCommands(table);
  registerSettingsCommands(table);
  registerIdentityCommands(table);
  registerOnboardingCommands(table);
  registerInventoryStockCommands(table);
  registerPosCommands(table);
  return table;
}

}  // namespace kelvane::api
