// Commands of the cloud client that the page calls directly. Everything else
// the cloud offers is reached through the modules that use it (sync,
// sign-in, settings), never as raw calls from the page.
#include <string>

#include "api/command_table.h"
#include "api/registry.h"
#include "sync/base_url.h"

namespace kelvane::api {
namespace {

// The web dashboard is served beside its API, so its address is the API's
// up to the "/api" path segment; a deployment under a sub-path keeps it.
std::string webRegisterUrl(const std::string& apiBase) {
  size_t scheme = apiBase.find("://");
  size_t path = apiBase.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string site = apiBase;
  for (size_t at = path; at != std::string::npos; at = apiBase.find('/', at + 1)) {
    if (apiBase.compare(at, 4, "/api") == 0 && (at + 4 == apiBase.size() || apiBase[at + 4] == '/')) {
      site = apiBase.substr(0, at);
      break;
    }
  }
  return site + "/register";
}

}  // namespace

void registerCloudCommands(CommandTable& table) {
  table.add(
      "cloud.getBaseURL",
      [](CallContext& ctx, const Json&) {
        std::string base = sync::getBaseURL(ctx.db.ports().localStorage);
        return Json{{"baseURL", base}, {"registerURL", webRegisterUrl(base)}};
      },
      {.grantedToPage = true});

  // Where the bearer token is sent is not the page's to choose: a page that
  // could point the client at another host would hand it the token. Support
  // and development set it through the CLI.
  table.add("cloud.setBaseURL", [](CallContext& ctx, const Json& args) {
    auto url = optionalString("cloud.setBaseURL", args, "url");
    auto& local = ctx.db.ports().localStorage;
    sync::setBaseURL(local, url.value_or(""));
    return Json{{"baseURL", sync::getBaseURL(local)}};
  });
}

}  // namespace kelvane::api
