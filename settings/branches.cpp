// Branches and the fleet overview; see branches.h.
#include "settings/branches.h"

#include "platform/text.h"
#include "settings/profile_fields.h"
#include "settings/store_profile.h"
#include "settings/terminology.h"
#include "store/error.h"
#include "sync/endpoints.h"

namespace kelvane::settings {
namespace {

// A missing key and an explicit null both read as blank, while any other non-string, such as the
// number 42 for phone, is refused with the key named in the error. Trimming here means a value of
// only spaces also counts as blank, which the name check in branchFormFrom relies on.
std::string textField(const Json& fields, const char* key) {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(ErrorCode::InvalidArgument, std::string("Invalid value for ") + key);
  return platform::trim(it->get<std::string>());
}

// The values are matched by position, so their order has to follow the members of StoreFields.
// Blank fields go to the cloud as empty strings, whereas localColumns stores them as null.
sync::StoreFields wireFields(const BranchForm& form) {
  return sync::StoreFields{form.name, form.location, form.address, form.phone, form.storeType};
}

Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

}  // namespace

BranchForm branchFormFrom(const Json& fields) {
  if (!fields.is_object()) throw Error(ErrorCode::InvalidArgument, "The store's fields must be an object");
  BranchForm form;
  form.name = textField(fields, "name");
  if (form.name.empty()) throw Error(ErrorCode::InvalidArgument, "Store name is required");
  form.location = textField(fields, "location");
  form.address = textField(fields, "address");
  form.phone = textField(fields, "phone");
  std::string type = textField(fields, "store_type");
  // The default is applied before the check, so a blank type passes as "pharmacy" and only a type
  // that was really given can be refused.
  form.storeType = effectiveStoreType(Json(type));
  if (!isStoreType(form.storeType))
    throw Error(ErrorCode::InvalidArgument, "Store type must be one of: pharmacy, grocery, supermarket, general, retail");
  return form;
}

Json listBranches(const CloudAccess& cloud) {
  Json stores = callCloud(cloud, {"Failed to load stores"}, [](sync::ApiClient& api) { return sync::getStores(api); });
  // Takes either a bare array or one wrapped in "data". Any other shape becomes an empty list
  // rather than an error, so callers can always iterate over the result.
  if (stores.is_object() && stores.contains("data")) stores = stores["data"];
  return stores.is_array() ? stores : Json::array();
}

// The columns a branch's form fills in its stores row.
Json localColumns(const BranchForm& form) {
  return Json{{"name", form.name},
              {"location", textOrNull(form.location)},
              {"address", textOrNull(form.address)},
              {"phone", textOrNull(form.phone)},
              {"store_type", form.storeType}};
}

// A branch's details follow the store profile's rules; checking them before
// the cloud call keeps the cloud from taking what this device would refuse.
void checkBranchForm(const BranchForm& form) { validateProfileChanges(localColumns(form), Json::object(), 0); }

Json createBranch(const CloudAccess& cloud, const BranchForm& form) {
  checkBranchForm(form);
  return callCloud(cloud, {"Failed to save store"},
                   [&](sync::ApiClient& api) { return sync::createStore(api, wireFields(form)); });
}

Json updateBranch(store::Database& db, const CloudAccess& cloud, const std::string& id, const BranchForm& form) {
  // Runs before anything is sent, so a form that breaks the profile rules changes neither the
  // cloud nor the local row.
  checkBranchForm(form);
  // The cloud goes first: if it refuses or can't be reached, callCloud throws and the local row
  // keeps its old details.
  Json answer = callCloud(cloud, {"Failed to save store"},
                          [&](sync::ApiClient& api) { return sync::updateStore(api, id, wireFields(form)); });
  auto active = db.getActiveStoreId();
  // Only the active store is written locally, and only when its row exists here, since updateStore
  // needs a row to change. Edits to other branches reach this device with the next sync.
  if (active && *active == id && !getStoreById(db, id).is_null()) {
    updateStore(db, id, localColumns(form));
  }
  return answer;
}

void deleteBranch(store::Database& db, const CloudAccess& cloud, const std::string& id) {
  auto active = db.getActiveStoreId();
  // With no active store there is nothing to protect and the call goes ahead. The local stores row
  // isn't touched here.
  if (active && *active == id)
    throw Error(ErrorCode::Conflict, "Cannot delete the store this device is currently operating");
  callCloud(cloud, {"Failed to remove store"}, [&](sync::ApiClient& api) { return sync::deleteStore(api, id); });
}

Json fleetOverview(const CloudAccess& cloud) {
  const std::string failure = "Failed to load fleet overview - check your connection.";
  // The same text serves both for no answer and for an error without a usable message. A message
  // the cloud does send still reaches the user, as does kNotLinkedMessage on an unlinked device.
  Json answer = callCloud(cloud, {failure, failure}, [](sync::ApiClient& api) { return sync::getDashboardStats(api); });
  if (answer.is_object() && answer.contains("data") && answer["data"].is_object()) answer = answer["data"];
  // Falls back to an empty object because value() below throws on anything that isn't an object.
  Json stats = answer.is_object() && answer.contains("stats") && answer["stats"].is_object() ? answer["stats"]
                                                                                               : Json::object();
  Json stores = Json::array();
  if (answer.is_object() && answer.contains("stores") && answer["stores"].is_array()) {
    for (const Json& s : answer["stores"]) {
      // An entry that isn't an object is skipped for the same reason, so one malformed store
      // doesn't lose the whole overview.
      if (!s.is_object()) continue;
      // Read into a local first because null, a number and "" must all end up as "unknown"; a
      // default passed to value() would cover only the missing key.
      Json status = s.value("status", Json());
      stores.push_back(Json{{"id", s.value("id", Json())},
                            {"name", s.value("name", Json())},
                            {"status", status.is_string() && !status.get<std::string>().empty() ? status : Json("unknown")},
                            {"lastSync", s.value("lastSync", Json())},
                            {"sales", s.value("sales", Json())}});
    }
  }
  Json lastSync = stats.value("last_sync", Json());
  // Only the exact string "Never" means offline. With empty stats, lastSync is null and online
  // comes out true.
  bool online = !(lastSync.is_string() && lastSync.get<std::string>() == "Never");
  return Json{{"stats", stats}, {"stores", stores}, {"online", online}};
}

std::string sendDailySummary(const CloudAccess& cloud) {
  Json answer = callCloud(cloud, {"Failed to send summary"},
                          [](sync::ApiClient& api) { return sync::sendDashboardSummary(api); });
  // Reached only when the call succeeded, since callCloud throws otherwise, so the fixed text
  // below can report success even if the message is missing, empty or not a string.
  if (answer.is_object() && answer.contains("message") && answer["message"].is_string() &&
      !answer["message"].get<std::string>().empty())
    return answer["message"].get<std::string>();
  return "Summary sent successfully!";
}

}  // namespace kelvane::settings
