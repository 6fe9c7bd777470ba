// The receipt printer port: somewhere to send finished ESC/POS bytes.
//
// Natively a printer is a USB device file (/dev/usb/lp0), a network printer
// taking raw bytes on a TCP port (9100), or a CUPS queue; the browser build
// has none. Every adapter either delivers all the bytes or throws
// PrinterError with a reason a cashier can act on ("no device at
// /dev/usb/lp0", "connection refused by 192.168.1.40:9100"). Nothing here
// retries or queues: a receipt printed twice is worse than a notice.
//
// The adapters do not decide which paths or hosts are acceptable; the
// device's printer setting does (pos/receipts/direct_printer.h), so tests
// may point an adapter at a FIFO or a loopback port.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

struct PrinterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ReceiptPrinter {
 public:
  virtual ~ReceiptPrinter() = default;
  // Sends every byte, or throws PrinterError with the reason.
  virtual void send(std::string_view bytes) = 0;
};

// Where a printer is reached. Only the fields of `kind` are read.
struct PrinterAddress {
  enum class Kind { Device, Network, Cups };
  Kind kind = Kind::Device;
  std::string devicePath;
  std::string host;
  int port = 9100;
  std::string queue;
  // Connecting and each wait for the printer to take more bytes.
  int timeoutMs = 5000;
};

// The adapter for `address` in this build. Opening does no I/O; send() does.
std::unique_ptr<ReceiptPrinter> openReceiptPrinter(const PrinterAddress& address);

// Whether this build can print through CUPS, and the queues the CUPS server
// lists (empty when none answers).
bool cupsPrintingAvailable();
std::vector<std::string> cupsQueueNames();

// The browser build's printer: every send() throws kNoPrinterInBrowser.
class UnavailableReceiptPrinter final : public ReceiptPrinter {
 public:
  void send(std::string_view bytes) override;
};
inline constexpr const char* kNoPrinterInBrowser = "Direct printing is not available in the browser.";

}  // namespace kelvane::platform
