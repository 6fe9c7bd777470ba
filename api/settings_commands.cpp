// Commands of the store profile and its settings. Reads are open to the
// page; every change names the permission its screen needs (the command
// table checks it), and the few changes open to every signed-in user (the
// theme, the stock alerts) still need somebody signed in. Cloud-backed
// commands answer with the screens' own failure texts when the cloud cannot
// be reached, leaving local data alone.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "identity/session.h"
#include "identity/users.h"
#include "settings/account_profile.h"
#include "settings/branches.h"
#include "settings/payment_accounts.h"
#include "settings/profile_fields.h"
#include "settings/settings_options.h"
#include "settings/store_counts.h"
#include "settings/store_profile.h"
#include "settings/storefront.h"
#include "settings/system_config.h"
#include "settings/system_info.h"
#include "settings/terminology.h"
#include "store/preferences.h"
#include "sync/device_identity.h"

namespace kelvane::api {
namespace {

namespace st = settings;

// The signed-in user (role and group as its users row holds them now), or a
// refusal.
Json signedInUser(CallContext& ctx) {
  // Wraps the identity function of the same name and turns its null answer into an Unauthenticated
  // error. Handlers that need no more than somebody signed in call it and drop the result.
  Json user = identity::signedInUser(ctx.db);
  if (user.is_null()) throw Error(ErrorCode::Unauthenticated, "Not authenticated");
  return user;
}

// Resolves the active store for the session user and renders it as of the host clock's time.
// Handlers that change the store call this after their write, so the page receives the resulting
// state; called earlier, it would return the old values. It makes no sign-in check of its own.
Json storeContext(CallContext& ctx) {
  return st::storeContextView(st::resolveActiveStore(ctx.db, identity::currentSessionUser(ctx.db)),
                              ctx.db.ports().clock.nowMs());
}

// The program's cloud client: the one attached for sign-in, else the
// context's own.
st::CloudAccess cloudOf(CallContext& ctx) {
  // The sign-in client wins when both exist, and its online() is called only once the client is
  // known to be set.
  identity::IdentityServices services = identity::identityServices(ctx.db);
  if (services.cloud != nullptr) return st::CloudAccess{services.cloud, services.online()};
  // No online check comes with the context's client, so it is marked online. The pointer is passed
  // on as it is, even when null.
  return st::CloudAccess{ctx.cloud, true};
}

// Refuses keys of `changes` outside `area`.
void requireArea(const std::string& command, const Json& changes, st::SettingsArea area) {
  // Iterators are used because the check needs the keys, which a range loop over a JSON object
  // does not give. Callers run this before updateActiveStore, so a single foreign key refuses the
  // whole change with nothing written. An empty object passes.
  for (auto it = changes.begin(); it != changes.end(); ++it)
    if (st::settingsAreaOf(it.key()) != area)
      throw Error(ErrorCode::InvalidArgument, "Command " + command + " cannot change \"" + it.key() + "\"");
}

// For commands that act on the open store and take no store id from the caller. With no store open
// they end in NotFound instead of going to the cloud without an id.
std::string activeStoreOrRefuse(CallContext& ctx) {
  auto active = ctx.db.getActiveStoreId();
  if (!active) throw Error(ErrorCode::NotFound, st::kNoProfileMessage);
  return *active;
}

// Each account with its type's label, the method it is a default for, and
// whether this device uses it as that default in the active store.
Json accountsView(CallContext& ctx, const Json& rows) {
  // Works on rows already read from the database and adds three keys to each. The default flag
  // comes from this device's local storage, so the same account can be flagged on one device and
  // not on another.
  Json out = Json::array();
  auto store = ctx.db.getActiveStoreId();
  const Json defaults = st::getDefaultPaymentAccounts(ctx.db.ports().localStorage)["defaults"];
  // Each row is taken by value, so the added keys go to a copy and the caller's rows stay
  // unchanged.
  for (Json row : rows) {
    // A missing, null or non-text account_type becomes an empty type, which the label and method
    // lookups below then receive.
    std::string type = row.value("account_type", Json()).is_string() ? row["account_type"].get<std::string>() : "";
    row["type_label"] = st::paymentAccountTypeLabel(type);
    row["default_method"] = st::defaultMethodForAccountType(type);
    // With no active store, or a row whose id is not text, the flag is false and the defaults are
    // not consulted.
    row["is_device_default"] =
        store && row["id"].is_string() && st::isDeviceDefaultAccount(defaults, *store, row["id"].get<std::string>(), type);
    out.push_back(std::move(row));
  }
  return out;
}

// Names no permission, so a handler registered with it that needs a signed-in user has to check
// for one itself.
const CommandOptions kPage{.grantedToPage = true};
CommandOptions pageWith(const char* permission) { return CommandOptions{.grantedToPage = true, .permission = permission}; }

}  // namespace

// The handlers capture nothing and work from the context and arguments of each call. The command
// name given to the argument helpers repeats the registered name, so change both together when
// renaming a command.
void registerSettingsCommands(CommandTable& table) {
  // --- the store context ---
  table.add("settings.getStoreContext", [](CallContext& ctx, const Json&) { return storeContext(ctx); }, kPage);
  table.add("settings.getLocalStores", [](CallContext& ctx, const Json&) { return st::getLocalStores(ctx.db); },
            kPage);
  table.add(
      "settings.getTerminology",
      [](CallContext& ctx, const Json& args) {
        // A given storeType is first passed through effectiveStoreType, and the answer carries
        // that result, which may differ from what was sent. Without the argument the active
        // store's own type is used.
        auto type = optionalString("settings.getTerminology", args, "storeType");
        std::string storeType = type ? st::effectiveStoreType(Json(*type))
                                     : storeContext(ctx)["storeType"].get<std::string>();
        return Json{{"storeType", storeType}, {"terminology", st::terminologyFor(storeType)}};
      },
      kPage);
  table.add("settings.getOptions", [](CallContext&, const Json&) { return st::settingsOptions(); }, kPage);
  table.add(
      "settings.getAccess",
      [](CallContext& ctx, const Json& args) {
        return identity::settingsAccess(ctx.db, optionalString("settings.getAccess", args, "tab"));
      },
      kPage);
  table.add(
      "settings.switchStore",
      [](CallContext& ctx, const Json& args) {
        // The permission alone is not enough here: switchStore takes the user's row as well, so it
        // is fetched first and the call is refused when nobody is signed in.
        Json user = signedInUser(ctx);
        // The view is built before the background run is started, so it describes the store just
        // switched to without waiting for that run.
        Json view = st::storeContextView(
            st::switchStore(ctx.db, user, requireString("settings.switchStore", args, "storeId")),
            ctx.db.ports().clock.nowMs());
        // The new store's rows and windows come down with a run of their own.
        identity::IdentityServices services = identity::identityServices(ctx.db);
        // The callback can be unset, in which case the switch is complete without a sync run.
        if (services.startBackgroundSync) {
          // By now the switch has been made, so a failure to start the sync is logged and must not
          // turn the answer into an error.
          try {
            services.startBackgroundSync();
          } catch (const std::exception& e) {
            log::warn(std::string("[Sync] Background sync after a store switch did not start: ") + e.what());
          }
        }
        return view;
      },
      pageWith("manage_staff"));

  // --- profile changes ---
  table.add(
      "settings.updateStore",
      [](CallContext& ctx, const Json& args) {
        // The changes go through without an area check, unlike the two narrower commands below,
        // because this command asks for the permission over the store's settings as a whole.
        st::updateActiveStore(ctx.db, requireObject("settings.updateStore", args, "changes"));
        return storeContext(ctx);
      },
      pageWith("manage_store_settings"));
  table.add(
      "settings.saveBusinessInfo",
      [](CallContext& ctx, const Json& args) {
        // Unlike settings.updateStore, this save is also given the cloud access. The context is
        // read back once it has returned without an error.
        st::saveBusinessInfo(ctx.db, cloudOf(ctx), requireObject("settings.saveBusinessInfo", args, "changes"));
        return storeContext(ctx);
      },
      pageWith("manage_store_settings"));
  table.add(
      "settings.setTheme",
      [](CallContext& ctx, const Json& args) {
        // Called for its refusal alone: kPage names no permission, so without this line the
        // handler would have no sign-in check.
        signedInUser(ctx);
        // The change object is built here with the single key theme, so other keys in the
        // arguments are not passed to the update.
        st::updateActiveStore(ctx.db, Json{{"theme", requireString("settings.setTheme", args, "theme")}});
        return storeContext(ctx);
      },
      kPage);
  table.add(
      "settings.updateAlerts",
      [](CallContext& ctx, const Json& args) {
        signedInUser(ctx);
        const Json& changes = requireObject("settings.updateAlerts", args, "changes");
        // This command is open to any signed-in user, so the area check must stay ahead of the
        // update. Without it, a caller lacking manage_store_settings could pass other settings
        // through here.
        requireArea("settings.updateAlerts", changes, st::SettingsArea::Alerts);
        st::updateActiveStore(ctx.db, changes);
        return storeContext(ctx);
      },
      kPage);
  table.add(
      "settings.updatePaymentMethods",
      [](CallContext& ctx, const Json& args) {
        const Json& changes = requireObject("settings.updatePaymentMethods", args, "changes");
        requireArea("settings.updatePaymentMethods", changes, st::SettingsArea::PaymentMethods);
        st::updateActiveStore(ctx.db, changes);
        return storeContext(ctx);
      },
      pageWith("manage_payment_accounts"));

  // --- payment accounts ---
  table.add(
      "settings.getPaymentAccounts",
      [](CallContext& ctx, const Json& args) {
        // Account numbers are for the store's own staff; only support
        // scripts read another store's accounts.
        std::optional<std::string> store;
        // A page call that sends storeId is neither refused nor obeyed: the argument is not read
        // and store stays empty. A support call without storeId passes the same empty value, but
        // skips the sign-in check.
        if (ctx.caller == Caller::Support)
          store = optionalString("settings.getPaymentAccounts", args, "storeId");
        else
          signedInUser(ctx);
        return accountsView(ctx, st::getPaymentAccounts(ctx.db, store));
      },
      kPage);
  table.add(
      "settings.savePaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.savePaymentAccount";
        // The form is parsed before either write, so fields it rejects leave the accounts
        // unchanged.
        st::PaymentAccountForm form = st::paymentAccountFormFrom(requireObject(name, args, "fields"));
        auto id = optionalString(name, args, "id");
        std::string saved;
        // The presence of id chooses between update and create. Either way saved ends up holding
        // the account's id, which the default step and the answer both use.
        if (id) {
          st::updatePaymentAccount(ctx.db, *id, form);
          saved = *id;
        } else {
          saved = st::createPaymentAccount(ctx.db, form);
        }
        // Runs after the save because a new account has no id until then. For example, with no id
        // and setAsDefault true, the created id is stored as this device's default for the method
        // of the form's account type, and the answer has created true.
        if (optionalBool(name, args, "setAsDefault", false)) {
          auto store = ctx.db.getActiveStoreId();
          // Defaults are kept per store, so with no store open this step is skipped and the
          // account stays saved.
          if (store)
            st::setDefaultPaymentAccount(ctx.db.ports().localStorage, *store,
                                         st::defaultMethodForAccountType(form.accountType), saved);
        }
        return Json{{"id", saved}, {"created", !id.has_value()}};
      },
      pageWith("manage_payment_accounts"));
  table.add(
      "settings.deletePaymentAccount",
      [](CallContext& ctx, const Json& args) {
        st::deletePaymentAccount(ctx.db, requireString("settings.deletePaymentAccount", args, "id"));
        return Json{{"success", true}};
      },
      pageWith("manage_payment_accounts"));
  // Defaults are read from the device's local storage, not from the database.
  table.add(
      "settings.getDefaultPaymentAccounts",
      [](CallContext& ctx, const Json&) { return st::getDefaultPaymentAccounts(ctx.db.ports().localStorage); }, kPage);
  table.add(
      "settings.setDefaultPaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.setDefaultPaymentAccount";
        auto& local = ctx.db.ports().localStorage;
        // The store comes from the arguments, not from the active store, so a default can be set
        // for a store that is not open. The full set is read again afterwards for the answer.
        st::setDefaultPaymentAccount(local, requireString(name, args, "storeId"), requireString(name, args, "method"),
                                     requireString(name, args, "accountId"));
        return st::getDefaultPaymentAccounts(local);
      },
      pageWith("manage_payment_accounts"));
  table.add(
      "settings.clearDefaultPaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.clearDefaultPaymentAccount";
        auto& local = ctx.db.ports().localStorage;
        st::clearDefaultPaymentAccount(local, requireString(name, args, "storeId"), requireString(name, args, "method"));
        return st::getDefaultPaymentAccounts(local);
      },
      pageWith("manage_payment_accounts"));

  // --- system configuration and facts ---
  table.add(
      "settings.getSystemConfig",
      [](CallContext& ctx, const Json& args) {
        return Json{{"value", st::getSystemConfig(ctx.db, requireString("settings.getSystemConfig", args, "key"))}};
      },
      kPage);
  // Service-wide values arrive from the cloud; the page never sets them.
  table.add("settings.setSystemConfig", [](CallContext& ctx, const Json& args) {
    // The value may be of any JSON type, so it is looked up directly instead of through a typed
    // helper. A missing value is passed on as null.
    auto value = args.find("value");
    st::setSystemConfig(ctx.db, requireString("settings.setSystemConfig", args, "key"),
                        value == args.end() ? Json() : *value);
    return Json{{"success", true}};
  });
  table.add(
      "settings.getDeviceCounts",
      [](CallContext& ctx, const Json&) {
        // All five figures are taken through the local database handle, with no cloud access
        // passed.
        return Json{{"activeUserCount", identity::getActiveUserCount(ctx.db)},
                    {"totalUserCount", identity::getTotalUserCount(ctx.db)},
                    {"totalRecordCount", st::getTotalRecordCount(ctx.db)},
                    {"syncQueueCount", st::getSyncQueueCount(ctx.db)},
                    {"syncQueueBreakdown", st::getSyncQueueBreakdown(ctx.db)}};
      },
      kPage);
  table.add(
      "settings.getSystemInfo",
      [](CallContext& ctx, const Json&) { return st::systemInfo(ctx.db, sync::nativeDeviceLabel()); }, kPage);

  // --- branches and fleet (cloud) ---
  table.add(
      "settings.listBranches", [](CallContext& ctx, const Json&) { return st::listBranches(cloudOf(ctx)); },
      pageWith("manage_store_settings"));
  table.add(
      "settings.createBranch",
      [](CallContext& ctx, const Json& args) {
        // Only the cloud access is passed, whereas updating and deleting a branch also receive the
        // local database.
        return st::createBranch(cloudOf(ctx), st::branchFormFrom(requireObject("settings.createBranch", args, "fields")));
      },
      pageWith("manage_store_settings"));
  table.add(
      "settings.updateBranch",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.updateBranch";
        // The update finishes before the context is built, so the context reflects whatever the
        // update changed locally. The answer holds both the branch and that context.
        Json answer = st::updateBranch(ctx.db, cloudOf(ctx), requireString(name, args, "id"),
                                       st::branchFormFrom(requireObject(name, args, "fields")));
        return Json{{"store", answer}, {"context", storeContext(ctx)}};
      },
      pageWith("manage_store_settings"));
  table.add(
      "settings.deleteBranch",
      [](CallContext& ctx, const Json& args) {
        st::deleteBranch(ctx.db, cloudOf(ctx), requireString("settings.deleteBranch", args, "id"));
        return Json{{"success", true}};
      },
      pageWith("manage_store_settings"));
  table.add(
      "settings.getFleetOverview", [](CallContext& ctx, const Json&) { return st::fleetOverview(cloudOf(ctx)); },
      pageWith("manage_store_settings"));
  table.add(
      "settings.sendDailySummary",
      [](CallContext& ctx, const Json&) { return Json{{"message", st::sendDailySummary(cloudOf(ctx))}}; },
      pageWith("manage_store_settings"));
  table.add(
      "settings.getContactSpecialist",
      [](CallContext& ctx, const Json&) { return Json{{"specialist", st::getContactSpecialist(cloudOf(ctx))}}; },
      pageWith("manage_store_settings"));

  // --- the owner's own account (cloud) ---
  table.add(
      "settings.getPersonalInfo", [](CallContext& ctx, const Json&) { return st::getPersonalInfo(ctx.db, cloudOf(ctx)); },
      pageWith("manage_staff"));
  table.add(
      "settings.updatePersonalInfo",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.updatePersonalInfo";
        // A field left out is passed as empty text, the same as one sent empty. For example,
        // arguments holding just a phone of "0803" pass "", "" and "0803", so a caller should send
        // all three values.
        st::updatePersonalInfo(cloudOf(ctx), optionalString(name, args, "first_name").value_or(""),
                               optionalString(name, args, "last_name").value_or(""),
                               optionalString(name, args, "phone").value_or(""));
        return Json{{"message", "Profile updated successfully"}};
      },
      pageWith("manage_staff"));

  // --- online payments (cloud) ---
  table.add(
      "settings.listPaymentBanks",
      [](CallContext& ctx, const Json& args) {
        // C++ does not fix the order in which these arguments are evaluated. With no store open
        // and no country given, either error may be the one returned.
        return Json{{"banks", st::listPaymentBanks(cloudOf(ctx), activeStoreOrRefuse(ctx),
                                                   requireString("settings.listPaymentBanks", args, "country"))}};
      },
      pageWith("manage_online_store"));
  table.add(
      "settings.verifyPaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.verifyPaymentAccount";
        return st::verifyPaymentAccount(cloudOf(ctx), activeStoreOrRefuse(ctx),
                                        requireString(name, args, "account_number"),
                                        requireString(name, args, "bank_code"), requireString(name, args, "country"));
      },
      pageWith("manage_online_store"));
  table.add(
      "settings.connectPaymentAccount",
      [](CallContext& ctx, const Json& args) {
        const char* name = "settings.connectPaymentAccount";
        // Nothing from settings.verifyPaymentAccount is kept here, so the same three account
        // fields are required again. confirmed_unverifiable counts as false unless the caller
        // sends it.
        st::connectPaymentAccount(cloudOf(ctx), activeStoreOrRefuse(ctx), requireString(name, args, "account_number"),
                                  requireString(name, args, "bank_code"), requireString(name, args, "country"),
                                  optionalBool(name, args, "confirmed_unverifiable", false));
        return Json{{"message", "Payment account connected."}};
      },
      pageWith("manage_online_store"));
}

}  // namespace kelvane::api
