// The edit distance against a plain recomputation, the allowed-distance
// bands, and the list matcher's score bands, ties and fuzzy limits.
#include "pos/search/fuzzy_match.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;

TEST(LevenshteinTest, DistancesOfKnownPairs) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"paracetamol", "paracetmol", 1},
      {"amoxil", "amoxyl", 1},
      {"abc", "abc", 0},
      {"ab", "ba", 2},
      {"café", "cafe", 1},
      {"ÉCOLE", "école", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calculateLevenshteinDistance(foldedCodePoints(c.a), foldedCodePoints(c.b)), c.distance)
        << c.a << " / " << c.b;
  }
  // Byte strings count code points: "é" is one substitution away from "e".
  EXPECT_EQ(calculateLevenshteinDistance(std::string_view("café"), std::string_view("cafe")), 1u);
}

TEST(LevenshteinTest, AllowedDistanceGrowsWithTheTerm) {
  const std::pair<size_t, size_t> bands[] = {{0, 1}, {4, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 3}, {40, 3}};
  for (auto [length, allowed] : bands) EXPECT_EQ(maxFuzzyDistanceFor(length), allowed) << length;
  EXPECT_EQ(kMinFuzzyTermLength, 4u);
}

// The banded form must agree with the full table wherever the answer is
// within the bound, and say "far" everywhere else.
TEST(LevenshteinTest, BoundedDistanceAgreesWithThePlainDistance) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> length(0, 9), letter(0, 3);
  for (int round = 0; round < 4000; ++round) {
    std::u32string a, b;
    for (int i = length(random); i > 0; --i) a.push_back(U'a' + letter(random));
    for (int i = length(random); i > 0; --i) b.push_back(U'a' + letter(random));
    size_t plain = calculateLevenshteinDistance(a, b);
    for (size_t bound = 0; bound <= 4; ++bound) {
      size_t bounded = boundedLevenshteinDistance(a, b, bound);
      if (plain <= bound)
        EXPECT_EQ(bounded, plain);
      else
        EXPECT_EQ(bounded, kFarDistance);
    }
  }
}

TEST(LevenshteinTest, LengthsTooFarApartAreFarWithoutComparing) {
  // One edit would be enough by letters, but the lengths already differ by 2.
  EXPECT_EQ(boundedLevenshteinDistance(U"abcd", U"ab", 1), kFarDistance);
  EXPECT_EQ(boundedLevenshteinDistance(U"abcd", U"abc", 1), 1u);
}

std::vector<std::string> namesOf(const Json& answer) {
  std::vector<std::string> names;
  for (const Json& item : answer["results"]) names.push_back(item["name"]);
  return names;
}

Json people(std::initializer_list<std::pair<const char*, const char*>> rows) {
  Json items = Json::array();
  for (auto [name, phone] : rows) items.push_back({{"name", name}, {"phone", phone}});
  return items;
}

TEST(GenericFuzzySearchTest, ScoreBandsAddUpAndTiesKeepListOrder) {
  const Json items = people({{"Ada Obi", "0801"},
                             {"Obi", "0802"},         // equals (+100) and starts (+50) and word (+20)
                             {"Obinna Eze", "0803"},  // starts with (+50) and word (+20)
                             {"Chi Obi", "0804"},     // word inside (+20)
                             {"Zed", "0805"},
                             {"Obiora", "0806"}});
  Json answer = genericFuzzySearch("  OBI ", items, {"name", "phone"});
  EXPECT_EQ(namesOf(answer), (std::vector<std::string>{"Obi", "Obinna Eze", "Obiora", "Ada Obi", "Chi Obi"}));
  EXPECT_FALSE(answer["isFuzzyFallback"]);

  // Every word of the term must occur, but each may come from any field.
  answer = genericFuzzySearch("chi 0804", items, {"name", "phone"});
  EXPECT_EQ(namesOf(answer), (std::vector<std::string>{"Chi Obi"}));
  EXPECT_TRUE(genericFuzzySearch("chi 0805", items, {"name", "phone"})["results"].empty());
}

TEST(GenericFuzzySearchTest, BlankTermKeepsEverythingInOrder) {
  const Json items = people({{"B", "1"}, {"A", "2"}});
  for (const char* blank : {"", "   ", "\t\n"}) {
    Json answer = genericFuzzySearch(blank, items, {"name"});
    EXPECT_EQ(answer["results"], items) << '"' << blank << '"';
    EXPECT_FALSE(answer["isFuzzyFallback"]);
  }
}

TEST(GenericFuzzySearchTest, FuzzyFallbackIsNearestFirstAndAtMostFive) {
  Json items = Json::array();
  for (const char* name : {"Adebayo", "Adebaya", "Adebay", "Adebiyi", "Adeboye", "Adebayor", "Adebolu", "Kemi"})
    items.push_back({{"name", name}});
  // "adebyo": 6 letters, 2 edits allowed, compared with the first 8 letters of each name and word.
  Json answer = genericFuzzySearch("adebyo", items, {"name"});
  EXPECT_TRUE(answer["isFuzzyFallback"]);
  // Adebayo is one edit away; five more are two away, and the last of them (Adebayor) is cut.
  EXPECT_EQ(namesOf(answer), (std::vector<std::string>{"Adebayo", "Adebaya", "Adebay", "Adebiyi", "Adeboye"}));
}

TEST(GenericFuzzySearchTest, FuzzyFallbackLimits) {
  struct Case {
    const char* term;
    const char* name;
    bool found;
    const char* why;
  } cases[] = {
      {"jon", "joan", false, "three letters never take the fuzzy pass"},
      {"jonh", "john", false, "a swap is two edits; four letters allow one"},
      {"jhon", "john smith", false, "two edits again, against the word and the whole field"},
      {"johm", "john smith", true, "one substitution in the first word"},
      {"smiht", "john smith", false, "five letters allow one edit; a swap is two"},
      {"smitth", "john smith", true, "six letters allow two edits"},
      {"mchaelangelo", "Michelangelo", true, "twelve letters allow three"},
      {"zzzzzzzzzz", "Michelangelo", false, "nothing near"},
  };
  for (const Case& c : cases) {
    Json answer = genericFuzzySearch(c.term, Json::array({{{"name", c.name}}}), {"name"});
    EXPECT_EQ(answer["results"].size(), c.found ? 1u : 0u) << c.term << ": " << c.why;
    EXPECT_EQ(answer["isFuzzyFallback"], c.found) << c.term;
  }
}

TEST(GenericFuzzySearchTest, FieldsThatAreNotTextAreReadOrLeftOut) {
  const Json items = Json::array({{{"name", "Till 7"}, {"code", 1234}},
                                  {{"name", nullptr}, {"code", Json::object()}},
                                  "not an object",
                                  {{"other", "1234"}}});
  Json answer = genericFuzzySearch("1234", items, {"name", "code"});
  ASSERT_EQ(answer["results"].size(), 1u);
  EXPECT_EQ(answer["results"][0]["name"], "Till 7");
}

// The core's own lists rank through the same rule without building JSON.
TEST(GenericFuzzySearchTest, CoreFormRanksIndices) {
  Ranking ranking = genericFuzzySearch("ama", {{"Kojo", "x"}, {"Jamal", "x"}, {"Ama", ""}, {"Amaka", "y"}});
  EXPECT_EQ(ranking.order, (std::vector<size_t>{2, 3, 1}));
  EXPECT_FALSE(ranking.isFuzzyFallback);
}

TEST(GenericFuzzySearchTest, HostileTermsGetOrdinaryAnswers) {
  const Json items = people({{"Ada (main) [x]*", "0801"}, {"O'Brien; DROP TABLE", "0802"}});
  const std::string longTerm(10000, 'a');
  const std::string withNul("ad\0a", 4);
  struct Case {
    std::string term;
    size_t count;
  } cases[] = {{".*", 0}, {"(main)", 1}, {"[x]*", 1},   {"brien; drop", 1},
               {"%", 0},  {"💊", 0},      {longTerm, 0}, {withNul, 1}};  // a NUL is one more letter: one edit from "ada"
  for (const Case& c : cases) {
    Json answer = genericFuzzySearch(c.term, items, {"name", "phone"});
    EXPECT_EQ(answer["results"].size(), c.count) << c.term.substr(0, 20);
  }
}

}  // namespace
}  // namespace kelvane::pos
