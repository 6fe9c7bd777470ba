// The edit distance works on code points so that "é" is one edit, not two;
// the bounded form walks only the diagonal band that can still finish within
// the bound and stops as soon as a whole row is past it, which keeps the
// fuzzy pass over a large catalogue to a few dozen cells per name.
#include "pos/search/fuzzy_match.h"

#include <algorithm>
#include <numeric>

#include "store/name_folding.h"

namespace kelvane::pos {
namespace {

bool isWordBreak(char32_t cp) {
  return cp == U' ' || (cp >= U'\t' && cp <= U'\r') || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// Length of the UTF-8 sequence led by `lead`, or 0 when it cannot lead one.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Never fails: a byte that does not start a complete, well-formed sequence becomes a code point of
// its own value, and reading resumes at the next byte.
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t n = sequenceLength(lead);
    bool whole = n > 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The shift leaves the payload bits of the lead byte, 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. For "é", bytes C3 A9, that gives 3, and then 3 << 6 | 0x29 = 0xE9.
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Distance with every cell further than `bound` from the diagonal treated as
// unreachable; kFarDistance once the answer must exceed `bound`.
template <class Text>
size_t bandedDistance(Text a, Text b, size_t bound) {
  const size_t n = a.size(), m = b.size();
  // Stands for every cost past the bound. Cells are clamped to it, so adding 1 to an unreachable
  // cell cannot grow without limit.
  const size_t far = bound + 1;
  // Two rows, on the stack for the short candidates a keystroke compares.
  constexpr size_t kStackCells = 64;
  size_t stackRows[2][kStackCells];
  std::vector<size_t> heapRows;
  size_t* prev = stackRows[0];
  size_t* cur = stackRows[1];
  if (m + 1 > kStackCells) {
    heapRows.resize(2 * (m + 1));
    prev = heapRows.data();
    cur = heapRows.data() + m + 1;
  }
  std::fill(prev, prev + m + 1, far);
  for (size_t j = 0; j <= std::min(m, bound); ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    // Only columns within the bound of the diagonal are filled: with a bound of 2, row 5 covers
    // columns 3 to 7.
    const size_t lo = i > bound ? i - bound : 1;
    const size_t hi = std::min(m, i + bound);
    // The swapped-in row still holds values from two rows back, and the cells just outside the
    // band are read as neighbours, so they must be reset to unreachable.
    std::fill(cur, cur + m + 1, far);
    if (i <= bound) cur[0] = i;
    size_t rowBest = cur[0];
    for (size_t j = lo; j <= hi; ++j) {
      size_t best = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      best = std::min({best, prev[j] + 1, cur[j - 1] + 1});
      cur[j] = std::min(best, far);
      rowBest = std::min(rowBest, cur[j]);
    }
    // Each alignment passes through every row and its cost never falls, so once a whole row is
    // past the bound the result must be too.
    if (rowBest > bound) return kFarDistance;
    std::swap(prev, cur);
  }
  return prev[m] <= bound ? prev[m] : kFarDistance;
}

// Keeps the folded text alive between the literal pass and the fuzzy pass, which both work on
// views into it.
struct FoldedItem {
  std::vector<std::u32string> fields;
};

template <class Text>
size_t plainDistance(Text a, Text b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves as both previous and current, so the diagonal value has to be saved before it
    // is overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

template <class Text>
size_t boundedDistance(Text a, Text b, size_t maxDistance) {
  size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  // Each character of length difference costs at least one edit, so such a pair is rejected
  // without filling a table.
  if (gap > maxDistance) return kFarDistance;
  // The distance cannot exceed the longer length, so the bound no longer limits anything here.
  // This also keeps a huge bound away from the banded form, where bound + 1 could wrap to 0.
  if (maxDistance >= std::max(a.size(), b.size())) return plainDistance(a, b);
  return bandedDistance(a, b, maxDistance);
}

}  // namespace

size_t maxFuzzyDistanceFor(size_t termLength) { return termLength <= 5 ? 1 : termLength <= 8 ? 2 : 3; }

size_t calculateLevenshteinDistance(std::u32string_view a, std::u32string_view b) { return plainDistance(a, b); }

size_t calculateLevenshteinDistance(std::string_view a, std::string_view b) {
  // The template argument is spelled out so that the decoded strings convert to views; the
  // temporaries live until the call returns.
  return plainDistance<std::u32string_view>(decode(a), decode(b));
}

size_t boundedLevenshteinDistance(std::u32string_view a, std::u32string_view b, size_t maxDistance) {
  return boundedDistance(a, b, maxDistance);
}

// Compares byte by byte, so the result counts characters only when both texts are ASCII.
size_t boundedAsciiLevenshteinDistance(std::string_view a, std::string_view b, size_t maxDistance) {
  return boundedDistance(a, b, maxDistance);
}

std::u32string foldedCodePoints(std::string_view text) { return decode(store::normaliseName(std::string(text))); }

std::u32string codePointsOf(std::string_view text) { return decode(text); }

// Ranges are byte offsets and lengths in the text as given, not in folded text: "Vitamin C" gives
// {0, 7} and {8, 1}. Runs of breaks produce no empty words.
std::vector<TextRange> wordRangesOf(std::string_view text) {
  std::vector<TextRange> words;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t n = std::max<size_t>(1, sequenceLength(lead));
    // A sequence cut off by the end of the text is stepped over one byte at a time, which keeps
    // the range inside the text.
    if (i + n > text.size()) n = 1;
    bool isBreak;
    if (n == 1) {
      isBreak = isWordBreak(lead);
    } else {
      std::u32string one = decode(text.substr(i, n));
      isBreak = one.size() == 1 && isWordBreak(one[0]);
    }
    if (isBreak) {
      if (i > start) words.push_back({start, i - start});
      start = i + n;
    }
    i += n;
  }
  if (text.size() > start) words.push_back({start, text.size() - start});
  return words;
}

// The views point into the argument, so its owner must outlive them. The loop runs one step past
// the last character so that the end of the text closes the final word.
std::vector<std::u32string_view> wordsOf(std::u32string_view text) {
  std::vector<std::u32string_view> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isWordBreak(text[i])) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

bool contains(std::u32string_view haystack, std::u32string_view needle) {
  return haystack.find(needle) != std::u32string_view::npos;
}

bool startsWith(std::u32string_view text, std::u32string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

Ranking genericFuzzySearch(std::string_view term, const std::vector<std::vector<std::string>>& itemFields) {
  Ranking ranking;
  const std::u32string t = foldedCodePoints(term);
  // An empty folded term filters nothing: all items come back in their given order.
  if (t.empty()) {
    ranking.order.resize(itemFields.size());
    std::iota(ranking.order.begin(), ranking.order.end(), size_t{0});
    return ranking;
  }
  const std::vector<std::u32string_view> termWords = wordsOf(t);

  std::vector<FoldedItem> items(itemFields.size());
  std::vector<std::pair<int, size_t>> scored;
  for (size_t i = 0; i < itemFields.size(); ++i) {
    for (const std::string& field : itemFields[i]) items[i].fields.push_back(foldedCodePoints(field));
    int score = 0;
    const auto& fields = items[i].fields;
    // The scores add up: an exact field earns 100 + 50 + 20 = 170, a mere prefix 50 + 20 = 70, and
    // words found elsewhere 20. The words may be spread over different fields of the item.
    if (std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f == t; })) score += 100;
    if (std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return startsWith(f, t); })) score += 50;
    bool everyWord = std::all_of(termWords.begin(), termWords.end(), [&](std::u32string_view word) {
      return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return contains(f, word); });
    });
    if (everyWord) score += 20;
    if (score > 0) scored.emplace_back(score, i);
  }
  // Any literal hit rules out the fuzzy pass. The stable sort keeps items with equal scores in
  // their given order.
  if (!scored.empty()) {
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& entry : scored) ranking.order.push_back(entry.second);
    return ranking;
  }
  if (t.size() < kMinFuzzyTermLength) return ranking;

  const size_t allowed = maxFuzzyDistanceFor(t.size());
  // A long candidate is compared by its beginning only. A six-letter term allows 2 edits and cuts
  // at 8, so a long name that starts with the term in correct spelling but for two extra letters
  // still passes. A five-letter term allows 1, so anything cut to 7 fails on length.
  const size_t cut = t.size() + 2;
  std::vector<std::pair<size_t, size_t>> near;
  for (size_t i = 0; i < items.size(); ++i) {
    size_t best = kFarDistance;
    auto consider = [&](std::u32string_view candidate) {
      best = std::min(best, boundedLevenshteinDistance(t, candidate.substr(0, cut), allowed));
    };
    for (const auto& field : items[i].fields) {
      consider(field);
      // Single words are tried as well, so one misspelt word can find an item whose full name is
      // far longer than the term.
      for (std::u32string_view word : wordsOf(field)) consider(word);
    }
    if (best <= allowed) near.emplace_back(best, i);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // The limit applies after sorting, so the closest matches are the ones kept.
  for (size_t k = 0; k < near.size() && k < kMaxFuzzyResults; ++k) ranking.order.push_back(near[k].second);
  ranking.isFuzzyFallback = !ranking.order.empty();
  return ranking;
}

nlohmann::json genericFuzzySearch(std::string_view term, const nlohmann::json& items,
                                  const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> itemFields;
  itemFields.reserve(items.size());
  for (const auto& item : items) {
    std::vector<std::string> texts;
    if (item.is_object())
      for (const std::string& name : fields) {
        auto it = item.find(name);
        if (it == item.end()) continue;
        if (it->is_string())
          texts.push_back(it->get<std::string>());
        else if (it->is_number())
          texts.push_back(it->dump());
      }
    // Pushed even when empty, because the ranking refers to items by position. An item that is not
    // an object therefore matches no term but still appears when the term is empty.
    itemFields.push_back(std::move(texts));
  }
  Ranking ranking = genericFuzzySearch(term, itemFields);
  nlohmann::json results = nlohmann::json::array();
  for (size_t index : ranking.order) results.push_back(items[index]);
  return {{"results", std::move(results)}, {"isFuzzyFallback", ranking.isFuzzyFallback}};
}

}  // namespace kelvane::pos
