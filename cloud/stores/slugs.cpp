// Slug normalisation; see slugs.h.
#include "cloud/stores/slugs.h"

#include "cloud/auth/tokens.h"
#include "settings/profile_fields.h"

namespace kelvane::cloud::stores {

// The device checks the same rule before it asks; one function serves both,
// so a slug the till accepts is the slug the service stores.
std::string normaliseSlug(const std::string& text) { return settings::normaliseSlug(text); }

std::string proposeSlug(const std::string& name, platform::Random& random) {
  std::string base = normaliseSlug(name);
  if (base.empty()) base = "store";
  return base + "-" + auth::randomString(random, "0123456789abcdefghijklmnopqrstuvwxyz", 4);
}

}  // namespace kelvane::cloud::stores
