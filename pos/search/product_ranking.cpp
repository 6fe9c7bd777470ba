// One pass scores every product with byte comparisons on its prepared
// forms; only the kept page is fully sorted. The fuzzy pass runs only when
// nothing scored, and its bounded distance gives up on a candidate after a
// few cells, so a misspelling costs about as much as a hit.
#include "pos/search/product_ranking.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/text.h"
#include "pos/search/fuzzy_match.h"
#include "pos/search/shares.h"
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

// Calls `fn` with each word of ASCII `text` (split at ASCII white space).
template <class Fn>
void forEachAsciiWord(std::string_view text, Fn&& fn) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || platform::isAsciiSpace(text[i])) {
      if (i > start) fn(text.substr(start, i - start));
      start = i + 1;
    }
}

// How many bytes of each kind an ASCII term holds, in the classes of
// letterMask, for a bound on the edit distance that costs one read of the
// candidate: an edit adds or removes at most one byte of each side, so at
// least max(|t|, |c|) - common edits separate t from c, where common counts
// the bytes the two share as multisets. Merging bytes into classes can only
// raise common, so the bound stays below the true distance.
struct ByteCounts {
  uint8_t of[64] = {};
  uint64_t mask = 0;
  bool counted;  // a term too long for a byte per count is bounded by kinds alone
  explicit ByteCounts(std::string_view text) : counted(text.size() <= 255) {
    if (counted)
      for (unsigned char c : text) ++of[classOf(c)];
    mask = letterMask(text);
  }
  static unsigned classOf(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' : c >= '0' && c <= '9' ? 26 + (c - '0') : 36 + c % 28;
  }
  // Whether `candidate` (ASCII) may be within `allowed` edits of the counted text of `size` bytes.
  bool mayBeWithin(std::string_view candidate, size_t size, size_t allowed) const {
    // First by kinds alone: each kind only one side holds costs an edit.
    const uint64_t kinds = letterMask(candidate);
    if (static_cast<size_t>(__builtin_popcountll(mask & ~kinds)) > allowed ||
        static_cast<size_t>(__builtin_popcountll(kinds & ~mask)) > allowed)
      return false;
    if (!counted) return true;
    uint8_t left[64];
    std::memcpy(left, of, sizeof left);
    size_t common = 0;
    for (unsigned char c : candidate)
      if (uint8_t& n = left[classOf(c)]; n > 0) {
        --n;
        ++common;
      }
    return std::max(size, candidate.size()) - common <= allowed;
  }
};

// Smallest bounded distance from the term to any candidate of the product.
size_t nearestDistance(const FormsView& view, const Term& term, const std::u32string& termPoints,
                       const ByteCounts& termCounts, size_t allowed) {
  const size_t cut = term.characters + 2;
  const bool ascii = view.ascii && termPoints.size() == term.text.size();
  size_t best = kFarDistance;
  auto consider = [&](std::string_view candidate) {
    if (best == 0) return;
    if (ascii) {
      candidate = candidate.substr(0, cut);
      if (!termCounts.mayBeWithin(candidate, term.text.size(), std::min(allowed, best - 1))) return;
      best = std::min(best, boundedAsciiLevenshteinDistance(term.text, candidate, allowed));
    } else {
      best = std::min(best, boundedLevenshteinDistance(termPoints, leadingCodePoints(candidate, cut), allowed));
    }
  };
  if (ascii) {
    // The packed texts, read in order; their words are the ASCII-space runs.
    consider(view.name);
    forEachAsciiWord(view.name, consider);
    consider(view.genericName);
    forEachAsciiWord(view.genericName, consider);
    consider(view.barcode);
    return best;
  }
  const SearchForms& forms = *view.full;
  consider(forms.name);
  for (TextRange word : wordRangesOf(forms.name)) consider(std::string_view(forms.name).substr(word.start, word.size));
  consider(forms.genericName);
  for (TextRange word : wordRangesOf(forms.genericName))
    consider(std::string_view(forms.genericName).substr(word.start, word.size));
  consider(forms.barcode);
  return best;
}

// Every rule at once: equal (100), starts with (50), every word (20).
constexpr size_t kHighestScore = 170;

// Below this many products per thread, starting one costs more than it saves.
constexpr size_t kProductsPerFuzzyThread = 16384;

struct Scored {
  int key;               // score descending, or distance ascending, as one "smaller first" number
  uint64_t orderPrefix;  // settles most name comparisons without reaching the row
  const IndexedProduct* product;
};

void keepBest(std::vector<Scored>& scored, size_t keep, ProductMatches& out) {
  auto before = [](const Scored& a, const Scored& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.orderPrefix != b.orderPrefix) return a.orderPrefix < b.orderPrefix;
    return listedBefore(*a.product, *b.product);
  };
  size_t n = std::min(keep, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(), before);
  out.results.reserve(n);
  for (size_t i = 0; i < n; ++i) out.results.push_back(scored[i].product);
}

}  // namespace

namespace {

unsigned pairOf(unsigned char a, unsigned char b) { return ByteCounts::classOf(a) * 64 + ByteCounts::classOf(b); }

// Calls `fn` with each pair of adjacent bytes of the product's texts,
// squashed ones included, so a squashed match holds its term's pairs too.
template <class Fn>
void forEachPair(const FormsView& view, Fn&& fn) {
  for (std::string_view text : {view.name, view.genericName, view.barcode, view.squashedName, view.squashedGeneric})
    for (size_t i = 1; i < text.size(); ++i)
      fn(pairOf(static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i])));
}

}  // namespace

namespace {

// Positions are kept as the gaps between them, 7 bits a byte (the high bit
// says another byte follows): most lists are long and their gaps small.
size_t gapBytes(uint32_t gap) {
  size_t n = 1;
  for (; gap >= 0x80; gap >>= 7) ++n;
  return n;
}

uint8_t* putGap(uint8_t* at, uint32_t gap) {
  for (; gap >= 0x80; gap >>= 7) *at++ = static_cast<uint8_t>(gap | 0x80);
  *at++ = static_cast<uint8_t>(gap);
  return at;
}

template <class Fn>
void forEachPosition(const uint8_t* from, const uint8_t* to, Fn&& fn) {
  uint32_t next = 0;  // one past the position before
  while (from < to) {
    uint32_t gap = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t byte = *from++;
      gap |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    next += gap;
    fn(next);
    ++next;
  }
}

// The distinct pairs of a product's texts, ascending.
std::vector<uint16_t> pairsOf(const FormsView& view) {
  std::vector<uint16_t> pairs;
  forEachPair(view, [&](unsigned pair) { pairs.push_back(static_cast<uint16_t>(pair)); });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

// Two ascending lists of positions, neither holding the other's, as one.
std::vector<uint32_t> mergedWith(std::vector<uint32_t> positions, const std::vector<uint32_t>& more) {
  if (more.empty()) return positions;
  const auto middle = static_cast<std::ptrdiff_t>(positions.size());
  positions.insert(positions.end(), more.begin(), more.end());
  std::inplace_merge(positions.begin(), positions.begin() + middle, positions.end());
  return positions;
}

}  // namespace

PairPostings::PairPostings(const std::vector<FormsView>& views)
    : products_(views.size()), listed_(views.size()), first_(kClasses * kClasses + 1, 0) {
  // Two passes over the texts (size, then write) so the holders of every
  // pair lie in one array; `after` (one past the last position written
  // under each pair) also keeps a product from being listed twice under one.
  std::vector<uint32_t> after(kClasses * kClasses, 0);
  for (uint32_t i = 0; i < views.size(); ++i)
    forEachPair(views[i], [&](unsigned pair) {
      if (after[pair] != i + 1) {
        first_[pair + 1] += static_cast<uint32_t>(gapBytes(i - after[pair]));
        after[pair] = i + 1;
      }
    });
  for (size_t k = 1; k < first_.size(); ++k) first_[k] += first_[k - 1];
  holders_.resize(first_.back());
  std::vector<uint8_t*> next(kClasses * kClasses);
  for (size_t pair = 0; pair < next.size(); ++pair) next[pair] = holders_.data() + first_[pair];
  std::fill(after.begin(), after.end(), 0);
  for (uint32_t i = 0; i < views.size(); ++i)
    forEachPair(views[i], [&](unsigned pair) {
      if (after[pair] != i + 1) {
        next[pair] = putGap(next[pair], i - after[pair]);
        after[pair] = i + 1;
      }
    });
}

std::vector<uint32_t> PairPostings::holding(std::string_view term, size_t needed) const {
  std::vector<uint32_t> counted(kClasses * kClasses, 0);
  for (size_t i = 1; i < term.size(); ++i)
    ++counted[pairOf(static_cast<unsigned char>(term[i - 1]), static_cast<unsigned char>(term[i]))];
  std::vector<uint8_t> held(products_, 0);
  for (size_t pair = 0; pair < counted.size(); ++pair)
    if (const uint32_t times = counted[pair]; times > 0)
      forEachPosition(holders_.data() + first_[pair], holders_.data() + first_[pair + 1], [&](uint32_t i) {
        uint8_t& n = held[i];
        n = static_cast<uint8_t>(std::min<uint32_t>(255, n + times));
      });
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < products_; ++i)
    if (held[i] >= needed)
      if (const uint32_t at = nowOf(i); at != kGone) out.push_back(at);
  std::vector<uint32_t> more;
  for (const Changed& c : changed_) {
    uint32_t n = 0;
    for (uint16_t pair : c.pairs) n += counted[pair];
    if (std::min<uint32_t>(255, n) >= needed) more.push_back(c.position);
  }
  return mergedWith(std::move(out), more);
}

std::vector<uint32_t> PairPostings::holdingEvery(std::string_view term) const {
  std::vector<unsigned> wanted;
  for (size_t i = 1; i < term.size(); ++i)
    wanted.push_back(pairOf(static_cast<unsigned char>(term[i - 1]), static_cast<unsigned char>(term[i])));
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.empty()) {
    std::vector<uint32_t> everyone(listed_);
    for (uint32_t i = 0; i < listed_; ++i) everyone[i] = i;
    return everyone;
  }
  std::vector<uint32_t> more;
  for (const Changed& c : changed_)
    if (std::includes(c.pairs.begin(), c.pairs.end(), wanted.begin(), wanted.end())) more.push_back(c.position);
  auto positions = [&](unsigned pair) {
    std::vector<uint32_t> out;
    forEachPosition(holders_.data() + first_[pair], holders_.data() + first_[pair + 1],
                    [&](uint32_t i) { out.push_back(i); });
    return out;
  };
  // The shortest list first (by its bytes), then kept only where each other
  // list agrees (all are ascending).
  std::sort(wanted.begin(), wanted.end(),
            [&](unsigned a, unsigned b) { return first_[a + 1] - first_[a] < first_[b + 1] - first_[b]; });
  std::vector<uint32_t> out = positions(wanted[0]);
  for (size_t w = 1; w < wanted.size() && !out.empty(); ++w) {
    const std::vector<uint32_t> other = positions(wanted[w]);
    std::vector<uint32_t> both;
    std::set_intersection(out.begin(), out.end(), other.begin(), other.end(), std::back_inserter(both));
    out = std::move(both);
  }
  if (!now_.empty()) {
    size_t kept = 0;
    for (uint32_t built : out)
      if (const uint32_t at = now_[built]; at != kGone) out[kept++] = at;
    out.resize(kept);
  }
  return mergedWith(std::move(out), more);
}

size_t PairPostings::bytes() const {
  size_t bytes = first_.capacity() * sizeof(uint32_t) + holders_.capacity() + now_.capacity() * sizeof(uint32_t) +
                 changed_.capacity() * sizeof(Changed);
  for (const Changed& c : changed_) bytes += c.pairs.capacity() * sizeof(uint16_t);
  return bytes;
}

void PairPostings::shift(uint32_t position, bool dropAtPosition, uint32_t from, uint32_t to, int by) {
  if (now_.empty()) {
    now_.resize(products_);
    for (uint32_t i = 0; i < products_; ++i) now_[i] = i;
  }
  for (uint32_t& at : now_) {
    if (at == kGone) continue;
    if (dropAtPosition && at == position)
      at = kGone;
    else if (at >= from && at < to)
      at += static_cast<uint32_t>(by);
  }
  for (Changed& c : changed_)
    if (c.position >= from && c.position < to) c.position += static_cast<uint32_t>(by);
}

std::vector<PairPostings::Changed>::iterator PairPostings::changedAt(uint32_t position) {
  return std::lower_bound(changed_.begin(), changed_.end(), position,
                          [](const Changed& c, uint32_t p) { return c.position < p; });
}

void PairPostings::erase(uint32_t position) {
  auto it = changedAt(position);
  const bool wasChanged = it != changed_.end() && it->position == position;
  if (wasChanged) changed_.erase(it);
  shift(position, !wasChanged, position + 1, kGone, -1);
  --listed_;
}

void PairPostings::insert(uint32_t position, const FormsView& view) {
  shift(position, false, position, kGone, 1);
  changed_.insert(changedAt(position), Changed{position, pairsOf(view)});
  ++listed_;
}

void PairPostings::replace(uint32_t position, const FormsView& view) {
  move(position, position, view);
}

void PairPostings::move(uint32_t from, uint32_t to, const FormsView& view) {
  auto it = changedAt(from);
  const bool wasChanged = it != changed_.end() && it->position == from;
  Changed moved{to, pairsOf(view)};
  if (wasChanged) changed_.erase(it);
  // One pass however far it moves: the products between close the gap it
  // leaves and open the one it takes.
  if (from < to)
    shift(from, !wasChanged, from + 1, to + 1, -1);
  else
    shift(from, !wasChanged, to, from, 1);
  changed_.insert(changedAt(to), std::move(moved));
}

bool Narrowing::covers(const Term& longer) const {
  return !overflowed && !squashed(term).empty() && longer.text.size() >= term.size() && longer.text.compare(0, term.size(), term) == 0;
}

Term::Term(std::string_view typed) : text(store::normaliseName(std::string(typed))) {
  for (TextRange range : wordRangesOf(text)) words.push_back(std::string_view(text).substr(range.start, range.size));
  squashed = pos::squashed(text);
  characters = codePointsOf(text).size();
  for (std::string_view word : words) {
    wordLetters |= letterMask(word);
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    wordKinds.push_back(word.size() == 1 && alnum(word[0]) ? WordKind::OneLetterOrDigit
                        : std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })
                            ? WordKind::WithDigits
                            : WordKind::Other);
  }
  squashedLetters = letterMask(squashed);
}

FormsView viewOf(const SearchForms& f) {
  return {f.name, f.genericName, f.barcode, f.squashedName, f.squashedGeneric, f.letters, f.ascii, &f};
}

int scoreProduct(const FormsView& f, const Term& term, bool* mayMatchLonger) {
  const std::string& t = term.text;
  // Every rule below needs each letter of the term (or of its squashed form)
  // somewhere in the product's texts; most products fail that at once.
  const bool wordsPossible = (term.wordLetters & ~f.letters) == 0;
  if (mayMatchLonger) *mayMatchLonger = false;
  if (!wordsPossible && (term.squashedLetters & ~f.letters) != 0) return 0;
  int score = 0;
  if (wordsPossible) {
    if (f.name == t || f.barcode == t || f.genericName == t) score += 100;
    if (startsWith(f.name, t) || startsWith(f.genericName, t)) score += 50;
  }
  bool everyWord = wordsPossible && !term.words.empty();
  for (size_t i = 0; everyWord && i < term.words.size(); ++i) {
    const std::string_view word = term.words[i];
    bool found;
    switch (term.wordKinds[i]) {
      case Term::WordKind::OneLetterOrDigit:  // the letter mask holds exactly that
        found = (f.letters & letterMask(word)) != 0;
        break;
      case Term::WordKind::WithDigits:  // most likely in the barcode
        found = contains(f.barcode, word) || contains(f.name, word) || contains(f.genericName, word);
        break;
      default:
        found = contains(f.name, word) || contains(f.genericName, word) || contains(f.barcode, word);
    }
    if (!found) everyWord = false;
  }
  if (everyWord) score += 20;
  // A longer term typed after this one can only match where every word still
  // occurs or the squashed term still occurs inside (see searchProducts).
  if (mayMatchLonger) *mayMatchLonger = everyWord;
  if (score > 0 || term.squashed.empty()) return score;

  const std::string& s = term.squashed;
  const bool inside = contains(f.squashedName, s) || contains(f.squashedGeneric, s);
  if (mayMatchLonger) *mayMatchLonger = inside;
  if (!inside) return 0;
  if (f.squashedName == s || f.squashedGeneric == s) return 18;
  if (startsWith(f.squashedName, s) || startsWith(f.squashedGeneric, s)) return 14;
  // The squashed name is its squashed words end to end.
  size_t at = 0;
  for (TextRange word : wordRangesOf(f.name)) {
    size_t size = 0;
    for (char c : f.name.substr(word.start, word.size)) size += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (size >= s.size() && f.squashedName.compare(at, s.size(), s) == 0) return 12;
    at += size;
  }
  return s.size() >= 4 ? 6 : 0;
}

ProductMatches searchProducts(std::string_view typed, const std::vector<const IndexedProduct*>& products, size_t keep,
                              const std::vector<FormsView>* views, Narrowing* narrowing, Passes passes, Given given,
                              const PairPostings* pairs, const std::vector<uint32_t>* among) {
  ProductMatches out;
  const Term term(typed);
  std::vector<Scored> scored;
  const bool listOrder = given == Given::InListOrder;
  if (term.text.empty() && listOrder) {
    out.total = products.size();
    out.results.assign(products.begin(), products.begin() + static_cast<std::ptrdiff_t>(std::min(keep, products.size())));
    return out;
  }
  // In list order, the first `keep` products met with each score are the
  // ones the ranking keeps of that score.
  std::vector<std::vector<const IndexedProduct*>> bands(listOrder ? kHighestScore + 1 : 0);
  size_t scoredCount = 0;
  if (term.text.empty()) {
    scored.reserve(products.size());
    for (const IndexedProduct* product : products) scored.push_back({0, product->forms.orderPrefix, product});
  } else {
    const uint64_t needed = term.wordLetters & term.squashedLetters;  // letters every rule needs
    // Candidates for the next keystroke, as positions, while there are few
    // enough to be worth keeping.
    std::vector<uint32_t> kept;
    bool overflowed = false;
    FormsView ownView;
    const size_t scanned = among != nullptr ? among->size() : products.size();
    for (size_t k = 0; passes != Passes::FuzzyOnly && k < scanned; ++k) {
      const size_t i = among != nullptr ? (*among)[k] : k;
      if (views == nullptr) ownView = viewOf(products[i]->forms);
      const FormsView& view = views != nullptr ? (*views)[i] : ownView;
      if ((view.letters & needed) != needed) continue;
      const IndexedProduct* product = products[i];
      bool longer = false;
      if (int score = scoreProduct(view, term, narrowing ? &longer : nullptr); score > 0) {
        ++scoredCount;
        if (!listOrder) {
          scored.push_back({-score, product->forms.orderPrefix, product});
        } else if (auto& band = bands[static_cast<size_t>(score)]; band.size() < keep) {
          band.push_back(product);
        }
      }
      if (longer && !overflowed) {
        // Copying most of the catalogue would cost more than the next scan saves.
        overflowed = kept.size() == narrowing->cap;
        if (!overflowed) kept.push_back(static_cast<uint32_t>(i));
      }
    }
    if (narrowing) {
      narrowing->term = term.text;
      narrowing->overflowed = overflowed;
      narrowing->positions = overflowed ? std::vector<uint32_t>() : std::move(kept);
    }
  }
  if (listOrder && scoredCount > 0) {
    out.total = scoredCount;
    for (size_t score = bands.size(); score-- > 0 && out.results.size() < keep;) {
      const auto& band = bands[score];
      out.results.insert(out.results.end(), band.begin(),
                         band.begin() + static_cast<std::ptrdiff_t>(std::min(band.size(), keep - out.results.size())));
    }
    return out;
  }
  if (!scored.empty() || term.text.empty()) {
    out.total = scored.size();
    keepBest(scored, keep, out);
    return out;
  }
  if (term.characters < kMinFuzzyTermLength || passes == Passes::ScoresOnly) return out;

  const size_t allowed = maxFuzzyDistanceFor(term.characters);
  const std::u32string termPoints = codePointsOf(term.text);
  const ByteCounts termCounts(term.text);
  // Only the products holding enough of the term's pairs can come within
  // reach (PairPostings); a bound that asks for none reads them all.
  const size_t pairsKept = term.text.size() >= 1 + 2 * allowed ? term.text.size() - 1 - 2 * allowed : 0;
  // The postings count to 255 a product, so a longer term reads everything.
  const bool filtered =
      pairs != nullptr && pairsKept > 0 && pairsKept <= 255 && term.characters == term.text.size();
  const std::vector<uint32_t> holders = filtered ? pairs->holding(term.text, pairsKept) : std::vector<uint32_t>();
  const size_t count = filtered ? holders.size() : products.size();
  auto within = [&](size_t from, size_t to, std::vector<Scored>& found) {
    for (size_t k = from; k < to; ++k) {
      const size_t i = filtered ? holders[k] : k;
      const IndexedProduct* product = products[i];
      // Each letter of the term the product lacks altogether costs an edit in every candidate.
      const uint64_t lacking = term.wordLetters & ~(views != nullptr ? (*views)[i].letters : product->forms.letters);
      if (static_cast<size_t>(__builtin_popcountll(lacking)) > allowed) continue;
      size_t distance = nearestDistance(views != nullptr ? (*views)[i] : viewOf(product->forms), term, termPoints,
                                        termCounts, allowed);
      if (distance <= allowed) found.push_back({static_cast<int>(distance), product->forms.orderPrefix, product});
    }
  };
  // The fuzzy pass reads every product, so a large catalogue shares it
  // among a few threads; the merged matches are ranked as one, so how they
  // were split changes nothing.
  const size_t parts = sharesFor(count, kProductsPerFuzzyThread);
  std::vector<std::vector<Scored>> found(parts);
  runShares(count, parts, [&](size_t k, size_t from, size_t to) { within(from, to, found[k]); });
  for (const auto& some : found) scored.insert(scored.end(), some.begin(), some.end());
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
