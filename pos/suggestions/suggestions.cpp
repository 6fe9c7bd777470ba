// Suggestions compare lower-cased texts only; the rule table is folded once.
#include "pos/suggestions/suggestions.h"

#include <algorithm>

#include "pos/suggestions/suggestion_rules.h"
#include "store/name_folding.h"

namespace kelvane::pos {
namespace {

std::string folded(std::string_view text) { return store::normaliseName(std::string(text)); }

// Expects text and needles already folded, as it compares bytes. Empty needles are skipped because
// find("") succeeds at position 0 and would match every name.
bool containsAny(const std::string& text, const std::vector<std::string>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return !n.empty() && text.find(n) != std::string::npos; });
}

bool matchesAnyCategory(const std::string& category, const std::vector<std::string>& categories) {
  return std::any_of(categories.begin(), categories.end(),
                     [&](const std::string& c) { return looselyMatches(category, c); });
}

// Duplicates are kept; the lists are only asked whether anything in them matches, so repeats
// change nothing.
void appendFolded(std::vector<std::string>& out, const std::vector<std::string_view>& texts) {
  for (std::string_view text : texts) out.push_back(folded(text));
}

// The query must select product_id and take two placeholders, store id first and then the limit.
// Rows whose product_id is not a string are dropped after the limit has applied, so fewer ids than
// the limit can come back.
std::vector<std::string> idsOf(store::Database& db, const std::string& sql, const std::string& storeId, size_t limit) {
  std::vector<std::string> ids;
  for (const auto& row : db.query(sql, store::Json::array({storeId, static_cast<int64_t>(limit)})))
    if (row["product_id"].is_string()) ids.push_back(row["product_id"].get<std::string>());
  return ids;
}

bool among(const std::string& id, const std::vector<std::string>& ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool looselyMatches(std::string_view a, std::string_view b) {
  std::string x = folded(a), y = folded(b);
  // Without this an empty category would match everything, since every text contains the empty
  // one. It is also what keeps rules with an empty trigger from firing by category.
  if (x.empty() || y.empty()) return false;
  // Both directions are tried, so "Vitamins" and "Vitamins & Supplements" match whichever comes
  // first.
  return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

// The result points at the same objects as `products`, so it is valid only while they live. No
// pointer in either list may be null.
std::vector<const SaleProduct*> suggestProducts(const std::vector<const SaleProduct*>& cart,
                                                const std::vector<const SaleProduct*>& products) {
  // Gathered over the whole cart before any product is tested, so a suggestion does not depend on
  // which line caused it.
  std::vector<std::string> categories, names, cartCategories, cartIds;
  for (const SaleProduct* cartLine : cart) {
    const SaleProduct& line = *cartLine;
    const std::string name = folded(line.name), category = folded(line.categoryName);
    cartIds.push_back(line.id);
    if (!category.empty()) cartCategories.push_back(category);
    for (const SuggestionRule& rule : suggestionRules()) {
      std::vector<std::string> keywords;
      appendFolded(keywords, rule.keywords);
      if (looselyMatches(rule.triggerCategory, category) || containsAny(name, keywords)) {
        appendFolded(categories, rule.suggestedCategories);
        appendFolded(names, rule.suggestedNames);
      }
    }
    for (const auto& group : categoryGroups())
      if (std::any_of(group.begin(), group.end(), [&](std::string_view m) { return looselyMatches(m, category); }))
        appendFolded(categories, group);
  }
  // Both passes below read this list, so the fallback cannot offer something sold out or already
  // in the cart either.
  std::vector<const SaleProduct*> candidates;
  for (const SaleProduct* product : products)
    if (product->stock > 0 && !among(product->id, cartIds)) candidates.push_back(product);

  std::vector<const SaleProduct*> out;
  for (const SaleProduct* p : candidates) {
    if (out.size() == kMaxSuggestions) break;
    if (matchesAnyCategory(folded(p->categoryName), categories) || containsAny(folded(p->name), names))
      out.push_back(p);
  }
  // The fallback replaces the first pass and never tops it up: a single match there gives a single
  // suggestion, even with room for 4.
  if (!out.empty()) return out;
  for (const SaleProduct* p : candidates) {
    if (out.size() == kMaxSuggestions) break;
    if (matchesAnyCategory(folded(p->categoryName), cartCategories)) out.push_back(p);
  }
  return out;
}

// A line without created_at counts as '', which sorts below any other text, so products with only
// such lines come last. Equal times are ordered by id, which keeps the cut at the limit stable.
std::vector<std::string> getRecentlySoldProductIds(store::Database& db, const std::string& storeId, size_t limit) {
  return idsOf(db,
               "SELECT product_id, MAX(COALESCE(created_at, '')) AS newest FROM sale_items "
               "WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 GROUP BY product_id "
               "ORDER BY newest DESC, product_id LIMIT ?",
               storeId, limit);
}

// Ranks by summed quantity, not by number of sales: one line of 10 comes before three lines of 2.
std::vector<std::string> getCommonlySoldProductIds(store::Database& db, const std::string& storeId, size_t limit) {
  return idsOf(db,
               "SELECT product_id, SUM(quantity) AS sold FROM sale_items "
               "WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 GROUP BY product_id "
               "ORDER BY sold DESC, product_id LIMIT ?",
               storeId, limit);
}

// The order of the tests is the priority: an id in both the recent and the common list is
// "recent".
std::string productGroupOf(const std::string& productId, const std::vector<std::string>& suggestionIds,
                           const std::vector<std::string>& recentIds, const std::vector<std::string>& commonIds) {
  if (among(productId, suggestionIds)) return "suggestion";
  if (among(productId, recentIds)) return "recent";
  if (among(productId, commonIds)) return "common";
  return "standard";
}

}  // namespace kelvane::pos
