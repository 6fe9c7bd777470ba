// Path patterns of the route table: literal segments and "{name}" segments
// that capture one whole segment ("/stores/{id}" matches "/stores/42" with
// id = "42", but not "/stores" or "/stores/42/x"). A trailing "/" on the
// request path is ignored; empty captures never match.
#pragma once

#include <map>
#include <string>

namespace kelvane::cloud::http {

using PathParams = std::map<std::string, std::string>;

// True when `path` matches `pattern`; the captures are written to `params`
// (which is cleared first).
bool matchPath(const std::string& pattern, const std::string& path, PathParams& params);

}  // namespace kelvane::cloud::http
