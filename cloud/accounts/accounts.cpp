// Registration, sign-in and the account's own profile; see accounts.h.
//
// Password hashing takes tens of milliseconds by design, so it always runs
// outside the database lock: the row is read, the hash is checked or made,
// and only then is the lock taken again to write.
#include "cloud/accounts/accounts.h"


#include <cctype>

#include "cloud/auth/passwords.h"
#include "cloud/auth/sessions.h"
#include "cloud/auth/tokens.h"
#include "cloud/http/fields.h"
#include "cloud/limits/abuse_limits.h"
#include "cloud/stores/stores.h"
#include "platform/text.h"
#include "platform/time_text.h"

namespace kelvane::cloud::accounts {
namespace {

// The list carries password_hash but not pin_hash, so a row read with it must pass through
// userView before it goes into an answer. A new profile column has to be added both here and to
// the keys userView copies.
constexpr const char* kAccountColumns =
    "id, email, password_hash, first_name, last_name, username, phone, role, store_id, deletion_requested_at, "
    "deletion_reason, created_at, updated_at";
constexpr size_t kMinPasswordLength = 8;

// An absent value and an empty one both become JSON null, stored as SQL NULL, so a blank phone
// clears the column instead of leaving an empty string in it.
Json textOrNull(const std::optional<std::string>& s) { return s && !s->empty() ? Json(*s) : Json(); }

// The length is tested first, so "12345" fails before its digits are looked at. Characters are
// read as unsigned char because std::isdigit is undefined for negative values.
bool isFourDigits(const std::string& s) {
  if (s.size() != 4) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

std::string emailField(const Json& body) {
  std::string email = platform::toLowerAscii(http::requiredText(body, "email", "email"));
  if (!http::isEmailAddress(email)) throw http::unprocessable("The email must be a valid email address.");
  return email;
}

// Expects an address that is already lower-cased. Unlike loadAccount, the query has no deleted_at
// condition, so an account marked deleted still holds its e-mail.
bool emailTaken(db::Session& c, const std::string& email) {
  return !c.query("SELECT 1 FROM accounts WHERE email = ?", {email}).empty();
}

}  // namespace

// Fields are copied by name, so password_hash stays out of the answer even though the row has it.
// The row is const, and reading a key it lacks is undefined in nlohmann::json, so it must hold
// every key named here, as rows from loadAccount do.
Json userView(const Json& account, const std::optional<std::string>& sessionStoreId) {
  std::string first = account["first_name"].is_string() ? account["first_name"].get<std::string>() : "";
  std::string last = account["last_name"].is_string() ? account["last_name"].get<std::string>() : "";
  // Trimming drops the space left by an empty part: "Ada" and "" join to "Ada ", shown as "Ada".
  std::string name = platform::trim(first + " " + last);
  Json out = Json::object();
  out["id"] = account["id"];
  out["name"] = name;
  for (const char* key : {"first_name", "last_name", "username", "email", "phone", "role"}) out[key] = account[key];
  out["store_id"] = sessionStoreId ? Json(*sessionStoreId) : account["store_id"];
  for (const char* key : {"deletion_requested_at", "deletion_reason", "created_at", "updated_at"}) out[key] = account[key];
  return out;
}

Json loadAccount(db::Session& conn, const std::string& id) {
  Json rows = conn.query(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ? AND deleted_at IS NULL",
                          {id});
  if (rows.empty()) throw http::unauthenticated();
  return rows[0];
}

// Checks run from cheap to dear: limits, fields, a read for a taken e-mail, the hashes, and last
// the write. One startedMs serves the limiter calls, so time spent hashing does not shift the
// count.
http::Response postRegister(Call& call, Services& services) {
  const int64_t startedMs = services.clock.nowMs();
  const std::string& address = call.request.remoteAddress;
  // This attempt is counted at once, even if a field is refused below. requireRoom only checks
  // that one more registration would fit; that count waits until the account exists.
  limits::take(services.limits->credentialAttemptsPerAddress, address, startedMs);
  limits::requireRoom(services.limits->registrationsPerAddress, address, startedMs);
  const Json& body = call.body;
  std::string email = emailField(body);
  std::string password = http::requiredSecret(body, "password", "password");
  if (password.size() < kMinPasswordLength)
    throw http::unprocessable("The password must be at least " + std::to_string(kMinPasswordLength) + " characters.");
  // bcrypt would silently ignore everything after a NUL or past 72 bytes.
  if (password.find('\0') != std::string::npos) throw http::unprocessable("The password must not contain a NUL character.");
  if (password.size() > auth::kMaxSecretBytes)
    throw http::unprocessable("The password may be at most " + std::to_string(auth::kMaxSecretBytes) + " bytes long.");
  std::string firstName = http::requiredText(body, "first_name", "first name");
  // A missing last name is kept as "", whereas a missing username or phone is stored as NULL.
  std::string lastName = http::optionalText(body, "last_name", "last name").value_or("");
  auto username = http::optionalText(body, "username", "username");
  if (username) username = platform::toLowerAscii(*username);
  auto phone = http::optionalText(body, "phone", "phone");
  stores::NewStore store;
  store.name = http::requiredText(body, "store_name", "store name");
  store.storeType = stores::storeTypeField(body, "store_type");
  store.phone = phone;
  store.email = email;
  std::optional<std::string> pin;
  if (body.contains("pin") && !body["pin"].is_null()) {
    // A PIN is a secret: checked as sent, never trimmed or echoed.
    if (!body["pin"].is_string() || !isFourDigits(body["pin"].get<std::string>()))
      throw http::unprocessable("The PIN must be 4 digits.");
    pin = body["pin"].get<std::string>();
  }

  // Refuse a taken e-mail before spending time on hashes; the check inside
  // the transaction settles a race between two registrations, since
  // transactions are serial across every instance.
  if (services.db.read([&](db::Session& c) { return emailTaken(c, email); }))
    throw http::unprocessable(kEmailTakenMessage, "email_taken");
  const int cost = services.settings.bcryptCost;
  std::string passwordHash = auth::hashPassword(password, services.random, cost);
  // Without a PIN the column gets NULL, not the hash of an empty string.
  Json pinHash = pin ? Json(auth::hashPassword(*pin, services.random, cost)) : Json();
  DeviceInfo device = call.device();

  // One transaction covers account, store and session, so a failure at any step does not leave an
  // account without a store or a token.
  Json answer = services.db.transaction([&](db::Session& c) {
      if (emailTaken(c, email)) throw http::unprocessable(kEmailTakenMessage, "email_taken");
      std::string id = auth::newUuid(services.random);
      std::string now = platform::toIsoUtc(services.clock.nowMs());
      c.exec(
          "INSERT INTO accounts (id, email, password_hash, first_name, last_name, username, phone, role, pin_hash, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'store_owner', ?, ?, ?)",
          {id, email, passwordHash, firstName, lastName, textOrNull(username), textOrNull(phone), pinHash,
                       now, now});
      Json created = stores::createStore(c, services, id, store);
      auth::IssuedToken issued = auth::issueSession(c, services, id, "register", device, std::nullopt);
      Json out = auth::tokenAnswer(issued);
      // The INSERT sets no store_id, so the row is read back after createStore for the answer to
      // carry the new home store.
      out["user"] = userView(loadAccount(c, id), std::nullopt);
      out["store"] = created;
      return out;
    });
  // A refusal throws past this line, so only a registration that succeeded uses up the address's
  // allowance.
  services.limits->registrationsPerAddress.take(address, startedMs);
  return http::jsonResponse(201, answer);
}

http::Response postLogin(Call& call, Services& services) {
  const int64_t startedMs = services.clock.nowMs();
  limits::AbuseLimits& limits = *services.limits;
  limits::take(limits.credentialAttemptsPerAddress, call.request.remoteAddress, startedMs);
  std::string email = platform::toLowerAscii(http::requiredText(call.body, "email", "email"));
  std::string password = http::requiredSecret(call.body, "password", "password");
  // Taken before the slow comparison, so parallel guesses cannot all pass the
  // check before any of them is counted; a success gives the account its room back.
  limits::take(limits.failedLoginsPerAccount, email, startedMs);
  Json rows = services.db.read([&](db::Session& c) {
    return c.query("SELECT id, password_hash FROM accounts WHERE email = ? AND deleted_at IS NULL", {email});
  });
  // An unknown e-mail costs one hash too, so the time of the refusal does not
  // tell which e-mails have accounts.
  const bool verified = rows.empty() ? auth::verifyAgainstNothing(password, services.settings.bcryptCost)
                                     : auth::verifyPassword(password, rows[0]["password_hash"].get<std::string>());
  if (!verified) {
    throw http::HttpError(401, "invalid_credentials", kInvalidCredentialsMessage);
  }
  // Only the account's count is cleared; the attempt stays counted against the address.
  limits.failedLoginsPerAccount.reset(email);

  // Reading rows[0] relies on verifyAgainstNothing reporting failure: for an unknown e-mail the
  // array is empty, and the 401 above must already have been thrown.
  std::string accountId = rows[0]["id"].get<std::string>();
  DeviceInfo device = call.device();
  Json answer = services.db.transaction([&](db::Session& c) {
    // The account may have been deleted while the password was being compared. Loading it again
    // inside the transaction then ends in a 401 before a session is issued.
    Json account = loadAccount(c, accountId);
    Json out = auth::tokenAnswer(auth::issueSession(c, services, accountId, "login", device, std::nullopt));
    out["user"] = userView(account, std::nullopt);
    return out;
  });
  return http::jsonResponse(200, answer);
}

http::Response getUser(Call& call, Services& services) {
  const Principal& who = call.who();
  Json account = services.db.read([&](db::Session& c) { return loadAccount(c, who.accountId); });
  return http::jsonResponse(200, userView(account, who.storeId));
}

// Presence of a key decides what changes: one left out keeps its column, while a null last_name
// counts as sent and becomes "". Fields are checked before the transaction opens, so a bad one
// writes nothing.
http::Response postProfileUpdate(Call& call, Services& services) {
  const Principal& who = call.who();
  const Json& body = call.body;
  std::vector<std::pair<std::string, Json>> changes;
  if (body.contains("first_name")) changes.emplace_back("first_name", http::requiredText(body, "first_name", "first name"));
  if (body.contains("last_name"))
    changes.emplace_back("last_name", http::optionalText(body, "last_name", "last name").value_or(""));
  if (body.contains("phone")) changes.emplace_back("phone", textOrNull(http::optionalText(body, "phone", "phone")));

  Json user = services.db.transaction([&](db::Session& c) {
    // Called for its 401 alone. The UPDATE below has no deleted_at condition and would otherwise
    // change the row of a deleted account.
    loadAccount(c, who.accountId);
    // One timestamp serves all the updates. When no known field was sent, the loop runs no
    // statement and updated_at keeps its old value.
    std::string now = platform::toIsoUtc(services.clock.nowMs());
    // Column names come from the fixed list above, never from the body.
    for (const auto& [column, value] : changes)
      c.exec("UPDATE accounts SET " + column + " = ?, updated_at = ? WHERE id = ?", {value, now, who.accountId});
    return userView(loadAccount(c, who.accountId), who.storeId);
  });
  return http::jsonResponse(200, Json{{"message", "Profile updated successfully."}, {"user", user}});
}

}  // namespace kelvane::cloud::accounts
