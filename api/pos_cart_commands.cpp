// Commands of the till's cart and held sales. Every command acts on the cart
// of this device in the active store and answers the cart as the screen
// draws it (see pos::cartView) with the notices of the change; the page
// computes no price, tax or stock figure of its own. Each names the
// permission its control needs: selling for the cart itself, discounts,
// price overrides and holding for their own controls.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "pos/cart/cart_session.h"
#include "pos/cart/rewards.h"
#include "pos/held/held_transactions.h"
#include "pos/money.h"

namespace kelvane::api {
namespace {

CommandOptions pageWith(const char* permission) { return CommandOptions{.grantedToPage = true, .permission = permission}; }

// This is asked again for every command that opens a session, so a change of user or permission
// takes effect with the next command.
bool canSeeQuantities(CallContext& ctx) {
  return identity::currentUserHasPermission(ctx.db, {"view_stock_quantities"});
}

// A missing key and an explicit null look the same to callers, since both come back as null. The
// result is a reference, either to the static null or into args, so args must outlive it; never
// pass a temporary object.
const Json& argument(const Json& args, const std::string& key) {
  static const Json absent = nullptr;
  auto it = args.find(key);
  return it == args.end() ? absent : *it;
}

// A cart command: the session is opened, `change` runs against it, and the
// cart is saved and answered.
template <class Fn>
void addCartCommand(CommandTable& table, const std::string& name, const char* permission, Fn change) {
  // The handler outlives this call, so it captures name and change by copy. finish comes after
  // change because it saves and answers the result; if change throws, finish is not reached. The
  // name is passed on so that argument checks can say which command they belong to.
  table.add(
      name,
      [name, change](CallContext& ctx, const Json& args) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        change(name, session, args);
        return session.finish();
      },
      pageWith(permission));
}

void registerCartCommands(CommandTable& table) {
  using pos::CartSession;
  // The change is empty, so reading the cart takes the same path as changing it, through finish.
  addCartCommand(table, "pos.getCart", "process_sales", [](const std::string&, CartSession&, const Json&) {});
  addCartCommand(table, "pos.addToCart", "process_sales", [](const std::string& cmd, CartSession& s, const Json& args) {
    const Json& quantity = argument(args, "quantity");
    // A missing or null quantity means one unit. A quantity that is given goes through
    // checkedQuantity, so a bad value is not quietly replaced by 1.
    int64_t units = quantity.is_null() ? 1 : pos::checkedQuantity(quantity, 1);
    Json options = optionalObject(cmd, args, "spotSourcing");
    std::optional<pos::SpotConfig> spot;
    // An empty object means no spot sourcing, and so does isSpotSourced set to false, whatever
    // else is filled in. An object with other keys but without that flag counts as spot sourced.
    if (!options.empty() && options.value("isSpotSourced", true)) spot = pos::parseSpotConfig(options);
    // The pointer refers to the local optional above and is valid only during this call; null
    // means an ordinary line.
    s.editor().addToCart(requireString(cmd, args, "productId"), units, spot ? &*spot : nullptr);
  });
  addCartCommand(table, "pos.addServiceToCart", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   const Json& quantity = argument(args, "quantity");
                   int64_t units = quantity.is_null() ? 1 : pos::checkedQuantity(quantity, 1);
                   s.editor().addServiceToCart(requireString(cmd, args, "serviceId"), units);
                 });
  addCartCommand(table, "pos.updateQuantity", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   // There is no default here, unlike when adding: a missing quantity reaches
                   // checkedQuantity as null. The limit passed is 0 where adding passes 1.
                   int64_t units = pos::checkedQuantity(argument(args, "quantity"), 0);
                   s.editor().updateQuantity(requireString(cmd, args, "lineId"), units);
                 });
  addCartCommand(table, "pos.removeFromCart", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   s.editor().removeFromCart(requireString(cmd, args, "lineId"));
                 });
  addCartCommand(table, "pos.undoRemoveFromCart", "process_sales",
                 [](const std::string&, CartSession& s, const Json&) { s.editor().undoRemove(); });
  addCartCommand(table, "pos.clearCart", "process_sales",
                 [](const std::string&, CartSession& s, const Json&) { s.editor().clearCart(); });
  addCartCommand(table, "pos.clearPOSCartStorage", "process_sales",
                 [](const std::string&, CartSession& s, const Json&) { s.editor().clearStorage(); });
  // Discounts have their own permission, so a user who may only sell can open and fill the cart
  // but not set this.
  addCartCommand(table, "pos.setDiscount", "apply_discounts", [](const std::string&, CartSession& s, const Json& args) {
    s.editor().setDiscount(pos::checkedAmount(argument(args, "value"), "Discount"));
  });
  addCartCommand(table, "pos.setDiscountType", "apply_discounts",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   s.editor().setDiscountType(requireString(cmd, args, "type"));
                 });
  // The whole session is handed over, not just its editor, and the cart is still finished by the
  // shared wrapper.
  addCartCommand(table, "pos.redeemReward", "process_sales", [](const std::string& cmd, CartSession& s, const Json& args) {
    pos::redeemReward(s, requireString(cmd, args, "optionId"), requireString(cmd, args, "customerId"));
  });
  addCartCommand(table, "pos.clearRedemption", "process_sales",
                 [](const std::string&, CartSession& s, const Json&) { s.editor().clearRedemption(); });
  // The price goes through checkedPrice before the editor sees it, and the separate permission
  // keeps the control from users who may only sell.
  addCartCommand(table, "pos.updateUnitPrice", "override_price",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   s.editor().updateUnitPrice(requireString(cmd, args, "lineId"),
                                              pos::checkedPrice(argument(args, "price"), "Price"));
                 });
  addCartCommand(table, "pos.updateSpotSourcing", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   // A null or missing config leaves this empty and the editor gets a null
                   // pointer. Anything else must be an object: 5, for instance, is refused. The
                   // isSpotSourced flag is not consulted here, unlike when adding, so an object is
                   // parsed whatever the flag says.
                   std::optional<pos::SpotConfig> config;
                   const Json& given = argument(args, "config");
                   if (!given.is_null()) {
                     if (!given.is_object()) badArgument(cmd, "config", "an object or null");
                     config = pos::parseSpotConfig(given);
                   }
                   std::optional<pos::SpotSplit> split;
                   // The object is kept in a local because argument returns references into it.
                   // With isSplit true, shelfQuantity 2 and spotQuantity 3 the split is 2 and 3;
                   // without isSplit the two quantities are not even read. Once a split is asked
                   // for, neither has a default.
                   Json splitArg = optionalObject(cmd, args, "split");
                   if (splitArg.value("isSplit", false)) {
                     split = pos::SpotSplit{pos::checkedQuantity(argument(splitArg, "shelfQuantity"), 1),
                                            pos::checkedQuantity(argument(splitArg, "spotQuantity"), 1)};
                   }
                   s.editor().updateSpotSourcing(requireString(cmd, args, "lineId"), config ? &*config : nullptr,
                                                 split);
                 });
  addCartCommand(table, "pos.setIsResellerSale", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   s.editor().setIsResellerSale(requireBool(cmd, args, "value"));
                 });
  addCartCommand(table, "pos.setMarkupType", "process_sales",
                 [](const std::string& cmd, CartSession& s, const Json& args) {
                   s.editor().setMarkupType(requireString(cmd, args, "type"));
                 });
  // This is registered directly because it answers the choices and not the cart. The session is
  // opened to work them out, and finish is not called here.
  table.add(
      "pos.getRewardChoices",
      [](CallContext& ctx, const Json& args) {
        CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::rewardChoices(session, requireString("pos.getRewardChoices", args, "customerId"));
      },
      pageWith("process_sales"));
}

// None of these go through addCartCommand, since each has an answer of its own. For holding and
// recalling, the session is passed on and the pos function supplies the answer.
void registerHeldCommands(CommandTable& table) {
  table.add(
      "pos.holdTransaction",
      [](CallContext& ctx, const Json& args) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::holdTransaction(session, optionalString("pos.holdTransaction", args, "customerId"),
                                    optionalString("pos.holdTransaction", args, "notes"));
      },
      pageWith("hold_sales"));
  table.add(
      "pos.recallHeldTransaction",
      [](CallContext& ctx, const Json& args) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        // replaceCart is false unless the page sends it, so replacing the current cart has to be
        // asked for explicitly.
        return pos::recallHeldTransaction(session, requireString("pos.recallHeldTransaction", args, "id"),
                                          optionalBool("pos.recallHeldTransaction", args, "replaceCart", false));
      },
      pageWith("hold_sales"));
  table.add(
      "pos.getHeldTransactions",
      [](CallContext& ctx, const Json&) {
        // The session is opened only to learn the store, which therefore never comes from the
        // page's arguments. Listing and counting need just the selling permission, while holding,
        // recalling and discarding need hold_sales.
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return pos::getHeldTransactions(ctx.db, session.storeId());
      },
      pageWith("process_sales"));
  table.add(
      "pos.getHeldTransactionCount",
      [](CallContext& ctx, const Json&) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        return Json{{"count", pos::getHeldTransactionCount(ctx.db, session.storeId())}};
      },
      pageWith("process_sales"));
  table.add(
      "pos.deleteHeldTransaction",
      [](CallContext& ctx, const Json& args) {
        pos::CartSession session(ctx.db, canSeeQuantities(ctx));
        // The store is passed along with the id, so the deletion is told which store it acts for.
        // As no cart is finished here, the notice is written by hand, and it is sent only if the
        // deletion returns without throwing.
        pos::deleteHeldTransaction(ctx.db, session.storeId(), requireString("pos.deleteHeldTransaction", args, "id"));
        return Json{{"success", true}, {"notices", Json::array({{{"level", "success"},
                                                                 {"message", "Held transaction discarded"}}})}};
      },
      pageWith("hold_sales"));
}

}  // namespace

void registerPosCartCommands(CommandTable& table) {
  registerCartCommands(table);
  registerHeldCommands(table);
}

}  // namespace kelvane::api
