// A product as the sale screen lists it, with the forms search reads it by.
// The index (product_index.h) fills these from the database; the ranking
// (product_ranking.h) reads only the forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::pos {

// The sale-screen row: one non-deleted product of the active store, with
// stock and cost over its active, unexpired batches.
struct SaleProduct {
  std::string id;
  std::string name;
  std::string genericName;    // empty when absent
  std::string strength;       // empty when absent
  double unitPrice = 0;       // selling price of one base unit
  int64_t stock = 0;          // quantity over active, unexpired batches
  int64_t reorderLevel = 10;  // 10 when absent or 0
  double costPrice = 0;       // weighted batch cost, else the last bought price, else 0
  std::string barcode;        // empty when absent
  std::string batchNumber;    // the numbers of those batches joined with ", "
  std::string categoryId;     // empty when absent
  std::string categoryName;   // empty when absent
};

// What the ranking compares, computed once per product and kept between
// keystrokes. Texts are lower-cased UTF-8; squashed texts keep only a-z and 0-9.
struct SearchForms {
  std::string name, genericName, barcode;
  std::string batchCode;  // the batch numbers as one code, folded like the barcode
  std::string squashedName, squashedGeneric;
  std::string orderKey;                     // nameOrderKey(name as written)
  uint64_t orderPrefix = 0;                 // the first 8 bytes of orderKey, big-endian
  bool ascii = true;                        // every form is ASCII, so bytes are characters
  uint64_t letters = 0;                     // letterMask of name, generic name and barcode
};

struct IndexedProduct {
  SaleProduct row;
  SearchForms forms;
};

// The forms of `row`.
SearchForms searchFormsOf(const SaleProduct& row);

// One bit per kind of byte in `text` (a-z and 0-9 a bit each, other bytes
// shared): a text can only contain another when its mask covers the other's.
uint64_t letterMask(std::string_view text);

// Only a-z and 0-9 of `folded`.
std::string squashed(std::string_view folded);

// Name order, then id: the order every product list of the sale screen
// keeps, and the tie-break of every ranking.
bool listedBefore(const IndexedProduct& a, const IndexedProduct& b);

}  // namespace kelvane::pos
