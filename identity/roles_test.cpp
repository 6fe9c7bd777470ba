#include "identity/roles.h"

#include <gtest/gtest.h>

namespace kelvane::identity {
namespace {

// One row per spelling: each meaning of "admin" is pinned side by side so a
// change to one of them shows up against the others.
TEST(Roles, EachMeaningOfAdminCoversItsOwnRoles) {
  struct Case {
    Json role;
    std::string normalised;
    bool unrestricted, grantScope, factoryReset, badge;
  };
  const Case cases[] = {
      {"admin", "admin", false, true, true, true},
      {"ADMIN", "admin", false, true, true, true},
      {"Store_Owner", "store_owner", true, true, true, true},
      {"SUPER_ADMIN", "super_admin", true, true, true, true},
      {"manager", "manager", false, false, false, true},
      {"specialist", "specialist", false, false, false, false},
      {"sales_staff", "sales_staff", false, false, false, false},
      {"auditor", "auditor", false, false, false, false},
      {"store owner", "storeowner", false, false, false, false},
      {"store-owner", "storeowner", false, false, false, false},
      {nullptr, "", false, false, false, false},
      {42, "", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normaliseRole(c.role), c.normalised) << c.role;
    EXPECT_EQ(isUnrestrictedRole(c.role), c.unrestricted) << c.role;
    EXPECT_EQ(hasUnrestrictedGrantScope(c.role), c.grantScope) << c.role;
    EXPECT_EQ(checkCanFactoryReset(c.role), c.factoryReset) << c.role;
    EXPECT_EQ(checkIsAdmin(c.role), c.badge) << c.role;
  }
}

}  // namespace
}  // namespace kelvane::identity
