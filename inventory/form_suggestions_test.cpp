// The built-in suggestions table compiled in from inventory/data: the sizes
// the program promises, and entries the pickers can use as they stand.
#include "inventory/form_suggestions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace kelvane::inventory {
namespace {

// Goes through the same accessor as the program, so the tests read the very object the pickers
// get.
const Json& table() { return builtInSuggestions(); }

// A name a picker shows as typed: not empty, no padding, single blanks.
bool tidy(const Json& value) {
  // Checking the type first lets callers pass a missing value as null and get false instead of an
  // exception.
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  // The empty() test has to come first, as front() and back() are undefined on an empty string.
  // "Cough & Cold" passes; "Eye  Drops" with two blanks fails.
  return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.find("  ") == std::string::npos;
}

// Throws if an entry is not a string, and folds repeats together, so it suits membership checks
// but not counting.
std::set<std::string> asSet(const Json& list) {
  std::set<std::string> out;
  for (const Json& entry : list) out.insert(entry.get<std::string>());
  return out;
}

TEST(BuiltInSuggestions, TheTextIsOneJsonObjectMatchingTheParsedTable) {
  const char* text = builtInSuggestionsText();
  ASSERT_NE(text, nullptr);
  // EXPECT_EQ on two `const char*` values compares the addresses, not the characters.
  EXPECT_EQ(text, builtInSuggestionsText());  // callers may keep the pointer
  // Parsing the range up to strlen must use up the whole text; anything after the closing brace
  // other than whitespace throws and fails the test.
  Json parsed = Json::parse(text, text + std::strlen(text));
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed, table());
  for (const char* section : {"store", "retail", "common"}) EXPECT_TRUE(table()[section].is_object()) << section;
}

TEST(BuiltInSuggestions, EachListHoldsTheNumberOfEntriesShipped) {
  struct Case {
    const char* section;
    const char* key;
    size_t size;
  };
  const Case cases[] = {
      {"store", "products", 931}, {"store", "categories", 33},  {"store", "dosageForms", 25},
      {"retail", "products", 1208}, {"retail", "categories", 30}, {"retail", "generics", 0},
      {"retail", "dosageForms", 0}, {"common", "units", 27},
  };
  for (const Case& c : cases) {
    const Json& list = table()[c.section][c.key];
    // Stops before the size check because size() also answers for other types: a null has size 0
    // and would pass as an empty list.
    ASSERT_TRUE(list.is_array()) << c.section << "." << c.key;
    EXPECT_EQ(list.size(), c.size) << c.section << "." << c.key;
  }
  // Arrays compare in order, so moving a unit fails this as surely as dropping one. The round
  // brackets around the expected value keep its commas from splitting the macro's arguments;
  // braces alone would not.
  EXPECT_EQ(table()["common"]["units"],
            (Json{"Ampoule", "Bag", "Bottle", "Box", "Bundle", "Can", "Caplet", "Capsule", "Card",
                  "Carton", "Crate", "Cup", "Dozen", "Drum", "Jar", "Metre", "Pack", "Piece", "Roll",
                  "Sachet", "Set", "Spoonful", "Tablet", "Tin", "Tray", "Tube", "Vial"}));
  // Checking the first and last entry catches a list that was re-sorted or cut short without
  // spelling it out in full.
  EXPECT_EQ(table()["store"]["categories"].front(), "Analgesics");
  EXPECT_EQ(table()["store"]["categories"].back(), "Vitamins & Supplements");
  EXPECT_EQ(table()["store"]["dosageForms"].front(), "Caplet");
  EXPECT_EQ(table()["store"]["dosageForms"].back(), "Tablet");
  for (const char* list : {"towns", "states"}) EXPECT_FALSE(table()["common"][list].empty()) << list;
}

TEST(BuiltInSuggestions, EveryListIsTidyNamesWithoutRepeats) {
  for (const auto& [section, lists] : table().items())
    for (const auto& [key, list] : lists.items()) {
      // Products are objects, not strings, and have their own test below.
      if (key == "products") continue;
      std::set<std::string> seen;
      for (const Json& entry : list) {
        EXPECT_TRUE(tidy(entry)) << section << "." << key << ": " << entry.dump();
        // An entry that is not a string has already failed the tidy check; get<std::string>() on
        // it would throw and hide the remaining entries.
        if (entry.is_string()) {
          EXPECT_TRUE(seen.insert(entry.get<std::string>()).second) << section << "." << key << " repeats " << entry;
        }
      }
    }
  // `generics` and `dosageForms` are not asked for here, since the retail section holds them as
  // empty lists.
  for (const char* key : {"strengths", "manufacturers"})
    for (const char* section : {"store", "retail"})
      EXPECT_FALSE(table()[section][key].empty()) << section << "." << key;
}

// Every product is named once, and each detail it carries is one the form's
// pickers offer, so choosing the product fills the form with known values.
TEST(BuiltInSuggestions, ProductsHaveUniqueNamesAndDetailsFromTheSectionsLists) {
  // Pairs a product's field with the section list that must offer its value: a `strength` of
  // "500mg" has to appear in `strengths`. A new product field needs a row here, or it is reported
  // as unexpected.
  const char* const details[][2] = {{"genericName", "generics"},
                                    {"strength", "strengths"},
                                    {"dosageForm", "dosageForms"},
                                    {"manufacturer", "manufacturers"}};
  for (const char* section : {"store", "retail"}) {
    const Json& lists = table()[section];
    std::set<std::string> names;
    size_t withMaker = 0;
    for (const Json& product : lists["products"]) {
      // These two checks stop the test because the code after them relies on an object with a
      // string `name`; value() throws when called on anything else.
      ASSERT_TRUE(product.is_object()) << section << ": " << product.dump();
      ASSERT_TRUE(tidy(product.value("name", Json()))) << section << ": " << product.dump();
      EXPECT_TRUE(names.insert(product["name"].get<std::string>()).second) << section << " repeats " << product["name"];
      for (const auto& [key, value] : product.items()) {
        if (key == "name") continue;
        // Stays false for a key with no row in `details`, so a misspelt field name fails rather
        // than passing unnoticed.
        bool known = false;
        for (const auto& [field, listKey] : details)
          if (key == field) {
            known = true;
            EXPECT_TRUE(tidy(value)) << section << ": " << product.dump();
            if (value.is_string()) {
              // Looks only in the product's own section, with an exact, case-sensitive match.
              EXPECT_TRUE(asSet(lists[listKey]).count(value.get<std::string>()))
                  << section << ": " << key << " " << value << " is not in " << listKey;
            }
          }
        EXPECT_TRUE(known) << section << ": unexpected key " << key;
      }
      // The count is compared below in whole numbers, and strictly: of 100 products, 80 with a
      // maker fail (800 > 800 is false) and 81 pass. An empty product list fails too.
      if (product.contains("manufacturer")) ++withMaker;
    }
    // Most goods name their maker; unbranded market produce does not.
    EXPECT_GT(withMaker * 10, lists["products"].size() * 8) << section;
  }
  // Retail goods must lack these two fields altogether; an empty or null value would still count
  // as present.
  for (const Json& product : table()["retail"]["products"]) {
    EXPECT_FALSE(product.contains("genericName")) << product.dump();
    EXPECT_FALSE(product.contains("dosageForm")) << product.dump();
  }
}

}  // namespace
}  // namespace kelvane::inventory
