// Commands of the application frame: what the frame draws for a route and
// the signed-in user, the sidebar's stored state and the screen lock. None
// changes business data; the lock only raises the overlay, and only a
// sign-in with a PIN lowers it.
#include "api/command_table.h"
#include "api/registry.h"
#include "settings/page_frame.h"

namespace kelvane::api {

void registerFrameCommands(CommandTable& table) {
  const CommandOptions page{.grantedToPage = true};
  table.add("system.getPageFrame", [](CallContext& ctx, const Json& args) {
    std::string route = requireString("system.getPageFrame", args, "route");
    if (route.empty() || route.front() != '/')
      throw Error(ErrorCode::InvalidArgument, "Command system.getPageFrame needs a route starting with \"/\"");
    return settings::pageFrame(settings::FrameFacts::read(ctx.db), route);
  }, page);
  table.add("system.setSidebarCollapsed", [](CallContext& ctx, const Json& args) {
    bool collapsed = requireBool("system.setSidebarCollapsed", args, "collapsed");
    settings::setSidebarCollapsed(ctx.db, collapsed);
    return Json{{"sidebarCollapsed", collapsed}};
  }, page);
  table.add("system.lock", [](CallContext& ctx, const Json& args) {
    return settings::lockScreen(ctx.db, optionalBool("system.lock", args, "accountSelection", false));
  }, page);
  table.add("system.getLockState", [](CallContext& ctx, const Json&) { return settings::lockState(ctx.db); }, page);
}

}  // namespace kelvane::api
