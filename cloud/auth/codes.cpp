// Re-link and hand-off codes; see codes.h.
#include "cloud/auth/codes.h"

#include <cctype>

#include "cloud/accounts/accounts.h"
#include "cloud/auth/sessions.h"
#include "cloud/auth/tokens.h"
#include "cloud/http/fields.h"
#include "cloud/limits/abuse_limits.h"
#include "platform/text.h"
#include "platform/time_text.h"

namespace kelvane::cloud::auth {
namespace {

// Rows past their expiry by more than a day are of no use to anyone.
constexpr int64_t kPurgeAfterMs = 24LL * 60 * 60 * 1000;

// The code table each kind lives in; names from this fixed pair only.
struct CodeKind {
  // Holds the table that storeCode and consumeCode splice into their SQL. With a table per kind, a
  // lookup for one kind cannot match a row of the other.
  const char* table;
  // Handed to issueSession, which records how the session came about; the tests find it in
  // sessions.kind.
  const char* sessionKind;
};
constexpr CodeKind kRelink{"relink_codes", "relink"};
constexpr CodeKind kHandoff{"handoff_codes", "handoff"};

// A missing store, a deleted one and another account's store all give the same 404, so the answer
// does not reveal which ids exist. Call it before storeCode, which writes the store id without
// checking it.
void requireOwnStore(db::Session& c, const std::string& accountId, const std::string& storeId) {
  if (c.query("SELECT 1 FROM stores WHERE id = ? AND account_id = ? AND deleted_at IS NULL",
               {storeId, accountId})
          .empty())
    throw http::notFound("Store not found.");
}

// Stores the digest of a fresh code made by `make` (retrying the rare
// collision with a live code) and returns the code in clear.
template <class Make>
std::string storeCode(db::Session& c, Services& services, const CodeKind& kind, const Principal& who,
                      const Json& storeId, int64_t ttlMs, std::string& expiresAt, Make&& make) {
  // One clock reading serves created_at, expires_at and the purge limit, so the stored lifetime is
  // exactly ttlMs.
  int64_t now = services.clock.nowMs();
  std::string nowText = platform::toIsoUtc(now);
  expiresAt = platform::toIsoUtc(now + ttlMs);
  // Only this kind's table is purged, and only when a code of that kind is issued. A code that
  // expired at 12:15 today stays until the first issue after 12:15 tomorrow.
  c.exec(std::string("DELETE FROM ") + kind.table + " WHERE expires_at < ?",
        {platform::toIsoUtc(now - kPurgeAfterMs)});
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string code = make();
    std::string hash = sha256Hex(code);
    // Used and expired rows count as taken too, until the purge removes them, so a digest
    // identifies at most one row when consumeCode looks it up.
    if (!c.query(std::string("SELECT 1 FROM ") + kind.table + " WHERE code_hash = ?", {hash}).empty())
      continue;
    c.exec(std::string("INSERT INTO ") + kind.table +
              " (id, code_hash, account_id, store_id, created_by_session_id, created_at, expires_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {newUuid(services.random), hash, who.accountId, storeId, who.sessionId, nowText, expiresAt});
    return code;
  }
  throw std::runtime_error("no free code after 8 attempts");
}

// Consumes `code` and opens a session for its account; 422 when the code is
// not live. The store of a re-link code must still exist.
Json consumeCode(Call& call, Services& services, const CodeKind& kind, const std::string& code) {
  const std::string hash = sha256Hex(code);
  DeviceInfo device = call.device();
  return services.db.transaction([&](db::Session& c) {
    // The same reading decides whether the code has expired and becomes its consumed_at.
    std::string now = platform::toIsoUtc(services.clock.nowMs());
    Json rows = c.query(std::string("SELECT id, account_id, store_id FROM ") + kind.table +
                             " WHERE code_hash = ? AND consumed_at IS NULL AND expires_at > ?",
                         {hash, now});
    // Unknown, used and expired codes share one answer, as do the deleted store and account below.
    // limitedExchange counts failures by the text "invalid_code", so a different code here would
    // go uncounted.
    if (rows.empty()) throw http::unprocessable(kInvalidCodeMessage, "invalid_code");
    const Json& row = rows[0];
    const std::string accountId = row["account_id"].get<std::string>();
    std::optional<std::string> storeId;
    // A hand-off code issued without a store has null here; storeId then stays empty and the
    // session is opened without one.
    if (row["store_id"].is_string()) {
      storeId = row["store_id"].get<std::string>();
      if (c.query("SELECT 1 FROM stores WHERE id = ? AND deleted_at IS NULL", {*storeId}).empty())
        throw http::unprocessable(kInvalidCodeMessage, "invalid_code");
    }
    // The account may have been deleted after the code was issued.
    Json account = c.query("SELECT id FROM accounts WHERE id = ? AND deleted_at IS NULL", {accountId});
    if (account.empty()) throw http::unprocessable(kInvalidCodeMessage, "invalid_code");

    // The session comes first because the UPDATE below records its id in consumed_by_session_id.
    IssuedToken issued = issueSession(c, services, accountId, kind.sessionKind, device, storeId);
    c.exec(std::string("UPDATE ") + kind.table + " SET consumed_at = ?, consumed_by_session_id = ? WHERE id = ?",
          {now, issued.sessionId, row["id"]});
    Json out = tokenAnswer(issued);
    out["store_id"] = storeId ? Json(*storeId) : Json();
    out["user"] = accounts::userView(accounts::loadAccount(c, accountId), storeId);
    return out;
  });
}

// Codes as typed: spaces removed, letters upper-cased.
std::string normaliseRelinkCode(const std::string& raw) {
  std::string out;
  // The unsigned char matters: std::isspace and std::toupper are undefined for negative values,
  // which plain char can give for non-ASCII bytes. "abcd 2345" becomes "ABCD2345".
  for (unsigned char ch : raw)
    if (!std::isspace(ch)) out.push_back(static_cast<char>(std::toupper(ch)));
  return out;
}

// Runs one code exchange under the address's limits: a re-link code has 40
// bits, so unlimited guessing from one address would find a live one; each
// wrong code counts against the address until it must wait.
template <class Exchange>
http::Response limitedExchange(Call& call, Services& services, Exchange&& exchange) {
  const int64_t now = services.clock.nowMs();
  const std::string& address = call.request.remoteAddress;
  // Each exchange spends one attempt here, right or wrong, before the body is read.
  limits::take(services.limits->credentialAttemptsPerAddress, address, now);
  // Only checks for room and spends nothing, so correct codes leave the failure allowance
  // untouched. It must precede exchange(), or a blocked address could still have its guesses
  // tested.
  limits::requireRoom(services.limits->failedCodesPerAddress, address, now);
  try {
    return http::jsonResponse(200, exchange());
  } catch (const http::HttpError& e) {
    // Other errors, such as a missing code field, are rethrown uncounted. The caller still gets
    // the original 422; the wait shows up on its next request, through requireRoom.
    if (e.code() == "invalid_code") services.limits->failedCodesPerAddress.take(address, now);
    throw;
  }
}

}  // namespace

http::Response postRelinkCode(Call& call, Services& services) {
  const Principal& who = call.who();
  // The role is checked before the body is read, so other roles get 403 even when store_id is
  // missing.
  if (who.role != "store_owner" && who.role != "super_admin")
    throw http::forbidden("Only the store owner can generate a re-link code.");
  std::string storeId = http::requiredText(call.body, "store_id", "store id");
  // Both kinds of code draw on this one allowance per account. It is spent before the store is
  // checked, so a request for an unknown store uses it up too.
  limits::take(services.limits->codesIssuedPerAccount, who.accountId, services.clock.nowMs());
  std::string expiresAt;
  std::string code = services.db.transaction([&](db::Session& c) {
    requireOwnStore(c, who.accountId, storeId);
    return storeCode(c, services, kRelink, who, storeId, services.settings.relinkCodeTtlMs, expiresAt,
                     [&] { return randomString(services.random, kRelinkAlphabet, kRelinkCodeLength); });
  });
  return http::jsonResponse(200, Json{{"code", code}, {"expires_at", expiresAt}});
}

http::Response postRelinkCodeConsume(Call& call, Services& services) {
  return limitedExchange(call, services, [&] {
    std::string code = normaliseRelinkCode(http::requiredSecret(call.body, "code", "code"));
    // The length is checked after spaces are removed, so "ABCD 2345" passes. A wrong length gets
    // the same error as a wrong code and counts as a failure.
    if (code.size() != kRelinkCodeLength) throw http::unprocessable(kInvalidCodeMessage, "invalid_code");
    return consumeCode(call, services, kRelink, code);
  });
}

http::Response postHandoffCode(Call& call, Services& services) {
  const Principal& who = call.who();
  auto storeId = http::optionalText(call.body, "store_id", "store id");
  limits::take(services.limits->codesIssuedPerAccount, who.accountId, services.clock.nowMs());
  std::string expiresAt;
  std::string code = services.db.transaction([&](db::Session& c) {
    // Stays null when no store is given, or an empty one, and is then stored as a null store_id.
    Json store;
    if (storeId && !storeId->empty()) {
      requireOwnStore(c, who.accountId, *storeId);
      store = *storeId;
    }
    return storeCode(c, services, kHandoff, who, store, services.settings.handoffCodeTtlMs, expiresAt,
                     [&] { return newToken(services.random); });
  });
  return http::jsonResponse(200, Json{{"code", code}, {"expires_at", expiresAt}});
}

http::Response postHandoffCodeConsume(Call& call, Services& services) {
  return limitedExchange(call, services, [&] {
    // Only trimmed, not upper-cased: the code is lower-case hex and its digest depends on case.
    return consumeCode(call, services, kHandoff, platform::trim(http::requiredSecret(call.body, "code", "code")));
  });
}

}  // namespace kelvane::cloud::auth
