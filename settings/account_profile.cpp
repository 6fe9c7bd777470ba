// Personal information and the contact specialist; see account_profile.h.
#include "settings/account_profile.h"

#include "platform/log.h"
#include "platform/text.h"
#include "store/error.h"
#include "sync/endpoints.h"

namespace kelvane::settings {
namespace {

// Reading through this helper lets callers copy keys without checking first. On a const Json,
// operator[] with a key that isn't there is undefined behaviour, so the contains test has to come
// before it. A missing key, or a row that isn't an object, reads as null.
Json field(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return nullptr;
  return row[key];
}

// Null, numbers and objects all read as "", so callers need only one emptiness test;
// get<std::string>() would throw on them.
std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// The signed-in user's own row on this device, as the card shows it, or
// null without a signed-in user that has a row.
Json localAccount(store::Database& db) {
  Json session = db.getCurrentUser();
  // The id is bound to the query below, so a session without a string id counts as nobody signed
  // in.
  if (!session.is_object() || !session.contains("id") || !session["id"].is_string()) return nullptr;
  Json rows = db.query("SELECT first_name, last_name, username, email FROM users WHERE id = ? AND _deleted = 0",
                       Json::array({session["id"]}));
  if (!rows.is_array() || rows.empty()) return nullptr;
  const Json& row = rows[0];
  Json out = Json::object();
  for (const char* key : {"first_name", "last_name", "username", "email"}) out[key] = field(row, key);
  out["phone"] = nullptr;
  out["source"] = "local";
  out["editable"] = false;
  out["cloudOnly"] = Json::array({"phone"});
  out["notice"] = kLocalAccountNotice;
  return out;
}

}  // namespace

Json getPersonalInfo(store::Database& db, const CloudAccess& cloud) {
  Json user;
  try {
    user = callCloud(cloud, {kProfileLoadFailedMessage, kProfileLoadFailedMessage},
                     [](sync::ApiClient& api) { return sync::getProfile(api); });
  } catch (const Error& e) {
    // Every Error from callCloud lands here, including an answer with an error status, so the
    // local row stands in for more than a lost connection.
    Json local = localAccount(db);
    if (!local.is_null()) return local;
    // Unauthenticated survives so the caller can tell an unlinked device from a failed load; all
    // other codes become Unavailable.
    throw Error(e.code() == ErrorCode::Unauthenticated ? ErrorCode::Unauthenticated : ErrorCode::Unavailable,
                kProfileLoadFailedMessage);
  }
  // Accepts the profile bare or wrapped in "user". Assigning a child to its own parent works
  // because Json's assignment takes its argument by value, copying the child before the old value
  // is released.
  if (user.is_object() && user.contains("user") && user["user"].is_object()) user = user["user"];
  Json out = Json::object();
  for (const char* key : {"first_name", "last_name", "username", "email", "phone"}) out[key] = field(user, key);
  out["source"] = "cloud";
  out["editable"] = true;
  out["cloudOnly"] = Json::array();
  out["notice"] = nullptr;
  return out;
}

Json updatePersonalInfo(const CloudAccess& cloud, const std::string& firstName, const std::string& lastName,
                        const std::string& phone) {
  return callCloud(cloud, {"Failed to update profile"}, [&](sync::ApiClient& api) {
    return sync::updateProfile(api, platform::trim(firstName), platform::trim(lastName), platform::trim(phone));
  });
}

std::string whatsappNumber(const std::string& phone) {
  std::string digits;
  for (char c : phone)
    if (c >= '0' && c <= '9') digits.push_back(c);
  // "0803 555 0101" gives 08035550101, then 2348035550101. A number already written as +234 803
  // 555 0101 loses only its punctuation.
  if (!digits.empty() && digits[0] == '0') digits = "234" + digits.substr(1);
  return digits;
}

std::string initialsOf(const std::string& name) {
  std::string out;
  bool atWordStart = true;
  for (unsigned char c : name) {
    bool space = c == ' ' || c == '\t';
    // The flag stays true across repeated blanks, so "ada  obi nwosu" gives A, then O, and the
    // size limit drops the N.
    if (!space && atWordStart && out.size() < 2)
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    atWordStart = space;
  }
  return out;
}

Json getContactSpecialist(const CloudAccess& cloud) {
  Json answer;
  try {
    answer = callCloud(cloud, {""}, [](sync::ApiClient& api) { return sync::getAccountManager(api); });
  } catch (const Error& e) {
    // The card is optional, so any Error is logged and turned into null instead of reaching the
    // screen.
    log::info(std::string("[Settings] no contact specialist: ") + e.what());
    return nullptr;
  }
  Json data = field(answer, "data");
  if (!data.is_object() || text(field(data, "name")).empty()) return nullptr;
  std::string name = text(field(data, "name"));
  std::string email = text(field(data, "email"));
  std::string phone = text(field(data, "phone"));
  std::string wa = whatsappNumber(phone);
  std::string dial;
  // A plus is kept only ahead of the first digit: "+234 (803) 555-0101" dials +2348035550101.
  // Unlike the WhatsApp number, a leading 0 stays as it is.
  for (char c : phone)
    if ((c >= '0' && c <= '9') || (c == '+' && dial.empty())) dial.push_back(c);
  Json out = {{"name", name},
              {"email", email.empty() ? Json() : Json(email)},
              {"phone", phone.empty() ? Json() : Json(phone)},
              {"initials", initialsOf(name)},
              {"callLink", dial.empty() ? Json() : Json("tel:" + dial)},
              {"whatsappLink", wa.empty() ? Json() : Json("https://wa.me/" + wa)},
              {"emailLink", email.empty() ? Json() : Json("mailto:" + email)}};
  return out;
}

}  // namespace kelvane::settings
