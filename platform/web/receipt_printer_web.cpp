// The browser build reaches no printer port: the page prints through the
// window's print dialog instead.
#include "platform/receipt_printer.h"

namespace kelvane::platform {

std::unique_ptr<ReceiptPrinter> openReceiptPrinter(const PrinterAddress&) {
  return std::make_unique<UnavailableReceiptPrinter>();
}

bool cupsPrintingAvailable() { return false; }

std::vector<std::string> cupsQueueNames() { return {}; }

}  // namespace kelvane::platform
