// Commands of users, sign-in and permission groups. Sign-in, the session and
// the reads the screens need are granted to the page; every command that
// changes staff or groups names the permission it needs, which the check
// installed here tests against the signed-in user's stored role and group.
//
// Two operations stay off the page on purpose: sign-in without a PIN (only
// the core's own onboarding signs in once the cloud accepted the account)
// and adopting a hand-off user given as data (the page hands over the code
// instead, and the user comes from the cloud's answer). The PIN hash helpers
// serve support scripts only.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "identity/cloud_link.h"
#include "identity/lockout.h"
#include "identity/permission_catalog.h"
#include "identity/permission_groups.h"
#include "identity/permissions.h"
#include "identity/pin_hash.h"
#include "identity/session.h"
#include "identity/sign_in.h"
#include "identity/staff_roster.h"
#include "identity/users.h"
#include "store/preferences.h"

namespace kelvane::api {
namespace {

using namespace kelvane::identity;
namespace prefs = store::preferences;

// Shared by the commands that need no permission; add() takes its options by value, so each entry
// keeps its own copy.
const CommandOptions kPage{.grantedToPage = true};

// The page may call the command, but the table runs it only when the permission check accepts the
// key.
CommandOptions pageWith(const char* permission) { return CommandOptions{.grantedToPage = true, .permission = permission}; }

// The services attached for this database, with the call's cloud client
// when none was attached with them.
IdentityServices servicesFor(CallContext& ctx) {
  // The fallback is set on this local value for the current call. The pointer can still be null
  // afterwards, when neither the attached services nor the context has a cloud client.
  IdentityServices services = identityServices(ctx.db);
  if (!services.cloud) services.cloud = ctx.cloud;
  return services;
}

// A link that does not succeed is an ordinary answer with success false and a message, not an
// error object, so the page has to read "success".
Json linkAnswer(const LinkResult& result) { return Json{{"success", result.success}, {"message", result.message}}; }

// Accepts one text or a list of texts: "view_reports" gives a list of one. A missing key is
// refused, an empty list is allowed, and a single item that is not text refuses the whole list.
std::vector<std::string> permissionKeys(const std::string& command, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it != args.end() && it->is_string()) return {it->get<std::string>()};
  const Json& list = requireArray(command, args, key);
  std::vector<std::string> keys;
  for (const Json& item : list) {
    if (!item.is_string())
      throw Error(ErrorCode::InvalidArgument,
                  "Invalid argument `" + key + "` for command " + command + ": expected texts");
    keys.push_back(item.get<std::string>());
  }
  return keys;
}

// A missing or null mode means "any". The comparison is exact, so "ANY" is refused.
PermissionMode modeOf(const std::string& command, const Json& args) {
  auto mode = optionalString(command, args, "mode").value_or("any");
  if (mode == "any") return PermissionMode::Any;
  if (mode == "all") return PermissionMode::All;
  throw Error(ErrorCode::InvalidArgument, "Invalid argument `mode` for command " + command + ": expected \"any\" or \"all\"");
}

// The stored row of a user a staff command acts on; "User not found" for an
// unknown or deleted one unless `deletedToo`.
Json targetUser(store::Database& db, const std::string& id, bool deletedToo = false) {
  Json row = getUserRow(db, id);
  // The null test comes first, so an unknown id is refused even with deletedToo. A row counts as
  // deleted only when "_deleted" is a number other than 0; a missing or null mark means the user
  // is live.
  bool gone = row.is_null() || (!deletedToo && row["_deleted"].is_number() && row["_deleted"].get<double>() != 0);
  if (gone) throw Error(ErrorCode::NotFound, "User not found");
  return row;
}

// The storage refuses a second row with the same unique value (an e-mail
// another user holds): the roster reports it as a taken username.
template <class Fn>
auto withUniqueMessage(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    // The cast gives null for exceptions that are not an Error. An Error that is already a
    // Conflict keeps its own message, even if that contains "UNIQUE"; other exceptions are
    // recognised by that word, in capitals, in their text.
    const auto* known = dynamic_cast<const Error*>(&e);
    bool storageRefusal = !(known && known->code() == ErrorCode::Conflict) &&
                          std::string(e.what()).find("UNIQUE") != std::string::npos;
    if (storageRefusal) throw Error(ErrorCode::Conflict, "Username already exists");
    // Rethrows the original object with its full type, so a FieldError still reaches the table
    // with its field.
    throw;
  }
}

// {storeId?, allStores?}: one store's roster (the active store's by default)
// or every store's.
RosterScope rosterScope(const std::string& command, const Json& args) {
  return RosterScope{optionalString(command, args, "storeId"), optionalBool(command, args, "allStores", false)};
}

// User and group are read once, and the sign-in flag, the group and the access flags all come from
// that pair, so they cannot disagree within one answer. The "user" entry is read separately
// through currentSessionUser.
Json sessionState(store::Database& db) {
  Json user = signedInUser(db);
  Json group = signedInGroup(db, user);
  // Inspection and cloud link are reported by whether a value is stored, not by what it holds, so
  // the token itself does not appear in this answer.
  Json state = {{"user", currentSessionUser(db)},
                {"isAuthenticated", !user.is_null()},
                {"isImpersonating", isImpersonating(db)},
                {"isInspecting", prefs::readString(db.ports().sessionStorage, prefs::StorageKeys::tillInspection).has_value()},
                {"isCloudLinked", prefs::getAuthToken(db.ports().credentials).has_value()},
                {"permissionGroup", group}};
  // Merges the flags into the top level of the answer; a flag with the same name as an entry above
  // would replace it.
  state.update(authFlags(user, group));
  return state;
}

void registerUserCommands(CommandTable& table) {
  table.add("identity.getUsers", [](CallContext& ctx, const Json& args) {
    return staffRoster(ctx.db, rosterScope("identity.getUsers", args));
  }, kPage);
  table.add("identity.getDeletedUsers", [](CallContext& ctx, const Json& args) {
    return Json{{"users", deletedStaff(ctx.db, rosterScope("identity.getDeletedUsers", args))}};
  }, kPage);
  table.add("identity.getStaffCount", [](CallContext& ctx, const Json&) {
    return Json{{"count", getStaffCount(ctx.db)}};
  }, kPage);
  table.add("identity.getStaffActivity", [](CallContext& ctx, const Json& args) {
    // Without a limit 200 is passed; a given number goes on as it is, with no range check here.
    return Json{{"entries", staffActivity(ctx.db, optionalInteger("identity.getStaffActivity", args, "limit", 200))}};
  }, pageWith("manage_staff"));
  // A read, but the file lists every staff member's e-mail: only for those
  // who manage staff.
  table.add("identity.exportStaffCsv", [](CallContext& ctx, const Json& args) {
    return exportStaffCsv(ctx.db, rosterScope("identity.exportStaffCsv", args));
  }, pageWith("manage_staff"));

  table.add("identity.createUser", [](CallContext& ctx, const Json& args) {
    const Json& data = requireObject("identity.createUser", args, "data");
    // Staff added from the roster always get a PIN and a group; only the
    // core's own onboarding creates an owner without them.
    checkStaffForm(data, true);
    // The form is resolved first, so that the check on the editor's rights sees the fields that
    // will be stored and not the raw input. The nullptr stands for the existing user, which a new
    // one does not have.
    Json fields = resolveStaffFields(ctx.db, nullptr, data);
    checkStaffChange(ctx.db, currentGroupEditor(ctx.db), nullptr, fields);
    return Json{{"id", withUniqueMessage([&] { return createUser(ctx.db, fields); })}};
  }, pageWith("manage_staff"));

  table.add("identity.updateUser", [](CallContext& ctx, const Json& args) {
    std::string id = requireString("identity.updateUser", args, "id");
    const Json& data = requireObject("identity.updateUser", args, "data");
    // Refuses unknown and deleted users before any rule is tested, so the checks that follow work
    // on a live row.
    Json target = targetUser(ctx.db, id);
    checkDefaultAdminRule(target, "edit");
    checkStaffForm(data, false);
    // Unlike in createUser, the existing row is passed along, both here and to the rights check,
    // so the change is judged against what is stored.
    Json fields = resolveStaffFields(ctx.db, target, data);
    checkStaffChange(ctx.db, currentGroupEditor(ctx.db), target, fields);
    // The administrator rule and the write share one transaction, so the state that was tested is
    // the state that is changed. The row is read again inside it because the copy above was taken
    // earlier.
    ctx.db.withinTransaction([&] {
      requireAnotherAdministrator(ctx.db, targetUser(ctx.db, id), fields, false);
      withUniqueMessage([&] { updateUser(ctx.db, id, fields); return 0; });
    });
    // Tells the page whether a new PIN was part of the change without returning it. A "pin" that
    // is absent, null or empty in the resolved fields gives false.
    return Json{{"success", true}, {"pinChanged", fields.contains("pin") && fields["pin"].is_string() &&
                                                      !fields["pin"].get<std::string>().empty()}};
  }, pageWith("manage_staff"));

  table.add("identity.setUserActive", [](CallContext& ctx, const Json& args) {
    std::string id = requireString("identity.setUserActive", args, "id");
    // Leaving out "active" activates the user; only an explicit false deactivates.
    bool active = optionalBool("identity.setUserActive", args, "active", true);
    Json target = targetUser(ctx.db, id);
    // Applies to deactivating only, so activating the user is not stopped by this rule.
    if (!active) checkDefaultAdminRule(target, "deactivate");
    // The empty object says that no form fields change; the call still tests whether this editor
    // may act on this user.
    checkStaffChange(ctx.db, currentGroupEditor(ctx.db), target, Json::object());
    Json change = {{"is_active", active ? 1 : 0}};
    // The same change object goes to the administrator rule and to the update, so the rule judges
    // exactly what is written, for example is_active 0.
    ctx.db.withinTransaction([&] {
      requireAnotherAdministrator(ctx.db, targetUser(ctx.db, id), change, false);
      updateUser(ctx.db, id, change);
    });
    return Json{{"success", true}};
  }, pageWith("manage_staff"));

  table.add("identity.deleteUser", [](CallContext& ctx, const Json& args) {
    std::string id = requireString("identity.deleteUser", args, "id");
    Json target = targetUser(ctx.db, id);
    checkDefaultAdminRule(target, "delete");
    checkStaffChange(ctx.db, currentGroupEditor(ctx.db), target, Json::object());
    checkMainAccountRule(target);
    ctx.db.withinTransaction([&] {
      // The last argument is true here and false for edits: the user is about to go altogether, so
      // there are no changed fields to pass.
      requireAnotherAdministrator(ctx.db, targetUser(ctx.db, id), Json::object(), true);
      deleteUser(ctx.db, id);
    });
    return Json{{"success", true}};
  }, pageWith("manage_staff"));

  table.add("identity.restoreUser", [](CallContext& ctx, const Json& args) {
    std::string id = requireString("identity.restoreUser", args, "id");
    // The flag admits deleted rows, without which the user to be restored would be reported as not
    // found. A user who is not deleted passes as well.
    Json target = targetUser(ctx.db, id, true);
    checkStaffChange(ctx.db, currentGroupEditor(ctx.db), target, Json::object());
    restoreUser(ctx.db, id);
    return Json{{"success", true}};
  }, pageWith("manage_staff"));

  // Support only: the hash of a PIN and the check of a PIN against a stored
  // value, for scripts that prepare or inspect user rows.
  table.add("identity.hashPin", [](CallContext& ctx, const Json& args) {
    return Json{{"hash", hashPin(ctx.db.ports().random, requireString("identity.hashPin", args, "pin"))}};
  });
  // No options are given, so the page grant keeps its default of false and the table refuses this
  // command to the page.
  table.add("identity.pinMatches", [](CallContext&, const Json& args) {
    return Json{{"matches", pinMatches(requireString("identity.pinMatches", args, "entered"),
                                       requireString("identity.pinMatches", args, "stored"))}};
  });
}

void registerSessionCommands(CommandTable& table) {
  table.add("identity.login", [](CallContext& ctx, const Json& args) {
    std::string identifier = requireString("identity.login", args, "identifier");
    // A secret that is missing, null or empty ends up as the same empty text, so the one test
    // below covers all three.
    std::string secret = optionalString("identity.login", args, "secret").value_or("");
    // Without a secret every candidate would qualify: never from a command.
    if (secret.empty()) return Json{{"signedIn", false}, {"user", nullptr}, {"inspection", false}};
    SignInResult result = login(ctx.db, servicesFor(ctx), identifier, secret);
    // "inspection" is true only together with a successful sign-in, so a failed attempt never
    // reports an inspection session.
    return Json{{"signedIn", result.signedIn}, {"user", result.user}, {"inspection", result.adminTillSession && result.signedIn}};
  }, kPage);

  table.add("identity.logout", [](CallContext& ctx, const Json&) {
    logout(ctx.db);
    return Json{{"success", true}};
  }, kPage);

  table.add("identity.restoreSession", [](CallContext& ctx, const Json&) {
    RestoredSession restored = restoreSession(ctx.db);
    // The page receives the user together with the impersonation and lock state, so it needs no
    // second call to decide what to show.
    return Json{{"user", restored.user}, {"impersonating", restored.impersonating}, {"locked", restored.locked}};
  }, kPage);

  table.add("identity.currentUser", [](CallContext& ctx, const Json&) { return sessionState(ctx.db); }, kPage);

  table.add("identity.recentUsers", [](CallContext& ctx, const Json&) {
    return Json{{"users", getRecentUsers(ctx.db)}};
  }, kPage);
  table.add("identity.forgetRecentUser", [](CallContext& ctx, const Json& args) {
    forgetRecentUser(ctx.db, requireString("identity.forgetRecentUser", args, "username"));
    // The list is read after the removal, so the page can replace its copy with this answer.
    return Json{{"users", getRecentUsers(ctx.db)}};
  }, kPage);

  table.add("identity.signInStatus", [](CallContext& ctx, const Json&) {
    return Json{{"activeUserCount", getActiveUserCount(ctx.db)}, {"recentUsers", getRecentUsers(ctx.db)}};
  }, kPage);

  // Whether a typed e-mail belongs to a local user: the sign-in form offers
  // the cloud password field only when it does not.
  table.add("identity.hasLocalUser", [](CallContext& ctx, const Json& args) {
    // Normalised once, so the lookup and the test for a complete e-mail judge the same text.
    std::string identifier = normaliseIdentifier(requireString("identity.hasLocalUser", args, "identifier"));
    return Json{{"exists", !getUsersByUsernameOrEmail(ctx.db, identifier).empty()},
                {"isCompleteEmail", isCompleteEmail(identifier)}};
  }, kPage);

  table.add("identity.lockoutStatus", [](CallContext& ctx, const Json& args) {
    // The time is taken from the platform's clock port and passed in, so the answer follows
    // whatever clock the platform provides.
    LockoutState state = checkLoginLockout(ctx.db.ports(),
                                           requireString("identity.lockoutStatus", args, "identifier"),
                                           ctx.db.ports().clock.nowMs());
    // "remaining" is text to display and is null when there is no lockout, while "remainingMs" is
    // sent in both cases.
    return Json{{"locked", state.locked},
                {"remainingMs", state.remainingMs},
                {"remaining", state.locked ? Json(formatLockoutRemaining(state.remainingMs)) : Json(nullptr)}};
  }, kPage);

  table.add("identity.changePin", [](CallContext& ctx, const Json& args) {
    // A missing PIN is passed on as empty text, so the page gets changePin's own success and
    // message instead of an invalid_argument error. A value of another type is still refused by
    // the helper.
    PinChange change = changePin(ctx.db, optionalString("identity.changePin", args, "current").value_or(""),
                                 optionalString("identity.changePin", args, "next").value_or(""));
    return Json{{"success", change.success}, {"message", change.message}};
  }, kPage);

  table.add("identity.verifyPin", [](CallContext& ctx, const Json& args) {
    return Json{{"valid", verifyPin(ctx.db, servicesFor(ctx), requireString("identity.verifyPin", args, "pin"))}};
  }, kPage);

  table.add("identity.hasPermission", [](CallContext& ctx, const Json& args) {
    // The argument is called "permission" but may be a list: ["a", "b"] without a mode is granted
    // when either is held, and with mode "all" only when both are.
    auto keys = permissionKeys("identity.hasPermission", args, "permission");
    return Json{{"granted", currentUserHasPermission(ctx.db, keys, modeOf("identity.hasPermission", args))}};
  }, kPage);
}

void registerCloudLinkCommands(CommandTable& table) {
  table.add("identity.linkCloudAccount", [](CallContext& ctx, const Json& args) {
    // Missing fields go on as empty text, so the answer keeps the success and message form the
    // dialog reads. Only values of the wrong type give an error object.
    return linkAnswer(linkCloudAccount(ctx.db, servicesFor(ctx),
                                       optionalString("identity.linkCloudAccount", args, "email").value_or(""),
                                       optionalString("identity.linkCloudAccount", args, "password").value_or("")));
  }, kPage);
  table.add("identity.linkWithRelinkCode", [](CallContext& ctx, const Json& args) {
    return linkAnswer(linkWithRelinkCode(ctx.db, servicesFor(ctx),
                                         optionalString("identity.linkWithRelinkCode", args, "code").value_or("")));
  }, kPage);
  table.add("identity.relinkCodeAccess", [](CallContext& ctx, const Json&) {
    // Lets the page ask before offering the code; it makes no code itself.
    return Json{{"allowed", mayGenerateRelinkCode(ctx.db, servicesFor(ctx))}};
  }, kPage);
  table.add("identity.generateRelinkCode", [](CallContext& ctx, const Json&) {
    return generateRelinkCode(ctx.db, servicesFor(ctx));
  }, kPage);
  table.add("identity.completeHandoff", [](CallContext& ctx, const Json& args) {
    // The return code stays optional and is not turned into empty text, so completeHandoff can
    // tell an absent one from an empty one.
    return completeHandoff(ctx.db, servicesFor(ctx),
                           optionalString("identity.completeHandoff", args, "code").value_or(""),
                           optionalString("identity.completeHandoff", args, "return_code"));
  }, kPage);
  table.add("identity.getSessions", [](CallContext& ctx, const Json&) {
    return Json{{"sessions", getCloudSessions(ctx.db, servicesFor(ctx))}};
  }, kPage);
  table.add("identity.revokeSession", [](CallContext& ctx, const Json& args) {
    // The success answer is reached only when the call returns; an exception skips it and becomes
    // an error object in the table.
    revokeCloudSession(ctx.db, servicesFor(ctx), requireString("identity.revokeSession", args, "id"));
    return Json{{"success", true}};
  }, kPage);
  table.add("identity.revokeAllSessions", [](CallContext& ctx, const Json&) {
    revokeAllCloudSessions(ctx.db, servicesFor(ctx));
    return Json{{"success", true}};
  }, kPage);
}

void registerPermissionCommands(CommandTable& table) {
  table.add("permissions.catalog", [](CallContext&, const Json&) { return catalogJson(); }, kPage);
  table.add("permissions.listGroups", [](CallContext& ctx, const Json&) {
    return Json{{"groups", editorGroups(ctx.db)}};
  }, kPage);
  table.add("permissions.currentGroup", [](CallContext& ctx, const Json&) {
    // Uses the same pair of reads as sessionState, so both answers name the same group.
    return Json{{"group", signedInGroup(ctx.db, signedInUser(ctx.db))}};
  }, kPage);
  table.add("permissions.grantScope", [](CallContext& ctx, const Json&) {
    GroupEditor editor = currentGroupEditor(ctx.db);
    // Describes how far the signed-in user may go when editing groups; "ownGroupId" is null when
    // the editor has no group.
    return Json{{"unrestricted", editor.scope.unrestricted},
                {"ownPermissions", editor.scope.ownPermissions},
                {"ownGroupId", editor.ownGroupId ? Json(*editor.ownGroupId) : Json(nullptr)}};
  }, kPage);
  table.add("permissions.guards", [](CallContext& ctx, const Json& args) {
    // Read once, so the route decisions and the navigation below are made for the same user and
    // group.
    Json user = signedInUser(ctx.db);
    Json group = signedInGroup(ctx.db, user);
    Json routes = routeGuards();
    // Adds the decision to each rule in place. A route whose permission is not text is tested with
    // an empty permission, and its "allowSalesStaff" must be a boolean, as it is read without a
    // check.
    for (Json& route : routes)
      route["allowed"] = routeAllowed(user, group, route["permission"].is_string() ? route["permission"].get<std::string>() : "",
                                      route["allowSalesStaff"].get<bool>());
    // The routes and the navigation are worked out for this user, while the settings tab rules go
    // out as they are. Without a "pharmacy" argument the navigation is built with true.
    return Json{{"routes", routes},
                {"settingsTabs", settingsTabRules()},
                {"navigation", navigationFor(user, group, optionalBool("permissions.guards", args, "pharmacy", true))}};
  }, kPage);
  table.add("permissions.resolveSettingsTab", [](CallContext& ctx, const Json& args) {
    Json user = signedInUser(ctx.db);
    // As in sessionState, the presence of the stored value is what counts, not its content.
    bool inspecting = prefs::readString(ctx.db.ports().sessionStorage, prefs::StorageKeys::tillInspection).has_value();
    return Json{{"tab", resolveSettingsTab(optionalString("permissions.resolveSettingsTab", args, "tab").value_or(""), user,
                                           signedInGroup(ctx.db, user), inspecting, isImpersonating(ctx.db))}};
  }, kPage);

  // Shared by the commands below that change groups: the page may call them, and the table
  // requires this permission before their handlers start.
  auto editing = pageWith("manage_roles_permissions");
  table.add("permissions.toggle", [](CallContext& ctx, const Json& args) {
    // The editor is built on each call from the signed-in user and passed by address, which is
    // valid because the call ends before this local does.
    GroupEditor editor = currentGroupEditor(ctx.db);
    togglePermission(ctx.db, &editor, requireString("permissions.toggle", args, "groupId"),
                     requireString("permissions.toggle", args, "key"), optionalBool("permissions.toggle", args, "on", true));
    return Json{{"success", true}};
  }, editing);
  table.add("permissions.toggleMany", [](CallContext& ctx, const Json& args) {
    GroupEditor editor = currentGroupEditor(ctx.db);
    // The keys may be one text or a list, and they are switched in the same direction; without
    // "on" they are granted.
    togglePermissions(ctx.db, &editor, requireString("permissions.toggleMany", args, "groupId"),
                      permissionKeys("permissions.toggleMany", args, "keys"),
                      optionalBool("permissions.toggleMany", args, "on", true));
    return Json{{"success", true}};
  }, editing);
  table.add("permissions.createGroup", [](CallContext& ctx, const Json& args) {
    GroupEditor editor = currentGroupEditor(ctx.db);
    // The role is required as well as the name, because a new group starts with keys taken from
    // it.
    return Json{{"id", createGroup(ctx.db, &editor, requireString("permissions.createGroup", args, "name"),
                                   requireString("permissions.createGroup", args, "basedOnRole"))}};
  }, editing);
  table.add("permissions.copyGroup", [](CallContext& ctx, const Json& args) {
    GroupEditor editor = currentGroupEditor(ctx.db);
    return Json{{"id", copyGroup(ctx.db, &editor, requireString("permissions.copyGroup", args, "sourceId"),
                                 requireString("permissions.copyGroup", args, "name"))}};
  }, editing);
  table.add("permissions.revertToDefault", [](CallContext& ctx, const Json& args) {
    GroupEditor editor = currentGroupEditor(ctx.db);
    revertToDefault(ctx.db, &editor, requireString("permissions.revertToDefault", args, "id"));
    return Json{{"success", true}};
  }, editing);
  table.add("permissions.renameGroup", [](CallContext& ctx, const Json& args) {
    renameGroup(ctx.db, requireString("permissions.renameGroup", args, "id"),
                requireString("permissions.renameGroup", args, "name"));
    return Json{{"success", true}};
  }, editing);
  table.add("permissions.deleteGroup", [](CallContext& ctx, const Json& args) {
    deleteGroup(ctx.db, requireString("permissions.deleteGroup", args, "id"));
    return Json{{"success", true}};
  }, editing);

  // The whole of one group at once: a new group (no id) with its keys, or an
  // existing one's keys and name. Every key added or removed passes the same
  // limits as a toggle.
  table.add("permissions.saveGroup", [](CallContext& ctx, const Json& args) {
    const Json& group = requireObject("permissions.saveGroup", args, "group");
    GroupEditor editor = currentGroupEditor(ctx.db);
    // The list is empty both for a missing "permissions" and for []. The two must not be confused
    // for an existing group, which is why the key is tested again below: [] takes every key away,
    // a missing one changes none.
    std::vector<std::string> wanted = group.contains("permissions")
                                          ? permissionKeys("permissions.saveGroup", group, "permissions")
                                          : std::vector<std::string>{};
    auto id = optionalString("permissions.saveGroup", group, "id");
    // An empty name means "keep the name" for an existing group; for a new one it is passed to
    // createGroup as it is.
    auto name = optionalString("permissions.saveGroup", group, "name").value_or("");
    // Saving takes several writes, each of which can be refused. One transaction holds them
    // together, so a refusal halfway is not meant to leave a group with part of its keys.
    return ctx.db.withinTransaction([&]() -> Json {
      // Only a missing or null id creates a group; an empty text counts as an id and is looked up.
      if (!id) {
        // A new group holds exactly the keys given, not its tier's.
        std::string created =
            createGroup(ctx.db, &editor, name, requireString("permissions.saveGroup", group, "based_on_role"));
        // The keys the role brought along are read back so they can be switched off. With a and b
        // seeded and b and c wanted, the group goes from {a, b} to {} and then to {b, c}.
        std::vector<std::string> seeded = getPermissionGroup(ctx.db, created)["permissions"];
        togglePermissions(ctx.db, &editor, created, seeded, false);
        togglePermissions(ctx.db, &editor, created, wanted, true);
        return Json{{"id", created}};
      }
      Json stored = getPermissionGroup(ctx.db, *id);
      // Thrown before any write, so saving a deleted group does not bring it back.
      if (stored.is_null()) throw Error(ErrorCode::NotFound, "That group no longer exists.");
      if (group.contains("permissions")) {
        std::vector<std::string> current = stored["permissions"].get<std::vector<std::string>>();
        // Holds the stored keys that are no longer wanted: with {a, b} stored and {b, c} wanted,
        // it is {a}. Switching on b and c and then switching off a leaves {b, c}.
        std::vector<std::string> removed;
        for (const auto& key : current)
          if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) removed.push_back(key);
        togglePermissions(ctx.db, &editor, *id, wanted, true);
        togglePermissions(ctx.db, &editor, *id, removed, false);
      }
      // Renames only when a different name was given, so saving the keys alone does not touch the
      // name.
      if (!name.empty() && stored["name"] != name) renameGroup(ctx.db, *id, name);
      return Json{{"id", *id}};
    });
  }, editing);
}

}  // namespace

// The four groups use different command names, so their order does not matter; a name used twice
// would abort in add().
void registerIdentityCommands(CommandTable& table) {
  registerUserCommands(table);
  registerSessionCommands(table);
  registerCloudLinkCommands(table);
  registerPermissionCommands(table);

  // Commands that name a permission are refused until this has run. The check is asked again for
  // each call and not remembered, and a later setPermissionCheck would replace it for the whole
  // table, not just for the commands registered here.
  table.setPermissionCheck([](CallContext& ctx, const std::string& permission) {
    return currentUserHasPermission(ctx.db, {permission});
  });
}

}  // namespace kelvane::api
