// The receipt Document as receipts.getReceiptDocument builds it, for the
// commands that print it another way (receipts.printDirect).
#pragma once

#include "api/command_table.h"

namespace kelvane::api {

// args: {"source", "documentType"?, "paperSize"?, "profileOverride"?}, read
// with the same rules and permissions as receipts.getReceiptDocument.
Json receiptDocumentFor(CallContext& ctx, const Json& args);

}  // namespace kelvane::api
