// One registration function per module; buildCommandTable() calls them all.
#pragma once

#include "api/command_table.h"

namespace kelvane::api {

// Each function adds its module's commands to the table passed in and returns nothing. Declaring
// one here registers nothing by itself: it also needs a definition and a call in
// buildCommandTable(). The system and store functions are both defined in store_commands.cpp, so a
// function need not have a source file of its own.
void registerSystemCommands(CommandTable& table);
void registerStoreCommands(CommandTable& table);
void registerWritePathCommands(CommandTable& table);
void registerCloudCommands(CommandTable& table);
void registerSettingsCommands(CommandTable& table);
void registerIdentityCommands(CommandTable& table);
void registerOnboardingCommands(CommandTable& table);
void registerPosCommands(CommandTable& table);
void registerPosCartCommands(CommandTable& table);
void registerPosCheckoutCommands(CommandTable& table);
void registerSaleListCommands(CommandTable& table);
void registerInventoryProductCommands(CommandTable& table);
void registerInventoryStockCommands(CommandTable& table);
void registerFrameCommands(CommandTable& table);
void registerProcurementCommands(CommandTable& table);
void registerCustomersCommands(CommandTable& table);
void registerReportsCommands(CommandTable& table);
void registerReceiptCommands(CommandTable& table);
void registerSyncCommands(CommandTable& table);

}  // namespace kelvane::api
