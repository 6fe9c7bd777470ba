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
#include <cstdint>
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
  // How each word is best looked for; only the cost differs, not the answer.
  enum class WordKind : uint8_t { Other, OneLetterOrDigit, WithDigits };
  std::vector<WordKind> wordKinds;  // wordKinds[i] of words[i]
  std::string squashed;
  size_t characters = 0;         // code points of text
  uint64_t wordLetters = 0;      // letterMask of the words (white space aside)
  uint64_t squashedLetters = 0;  // letterMask of squashed
  explicit Term(std::string_view typed);
};
// The texts the scoring pass reads, as views into a product's own forms or
// into a store's packed copy of them (product_index.cpp), which a scan walks
// in order instead of visiting each product's strings where they lie.
struct FormsView {
  std::string_view name, genericName, barcode, squashedName, squashedGeneric;
  uint64_t letters = 0;
  bool ascii = true;                  // SearchForms::ascii, kept here so the fuzzy pass need not reach the product
  const SearchForms* full = nullptr;  // the word spans, read only on the rarer paths
};
FormsView viewOf(const SearchForms& forms);

// `mayMatchLonger`, when given, is set when a term that extends this one
// could still match the product.
int scoreProduct(const FormsView& forms, const Term& term, bool* mayMatchLonger = nullptr);
inline int scoreProduct(const SearchForms& forms, const Term& term, bool* mayMatchLonger = nullptr) {
  return scoreProduct(viewOf(forms), term, mayMatchLonger);
}

// The products a longer term typed after `term` can still match: every
// match of a term is a match-candidate of each of its prefixes (a word of the
// prefix is part of a word of the term, and a squashed prefix begins the
// squashed term), so typing on scans this set instead of the catalogue.
struct Narrowing {
  std::string term;  // folded
  // Positions in the list the keystroke ranked, ascending; valid while that
  // list stays as it was.
  std::vector<uint32_t> positions;
  // At most this many are kept; past it the set is dropped (overflowed) and
  // the next keystroke scans everything, which costs little more.
  size_t cap = std::numeric_limits<size_t>::max();
  bool overflowed = false;
  // Whether the set was kept and `longer` is `term` or extends it (and the squashed term was not empty,
  // without which the squashed rules give no such guarantee).
  bool covers(const Term& longer) const;
};

struct ProductMatches {
  // The best `keep` matches in rank order (all of them when keep covers them).
  std::vector<const IndexedProduct*> results;
  size_t total = 0;  // matches before cutting to `keep`
  bool isFuzzyFallback = false;
};

// Which steps run: both, as the rule says, or one of them for a caller that
// knows the other's answer (the scores of a narrowed set, then the fuzzy pass
// over everything when none scored).
enum class Passes { All, ScoresOnly, FuzzyOnly };

// How the products come: in any order, or already in list order, which
// lets the scoring pass keep the first `keep` of each score as it meets them
// instead of sorting every match.
enum class Given { AnyOrder, InListOrder };

// Which products hold each pair of adjacent bytes (bytes taken in
// letterMask's classes) in their name, generic name, barcode or squashed
// texts (a squashed match holds its term's pairs there). The fuzzy
// pass asks it for the few products that can still come within reach: a
// text within k edits of an ASCII term t keeps at least |t| - 1 - 2k of t's
// pairs (each edit breaks at most two), and every candidate the pass
// compares is a piece of those texts, so a product holding fewer of t's
// pairs has no candidate within reach.
class PairPostings {
 public:
  explicit PairPostings(const std::vector<FormsView>& views);
  // Indices into the views, ascending, of the products holding at least
  // `needed` of the pair positions of ASCII `term` (a pair met twice in the
  // term counts twice).
  std::vector<uint32_t> holding(std::string_view term, size_t needed) const;
  // Indices, ascending, of the products holding every pair of `term`: for a
  // term of one word of a-z and 0-9 only, every product it can score.
  std::vector<uint32_t> holdingEvery(std::string_view term) const;
  size_t bytes() const;

  // Keep the postings in step with one change to the list they answer for,
  // at a cost of the changed product's own pairs and one pass over a table
  // of positions, instead of a new build. `position` is in the list as it
  // stands before the change (erase, replace) or after it (insert).
  void insert(uint32_t position, const FormsView& view);
  void erase(uint32_t position);
  void replace(uint32_t position, const FormsView& view);
  // The product at `from` changed and moved to `to` (where it is after the
  // move), the ones between moving up or down by one.
  void move(uint32_t from, uint32_t to, const FormsView& view);
  // Products answered from their own pairs rather than the built lists.
  size_t changed() const { return changed_.size(); }

 private:
  static constexpr size_t kClasses = 64;
  static constexpr uint32_t kGone = UINT32_MAX;
  // A product inserted or changed since the build, with the distinct pairs it holds.
  struct Changed {
    uint32_t position = 0;
    std::vector<uint16_t> pairs;  // ascending
  };
  size_t products_ = 0;           // positions the built lists hold
  size_t listed_ = 0;             // products in the list now
  std::vector<uint32_t> first_;   // first_[pair] .. first_[pair + 1] index holders_
  std::vector<uint8_t> holders_;  // each pair's ascending positions, as gaps (product_ranking.cpp)
  // A built position's position now, or kGone; empty while nothing moved.
  // The products that were not changed keep their order among themselves,
  // so it rises wherever it is not kGone and the lists stay ascending.
  std::vector<uint32_t> now_;
  std::vector<Changed> changed_;  // by position
  uint32_t nowOf(uint32_t built) const { return now_.empty() ? built : now_[built]; }
  // Drops the built position now at `position`, if one is, and moves the
  // positions in [from, to) by `by`.
  void shift(uint32_t position, bool dropAtPosition, uint32_t from, uint32_t to, int by);
  std::vector<Changed>::iterator changedAt(uint32_t position);
};

// Ranks `products` for `typed`; keeps the first `keep`.
// `narrowing`, when given, receives the candidates for the next keystroke
// (in the order of `products`).
// `views`, when given, holds the view of products[i] at [i]; `pairs`, when
// given, was made from exactly those views. `among`, when given, lists the
// ascending positions of the only products that can score (a narrowing of
// this same list, or the holders of the term's pairs); the fuzzy pass still
// reads them all.
ProductMatches searchProducts(std::string_view typed, const std::vector<const IndexedProduct*>& products,
                              size_t keep = std::numeric_limits<size_t>::max(),
                              const std::vector<FormsView>* views = nullptr, Narrowing* narrowing = nullptr,
                              Passes passes = Passes::All, Given given = Given::AnyOrder,
                              const PairPostings* pairs = nullptr, const std::vector<uint32_t>* among = nullptr);

}  // namespace kelvane::pos
