// Slug normalisation; see slugs.h.
#include "cloud/stores/slugs.h"

#include "cloud/auth/tokens.h"

namespace kelvane::cloud::stores {

std::string normaliseSlug(const std::string& text) {
  std::string out;
  bool pendingDash = false;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      pendingDash = true;
      continue;
    }
    if (pendingDash && !out.empty()) out.push_back('-');
    pendingDash = false;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string proposeSlug(const std::string& name, platform::Random& random) {
  std::string base = normaliseSlug(name);
  if (base.empty()) base = "store";
  return base + "-" + auth::randomString(random, "0123456789abcdefghijklmnopqrstuvwxyz", 4);
}

}  // namespace kelvane::cloud::stores
