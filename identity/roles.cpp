// The role vocabulary; see roles.h.
#include "identity/roles.h"

namespace kelvane::identity {
namespace {

bool isAccountWide(const std::string& role) { return role == "store_owner" || role == "super_admin"; }

}  // namespace

std::string normaliseRole(const Json& role) {
  if (!role.is_string()) return "";
  std::string out;
  for (char c : role.get_ref<const std::string&>()) {
    // Plain ASCII ranges keep the result independent of the locale. Digits, spaces and the bytes
    // of accented letters fail the test below and drop out, so "store-owner" becomes "storeowner",
    // which no role test matches.
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || lower == '_') out += lower;
  }
  return out;
}

bool isUnrestrictedRole(const Json& role) { return isAccountWide(normaliseRole(role)); }

bool hasUnrestrictedGrantScope(const Json& role) {
  std::string r = normaliseRole(role);
  return isAccountWide(r) || r == "admin";
}

bool checkCanFactoryReset(const Json& role) { return hasUnrestrictedGrantScope(role); }

// Builds on the grant-scope test, so a role added there gains the badge too.
bool checkIsAdmin(const Json& role) { return hasUnrestrictedGrantScope(role) || normaliseRole(role) == "manager"; }

}  // namespace kelvane::identity
