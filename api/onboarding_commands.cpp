// Commands of a device's first run: the Setup tab's cards and the store
// wizard. They run before anyone is signed in, so the page reaches them
// without a permission; each one refuses once the device holds a store or
// staff (see identity/onboarding.h, invariant 1), and the store wizard's
// finish needs the permission its settings screen needs.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/onboarding.h"

namespace kelvane::api {
namespace {

using namespace kelvane::identity;

// No permission is named here, which is what lets these commands run with nobody signed in. Of the
// commands below, only settings.finishStoreWizard uses options of its own.
const CommandOptions kPage{.grantedToPage = true};

// An absent argument becomes an empty string, so a missing field is not refused here and the
// identity functions receive it as blank. Commands that cannot go on without a value use
// requireString instead.
std::string text(const char* command, const Json& args, const char* key) {
  return optionalString(command, args, key).value_or("");
}

// The fields are filled by position and all come from strings, so two swapped entries would still
// compile. Keep this order in step with FirstAdmin.
FirstAdmin firstAdminOf(const char* command, const Json& args) {
  return FirstAdmin{text(command, args, "storeName"), optionalString(command, args, "storeType").value_or("pharmacy"),
                    text(command, args, "firstName"), text(command, args, "lastName"),
                    text(command, args, "username"),  text(command, args, "pin")};
}

// The cloud service from identityServices wins, and the one in the call context only fills a gap.
// The change is made to a local value that is returned for this one call.
IdentityServices servicesFor(CallContext& ctx) {
  IdentityServices services = identityServices(ctx.db);
  if (!services.cloud) services.cloud = ctx.cloud;
  return services;
}

}  // namespace

void registerOnboardingCommands(CommandTable& table) {
  table.add("identity.deviceSetupState", [](CallContext& ctx, const Json&) { return deviceSetupState(ctx.db); },
            kPage);
  table.add("identity.startOffline", [](CallContext& ctx, const Json& args) {
    return startOffline(ctx.db, firstAdminOf("identity.startOffline", args));
  }, kPage);
  // The password and its confirmation are both handed on as they came; they are not compared here.
  table.add("identity.registerBusiness", [](CallContext& ctx, const Json& args) {
    const char* name = "identity.registerBusiness";
    return registerBusiness(ctx.db, servicesFor(ctx), firstAdminOf(name, args),
                            CloudAccountFields{text(name, args, "email"), text(name, args, "phone"),
                                               text(name, args, "password"), text(name, args, "confirmPassword")});
  }, kPage);
  table.add("identity.cloudRestore", [](CallContext& ctx, const Json& args) {
    return cloudRestore(ctx.db, servicesFor(ctx), text("identity.cloudRestore", args, "email"),
                        text("identity.cloudRestore", args, "password"));
  }, kPage);
  table.add("identity.selectCloudStore", [](CallContext& ctx, const Json& args) {
    return selectCloudStore(ctx.db, requireString("identity.selectCloudStore", args, "storeId"));
  }, kPage);
  table.add("identity.confirmWipe", [](CallContext& ctx, const Json&) { return confirmWipe(ctx.db); }, kPage);
  // The success answer is built here and is reached only when keepCurrentStore returns, so an
  // exception from it never turns into a success.
  table.add("identity.keepCurrentStore", [](CallContext& ctx, const Json&) {
    keepCurrentStore(ctx.db);
    return Json{{"success", true}};
  }, kPage);
  table.add("identity.restoreBackup", [](CallContext& ctx, const Json& args) {
    return restoreBackup(ctx.db, requireString("identity.restoreBackup", args, "data"));
  }, kPage);
  table.add("identity.takeRestoreNotice", [](CallContext& ctx, const Json&) {
    return Json{{"show", takeRestoreNotice(ctx.db)}};
  }, kPage);

  table.add("settings.storeWizardState", [](CallContext& ctx, const Json&) { return storeWizardState(ctx.db); },
            kPage);
  // Unlike the state command above, this one needs a permission and so a user who holds it. A
  // missing store type becomes "pharmacy", missing texts become blank, and retail suggestions stay
  // off unless asked for.
  table.add("settings.finishStoreWizard", [](CallContext& ctx, const Json& args) {
    const char* name = "settings.finishStoreWizard";
    return finishStoreWizard(ctx.db, StoreWizardFields{optionalString(name, args, "storeType").value_or("pharmacy"),
                                                       text(name, args, "name"), text(name, args, "location"),
                                                       text(name, args, "address"), text(name, args, "phone"),
                                                       optionalBool(name, args, "showRetailSuggestions", false)});
  }, CommandOptions{.grantedToPage = true, .permission = "manage_store_settings"});
}

}  // namespace kelvane::api
