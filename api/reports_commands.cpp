// Commands of the end-of-day reports. The close is a read, but it shows the
// day's money, so the core asks for a user who may see sales: one who runs
// the close, views reports or views the sales history (every role that sells
// may reconcile its own drawer). Whether margins are shown is decided here
// from the signed-in user's role; the page only renders what it receives.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/batches.h"
#include "reports/daily_close.h"

namespace kelvane::api {
namespace {

const std::vector<std::string> kCloseReaders = {"run_daily_close", "view_reports", "view_sales_history"};

struct CloseRequest {
  std::string storeId;
  std::string day;
  reports::DailyCloseOptions options;
};

CloseRequest closeRequest(CallContext& ctx, const std::string& command, const Json& args) {
  Json user = identity::signedInUser(ctx.db);
  if (user.is_null()) throw Error(ErrorCode::PermissionDenied, "Sign in to see the daily close");
  if (!identity::currentUserHasPermission(ctx.db, kCloseReaders))
    throw Error(ErrorCode::PermissionDenied, "You do not have permission to view the daily close");
  CloseRequest request{inventory::requireActiveStore(ctx.db), requireString(command, args, "date"), {}};
  auto role = user.find("role");
  request.options.showProfit = !(role != user.end() && role->is_string() && *role == "sales_staff");
  return request;
}

}  // namespace

void registerReportsCommands(CommandTable& table) {
  const CommandOptions page{true, ""};
  table.add(
      "reports.getDailyClose",
      [](CallContext& ctx, const Json& args) {
        CloseRequest request = closeRequest(ctx, "reports.getDailyClose", args);
        return reports::getDailyClose(ctx.db, request.storeId, request.day, request.options);
      },
      page);
  table.add(
      "reports.getDailyCloseData",
      [](CallContext& ctx, const Json& args) {
        const std::string command = "reports.getDailyCloseData";
        CloseRequest request = closeRequest(ctx, command, args);
        reports::DayListFilter filter;
        filter.method = optionalString(command, args, "method").value_or("all");
        filter.term = optionalString(command, args, "term").value_or("");
        return reports::getDailyCloseData(ctx.db, request.storeId, request.day, filter);
      },
      page);
  table.add(
      "reports.exportDailyCloseCsv",
      [](CallContext& ctx, const Json& args) {
        CloseRequest request = closeRequest(ctx, "reports.exportDailyCloseCsv", args);
        Json close = reports::getDailyClose(ctx.db, request.storeId, request.day, request.options);
        return reports::dailyCloseCsv(close, ctx.db.ports().clock.nowMs());
      },
      page);
}

}  // namespace kelvane::api
