// The product ranking on a small catalogue: every score band, the order
// between and within bands, the fuzzy fallback's limits, and the list order.
#include "pos/search/product_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "pos/search/fuzzy_match.h"

namespace kelvane::pos {
namespace {

struct Catalogue {
  std::deque<IndexedProduct> items;
  std::vector<const IndexedProduct*> pointers;

  Catalogue& add(const std::string& name, const std::string& generic = "", const std::string& barcode = "",
                 const std::string& id = "") {
    IndexedProduct& p = items.emplace_back();
    p.row.id = id.empty() ? "id-" + std::to_string(items.size()) : id;
    p.row.name = name;
    p.row.genericName = generic;
    p.row.barcode = barcode;
    p.forms = searchFormsOf(p.row);
    pointers.push_back(&p);
    return *this;
  }
  std::vector<std::string> names(const std::string& term, bool* fuzzy = nullptr, size_t keep = SIZE_MAX) const {
    ProductMatches matches = searchProducts(term, pointers, keep);
    if (fuzzy) *fuzzy = matches.isFuzzyFallback;
    std::vector<std::string> out;
    for (const IndexedProduct* p : matches.results) out.push_back(p->row.name);
    return out;
  }
};

Catalogue pharmacy() {
  Catalogue c;
  c.add("Panadol Extra", "Paracetamol", "5012345678900")
      .add("Panadol", "Paracetamol")
      .add("Paracetamol 500mg", "Paracetamol")
      .add("Amoxil", "Amoxicillin", "AMX-001")
      .add("Augmentin", "Amoxicillin Clavulanate")
      .add("Co-Trimoxazole", "Sulfamethoxazole")
      .add("Vitamin B-Complex")
      .add("Ém-Pain Gel", "Diclofénac");
  return c;
}

TEST(ProductScoreTest, EveryBand) {
  SaleProduct row;
  row.name = "Vitamin B-Complex Syrup";
  row.genericName = "Multivitamin";
  row.barcode = "VB-100";
  const SearchForms forms = searchFormsOf(row);
  struct Case {
    const char* term;
    int score;
    const char* band;
  } cases[] = {
      {"Vitamin B-Complex Syrup", 170, "equals the name (+100), starts it (+50), every word (+20)"},
      {"vb-100", 120, "equals the barcode (+100) and occurs in it (+20)"},
      {"MULTIVITAMIN", 170, "equals the generic name, case aside"},
      {"vitamin b", 70, "starts the name (+50) and every word occurs (+20)"},
      {"syrup complex", 20, "every word occurs, out of order"},
      {"syrup tablet", 0, "one word missing"},
      {"vitaminb", 14, "squashed name starts with it"},
      {"vitaminbcomplexsyrup", 18, "squashed name equals it"},
      {"bcompl", 12, "a squashed word of the name starts with it"},
      {"minbc", 6, "inside the squashed name, at least four characters"},
      {"inbc", 6, "four characters is enough"},
      {"nbc", 0, "three characters never match inside"},
      {"%%%", 0, "nothing is left when squashed"},
  };
  for (const Case& c : cases) EXPECT_EQ(scoreProduct(forms, Term(c.term)), c.score) << c.term << ": " << c.band;
}

TEST(ProductRankingTest, ScoreThenNameOrder) {
  const Catalogue c = pharmacy();
  struct Case {
    const char* term;
    std::vector<std::string> names;
  } cases[] = {
      {"panadol", {"Panadol", "Panadol Extra"}},
      {"  PANADOL\t", {"Panadol", "Panadol Extra"}},
      {"5012345678900", {"Panadol Extra"}},
      // Three products at 170 (name or generic equal, start and word): name order decides.
      {"paracetamol", {"Panadol", "Panadol Extra", "Paracetamol 500mg"}},
      {"extra panadol", {"Panadol Extra"}},
      // The name start and the generic start are worth the same.
      {"amox", {"Amoxil", "Augmentin"}},
      {"cotrimoxazole", {"Co-Trimoxazole"}},
      {"em pain", {"Ém-Pain Gel"}},
      {"ém-pain", {"Ém-Pain Gel"}},
      {"diclofénac", {"Ém-Pain Gel"}},
  };
  for (const Case& k : cases) EXPECT_EQ(c.names(k.term), k.names) << k.term;
}

TEST(ProductRankingTest, BlankTermListsEverythingInNameOrder) {
  const Catalogue c = pharmacy();
  bool fuzzy = true;
  EXPECT_EQ(c.names("  ", &fuzzy),
            (std::vector<std::string>{"Amoxil", "Augmentin", "Co-Trimoxazole", "Ém-Pain Gel", "Panadol",
                                      "Panadol Extra", "Paracetamol 500mg", "Vitamin B-Complex"}));
  EXPECT_FALSE(fuzzy);
}

TEST(ProductRankingTest, FuzzyFallbackWhenNothingScores) {
  const Catalogue c = pharmacy();
  struct Case {
    const char* term;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {"panadl", {"Panadol", "Panadol Extra"}, "one letter missing from a name word"},
      {"paracetmol", {"Panadol", "Panadol Extra", "Paracetamol 500mg"}, "generic names count too"},
      {"amx-002", {"Amoxil"}, "the barcode counts too"},
      {"augmetnin", {"Augmentin"}, "nine letters allow three edits"},
      {"pnd", {}, "three letters never take the fuzzy pass"},
      {"xyzw", {}, "nothing within one edit"},
      {"amoxyl", {"Amoxil"}, "six letters allow two edits"},
  };
  for (const Case& k : cases) {
    bool fuzzy = false;
    EXPECT_EQ(c.names(k.term, &fuzzy), k.names) << k.term << ": " << k.why;
    EXPECT_EQ(fuzzy, !k.names.empty()) << k.term;
  }
}

TEST(ProductRankingTest, FuzzyFallbackKeepsTheFiveNearestThenNameOrder) {
  Catalogue c;
  for (const char* name : {"Loratap", "Loratak", "Lorazzz", "Loratam", "Loratyb", "Loratal", "Loratan", "Loratab"})
    c.add(name);
  bool fuzzy = false;
  // "loratax" is one edit from six names and two from "Loratyb"; five come back.
  EXPECT_EQ(c.names("loratax", &fuzzy),
            (std::vector<std::string>{"Loratab", "Loratak", "Loratal", "Loratam", "Loratan"}));
  EXPECT_TRUE(fuzzy);
  ProductMatches matches = searchProducts("loratax", c.pointers, 2);
  EXPECT_EQ(matches.total, 5u);
  EXPECT_EQ(matches.results.size(), 2u);
}

TEST(ProductRankingTest, FuzzyCutsNamesToTheTermLengthPlusTwo) {
  Catalogue c;
  c.add("Metronidazoleextended").add("Metro");
  bool fuzzy = false;
  // 11 letters allow 3 edits. The whole name is 10 letters longer than the term and would be
  // skipped; its first 13 letters ("metronidazole") are 2 edits away. "Metro" is 6 too short.
  EXPECT_EQ(c.names("metrnidazol", &fuzzy), (std::vector<std::string>{"Metronidazoleextended"}));
  EXPECT_TRUE(fuzzy);
}

TEST(ProductRankingTest, NameOrderIsAlphabeticalNotByteOrder) {
  Catalogue c;
  for (const char* name : {"Fig", "banana", "éclair", "Banana", "apple", "Zinc", "9 Lives", "10 Pills", "(Promo) Soap",
                           "Ølive", "Ästhetik", "Αlpha"})
    c.add(name);
  EXPECT_EQ(c.names(""), (std::vector<std::string>{"(Promo) Soap", "10 Pills", "9 Lives", "apple", "Ästhetik", "banana",
                                                   "Banana", "éclair", "Fig", "Ølive", "Zinc", "Αlpha"}));
}

TEST(ProductRankingTest, IdenticalNamesTieByIdWhateverTheInputOrder) {
  Catalogue forward, backward;
  forward.add("Cough Syrup", "", "", "b").add("Cough Syrup", "", "", "a").add("Cough Syrup", "", "", "c");
  backward.add("Cough Syrup", "", "", "c").add("Cough Syrup", "", "", "a").add("Cough Syrup", "", "", "b");
  for (const Catalogue* c : {&forward, &backward}) {
    ProductMatches matches = searchProducts("cough", c->pointers);
    std::vector<std::string> ids;
    for (const IndexedProduct* p : matches.results) ids.push_back(p->row.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(ProductRankingTest, HostileTermsGetOrdinaryAnswers) {
  const Catalogue c = pharmacy();
  const std::string nul("pana\0dol", 8);
  struct Case {
    std::string term;
    std::vector<std::string> names;
  } cases[] = {
      {".*", {}},   {"panadol|amoxil", {}},        {"'; DROP TABLE products; --", {}},  {"%", {}},
      {"💊💊💊💊", {}}, {std::string(10000, 'p'), {}}, {nul, {"Panadol", "Panadol Extra"}},  // squashed, the NUL is dropped
  };
  for (const Case& k : cases) EXPECT_EQ(c.names(k.term), k.names) << k.term.substr(0, 30);
}

// The scan over products given in list order keeps the first page of each
// score as it meets them; it must cut the same page, across score bands and
// ties, as ranking the same products given in any order.
TEST(ProductRankingTest, ListOrderScanCutsTheSamePage) {
  Catalogue c = pharmacy();
  c.add("Panadol", "", "", "p-2").add("Panadol", "", "", "p-1").add("Para Syrup", "Paracetamol");
  std::vector<const IndexedProduct*> inOrder = c.pointers;
  std::sort(inOrder.begin(), inOrder.end(), [](const auto* a, const auto* b) { return listedBefore(*a, *b); });
  std::vector<const IndexedProduct*> reversed(inOrder.rbegin(), inOrder.rend());
  for (const char* term : {"", "pa", "panadol", "paracetamol", "amox", "a", "vitamin b", "panadl"})
    for (size_t keep : {size_t{1}, size_t{2}, size_t{4}, SIZE_MAX}) {
      ProductMatches any = searchProducts(term, reversed, keep);
      ProductMatches listed =
          searchProducts(term, inOrder, keep, nullptr, nullptr, Passes::All, Given::InListOrder);
      EXPECT_EQ(listed.results, any.results) << term << " keep " << keep;
      EXPECT_EQ(listed.total, any.total) << term << " keep " << keep;
      EXPECT_EQ(listed.isFuzzyFallback, any.isFuzzyFallback) << term;
    }
}

// The pair postings may only skip products the fuzzy pass could never have
// kept: misspellings of every name made by each kind of edit, up to the
// bound of their length, must find what a pass over every product finds.
TEST(ProductRankingTest, PairPostingsOnlySkipProductsOutOfReach) {
  Catalogue c = pharmacy();
  c.add("Crème Éclat", "ácido fólico", "7701").add("Ibuprofen 400 mg", "", "5012345678900");
  std::string longName;  // more pairs than a small counter holds
  for (size_t i = 0; longName.size() < 300; ++i) longName += static_cast<char>('a' + i * 7 % 26);
  c.add(longName);
  std::vector<FormsView> views;
  for (const IndexedProduct* p : c.pointers) views.push_back(viewOf(p->forms));
  const PairPostings pairs(views);
  std::vector<std::string> terms = {"50123456789", "50132456789", "ibuprofen 400mg", "acido folco", "creme eclat"};
  for (const IndexedProduct* p : c.pointers) {
    const std::string name = p->forms.name;
    if (name.size() < kMinFuzzyTermLength) continue;
    for (size_t at = 0; at + 1 < name.size(); at += 2) {
      std::string dropped = name, swapped = name, changed = name, added = name;
      dropped.erase(at, 1);
      std::swap(swapped[at], swapped[at + 1]);
      changed[at] = changed[at] == 'x' ? 'q' : 'x';
      added.insert(at, 1, 'k');
      std::string twice = changed;
      twice.erase(name.size() - 1);
      terms.insert(terms.end(), {dropped, swapped, changed, added, twice});
    }
    // As many edits as the bound allows, each breaking two pairs of its own:
    // the term keeps exactly as many pairs as the bound promises.
    std::string spread = name;
    const size_t edits = maxFuzzyDistanceFor(codePointsOf(name).size());
    for (size_t k = 0; k < edits && 2 + 3 * k < spread.size(); ++k) spread[1 + 3 * k] = '#';
    terms.push_back(spread);
  }
  size_t fuzzyAnswers = 0;
  for (const std::string& term : terms) {
    ProductMatches all = searchProducts(term, c.pointers, SIZE_MAX, &views, nullptr, Passes::FuzzyOnly);
    ProductMatches some =
        searchProducts(term, c.pointers, SIZE_MAX, &views, nullptr, Passes::FuzzyOnly, Given::AnyOrder, &pairs);
    EXPECT_EQ(some.results, all.results) << term;
    fuzzyAnswers += all.isFuzzyFallback ? 1 : 0;
  }
  EXPECT_GT(fuzzyAnswers, terms.size() / 2);  // the table reaches the fuzzy pass, not only misses
}

// Postings kept in step with inserts, removals, changes and moves must answer
// exactly as postings made afresh from the list as it then stands: a
// position off by one after a shift would hand the scan the wrong product.
TEST(ProductRankingTest, PairPostingsFollowChangesAsAFreshBuild) {
  Catalogue c = pharmacy();
  std::vector<FormsView> views;
  for (const IndexedProduct* p : c.pointers) views.push_back(viewOf(p->forms));
  PairPostings kept(views);
  std::deque<SearchForms> added;
  auto formsOf = [&](const std::string& name, const std::string& generic) -> const SearchForms& {
    SaleProduct row;
    row.name = name;
    row.genericName = generic;
    return added.emplace_back(searchFormsOf(row));
  };
  enum class Op { Insert, Erase, Replace, Move };
  struct Step {
    Op op;
    size_t position;  // in the list before the step (insert: after it)
    const char* name;
    const char* generic;
    size_t to = 0;  // a move's position after it
  };
  const Step steps[] = {
      {Op::Insert, 0, "Aaa Cough Syrup", ""},      // before every built position
      {Op::Replace, 3, "Amoxil 250", "amoxicillin"},  // a built product changed
      {Op::Erase, 1, "", ""},                       // a built product removed
      {Op::Insert, 5, "Zinc Tablets", "zinc"},      // among the built ones
      {Op::Replace, 0, "Co-Amoxiclav", ""},         // a changed product changed again
      {Op::Erase, 0, "", ""},                       // a changed product removed
      {Op::Insert, views.size(), "Zzz Last", "paracetamol"},  // at the end
      {Op::Erase, 2, "", ""},
      {Op::Move, 1, "Zz Renamed", "", 7},       // a built product renamed, moved towards the end
      {Op::Move, 7, "Aa Renamed Again", "", 0},  // a changed one, to the front
      {Op::Move, 4, "Metformin", "", 2},
  };
  const char* terms[] = {"am", "co", "amox", "zinc", "para", "zz", "xq", "cough", "paracetamol", "renamed", "metf"};
  for (size_t s = 0; s < std::size(steps); ++s) {
    const Step& step = steps[s];
    const auto at = static_cast<std::ptrdiff_t>(step.position);
    if (step.op == Op::Erase) {
      views.erase(views.begin() + at);
      kept.erase(static_cast<uint32_t>(step.position));
    } else if (step.op == Op::Insert) {
      views.insert(views.begin() + at, viewOf(formsOf(step.name, step.generic)));
      kept.insert(static_cast<uint32_t>(step.position), views[step.position]);
    } else if (step.op == Op::Move) {
      views.erase(views.begin() + at);
      views.insert(views.begin() + static_cast<std::ptrdiff_t>(step.to), viewOf(formsOf(step.name, step.generic)));
      kept.move(static_cast<uint32_t>(step.position), static_cast<uint32_t>(step.to), views[step.to]);
    } else {
      views[step.position] = viewOf(formsOf(step.name, step.generic));
      kept.replace(static_cast<uint32_t>(step.position), views[step.position]);
    }
    const PairPostings fresh(views);
    for (const char* term : terms) {
      EXPECT_EQ(kept.holdingEvery(term), fresh.holdingEvery(term)) << "step " << s << ", " << term;
      for (size_t needed : {1, 2, 4})
        EXPECT_EQ(kept.holding(term, needed), fresh.holding(term, needed)) << "step " << s << ", " << term;
    }
    EXPECT_EQ(kept.holdingEvery("").size(), views.size()) << "step " << s;
  }
  EXPECT_GT(kept.changed(), 0u);
}

// A catalogue large enough that the fuzzy pass is split among threads: the
// nearest five must still come nearest first and then in list order, however
// the near misses are spread over the parts.
TEST(ProductRankingTest, SplitFuzzyPassRanksAsOne) {
  Catalogue c;
  const std::map<size_t, std::pair<std::string, std::string>> nearMisses = {
      {10, {"Ibuprofeen", "a"}},  {20, {"Ibuprofen", "d"}},     {100, {"Ibuprofen", "f"}},
      {15000, {"Ibuprofen", "c"}}, {25000, {"Ibuprofen", "b"}}, {30000, {"Abuprofen", "a"}},
      {35000, {"Ibuprofen", "e"}}, {39999, {"Ibuprofen", "a"}}};
  for (size_t i = 0; i < 40000; ++i)
    if (auto it = nearMisses.find(i); it != nearMisses.end())
      c.add(it->second.first, "", "", it->second.second);
    else
      c.add("Zinc tablet " + std::to_string(i));
  ProductMatches matches = searchProducts("ibuprofn", c.pointers);
  std::vector<std::string> ids;
  for (const IndexedProduct* p : matches.results) ids.push_back(p->row.name + "/" + p->row.id);
  EXPECT_TRUE(matches.isFuzzyFallback);
  EXPECT_EQ(ids, (std::vector<std::string>{"Ibuprofen/a", "Ibuprofen/b", "Ibuprofen/c", "Ibuprofen/d", "Ibuprofen/e"}));
}

}  // namespace
}  // namespace kelvane::pos
