// The per-product forms: folded once when a product enters the index, so a
// keystroke only compares bytes.
#include "pos/search/sale_product.h"

#include "pos/search/name_order.h"
#include "store/name_folding.h"

namespace kelvane::pos {
namespace {

bool isAscii(std::string_view text) {
  // Read as unsigned char because plain char may be signed, and then bytes from 0x80 up would be
  // negative and slip past the test.
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

uint64_t letterMask(std::string_view text) {
  uint64_t mask = 0;
  for (unsigned char c : text) {
    // Letters take bits 0-25, digits 26-35 and all other bytes share 36-63, so the shift stays
    // below 64. For example 'c' gives bit 2, '7' gives 33 and a space (32) gives 36 + 4 = 40.
    unsigned bit = c >= 'a' && c <= 'z' ? c - 'a' : c >= '0' && c <= '9' ? 26 + (c - '0') : 36 + c % 28;
    mask |= uint64_t{1} << bit;
  }
  return mask;
}

std::string squashed(std::string_view folded) {
  std::string out;
  out.reserve(folded.size());
  for (char c : folded)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

SearchForms searchFormsOf(const SaleProduct& row) {
  SearchForms forms;
  forms.name = store::normaliseName(row.name);
  forms.genericName = store::normaliseName(row.genericName);
  forms.barcode = store::normaliseName(row.barcode);
  forms.batchCode = store::normaliseName(row.batchNumber);
  forms.squashedName = squashed(forms.name);
  forms.squashedGeneric = squashed(forms.genericName);
  forms.orderKey = nameOrderKey(row.name);
  // A key shorter than 8 bytes is padded with zeros, so "ab" becomes 0x6162000000000000 and
  // comparing two prefixes as integers agrees with comparing their bytes. Equal prefixes decide
  // nothing; the full key must then be compared.
  for (size_t i = 0; i < 8; ++i)
    forms.orderPrefix =
        (forms.orderPrefix << 8) | (i < forms.orderKey.size() ? static_cast<unsigned char>(forms.orderKey[i]) : 0);
  // The batch code is in neither the mask nor the ASCII flag, so a letter missing here does not
  // rule out a match there.
  forms.letters = letterMask(forms.name) | letterMask(forms.genericName) | letterMask(forms.barcode);
  forms.ascii = isAscii(forms.name) && isAscii(forms.genericName) && isAscii(forms.barcode);
  return forms;
}

bool listedBefore(const IndexedProduct& a, const IndexedProduct& b) {
  int byName = a.forms.orderKey.compare(b.forms.orderKey);
  if (byName != 0) return byName < 0;
  return a.row.id < b.row.id;
}

}  // namespace kelvane::pos
