// The lists the sale screen picks from besides products: the store's
// customers and its active services. Their own screens own every change;
// these only read.
#include <algorithm>

#include "api/command_table.h"
#include "api/registry.h"
#include "platform/text.h"

namespace kelvane::api {
namespace {

// A picker shows a screenful and the cashier narrows it by typing; the page
// never receives the whole customer list of a large store.
constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 200;

// LIKE treats % and _ as wildcards; a phone typed as "0803_" must match
// literally.
std::string likePattern(const std::string& term) {
  std::string out = "%";
  for (char c : term) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

struct ListRequest {
  std::string storeId;
  std::string term;  // trimmed and lower-cased
};

ListRequest listRequest(CallContext& ctx, const std::string& command, const Json& args) {
  auto store = ctx.db.getActiveStoreId();
  if (!store) throw Error(ErrorCode::NotFound, "No store is open on this device");
  return {*store, platform::toLowerAscii(platform::trim(optionalString(command, args, "term").value_or("")))};
}

Json searchCustomers(CallContext& ctx, const Json& args) {
  const std::string command = "customers.searchCustomers";
  auto [store, term] = listRequest(ctx, command, args);
  int64_t limit = optionalInteger(command, args, "limit", kDefaultLimit);
  if (limit < 1) throw Error(ErrorCode::InvalidArgument, "The limit must be at least 1");
  limit = std::min(limit, kMaxLimit);
  std::string pattern = likePattern(term);
  // Rows written before stores were stamped belong to the only store.
  Json rows = ctx.db.query(
      "SELECT id, first_name, COALESCE(last_name, '') AS last_name, COALESCE(phone, '') AS phone, "
      "COALESCE(loyalty_points, 0) AS loyalty_points, COALESCE(outstanding_balance, 0) AS outstanding_balance "
      "FROM customers WHERE COALESCE(_deleted, 0) = 0 AND (store_id = ? OR store_id IS NULL) "
      "AND (? = '' OR lower(first_name || ' ' || COALESCE(last_name, '')) LIKE ? ESCAPE '\\' "
      "OR lower(COALESCE(phone, '')) LIKE ? ESCAPE '\\') "
      "ORDER BY lower(first_name), lower(COALESCE(last_name, '')), id LIMIT ?",
      Json::array({store, term, pattern, pattern, limit}));
  return Json{{"customers", std::move(rows)}};
}

// Active services of the store by name; `term` keeps those whose name, code
// or category holds it (any case), `category` those of that category.
Json getServices(CallContext& ctx, const Json& args) {
  const std::string command = "pos.getServices";
  auto [store, term] = listRequest(ctx, command, args);
  std::string category = optionalString(command, args, "category").value_or("");
  std::string pattern = likePattern(term);
  Json rows = ctx.db.query(
      "SELECT id, name, COALESCE(category, '') AS category, COALESCE(code, '') AS code, "
      "MAX(COALESCE(price, 0), 0) AS price FROM services "
      "WHERE COALESCE(_deleted, 0) = 0 AND COALESCE(is_active, 1) = 1 AND (store_id = ? OR store_id IS NULL) "
      "AND (? = '' OR COALESCE(category, '') = ?) "
      "AND (? = '' OR lower(name) LIKE ? ESCAPE '\\' OR lower(COALESCE(code, '')) LIKE ? ESCAPE '\\' "
      "OR lower(COALESCE(category, '')) LIKE ? ESCAPE '\\') "
      "ORDER BY lower(name), id",
      Json::array({store, category, category, term, pattern, pattern, pattern}));
  return Json{{"results", std::move(rows)}};
}

}  // namespace

void registerSaleListCommands(CommandTable& table) {
  table.add("customers.searchCustomers", searchCustomers,
            CommandOptions{.grantedToPage = true, .permission = "process_sales"});
  table.add("pos.getServices", getServices, CommandOptions{.grantedToPage = true, .permission = "process_sales"});
}

}  // namespace kelvane::api
