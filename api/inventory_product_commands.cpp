// Commands of the product catalogue, its categories and units. Reads are
// granted to the page; every change names the permission it needs, and the
// figures a user may not see (costs without view_cost_fields) are blanked
// here, in the core, so no screen has to hide them.
#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "inventory/categories.h"
#include "inventory/form_suggestions.h"
#include "inventory/products.h"
#include "inventory/products_catalog.h"
#include "inventory/units.h"

namespace kelvane::api {
namespace {

namespace inv = kelvane::inventory;

// No permission is named, so a command registered with kPage rests on the page grant alone. Any
// finer limit has to be applied inside the handler, as the reads below do when they blank costs.
const CommandOptions kPage{.grantedToPage = true};
// The permission given here covers the whole command. A key that matters for one field only, such
// as edit_product_price, is checked inside the handler instead, after the arguments show that the
// field is there.
CommandOptions pageWith(const char* permission) { return CommandOptions{.grantedToPage = true, .permission = permission}; }

// Several keys go to currentUserHasPermission as one question, and that function decides how they
// combine. Handlers ask again on each call and keep no answer between calls.
bool holds(CallContext& ctx, std::vector<std::string> keys) {
  return identity::currentUserHasPermission(ctx.db, keys);
}

// An absent id becomes JSON null, so the key stays in the answer and the caller can test its
// value. An id that is present is passed on as a string, whatever it holds.
Json idOrNull(const std::optional<std::string>& id) { return id ? Json(*id) : Json(); }

// Shared answer of writes that have nothing else to report. The handlers return it by value, so
// each answer is a copy and this constant is never altered.
const Json kSuccess = {{"success", true}};

void registerProductCommands(CommandTable& table) {
  table.add("inventory.createProduct", [](CallContext& ctx, const Json& args) {
    return Json{{"id", inv::createProduct(ctx.db, requireObject("inventory.createProduct", args, "data"))}};
  }, pageWith("manage_products"));

  table.add("inventory.updateProduct", [](CallContext& ctx, const Json& args) {
    std::string id = requireString("inventory.updateProduct", args, "productId");
    const Json& data = requireObject("inventory.updateProduct", args, "data");
    auto price = data.find("selling_price");
    // The price permission is asked for only when the price would really change. With a stored
    // price of 12.5, data that repeats 12.5 passes without edit_product_price, while 13 or null
    // needs it. Data without selling_price stops at the first test and the product row is not even
    // read. This lets a form send back every field untouched.
    if (price != data.end() && *price != inv::getProductRow(ctx.db, id)["selling_price"] &&
        !holds(ctx, {"edit_product_price"}))
      throw Error(ErrorCode::PermissionDenied, "You do not have permission to do this (edit_product_price)");
    // Must stay below the price test: the comparison needs the row as it was before the write, and
    // a refusal has to leave the product unchanged.
    inv::updateProduct(ctx.db, id, data);
    return kSuccess;
  }, pageWith("manage_products"));

  table.add("inventory.quickEditProduct", [](CallContext& ctx, const Json& args) {
    const char* name = "inventory.quickEditProduct";
    std::string id = requireString(name, args, "productId");
    // Only the fields found in the arguments are filled in; the others keep the defaults of
    // QuickEdit, which is how quickEditProduct can tell what was sent.
    inv::QuickEdit edit;
    // Stricter than updateProduct: the mere presence of sellingPrice asks for edit_product_price,
    // even if the value equals the stored one or is null. A caller who may not edit prices has to
    // leave the key out.
    if (args.contains("sellingPrice")) {
      if (!holds(ctx, {"edit_product_price"}))
        throw Error(ErrorCode::PermissionDenied, "You do not have permission to do this (edit_product_price)");
      edit.sellingPrice = args["sellingPrice"];
    }
    if (args.contains("reorderLevel")) edit.reorderLevel = args["reorderLevel"];
    edit.categoryName = optionalString(name, args, "categoryName");
    // The category is sent by name but answered by id, so the caller learns which category the
    // name led to. categoryId is null when quickEditProduct returns no id.
    return Json{{"success", true}, {"categoryId", idOrNull(inv::quickEditProduct(ctx.db, id, edit))}};
  }, pageWith("manage_products"));

  table.add("inventory.deleteProduct", [](CallContext& ctx, const Json& args) {
    inv::deleteProduct(ctx.db, requireString("inventory.deleteProduct", args, "productId"));
    return kSuccess;
  }, pageWith("delete_products"));

  // Changes nothing and asks for no permission of its own, unlike the delete it informs. It
  // returns both figures separately, so the caller can say which of the two stands in the way.
  table.add("inventory.getProductDeletionBlockers", [](CallContext& ctx, const Json& args) {
    auto blockers =
        inv::getProductDeletionBlockers(ctx.db, requireString("inventory.getProductDeletionBlockers", args, "productId"));
    return Json{{"stockOnHand", blockers.stockOnHand}, {"openPurchaseOrders", blockers.openPurchaseOrders}};
  }, kPage);
}

void registerProductReads(CommandTable& table) {
  table.add("inventory.getProductsWithDetails", [](CallContext& ctx, const Json&) {
    Json rows = inv::getProductsWithDetails(ctx.db);
    // hideCostFigures edits the rows in place, so it has to run before they are copied into the
    // answer; blanking them afterwards would leave the costs in the reply.
    if (!holds(ctx, {"view_cost_fields"})) inv::hideCostFigures(rows);
    return Json{{"rows", rows}};
  }, kPage);

  table.add("inventory.getProductDetails", [](CallContext& ctx, const Json& args) {
    // The single product is wrapped in a one-element array so that the same hideCostFigures used
    // for the full list can work on it; rows[0] takes it out again for the answer.
    Json rows = Json::array({inv::getProductDetails(ctx.db, requireString("inventory.getProductDetails", args, "productId"))});
    if (!holds(ctx, {"view_cost_fields"})) inv::hideCostFigures(rows);
    // The detail panel offers the edit and the delete only to those the commands would let through.
    return Json{{"product", rows[0]},
                {"editable", {{"product", holds(ctx, {"manage_products"})}, {"delete", holds(ctx, {"delete_products"})}}}};
  }, kPage);

  table.add("inventory.getCatalogPage", [](CallContext& ctx, const Json& args) {
    const char* name = "inventory.getCatalogPage";
    // A call without arguments asks for status "all", sorted by created_at, from offset 0 with a
    // limit of 50. categoryId and direction have no default here: they stay unset, and
    // getCatalogPage settles what that means.
    inv::CatalogQuery query;
    query.search = optionalString(name, args, "search").value_or("");
    query.categoryId = optionalString(name, args, "categoryId");
    query.status = optionalString(name, args, "status").value_or("all");
    query.sort = optionalString(name, args, "sort").value_or("created_at");
    query.direction = optionalString(name, args, "direction");
    query.offset = optionalInteger(name, args, "offset", 0);
    query.limit = optionalInteger(name, args, "limit", 50);
    // Visibility travels inside the query instead of being applied to the result. This handler
    // blanks nothing afterwards, so both flags must be set before getCatalogPage runs.
    query.canSeeCost = holds(ctx, {"view_cost_fields"});
    query.canSeeStock = holds(ctx, {"view_stock_quantities", "adjust_stock_counts"});
    Json answer = inv::getCatalogPage(ctx.db, query);
    // The page offers exactly the in-row edits the quick-edit and stock-count commands would accept.
    bool manages = holds(ctx, {"manage_products"});
    // Each flag mirrors the checks of the command behind it and has to change with them. A user
    // with manage_products but not edit_product_price gets true for product, category and
    // reorderLevel and false for sellingPrice, just as quickEditProduct would accept the first
    // ones and refuse the price.
    answer["editable"] = {{"product", manages},
                          {"category", manages},
                          {"sellingPrice", manages && holds(ctx, {"edit_product_price"})},
                          {"reorderLevel", manages},
                          {"stock", query.canSeeStock && holds(ctx, {"adjust_stock_counts"})}};
    return answer;
  }, kPage);

  table.add("inventory.getProductsWithStock", [](CallContext& ctx, const Json&) {
    return Json{{"rows", inv::getProductsWithStock(ctx.db)}};
  }, kPage);
  table.add("inventory.getProductList", [](CallContext& ctx, const Json&) {
    return Json{{"rows", inv::getProductList(ctx.db)}};
  }, kPage);
  table.add("inventory.getProductBasicInfo", [](CallContext& ctx, const Json& args) {
    return inv::getProductBasicInfo(ctx.db, requireString("inventory.getProductBasicInfo", args, "productId"));
  }, kPage);
  table.add("inventory.getProductCreator", [](CallContext& ctx, const Json& args) {
    return inv::getProductCreator(ctx.db, requireString("inventory.getProductCreator", args, "productId"));
  }, kPage);
  // The whole answer is a cost, so there is nothing left to show once it is blanked; the command
  // is refused without view_cost_fields instead.
  table.add("inventory.getAverageCostPrice", [](CallContext& ctx, const Json& args) {
    auto cost = inv::getAverageCostPrice(ctx.db, requireString("inventory.getAverageCostPrice", args, "productId"));
    // Null means that no average exists, which is not the same as an average of 0; a caller must
    // not fold the two together.
    return Json{{"value", cost ? Json(*cost) : Json()}};
  }, pageWith("view_cost_fields"));
  table.add("inventory.getLastPurchaseCost", [](CallContext& ctx, const Json& args) {
    return Json{{"value", inv::getLastPurchaseCost(ctx.db, requireString("inventory.getLastPurchaseCost", args, "productId"))}};
  }, pageWith("view_cost_fields"));
  table.add("inventory.getSupplierByName", [](CallContext& ctx, const Json& args) {
    return Json{{"id", idOrNull(inv::getSupplierByName(ctx.db, requireString("inventory.getSupplierByName", args, "name")))}};
  }, kPage);
  table.add("inventory.getSupplierNames", [](CallContext& ctx, const Json&) {
    return Json{{"names", inv::getSupplierNames(ctx.db)}};
  }, kPage);
}

void registerCategoryAndUnitCommands(CommandTable& table) {
  table.add("inventory.getCategoryList", [](CallContext& ctx, const Json&) {
    return Json{{"rows", inv::getCategoryList(ctx.db)}};
  }, kPage);
  table.add("inventory.getCategoryByName", [](CallContext& ctx, const Json& args) {
    return Json{{"id", idOrNull(inv::getCategoryByName(ctx.db, requireString("inventory.getCategoryByName", args, "name")))}};
  }, kPage);
  table.add("inventory.createCategory", [](CallContext& ctx, const Json& args) {
    return Json{{"id", inv::createCategory(ctx.db, requireString("inventory.createCategory", args, "name"))}};
  }, pageWith("manage_products"));
  table.add("inventory.renameCategory", [](CallContext& ctx, const Json& args) {
    // C++ does not fix the order in which the two arguments are evaluated, so nothing may rely on
    // which of categoryId and name is checked first.
    inv::renameCategory(ctx.db, requireString("inventory.renameCategory", args, "categoryId"),
                        requireString("inventory.renameCategory", args, "name"));
    return kSuccess;
  }, pageWith("manage_products"));
  table.add("inventory.deleteCategory", [](CallContext& ctx, const Json& args) {
    inv::deleteCategory(ctx.db, requireString("inventory.deleteCategory", args, "categoryId"));
    return kSuccess;
  }, pageWith("manage_products"));
  table.add("inventory.getCategorySuggestions", [](CallContext& ctx, const Json&) {
    return Json{{"names", inv::getCategorySuggestions(ctx.db)}};
  }, kPage);

  table.add("inventory.getUnitOptions", [](CallContext& ctx, const Json&) { return inv::getUnitOptions(ctx.db); }, kPage);
  table.add("inventory.addCustomUnit", [](CallContext& ctx, const Json& args) {
    // Runs in its own statement before the options are read again, so customUnits shows the list
    // after the attempt. A false result is reported as added and is not treated as an error.
    bool added = inv::addCustomUnit(ctx.db, requireString("inventory.addCustomUnit", args, "name"));
    return Json{{"added", added}, {"customUnits", inv::getUnitOptions(ctx.db)["customUnits"]}};
  }, pageWith("manage_products"));
  table.add("inventory.removeCustomUnit", [](CallContext& ctx, const Json& args) {
    inv::removeCustomUnit(ctx.db, requireString("inventory.removeCustomUnit", args, "name"));
    // Read after the removal, so the caller can replace its list with this one. No flag tells
    // whether a unit was actually removed.
    return Json{{"customUnits", inv::getUnitOptions(ctx.db)["customUnits"]}};
  }, pageWith("manage_products"));
  table.add("inventory.getFormSuggestions", [](CallContext& ctx, const Json&) {
    return inv::getFormSuggestions(ctx.db);
  }, kPage);
}

}  // namespace

// The one entry point visible outside this unit, since the three helpers sit in an unnamed
// namespace. No command name occurs in more than one group, so a new command can go into whichever
// group suits it.
void registerInventoryProductCommands(CommandTable& table) {
  registerProductCommands(table);
  registerProductReads(table);
  registerCategoryAndUnitCommands(table);
}

}  // namespace kelvane::api
