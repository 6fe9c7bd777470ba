/*
 * Checks the terminology table from a raw profile value through to the word shown. Store types
 * first go through effectiveStoreType, which settles null, blank and untidy text, and the result
 * is then handed to translateTerm, terminologyFor or usesPrescriptions. The expected words are
 * spelled out here rather than read from the table, so changing a word there means changing it
 * here too.
 */
#include "settings/terminology.h"

#include <gtest/gtest.h>

namespace kelvane::settings {
namespace {

TEST(TerminologyTest, EachStoreTypeUsesItsColumnAndUnknownTypesReadAsRetail) {
  // storeType is Json rather than text so that a case can hold null, as a profile without a type
  // does.
  struct Case {
    Json storeType;
    const char* product;
    const char* products;
    const char* registration;
    const char* category;
    const char* stock;
  };
  const Case cases[] = {
      {"pharmacy", "Product", "Products", "NAFDAC Number", "Therapeutic Class", "Stock Level"},
      {"grocery", "Item", "Items", "Registration No.", "Department", "Quantity"},
      {"supermarket", "Product", "Products", "Reg. Number", "Aisle/Category", "Stock"},
      {"retail", "Product", "Products", "Reg. No", "Category", "Stock"},
      // "general" has no column of its own; the schema default "store" is unknown.
      {"general", "Product", "Products", "Reg. No", "Category", "Stock"},
      {"store", "Product", "Products", "Reg. No", "Category", "Stock"},
      // A profile without a type is a pharmacy.
      {nullptr, "Product", "Products", "NAFDAC Number", "Therapeutic Class", "Stock Level"},
      {"", "Product", "Products", "NAFDAC Number", "Therapeutic Class", "Stock Level"},
      {" Grocery ", "Item", "Items", "Registration No.", "Department", "Quantity"},
  };
  for (const Case& c : cases) {
    // This step decides the blank cases: passed straight to translateTerm, "" would pick the
    // retail words instead of the pharmacy ones.
    std::string type = effectiveStoreType(c.storeType);
    // Adds the case's store type to a failure message, since the loop runs the same lines for each
    // case.
    SCOPED_TRACE(c.storeType.dump());
    EXPECT_EQ(translateTerm(type, "product"), c.product);
    EXPECT_EQ(translateTerm(type, "products"), c.products);
    EXPECT_EQ(translateTerm(type, "registration_number"), c.registration);
    EXPECT_EQ(translateTerm(type, "category"), c.category);
    EXPECT_EQ(translateTerm(type, "stock"), c.stock);
    // One term is enough to show that the whole-table form picks the same column as the single
    // lookup.
    EXPECT_EQ(terminologyFor(type)["category"], c.category);
  }
}

TEST(TerminologyTest, AnUnknownTermComesBackUnchanged) {
  EXPECT_EQ(translateTerm("grocery", "supplier"), "supplier");
  EXPECT_EQ(translateTerm("grocery", "Product"), "Product");  // terms are keys, not words
}

TEST(TerminologyTest, OnlyPharmaciesRunPrescriptions) {
  // Null must be resolved first, because usesPrescriptions takes text and has no default of its
  // own.
  EXPECT_TRUE(usesPrescriptions(effectiveStoreType(nullptr)));
  EXPECT_TRUE(usesPrescriptions("pharmacy"));
  for (const char* type : {"grocery", "supermarket", "general", "retail", "store"})
    EXPECT_FALSE(usesPrescriptions(type)) << type;
}

}  // namespace
}  // namespace kelvane::settings
