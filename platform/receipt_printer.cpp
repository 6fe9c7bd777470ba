/*
 * Gives the printer that refuses every send by throwing PrinterError.
 */
#include "platform/receipt_printer.h"

namespace kelvane::platform {

void UnavailableReceiptPrinter::send(std::string_view) { throw PrinterError(kNoPrinterInBrowser); }

}  // namespace kelvane::platform
