// Commands of this device's direct receipt printer (ESC/POS): its setting,
// a test page, and printing a sale document straight to it. A printer that
// is missing or refuses never undoes anything: the sale was recorded before
// the print was asked for, and the page shows the notice.
#include "api/command_table.h"
#include "api/receipt_document.h"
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
  // Asking for the queues of a server that does not answer would wait out
  // a second time-out.
  const bool cups = platform::cupsPrintingAvailable();
  out["cupsAvailable"] = cups;
  out["queues"] = cups ? platform::cupsQueueNames() : std::vector<std::string>{};
  return out;
}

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

}  // namespace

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
  // The Document is read with the rules of receipts.getReceiptDocument
  // (a stored sale needs reprint_receipt), always in its thermal form.
  table.add(
      "receipts.printDirect",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "receipts.printDirect";
        requireSignedIn(ctx);
        const Json& source = requireObject(cmd, args, "source");
        const rc::PrintSource kind = rc::printSourceOf(source);
        const std::string type = optionalString(cmd, args, "documentType").value_or("receipt");
        rc::DirectPrinterSetting setting = rc::readDirectPrinter(ctx.db.ports().localStorage);
        if (!rc::printerAddressOf(setting)) throw Error(ErrorCode::Unavailable, kNoPrinter);
        Json doc = receiptDocumentFor(ctx, {{"source", source}, {"documentType", type}, {"paperSize", "thermal"}});
        const bool drawer = rc::shouldOpenDrawer(setting, kind, type, doc.value("transaction", Json::object()));
        std::string bytes = rc::encodeReceipt(doc, {.columns = setting.columns});
        if (drawer) bytes += rc::drawerKick();
        sendToDirectPrinter(setting, bytes);
        return Json{{"printed", true}, {"drawerOpened", drawer}};
      },
      CommandOptions{.grantedToPage = true});
}

}  // namespace kelvane::api
