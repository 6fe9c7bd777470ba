// Segment-by-segment matching of route patterns; see router.h.
#include "cloud/http/router.h"

#include <string_view>
#include <vector>

namespace kelvane::cloud::http {
namespace {

// The views point into `path`, which must outlive them. "/stores/42" gives "", "stores", "42"; the
// <= in the loop adds a final empty segment after a trailing slash.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool matchPath(const std::string& pattern, const std::string& path, PathParams& params) {
  params.clear();
  std::string_view p(path);
  // Removes one slash only and leaves "/" alone. "/stores//" still ends in an empty segment, which
  // a capture refuses.
  if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  auto want = segments(pattern);
  auto have = segments(p);
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    std::string_view w = want[i];
    // "{}" has no name and is compared as literal text.
    if (w.size() > 2 && w.front() == '{' && w.back() == '}') {
      if (have[i].empty()) return false;
      // A later mismatch leaves this capture in params, so callers should read them only after
      // true.
      params[std::string(w.substr(1, w.size() - 2))] = std::string(have[i]);
    } else if (w != have[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvane::cloud::http
