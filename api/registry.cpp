/*
 * Fills one empty command table by passing it by reference to each module's registration function
 * in turn, then returns it by value. A module's commands join the table through its call here, so
 * a new module needs one too.
 */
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
  registerPosCommands(table);
  registerPosCartCommands(table);
  registerPosCheckoutCommands(table);
  registerSaleListCommands(table);
  registerInventoryProductCommands(table);
  registerInventoryStockCommands(table);
  registerFrameCommands(table);
  registerProcurementCommands(table);
  registerCustomersCommands(table);
  registerReportsCommands(table);
  registerReceiptCommands(table);
  registerSyncCommands(table);
  return table;
}

}  // namespace kelvane::api
