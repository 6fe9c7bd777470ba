// The rank of products for a typed term, as the sale screen and every
// product search box show it.
//
// For the trimmed, lower-cased term t:
//   1. Blank t: every product, in list order (listedBefore).
//   2. Scores add up: +100 when the name, barcode or generic name equals t;
//      +50 when the name or generic name starts with t; +20 when every word of
//      t occurs in the name, generic name or barcode. Still 0 and the squashed
//      term s (a-z, 0-9 only) not empty: +18 when the squashed name or
//      generic name equals s, else +14 when either starts with s, else +12
//      when a squashed word of the name starts with s, else +6 when s has at
//      least 4 characters and occurs inside the squashed name or generic name.
//   3. Positive scores: by score descending, then list order.
//   4. Nothing scores and t has at least kMinFuzzyTermLength characters: the
//      products whose name, name words, generic name, generic words or barcode,
//      each cut to |t| + 2 characters, come within maxFuzzyDistanceFor(|t|)
//      edits of t, nearest first, then list order; at most kMaxFuzzyResults,
//      flagged as a fuzzy fallback.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "pos/search/sale_product.h"

namespace kelvane::pos {

// The score of step 2 for a product against folded term `t` (with its words
// and squashed form). Exposed for the tests' table of score bands.
struct Term {
  std::string text;                     // trimmed, lower-cased
  std::vector<std::string_view> words;  // within text
  std::string squashed;
  size_t characters = 0;  // code points of text
  explicit Term(std::string_view typed);
};
int scoreProduct(const SearchForms& forms, const Term& term);

struct ProductMatches {
  // The best `keep` matches in rank order (all of them when keep covers them).
  std::vector<const IndexedProduct*> results;
  size_t total = 0;  // matches before cutting to `keep`
  bool isFuzzyFallback = false;
};

// Ranks `products` (any order) for `typed`; keeps the first `keep`.
ProductMatches searchProducts(std::string_view typed, const std::vector<const IndexedProduct*>& products,
                              size_t keep = std::numeric_limits<size_t>::max());

}  // namespace kelvane::pos
