// Typo-tolerant matching shared by every searchable list of the program: the
// edit distance, its bound by term length, and the list matcher the small
// lists of the screens (staff, customers, sales, prescriptions) rank with.
//
// The rule of the list matcher, for a trimmed, lower-cased term t:
//   - blank t keeps every item in its order;
//   - each item scores +100 when a field equals t, +50 when a field starts
//     with t, +20 when every word of t occurs in some field; items with a
//     positive score come back by score descending (ties keep list order);
//   - when nothing scores and t has at least kMinFuzzyTermLength characters,
//     the items whose nearest field or field word (cut to |t| + 2
//     characters) is within maxFuzzyDistanceFor(|t|) edits come back
//     nearest first (ties keep list order), at most kMaxFuzzyResults of them,
//     flagged as a fuzzy fallback so the screen can say so.
// Lengths and distances count Unicode code points, never bytes.
#pragma once

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::pos {

// Shorter terms never take the fuzzy pass: one or two edits away from three
// letters is half the catalogue.
inline constexpr size_t kMinFuzzyTermLength = 4;
// The fuzzy pass is a hint ("Did you mean?"), not a listing.
inline constexpr size_t kMaxFuzzyResults = 5;
// What boundedLevenshteinDistance answers for "too far to matter".
inline constexpr size_t kFarDistance = std::numeric_limits<size_t>::max();

// Allowed edits for a term of `termLength` characters: 1 up to 5, 2 up to 8,
// else 3.
size_t maxFuzzyDistanceFor(size_t termLength);

// Edits (insert, delete, substitute; each 1) turning `a` into `b`.
size_t calculateLevenshteinDistance(std::u32string_view a, std::u32string_view b);
size_t calculateLevenshteinDistance(std::string_view a, std::string_view b);

// The distance when it is at most `maxDistance`, else kFarDistance; lengths
// further apart than `maxDistance` are refused without computing anything.
size_t boundedLevenshteinDistance(std::u32string_view a, std::u32string_view b, size_t maxDistance);
// The same over texts known to be ASCII, where a byte is a character.
size_t boundedAsciiLevenshteinDistance(std::string_view a, std::string_view b, size_t maxDistance);

// `text` decoded from UTF-8 (a byte that is not valid UTF-8 stands for
// itself), lower-cased the way stored names are.
std::u32string foldedCodePoints(std::string_view text);
// `text` decoded the same way, unchanged otherwise.
std::u32string codePointsOf(std::string_view text);
// The words of `text`: runs between white space, none empty.
std::vector<std::u32string_view> wordsOf(std::u32string_view text);
// The words of UTF-8 `text` as byte ranges, the same words wordsOf finds.
struct TextRange {
  size_t start = 0;
  size_t size = 0;
};
std::vector<TextRange> wordRangesOf(std::string_view text);
// Whether `needle` occurs in `haystack` / begins it.
bool contains(std::u32string_view haystack, std::u32string_view needle);
bool startsWith(std::u32string_view text, std::u32string_view prefix);

struct Ranking {
  std::vector<size_t> order;  // indices into the ranked list, best first
  bool isFuzzyFallback = false;
};

// The list matcher over items given as their field texts (any case); the
// core's own lists call this. itemFields[i] holds item i's fields.
Ranking genericFuzzySearch(std::string_view term, const std::vector<std::vector<std::string>>& itemFields);

// The same over JSON items: a field is the item's value under one of
// `fields` (strings as they are, numbers as their JSON text, anything else
// left out). Returns {"results": [items, ranked], "isFuzzyFallback": bool}.
nlohmann::json genericFuzzySearch(std::string_view term, const nlohmann::json& items,
                                  const std::vector<std::string>& fields);

}  // namespace kelvane::pos
