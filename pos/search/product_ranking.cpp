// One pass scores every product with byte comparisons on its prepared
// forms; only the kept page is fully sorted. The fuzzy pass runs only when
// nothing scored, and its bounded distance gives up on a candidate after a
// few cells, so a misspelling costs about as much as a hit.
#include "pos/search/product_ranking.h"

#include <algorithm>

#include "pos/search/fuzzy_match.h"
#include "store/name_folding.h"

namespace kelvane::pos {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The first `count` code points of UTF-8 `text`.
std::u32string leadingCodePoints(std::string_view text, size_t count) {
  std::u32string all = codePointsOf(text);
  if (all.size() > count) all.resize(count);
  return all;
}

// Smallest bounded distance from the term to any candidate of `forms`.
size_t nearestDistance(const SearchForms& forms, const Term& term, const std::u32string& termPoints, size_t allowed) {
  const size_t cut = term.characters + 2;
  size_t best = kFarDistance;
  auto consider = [&](std::string_view candidate) {
    if (best == 0) return;
    if (forms.ascii && termPoints.size() == term.text.size()) {
      best = std::min(best, boundedAsciiLevenshteinDistance(term.text, candidate.substr(0, cut), allowed));
    } else {
      best = std::min(best, boundedLevenshteinDistance(termPoints, leadingCodePoints(candidate, cut), allowed));
    }
  };
  consider(forms.name);
  for (TextSpan word : forms.nameWords) consider(word.of(forms.name));
  consider(forms.genericName);
  for (TextSpan word : forms.genericWords) consider(word.of(forms.genericName));
  consider(forms.barcode);
  return best;
}

struct Scored {
  int key;  // score descending, or distance ascending, as one "smaller first" number
  const IndexedProduct* product;
};

void keepBest(std::vector<Scored>& scored, size_t keep, ProductMatches& out) {
  auto before = [](const Scored& a, const Scored& b) {
    if (a.key != b.key) return a.key < b.key;
    return listedBefore(*a.product, *b.product);
  };
  size_t n = std::min(keep, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(), before);
  out.results.reserve(n);
  for (size_t i = 0; i < n; ++i) out.results.push_back(scored[i].product);
}

}  // namespace

Term::Term(std::string_view typed) : text(store::normaliseName(std::string(typed))) {
  for (TextRange range : wordRangesOf(text)) words.push_back(std::string_view(text).substr(range.start, range.size));
  squashed = pos::squashed(text);
  characters = codePointsOf(text).size();
}

int scoreProduct(const SearchForms& f, const Term& term) {
  const std::string& t = term.text;
  int score = 0;
  if (f.name == t || f.barcode == t || f.genericName == t) score += 100;
  if (startsWith(f.name, t) || startsWith(f.genericName, t)) score += 50;
  bool everyWord = !term.words.empty();
  for (std::string_view word : term.words)
    if (!contains(f.name, word) && !contains(f.genericName, word) && !contains(f.barcode, word)) {
      everyWord = false;
      break;
    }
  if (everyWord) score += 20;
  if (score > 0 || term.squashed.empty()) return score;

  const std::string& s = term.squashed;
  if (f.squashedName == s || f.squashedGeneric == s) return 18;
  if (startsWith(f.squashedName, s) || startsWith(f.squashedGeneric, s)) return 14;
  for (TextSpan word : f.squashedNameWords)
    if (word.size >= s.size() && f.squashedName.compare(word.start, s.size(), s) == 0) return 12;
  if (s.size() >= 4 && (contains(f.squashedName, s) || contains(f.squashedGeneric, s))) return 6;
  return 0;
}

ProductMatches searchProducts(std::string_view typed, const std::vector<const IndexedProduct*>& products, size_t keep) {
  ProductMatches out;
  const Term term(typed);
  std::vector<Scored> scored;
  if (term.text.empty()) {
    scored.reserve(products.size());
    for (const IndexedProduct* product : products) scored.push_back({0, product});
  } else {
    for (const IndexedProduct* product : products)
      if (int score = scoreProduct(product->forms, term); score > 0) scored.push_back({-score, product});
  }
  if (!scored.empty() || term.text.empty()) {
    out.total = scored.size();
    keepBest(scored, keep, out);
    return out;
  }
  if (term.characters < kMinFuzzyTermLength) return out;

  const size_t allowed = maxFuzzyDistanceFor(term.characters);
  const std::u32string termPoints = codePointsOf(term.text);
  for (const IndexedProduct* product : products) {
    size_t distance = nearestDistance(product->forms, term, termPoints, allowed);
    if (distance <= allowed) scored.push_back({static_cast<int>(distance), product});
  }
  ProductMatches nearest;
  keepBest(scored, kMaxFuzzyResults, nearest);
  out.total = nearest.results.size();
  out.isFuzzyFallback = out.total > 0;
  // The page is cut from the five, never from everything within reach.
  if (keep < nearest.results.size()) nearest.results.resize(keep);
  out.results = std::move(nearest.results);
  return out;
}

}  // namespace kelvane::pos
