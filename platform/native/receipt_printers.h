// The native receipt printer adapters. A device file and a raw TCP port are
// the dependable paths to an ESC/POS printer; CUPS is offered where a shop
// already runs it, but CUPS is retiring raw queues (queues that pass bytes
// through unchanged), so a queue may refuse the data and the device file or
// the network port remain the recommended setup.
#pragma once

#include <string>

#include "platform/receipt_printer.h"

namespace kelvane::platform {

// Writes to a character device such as /dev/usb/lp0. The file is opened
// write-only without O_CREAT, so a missing device is an error and never a
// new file; writes wait at most timeoutMs each for the device to take more.
class DeviceFilePrinter final : public ReceiptPrinter {
 public:
  DeviceFilePrinter(std::string path, int timeoutMs) : path_(std::move(path)), timeoutMs_(timeoutMs) {}
  void send(std::string_view bytes) override;

 private:
  std::string path_;
  int timeoutMs_;
};

// Raw TCP ("JetDirect", port 9100 by default): connect within timeoutMs,
// write, close our side.
class NetworkPrinter final : public ReceiptPrinter {
 public:
  NetworkPrinter(std::string host, int port, int timeoutMs)
      : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {}
  void send(std::string_view bytes) override;

 private:
  std::string host_;
  int port_;
  int timeoutMs_;
};

// One raw job on a CUPS queue through libcups.
class CupsPrinter final : public ReceiptPrinter {
 public:
  CupsPrinter(std::string queue, int timeoutMs) : queue_(std::move(queue)), timeoutMs_(timeoutMs) {}
  void send(std::string_view bytes) override;

 private:
  std::string queue_;
  int timeoutMs_;
};

}  // namespace kelvane::platform
