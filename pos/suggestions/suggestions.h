// Products offered beside the cart and the groups the products tab sorts
// into.
//
// Suggestions, for each cart line (its lower-cased name and category):
//   - every rule whose trigger category loosely matches the line's category
//     (both non-empty, either contains the other), or one of whose keywords
//     occurs in the line's name, adds its categories and names;
//   - every category group with a member loosely matching the line's
//     category adds all its members as categories.
// Candidates are products not in the cart with stock above 0. The answer is
// the first 4 candidates in list order whose category loosely matches a
// suggested category or whose name contains a suggested name; when none, the
// first 4 whose category loosely matches a category of the cart; else none.
//
// Groups: each product falls in the first that applies: "suggestion",
// "recent" (the 5 products most recently sold in the store, by the newest
// sale line), "common" (the 8 with the largest quantity sold), "standard".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pos/search/sale_product.h"
#include "store/database.h"

namespace kelvane::pos {

inline constexpr size_t kMaxSuggestions = 4;
inline constexpr size_t kRecentlySoldCount = 5;
inline constexpr size_t kCommonlySoldCount = 8;

// Both texts non-empty (after lower-casing) and either contains the other.
bool looselyMatches(std::string_view a, std::string_view b);

// `cart` holds the cart's products; `products` the listed products in list order.
std::vector<const SaleProduct*> suggestProducts(const std::vector<const SaleProduct*>& cart,
                                                const std::vector<const SaleProduct*>& products);

// Product ids of the store's sale lines (not deleted), newest line first,
// each product once, at most `limit`. Empty until sales exist.
std::vector<std::string> getRecentlySoldProductIds(store::Database& db, const std::string& storeId,
                                                   size_t limit = kRecentlySoldCount);
// Product ids by total quantity sold in the store, largest first (ties by id).
std::vector<std::string> getCommonlySoldProductIds(store::Database& db, const std::string& storeId,
                                                   size_t limit = kCommonlySoldCount);

// "suggestion", "recent", "common" or "standard" for `productId`.
std::string productGroupOf(const std::string& productId, const std::vector<std::string>& suggestionIds,
                           const std::vector<std::string>& recentIds, const std::vector<std::string>& commonIds);

}  // namespace kelvane::pos
