// Commands of the point of sale's search. They only read, so the page may
// call them without a permission; the answers are what the screens render,
// each product with its card's display name and stock badge.
#include <algorithm>

#include "api/command_table.h"
#include "api/registry.h"
#include "identity/access.h"
#include "pos/cart/catalogue.h"
#include "pos/search/fuzzy_match.h"
#include "pos/search/product_index.h"
#include "pos/stock_messages.h"
#include "pos/suggestions/suggestions.h"

namespace kelvane::api {
namespace {

// A page of results is what a screen shows at once; the page never receives
// the whole catalogue.
constexpr int64_t kDefaultPageSize = 50;
// A larger limit is lowered to this without an error, while a limit below 1 is refused.
constexpr int64_t kMaxPageSize = 200;

// One entry that is not text refuses the whole call; nothing is skipped or converted. An empty
// array gives an empty list.
std::vector<std::string> fieldNames(const std::string& command, const Json& args) {
  std::vector<std::string> names;
  for (const Json& field : requireArray(command, args, "fields")) {
    if (!field.is_string()) badArgument(command, "fields", "an array of strings");
    names.push_back(field.get<std::string>());
  }
  return names;
}

// Throws instead of returning an empty id, so the commands that need a store stop with NotFound
// before they reach the index.
std::string activeStore(CallContext& ctx) {
  auto store = ctx.db.getActiveStoreId();
  if (!store) throw Error(ErrorCode::NotFound, "No store is open on this device");
  return *store;
}

// How the till draws a product card in this store for this user: the name in
// the store's display case and, unless the store hides stock, the badge the
// user may read (a count only with view_stock_quantities).
struct CardTerms {
  // cardTerms fills all three fields, so these defaults matter only to a CardTerms built without
  // it.
  bool uppercase = true;
  bool showStock = true;
  bool canSeeQuantities = false;
};

// The values are matched to the fields of CardTerms by position. All three are bool, so a changed
// order would still compile and silently swap their meaning.
CardTerms cardTerms(CallContext& ctx, const std::string& storeId) {
  pos::TillSettings settings = pos::readTillSettings(ctx.db, storeId);
  return {settings.uppercaseDisplay, settings.displayStockLevels,
          identity::currentUserHasPermission(ctx.db, {"view_stock_quantities"})};
}

// Search, suggestions and code lookup all build their products here, so a renamed key changes the
// answers of all three commands.
Json productJson(const pos::SaleProduct& p, const CardTerms& terms) {
  pos::StockLevel level = pos::stockLevel(static_cast<double>(p.stock), p.reorderLevel);
  // The braces become a JSON object only because every entry is a pair starting with a text key;
  // one entry of another shape would turn the whole value into an array.
  return {{"id", p.id},
          {"name", p.name},
          {"generic_name", p.genericName},
          {"strength", p.strength},
          {"unit_price", p.unitPrice},
          {"stock", p.stock},
          {"reorder_level", p.reorderLevel},
          {"cost_price", p.costPrice},
          {"barcode", p.barcode},
          {"batch_number", p.batchNumber},
          {"category_id", p.categoryId},
          {"category_name", p.categoryName},
          {"display_name", pos::displayName(p.name, terms.uppercase)},
          {"stock_level", pos::stockLevelName(level)},
          {"stock_label", terms.showStock ? Json(pos::describeStock(static_cast<double>(p.stock), p.reorderLevel,
                                                                    terms.canSeeQuantities))
                                          : Json(nullptr)}};
}

Json searchProducts(CallContext& ctx, const Json& args) {
  const std::string command = "pos.searchProducts";
  std::string term = optionalString(command, args, "term").value_or("");
  std::optional<std::string> categoryId = optionalString(command, args, "categoryId");
  // An empty category counts as no category, so a cleared filter searches them all instead of
  // looking for an empty id.
  if (categoryId && categoryId->empty()) categoryId.reset();
  int64_t offset = optionalInteger(command, args, "offset", 0);
  int64_t limit = optionalInteger(command, args, "limit", kDefaultPageSize);
  // Negative offsets have to be stopped before the cast to size_t below, where -1 would become an
  // enormous position.
  if (offset < 0) throw Error(ErrorCode::InvalidArgument, "The offset cannot be negative");
  if (limit < 1) throw Error(ErrorCode::InvalidArgument, "The limit must be at least 1");
  // The lower bound is checked first and the upper one applied after: 0 is an error, 50 stays 50
  // and 500 becomes 200.
  limit = std::min(limit, kMaxPageSize);
  pos::SearchPage page = pos::productIndexFor(ctx.db).search(activeStore(ctx), term, categoryId,
                                                             static_cast<size_t>(offset), static_cast<size_t>(limit));
  Json results = Json::array();
  // Settings and permission are read once for the page of results, not once per product.
  const CardTerms terms = cardTerms(ctx, activeStore(ctx));
  for (const pos::SaleProduct& product : page.results) results.push_back(productJson(product, terms));
  return Json{{"results", std::move(results)}, {"total", page.total}, {"isFuzzyFallback", page.isFuzzyFallback}};
}

// A missing or null list counts as empty, unlike the required "fields" of the fuzzy search, so a
// page with an empty cart may leave the argument out. A value that is not an array, or an entry
// that is not text, is refused.
std::vector<std::string> idList(const std::string& command, const Json& args, const std::string& key) {
  std::vector<std::string> ids;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return ids;
  if (!it->is_array()) badArgument(command, key, "an array of strings");
  for (const Json& id : *it) {
    if (!id.is_string()) badArgument(command, key, "an array of strings");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The suggestions for the cart's products, computed over the index's rows.
std::vector<pos::SaleProduct> suggestionsFor(CallContext& ctx, const std::string& storeId,
                                             const std::vector<std::string>& cartIds) {
  std::vector<pos::SaleProduct> out;
  // The callback gets pointers to the index's own rows. The chosen products are copied into out
  // before it returns, so no caller depends on those pointers afterwards.
  pos::productIndexFor(ctx.db).withListedProducts(storeId, [&](const std::vector<const pos::SaleProduct*>& listed) {
    std::vector<const pos::SaleProduct*> cart;
    // Walking the listed products instead of the ids gives the cart in listed order and drops ids
    // that are not listed. With a, b, c listed, the ids b, a, a, x give a, b.
    for (const pos::SaleProduct* product : listed)
      if (std::find(cartIds.begin(), cartIds.end(), product->id) != cartIds.end()) cart.push_back(product);
    for (const pos::SaleProduct* product : pos::suggestProducts(cart, listed)) out.push_back(*product);
  });
  return out;
}

Json getSuggestions(CallContext& ctx, const Json& args) {
  const std::string store = activeStore(ctx);
  const CardTerms terms = cardTerms(ctx, store);
  Json results = Json::array();
  for (const pos::SaleProduct& product :
       suggestionsFor(ctx, store, idList("pos.getSuggestions", args, "cartProductIds")))
    results.push_back(productJson(product, terms));
  return Json{{"results", std::move(results)}};
}

// The three id lists and, for the ids asked about, the group each falls in.
Json getProductGroups(CallContext& ctx, const Json& args) {
  const std::string command = "pos.getProductGroups";
  const std::string store = activeStore(ctx);
  std::vector<std::string> suggestionIds;
  // Only the ids are kept, in the order of the suggestions. The same list goes into the answer and
  // decides the groups, so the two cannot disagree.
  for (const pos::SaleProduct& product : suggestionsFor(ctx, store, idList(command, args, "cartProductIds")))
    suggestionIds.push_back(product.id);
  std::vector<std::string> recent = pos::getRecentlySoldProductIds(ctx.db, store);
  std::vector<std::string> common = pos::getCommonlySoldProductIds(ctx.db, store);
  // Starts as an object so that a call without productIds answers {} and not null.
  Json groups = Json::object();
  // The three lists are complete before this loop and do not change in it. An id sent twice just
  // writes the same key again.
  for (const std::string& id : idList(command, args, "productIds"))
    groups[id] = pos::productGroupOf(id, suggestionIds, recent, common);
  return Json{{"suggestion", suggestionIds}, {"recent", recent}, {"common", common}, {"groups", std::move(groups)}};
}

}  // namespace

void registerPosCommands(CommandTable& table) {
  table.add("pos.genericFuzzySearch",
            [](CallContext&, const Json& args) {
              const std::string command = "pos.genericFuzzySearch";
              std::string term = optionalString(command, args, "term").value_or("");
              const Json& items = requireArray(command, args, "items");
              return pos::genericFuzzySearch(term, items, fieldNames(command, args));
            },
            {.grantedToPage = true});
  table.add("pos.searchProducts", searchProducts, {.grantedToPage = true});
  table.add("pos.getSuggestions", getSuggestions, {.grantedToPage = true});
  table.add("pos.getProductGroups", getProductGroups, {.grantedToPage = true});
  table.add("pos.lookupCode",
            [](CallContext& ctx, const Json& args) {
              std::string code = requireString("pos.lookupCode", args, "code");
              const std::string store = activeStore(ctx);
              auto product = pos::productIndexFor(ctx.db).lookupCode(store, code);
              // An unknown code is an ordinary answer with a null product, not an error. The card
              // terms are read only when a product was found.
              return Json{{"product", product ? productJson(*product, cardTerms(ctx, store)) : Json(nullptr)}};
            },
            {.grantedToPage = true});
}

}  // namespace kelvane::api
