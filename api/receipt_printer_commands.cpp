// Commands of this device's direct receipt printer (ESC/POS): its setting,
// a test page, and printing a sale document straight to it. A printer that
// is missing or refuses never undoes anything: the sale was recorded before
// the print was asked for, and the page shows the notice.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "platform/receipt_printer.h"
#include "pos/receipts/direct_printer.h"
#include "pos/receipts/escpos_encoder.h"

namespace kelvane::api {
namespace {

namespace rc = pos::receipts;

constexpr const char* kNoPrinter = "No receipt printer is set up on this device.";

void requireSignedIn(CallContext& ctx) {
  Json user = identity::signedInUser(ctx.db);
  if (!user.is_object()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
}

Json printerAnswer(CallContext& ctx) {
  Json out = rc::directPrinterJson(rc::readDirectPrinter(ctx.db.ports().localStorage));
  out["cupsAvailable"] = platform::cupsPrintingAvailable();
  out["queues"] = platform::cupsQueueNames();
  return out;
}

}  // namespace

// Sends `bytes` to the device's printer. Throws Error(unavailable) with the
// notice the page shows when none is set up or it does not take them.
void sendToDirectPrinter(const rc::DirectPrinterSetting& setting, const std::string& bytes) {
  auto address = rc::printerAddressOf(setting);
  if (!address) throw Error(ErrorCode::Unavailable, kNoPrinter);
  try {
    platform::openReceiptPrinter(*address)->send(bytes);
  } catch (const platform::PrinterError& e) {
    throw Error(ErrorCode::Unavailable, std::string("The receipt printer did not answer: ") + e.what());
  }
}

void registerReceiptPrinterCommands(CommandTable& table) {
  table.add(
      "receipts.getDirectPrinter", [](CallContext& ctx, const Json&) { return printerAnswer(ctx); },
      CommandOptions{.grantedToPage = true});
  table.add(
      "receipts.setDirectPrinter",
      [](CallContext& ctx, const Json& args) {
        auto& local = ctx.db.ports().localStorage;
        rc::writeDirectPrinter(local, rc::applyDirectPrinterChanges(rc::readDirectPrinter(local), args));
        return printerAnswer(ctx);
      },
      CommandOptions{.grantedToPage = true, .permission = "manage_store_settings"});
  table.add(
      "receipts.testDirectPrinter",
      [](CallContext& ctx, const Json&) {
        requireSignedIn(ctx);
        rc::DirectPrinterSetting setting = rc::readDirectPrinter(ctx.db.ports().localStorage);
        sendToDirectPrinter(setting, rc::encodeTestPage({.columns = setting.columns}));
        return Json{{"printed", true}};
      },
      CommandOptions{.grantedToPage = true});
}

}  // namespace kelvane::api
