// The device's direct receipt printer: how this terminal reaches its ESC/POS
// printer, and when a print opens the cash drawer.
//
// The setting belongs to the device, not to the store or the user (a
// printer is wired to one till), and is kept in device storage under
// "receipt_direct_printer" as a JSON object. The path and host it holds
// decide where the core writes bytes, so they are held to narrow forms: a
// device path only /dev/usb/lpN or /dev/lpN, a host only a DNS name or an IP
// address, a CUPS queue only a plain queue name.
//
// The drawer rule, decided here and nowhere else: the drawer opens only
// when the setting's drawerKick is on, the print is of a sale just checked
// out (never a reprint, a quote, the cart or the settings preview), the
// document is not a quote, and the sale took cash: method "cash", or
// "mixed" with a cash split above 0.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/ports.h"
#include "platform/receipt_printer.h"

namespace kelvane::pos::receipts {

struct DirectPrinterSetting {
  std::string mode = "off";  // "off", "device", "network" or "cups"
  std::string devicePath = "/dev/usb/lp0";
  std::string host;
  int port = 9100;
  std::string queue;
  int columns = 48;
  bool drawerKick = false;
};

// The stored setting; defaults when nothing is stored or storage refuses,
// and the default of any stored field that is not valid.
DirectPrinterSetting readDirectPrinter(platform::KeyValueStorage& local);

// `current` with `changes` (an object of the setting's fields) applied.
// Throws FieldError(invalid_argument) naming the first bad field, and for
// a key that is not a field; "cupsAvailable" and "queues" are read-only
// facts and are ignored. A mode needs its own field: a host for
// "network", a queue for "cups".
DirectPrinterSetting applyDirectPrinterChanges(const DirectPrinterSetting& current, const nlohmann::json& changes);

// Stores the setting. Throws Error(unavailable) when device storage
// refuses, so that a lost setting is never reported as saved.
void writeDirectPrinter(platform::KeyValueStorage& local, const DirectPrinterSetting& setting);

// The setting's fields as the commands answer them.
nlohmann::json directPrinterJson(const DirectPrinterSetting& setting);

// Where to send bytes, or nothing when the mode is "off".
std::optional<platform::PrinterAddress> printerAddressOf(const DirectPrinterSetting& setting);

bool isAllowedPrinterDevicePath(const std::string& path);
// A DNS name (letters, digits, hyphens in dot-separated labels) or an IPv4
// or IPv6 address.
bool isValidPrinterHost(const std::string& host);

// What a print is of, from the receipt source object.
enum class PrintSource { Checkout, StoredSale, Cart, Sample };
// Throws Error(invalid_argument) unless `source` is an object with exactly
// one of "checkout", "saleId", "cart", "sample".
PrintSource printSourceOf(const nlohmann::json& source);

// The drawer rule above. `transaction` is the Document's transaction
// (paymentMethod, paymentSplits).
bool shouldOpenDrawer(const DirectPrinterSetting& setting, PrintSource source, const std::string& documentType,
                      const nlohmann::json& transaction);

}  // namespace kelvane::pos::receipts
