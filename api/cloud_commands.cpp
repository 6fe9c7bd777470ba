// Commands of the cloud client that the page calls directly. Everything else
// the cloud offers is reached through the modules that use it (sync,
// sign-in, settings), never as raw calls from the page.
#include "api/command_table.h"
#include "api/registry.h"
#include "sync/base_url.h"

namespace kelvane::api {

void registerCloudCommands(CommandTable& table) {
  table.add(
      "cloud.getBaseURL",
      [](CallContext& ctx, const Json&) { return Json{{"baseURL", sync::getBaseURL(ctx.db.ports().localStorage)}}; },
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
