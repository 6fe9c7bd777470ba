// Commands of the printed sale documents: the Document of a sale, a checkout,
// the cart's quote or the settings preview's sample (pos/receipts/), and this
// device's paper size. The core decides every line; the page lays it out.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/batches.h"
#include "platform/time_text.h"
#include "pos/cart/cart_session.h"
#include "pos/receipts/paper_size.h"
#include "pos/receipts/receipt_layout.h"
#include "pos/receipts/receipt_settings.h"
#include "pos/receipts/receipt_transaction.h"
#include "settings/store_profile.h"
#include "store/ids.h"

namespace kelvane::api {
namespace {

namespace rc = pos::receipts;

// Registers the commands that build a sale document, keep this device's paper size and edit the
// store's receipt settings. A document request passes sign-in, then type and paper, then the
// active store; its source is turned into a ReceiptTransaction, and that is combined with the
// store profile into the finished document. The paper size lives in the device's local storage,
// while the receipt settings are read from the store's profile. Refusals are thrown as Error, so a
// handler stops at the first failed check.
CommandOptions openToPage() { return CommandOptions{.grantedToPage = true}; }

// The signed-in user with the names their users row holds now: a session
// kept from an earlier sign-in may carry no names, and the cashier line
// should still name the person.
Json requireSignedIn(CallContext& ctx) {
  Json user = identity::signedInUser(ctx.db);
  if (!user.is_object() || !user["id"].is_string()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
  Json rows = ctx.db.query("SELECT first_name, last_name, username FROM users WHERE id = ?", Json::array({user["id"]}));
  // Only names that are not null replace the session's, and the id and the other keys stay as the
  // session has them. If the users row is gone, the session's user is returned unchanged.
  if (!rows.empty())
    for (const char* key : {"first_name", "last_name", "username"})
      if (!rows[0][key].is_null()) user[key] = rows[0][key];
  return user;
}

// Called for every stored sale asked for by saleId, and for a checkout whose seller is not the
// signed-in user.
void requireReprint(CallContext& ctx) {
  if (!identity::currentUserHasPermission(ctx.db, {"reprint_receipt"}))
    throw Error(ErrorCode::PermissionDenied, "You do not have permission to reprint receipts.");
}

std::string nowIso(CallContext& ctx) { return platform::toIsoUtc(ctx.db.ports().clock.nowMs()); }

// The store row with the preview's unsaved values laid over it.
Json printedProfile(CallContext& ctx, const std::string& storeId, const Json& args) {
  Json profile = settings::getStoreById(ctx.db, storeId);
  // Without a store row the overlay starts from an empty object, so the document is still built
  // from an object.
  if (!profile.is_object()) profile = Json::object();
  Json override = optionalObject("receipts.getReceiptDocument", args, "profileOverride");
  // The overlay is shallow: each key replaces the stored value whole, even with null. It changes
  // this local profile only and saves nothing.
  if (override.is_object())
    for (auto it = override.begin(); it != override.end(); ++it) profile[it.key()] = it.value();
  return profile;
}

// The keys are tried in the order saleId, checkout, cart, sample and the first one present wins,
// so a source with both saleId and cart gives the stored sale. For cart and sample only the key's
// presence counts; its value is not read.
rc::ReceiptTransaction transactionFor(CallContext& ctx, const std::string& storeId, const Json& user, const Json& source) {
  const char* cmd = "receipts.getReceiptDocument";
  if (source.contains("saleId")) {
    // Checked before the sale is loaded, so a user without the permission gets the same refusal
    // whether or not the id exists.
    requireReprint(ctx);
    rc::StoredSale stored = rc::loadStoredSale(ctx.db, storeId, requireString(cmd, source, "saleId"));
    return rc::saleToReceiptTransaction(stored.sale, stored.productLines, stored.serviceLines);
  }
  if (source.contains("checkout")) {
    const Json& checkout = requireObject(cmd, source, "checkout");
    // Here the sale must be loaded first, because its user_id decides whether the permission is
    // needed.
    rc::StoredSale stored = rc::loadStoredSale(ctx.db, storeId, requireString(cmd, checkout, "saleId"));
    // The completed-sale dialog prints the cashier's own new sale; anyone
    // else's sale is a reprint.
    Json seller = stored.sale.value("user_id", Json());
    // A sale with no seller recorded counts as someone else's and needs the reprint permission.
    if (!seller.is_string() || seller != user.value("id", Json())) requireReprint(ctx);
    // Stays null when the sale names no customer or the customer's row is not found.
    Json customer = nullptr;
    if (stored.sale.contains("customer_id") && stored.sale["customer_id"].is_string()) {
      Json rows = ctx.db.query("SELECT first_name, last_name, phone FROM customers WHERE id = ?",
                               Json::array({stored.sale["customer_id"]}));
      if (!rows.empty()) customer = rows[0];
    }
    return rc::checkoutReceiptTransaction(stored, customer, user, optionalNumber(cmd, checkout, "tendered"), nowIso(ctx));
  }
  if (source.contains("cart")) {
    bool seesStock = identity::currentUserHasPermission(ctx.db, {"view_stock_quantities"});
    pos::CartSession session(ctx.db, seesStock);
    Json view = pos::cartView(session.state(), session.environment());
    // A quote has no stored sale behind it, so it gets a newly generated id on each call; asking
    // twice for the same cart gives two ids.
    return rc::quoteReceiptTransaction(view, store::generateId(ctx.db.ports().random), rc::cashierDisplayName(user),
                                       nowIso(ctx));
  }
  if (source.contains("sample")) return rc::sampleReceiptTransaction(nowIso(ctx));
  throw Error(ErrorCode::InvalidArgument,
              "receipts.getReceiptDocument: \"source\" must hold one of saleId, checkout, cart or sample");
}

void registerDocumentCommands(CommandTable& table) {
  table.add(
      "receipts.getReceiptDocument",
      [](CallContext& ctx, const Json& args) {
        const char* cmd = "receipts.getReceiptDocument";
        // First, so a caller who is not signed in gets Unauthenticated rather than an error about
        // the arguments.
        Json user = requireSignedIn(ctx);
        rc::DocumentOptions options;
        std::string type = optionalString(cmd, args, "documentType").value_or("receipt");
        auto parsedType = rc::parseDocumentType(type);
        if (!parsedType) throw Error(ErrorCode::InvalidArgument, "Unknown document type \"" + type + "\"");
        options.type = *parsedType;
        // A paper size in the arguments holds for this document only. Without one, the device's
        // stored size is used; an unknown name is refused, not replaced by the stored size.
        if (auto paper = optionalString(cmd, args, "paperSize")) {
          auto parsed = rc::parsePaperSize(*paper);
          if (!parsed) throw Error(ErrorCode::InvalidArgument, "Unknown paper size \"" + *paper + "\"");
          options.paper = *parsed;
        } else {
          options.paper = rc::readPaperSize(ctx.db.ports().localStorage);
        }
        std::string storeId = inventory::requireActiveStore(ctx.db);
        const Json& source = requireObject(cmd, args, "source");
        rc::ReceiptTransaction tx = transactionFor(ctx, storeId, user, source);
        return rc::buildReceiptDocument(tx, printedProfile(ctx, storeId, args), options);
      },
      openToPage());
}

void registerPaperSizeCommands(CommandTable& table) {
  table.add(
      "receipts.getPaperSize",
      [](CallContext& ctx, const Json&) {
        return Json{{"paperSize", rc::paperSizeName(rc::readPaperSize(ctx.db.ports().localStorage))}};
      },
      openToPage());
  table.add(
      "receipts.setPaperSize",
      [](CallContext& ctx, const Json& args) {
        requireSignedIn(ctx);
        std::string text = requireString("receipts.setPaperSize", args, "paperSize");
        // Parsed before writing, so an unknown name leaves the stored size as it was.
        auto size = rc::parsePaperSize(text);
        if (!size)
          throw Error(ErrorCode::InvalidArgument, "Paper size must be \"thermal\" or \"a4\", not \"" + text + "\"");
        rc::writePaperSize(ctx.db.ports().localStorage, *size);
        return Json{{"paperSize", rc::paperSizeName(*size)}};
      },
      openToPage());
}

// The screen's answer: whether this user may edit, and the stored values.
Json receiptSettingsAnswer(CallContext& ctx) {
  // Both settings commands answer through here, so the page gets the same shape after loading and
  // after saving.
  Json profile = settings::getStoreById(ctx.db, inventory::requireActiveStore(ctx.db));
  return Json{{"editable", identity::currentUserHasPermission(ctx.db, {"manage_store_settings"})},
              {"values", rc::receiptSettingsValues(profile)}};
}

void registerReceiptSettingsCommands(CommandTable& table) {
  table.add(
      "receipts.getReceiptSettings",
      [](CallContext& ctx, const Json&) {
        requireSignedIn(ctx);
        return receiptSettingsAnswer(ctx);
      },
      openToPage());
  table.add(
      "receipts.saveReceiptSettings",
      [](CallContext& ctx, const Json& args) {
        // The permission is declared in the command's options below, not tested in this handler. A
        // change to those options changes who may save.
        rc::saveReceiptSettings(ctx.db, requireObject("receipts.saveReceiptSettings", args, "changes"));
        // Read again after the save, so the answer holds the stored values and not an echo of the
        // changes sent.
        Json answer = receiptSettingsAnswer(ctx);
        answer["message"] = rc::kReceiptSettingsSaved;
        return answer;
      },
      CommandOptions{.grantedToPage = true, .permission = "manage_store_settings"});
}

}  // namespace

// The one function here that other files can call; a new group of commands is reachable only once
// its registration is called from here.
void registerReceiptCommands(CommandTable& table) {
  registerDocumentCommands(table);
  registerPaperSizeCommands(table);
  registerReceiptSettingsCommands(table);
}

}  // namespace kelvane::api
