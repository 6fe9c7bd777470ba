/*
 * Checks, loads and saves the receipt printer setting, turns it into an address to send bytes to,
 * and decides when a print opens the cash drawer. New changes and stored fields alike go through
 * applyDirectPrinterChanges, so both obey the same field rules: it throws at the first bad field,
 * while readDirectPrinter hands it one stored field at a time and drops those that fail.
 * printerAddressOf checks nothing itself and relies on a setting that came through one of these
 * two. No function keeps state between calls; the setting travels as an argument or a result.
 */
#include "pos/receipts/direct_printer.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <set>

#include "platform/text.h"
#include "pos/receipts/escpos_encoder.h"
#include "store/field_error.h"
#include "store/preferences.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

const std::set<std::string> kModes = {"off", "device", "network", "cups"};

// Plain ASCII ranges, so the answer does not depend on the locale, and a negative char (a byte
// above 0x7F) is simply a mismatch.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Works by allowed characters: "../etc" is refused at its slash. Empty fails too, so a caller that
// lets an empty name clear the queue must test for that first.
bool isValidQueueName(const std::string& queue) {
  if (queue.empty() || queue.size() > 127) return false;
  for (char c : queue)
    if (!isAlnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Marked noreturn because callers go straight on to use the value they tested, as with *port after
// its check.
[[noreturn]] void refuse(const char* field, const std::string& message) {
  throw FieldError(ErrorCode::InvalidArgument, field, message);
}

constexpr const char* kBadMode = "Choose how the printer is connected: off, device, network or cups";
constexpr const char* kBadDevice = "The printer device must be a USB printer device such as /dev/usb/lp0";
constexpr const char* kBadHost = "Enter the printer's host name or IP address";
constexpr const char* kBadPort = "The port must be a whole number from 1 to 65535";
constexpr const char* kBadQueue = "Choose a CUPS queue (letters, digits, '-', '_' and '.' only)";
constexpr const char* kBadColumns = "The printer width must be 32, 42 or 48 characters";
constexpr const char* kBadDrawer = "The drawer setting must be on or off";

// Accepts 9100 and 9100.0 but not 91.5, whose truncated value differs, nor the string "9100". The
// range is tested at 64 bits before narrowing; otherwise 4294976396 would wrap round to port 9100.
std::optional<int> wholeNumber(const Json& v) {
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) return static_cast<int>(n);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d >= INT32_MIN && d <= INT32_MAX)
      return static_cast<int>(d);
  }
  return std::nullopt;
}

// Only the sign of the result matters to shouldOpenDrawer. The string "5.00" gives 5; text with no
// leading number, and every JSON type but number and string, gives 0.
double amountOf(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::strtod(v.get<std::string>().c_str(), nullptr);
  return 0;
}

}  // namespace

bool isAllowedPrinterDevicePath(const std::string& path) {
  for (const std::string prefix : {"/dev/usb/lp", "/dev/lp"}) {
    // Neither prefix begins the other, so once one matches the answer is final. Whatever follows
    // it must be one to three digits, which leaves no room for the path to go on:
    // "/dev/usb/lp0/../../sda" fails on length.
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string number = path.substr(prefix.size());
    if (number.empty() || number.size() > 3) return false;
    for (char c : number)
      if (!isDigit(c)) return false;
    return true;
  }
  return false;
}

bool isValidPrinterHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  unsigned char buf[16];
  // Literal addresses are settled first, since an IPv6 address would fail the label rules below on
  // its colons. Only the return code is used; buf is scratch space, sized for the longer IPv6
  // form.
  if (::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1) return true;
  bool allNumeric = true;
  size_t start = 0;
  // The bound includes host.size() so that a trailing dot yields one last, empty label and is
  // refused, just as "a..b" is for its middle one.
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    const std::string label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isAlnum(c) && c != '-') return false;
      if (!isDigit(c)) allNumeric = false;
    }
    start = end + 1;
    if (end == host.size()) break;
  }
  // "300.1.1.1" has the shape of an address, not of a name.
  return !allNumeric;
}

// Works on a copy, so a throw leaves the caller's setting as it was. Keys are visited in sorted
// order, as nlohmann::json keeps them, and that order decides which of several bad fields is
// reported.
DirectPrinterSetting applyDirectPrinterChanges(const DirectPrinterSetting& current, const Json& changes) {
  if (!changes.is_object()) throw Error(ErrorCode::InvalidArgument, "The printer setting must be an object");
  DirectPrinterSetting s = current;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    if (key == "mode") {
      if (!v.is_string() || kModes.count(v.get<std::string>()) == 0) refuse("mode", kBadMode);
      s.mode = v.get<std::string>();
    } else if (key == "devicePath") {
      if (!v.is_string() || !isAllowedPrinterDevicePath(v.get<std::string>())) refuse("devicePath", kBadDevice);
      s.devicePath = v.get<std::string>();
    } else if (key == "host") {
      if (!v.is_string()) refuse("host", kBadHost);
      std::string host = platform::trim(v.get<std::string>());
      // An empty host is let through here so that it can be cleared; whether the mode can do
      // without it is decided after the loop. The queue follows the same rule.
      if (!host.empty() && !isValidPrinterHost(host)) refuse("host", kBadHost);
      s.host = host;
    } else if (key == "port") {
      auto port = wholeNumber(v);
      if (!port || *port < 1 || *port > 65535) refuse("port", kBadPort);
      s.port = *port;
    } else if (key == "queue") {
      if (!v.is_string()) refuse("queue", kBadQueue);
      std::string queue = platform::trim(v.get<std::string>());
      if (!queue.empty() && !isValidQueueName(queue)) refuse("queue", kBadQueue);
      s.queue = queue;
    } else if (key == "columns") {
      auto columns = wholeNumber(v);
      if (!columns || !isSupportedColumnCount(*columns)) refuse("columns", kBadColumns);
      s.columns = *columns;
    } else if (key == "drawerKick") {
      if (!v.is_boolean()) refuse("drawerKick", kBadDrawer);
      s.drawerKick = v.get<bool>();
    } else if (key != "cupsAvailable" && key != "queues") {
      throw Error(ErrorCode::InvalidArgument, "Unknown printer setting \"" + key + "\"");
    }
  }
  // Checked on the merged result, not on the changes: switching to "network" alone passes when the
  // current setting already has a host, and clearing the host while in that mode is refused.
  if (s.mode == "network" && s.host.empty()) refuse("host", kBadHost);
  if (s.mode == "cups" && s.queue.empty()) refuse("queue", kBadQueue);
  return s;
}

DirectPrinterSetting readDirectPrinter(platform::KeyValueStorage& local) {
  const Json stored =
      store::preferences::readJson(local, store::preferences::StorageKeys::receiptDirectPrinter, Json::object());
  DirectPrinterSetting s;
  if (!stored.is_object()) return s;
  // Field by field, so that one damaged field costs only itself.
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    try {
      // Each field is tried against a fresh default setting, and only that field is copied out. An
      // unknown stored key throws here and is dropped like a damaged one.
      DirectPrinterSetting one = applyDirectPrinterChanges(DirectPrinterSetting{}, Json{{it.key(), it.value()}});
      if (it.key() == "mode")
        s.mode = one.mode;
      else if (it.key() == "devicePath")
        s.devicePath = one.devicePath;
      else if (it.key() == "host")
        s.host = one.host;
      else if (it.key() == "port")
        s.port = one.port;
      else if (it.key() == "queue")
        s.queue = one.queue;
      else if (it.key() == "columns")
        s.columns = one.columns;
      else if (it.key() == "drawerKick")
        s.drawerKick = one.drawerKick;
    } catch (const Error&) {
      // "network" or "cups" alone fails for want of a host or queue; the
      // whole-setting check below settles those.
      if (it.key() == "mode" && it.value().is_string() && kModes.count(it.value().get<std::string>()) != 0)
        s.mode = it.value().get<std::string>();
    }
  }
  // Runs once all fields are in: a mode rescued above stays if its host or queue was also valid,
  // and otherwise becomes "off".
  if ((s.mode == "network" && s.host.empty()) || (s.mode == "cups" && s.queue.empty())) s.mode = "off";
  return s;
}

void writeDirectPrinter(platform::KeyValueStorage& local, const DirectPrinterSetting& setting) {
  try {
    store::preferences::writeJsonStrict(local, store::preferences::StorageKeys::receiptDirectPrinter,
                                        directPrinterJson(setting));
  } catch (const std::exception&) {
    throw Error(ErrorCode::Unavailable, "The printer setting could not be saved on this device");
  }
}

// Uses the same keys that applyDirectPrinterChanges accepts, which is what lets readDirectPrinter
// load what writeDirectPrinter stored. A new field has to be added in all of these places.
Json directPrinterJson(const DirectPrinterSetting& s) {
  return Json{
      {"mode", s.mode},       {"devicePath", s.devicePath}, {"host", s.host}, {"port", s.port}, {"queue", s.queue},
      {"columns", s.columns}, {"drawerKick", s.drawerKick}};
}

std::optional<platform::PrinterAddress> printerAddressOf(const DirectPrinterSetting& s) {
  using Kind = platform::PrinterAddress::Kind;
  platform::PrinterAddress a;
  if (s.mode == "device") {
    a.kind = Kind::Device;
    a.devicePath = s.devicePath;
  } else if (s.mode == "network") {
    a.kind = Kind::Network;
    a.host = s.host;
    a.port = s.port;
  } else if (s.mode == "cups") {
    a.kind = Kind::Cups;
    a.queue = s.queue;
  } else {
    return std::nullopt;
  }
  return a;
}

PrintSource printSourceOf(const Json& source) {
  static const char* kMessage = "The receipt source must be one of checkout, saleId, cart or sample";
  // Exactly one key is required, so the order of the tests below cannot matter. The value under
  // the key is not looked at.
  if (!source.is_object() || source.size() != 1) throw Error(ErrorCode::InvalidArgument, kMessage);
  if (source.contains("checkout")) return PrintSource::Checkout;
  if (source.contains("saleId")) return PrintSource::StoredSale;
  if (source.contains("cart")) return PrintSource::Cart;
  if (source.contains("sample")) return PrintSource::Sample;
  throw Error(ErrorCode::InvalidArgument, kMessage);
}

bool shouldOpenDrawer(const DirectPrinterSetting& setting, PrintSource source, const std::string& documentType,
                      const Json& transaction) {
  if (!setting.drawerKick || source != PrintSource::Checkout || documentType == "quote") return false;
  if (!transaction.is_object()) return false;
  auto method = transaction.find("paymentMethod");
  // A missing or non-string method becomes "", which matches neither word below and keeps the
  // drawer shut. Case and surrounding spaces are ignored.
  const std::string m = method != transaction.end() && method->is_string()
                            ? platform::toLowerAscii(platform::trim(method->get<std::string>()))
                            : "";
  if (m == "cash") return true;
  if (m != "mixed") return false;
  auto splits = transaction.find("paymentSplits");
  if (splits == transaction.end() || !splits->is_array()) return false;
  // One cash split above zero is enough: card 2000 with cash 500 opens the drawer, card 2500 with
  // cash 0 does not. A split that is not an object is passed over without spoiling the others.
  for (const Json& split : *splits) {
    if (!split.is_object()) continue;
    auto sm = split.find("method");
    auto amount = split.find("amount");
    if (sm != split.end() && sm->is_string() &&
        platform::toLowerAscii(platform::trim(sm->get<std::string>())) == "cash" && amount != split.end() &&
        amountOf(*amount) > 0)
      return true;
  }
  return false;
}

}  // namespace kelvane::pos::receipts
