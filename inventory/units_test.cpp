// Units and the product form's suggestion lists: the custom units beside the
// built-in ones, and the cached cloud copy winning only when it parses.
#include "inventory/units.h"

#include "inventory/form_suggestions.h"
#include "inventory/products_test_fixture.h"
#include "store/preferences.h"

namespace kelvane::inventory {
namespace {

namespace prefs = store::preferences;

struct UnitsTest : testing::CatalogueTest {
  // Reads the column itself, so the tests see what was saved and not the merged list
  // getUnitOptions builds.
  Json stored() { return Json::parse(row("stores", "s1")["custom_units"].get<std::string>()); }
};

TEST_F(UnitsTest, CustomUnitsComeFirstWithoutRepeatsIgnoringCase) {
  // The number 5 and the blank string are there to be dropped: only the two usable names come back
  // as custom units.
  db.execute("UPDATE stores SET custom_units = ? WHERE id = 's1'", Json::array({R"(["Softgel", "carton", 5, " "])"}));
  Json options = getUnitOptions(db);
  EXPECT_EQ(options["customUnits"], (Json{"Softgel", "carton"}));
  EXPECT_EQ(options["builtInUnits"].size(), 27u);
  // 2 custom and 27 built-in units make 29, less one for the repeated carton.
  EXPECT_EQ(options["units"].size(), 28u);  // "carton" stands for the built-in "Carton"
  EXPECT_EQ(options["units"][0], "Softgel");
  EXPECT_EQ(options["units"][1], "carton");
  EXPECT_EQ(std::count(options["units"].begin(), options["units"].end(), Json("Carton")), 0);

  // Text that does not parse reads as an empty list instead of failing the call.
  db.execute("UPDATE stores SET custom_units = 'not json' WHERE id = 's1'");
  EXPECT_EQ(getUnitOptions(db)["customUnits"], Json::array());
}

TEST_F(UnitsTest, AddingAUnitAppendsItOnceAndRemovingTakesItOut) {
  EXPECT_TRUE(addCustomUnit(db, "  Softgel "));
  // Matches the "Softgel" just added, since both fold to "softgel".
  EXPECT_FALSE(addCustomUnit(db, "SOFTGEL"));
  EXPECT_FALSE(addCustomUnit(db, "tablet"));  // built in
  EXPECT_TRUE(addCustomUnit(db, "Strip"));
  EXPECT_EQ(stored(), (Json{"Softgel", "Strip"}));
  // Two units were added, yet one queue entry remains for the store row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue WHERE table_name = 'stores'"), 1);  // merged update
  expectFieldError([&] { addCustomUnit(db, "  "); }, ErrorCode::InvalidArgument, "name", "Please enter a unit name");

  removeCustomUnit(db, "softgel");
  removeCustomUnit(db, "Tablet");  // built-in units stay offered
  EXPECT_EQ(stored(), (Json{"Strip"}));
  // The 27 built-in units plus "Strip"; removing "Tablet" took nothing from the built-in list.
  EXPECT_EQ(getUnitOptions(db)["units"].size(), 28u);
}

TEST_F(UnitsTest, WithoutAStoreRowUnitsCannotBeAdded) {
  // The id is set but no stores row carries it, so the refusal comes from the row check and not
  // from the name.
  db.setActiveStoreId("nowhere");
  expectError([&] { addCustomUnit(db, "Strip"); }, ErrorCode::NotFound, "No store is selected");
}

struct FormSuggestionsTest : testing::CatalogueTest {
  // Sets both columns the suggestions depend on, so no test relies on values left by an earlier
  // call.
  void setStore(const char* type, int retail) {
    db.execute("UPDATE stores SET store_type = ?, show_retail_suggestions = ? WHERE id = 's1'", Json::array({type, retail}));
  }
};

TEST_F(FormSuggestionsTest, TheStoreTypeChoosesTheSection) {
  const Json& builtIn = builtInSuggestions();
  EXPECT_EQ(builtIn["store"]["categories"].size(), 33u);
  EXPECT_EQ(builtIn["store"]["dosageForms"].size(), 25u);
  EXPECT_EQ(builtIn["retail"]["categories"].size(), 30u);

  // With the retail flag off, a pharmacy gets the built-in store section alone.
  setStore("pharmacy", 0);
  Json pharmacy = getFormSuggestions(db);
  EXPECT_EQ(pharmacy["categories"], builtIn["store"]["categories"]);
  EXPECT_EQ(pharmacy["products"], builtIn["store"]["products"]);
  EXPECT_EQ(pharmacy["units"], builtIn["common"]["units"]);

  setStore("supermarket", 1);  // the retail flag only adds to a pharmacy
  Json retail = getFormSuggestions(db);
  EXPECT_EQ(retail["categories"], builtIn["retail"]["categories"]);
  // Generics and dosage forms come back as empty arrays for a retail store, not as the pharmacy
  // lists.
  EXPECT_EQ(retail["generics"], Json::array());
  EXPECT_EQ(retail["dosageForms"], Json::array());
}

TEST_F(FormSuggestionsTest, APharmacyMayAddRetailNamesCategoriesAndMakersAfterItsOwn) {
  // The two sections overlap on purpose in "Paracetamol", "Snacks" and "Emzor" to show that
  // repeats are dropped. The retail strengths, generics and dosage forms are there to show that
  // they are not merged.
  prefs::writeString(platform.localStorage, prefs::StorageKeys::suggestions, Json{
      {"store", {{"products", {{{"name", "Paracetamol"}, {"genericName", "Paracetamol"}}}},
                 {"categories", {"Analgesics", "Snacks"}}, {"manufacturers", {"Emzor"}},
                 {"generics", {"Paracetamol"}}, {"strengths", {"500mg"}}, {"dosageForms", {"Tablet"}}}},
      {"retail", {{"products", {{{"name", "Paracetamol"}, {"manufacturer", "X"}}, {{"name", "Sugar"}, {"manufacturer", "Y"}}}},
                  {"categories", {"Snacks", "Dairy"}}, {"manufacturers", {"Emzor", "Y"}},
                  {"strengths", {"1kg"}}, {"generics", {"ignored"}}, {"dosageForms", {"ignored"}}}}}.dump());
  setStore("pharmacy", 1);
  Json merged = getFormSuggestions(db);
  // The pharmacy's own Paracetamol entry is kept whole and the retail one dropped. Sugar is added
  // by name only, without its manufacturer.
  EXPECT_EQ(merged["products"], (Json{{{"name", "Paracetamol"}, {"genericName", "Paracetamol"}}, {{"name", "Sugar"}}}));
  EXPECT_EQ(merged["categories"], (Json{"Analgesics", "Snacks", "Dairy"}));
  EXPECT_EQ(merged["manufacturers"], (Json{"Emzor", "Y"}));
  // The retail "1kg" stays out, as strengths come from the pharmacy section alone.
  EXPECT_EQ(merged["strengths"], (Json{"500mg"}));
  EXPECT_EQ(merged["generics"], (Json{"Paracetamol"}));
  EXPECT_EQ(merged["dosageForms"], (Json{"Tablet"}));
}

TEST_F(FormSuggestionsTest, TheCachedCopyWinsPerSectionOnlyWhenItParses) {
  setStore("supermarket", 0);
  const Json& builtIn = builtInSuggestions();
  // A copy holding only the pharmacy section leaves retail built in.
  prefs::writeString(platform.localStorage, prefs::StorageKeys::suggestions,
                     Json{{"store", {{"categories", {"Only Cloud"}}}}}.dump());
  // The cached copy has no retail section, so a supermarket still gets the built-in one.
  EXPECT_EQ(getFormSuggestions(db)["categories"], builtIn["retail"]["categories"]);
  setStore("pharmacy", 0);
  EXPECT_EQ(getFormSuggestions(db)["categories"], (Json{"Only Cloud"}));
  // A cached section replaces the built-in one as a whole. This copy lists only categories, so
  // dosage forms are empty and not filled in from the built-in list.
  EXPECT_EQ(getFormSuggestions(db)["dosageForms"], Json::array());

  // Capturing starts before the broken copy is read, so that the parse failure logged during the
  // read is caught.
  platform::LogCapture logs;
  prefs::writeString(platform.localStorage, prefs::StorageKeys::suggestions, "{\"store\": [broken");
  // A copy that does not parse is passed over and the built-in section is used again, with the
  // failure logged.
  EXPECT_EQ(getFormSuggestions(db)["categories"], builtIn["store"]["categories"]);
  EXPECT_TRUE(logs.contains("Failed to parse cached suggestions"));
}

}  // namespace
}  // namespace kelvane::inventory
