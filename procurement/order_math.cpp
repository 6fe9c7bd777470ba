// Order arithmetic and receipt ids; see the header.
#include "procurement/order_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inventory/cents.h"

namespace kelvane::procurement {

// Holds the arithmetic of orders and owed units as functions without state or database access, so
// equal input gives equal output on each device. Amounts are rounded to the cent, a pack size
// below 1 counts as 1, and order totals are built from line totals. Receipt ids are hashed from
// their parts, which lets a repeated receipt arrive at the same ids.
double resolveBaseUnitCost(std::optional<double> override, double unitCost, int64_t unitsPerBulk) {
  double value = override ? *override : unitCost / static_cast<double>(std::max<int64_t>(1, unitsPerBulk));
  if (!std::isfinite(value)) return 0;
  return inventory::roundToCents(std::max(0.0, value));
}

double lineTotal(const LineFigures& line, bool immediate) {
  double qty = static_cast<double>(line.bulkQuantity);
  // unitCost is per bulk unit but the override is per base unit, so the pack size comes in here: 2
  // packs of 12 at 1.25 make 2 * 12 * 1.25 = 30.
  if (immediate && line.costPriceOverride)
    return inventory::roundToCents(
        qty * static_cast<double>(std::max<int64_t>(1, line.unitsPerBulk)) *
        resolveBaseUnitCost(line.costPriceOverride, line.unitCost, line.unitsPerBulk));
  return inventory::roundToCents(qty * line.unitCost);
}

double orderTotal(const std::vector<LineFigures>& lines, bool immediate) {
  double sum = 0;
  // Adds lines already rounded, so the total agrees with the line amounts shown beside it.
  for (const LineFigures& line : lines) sum += lineTotal(line, immediate);
  return inventory::roundToCents(sum);
}

int64_t totalBaseUnits(const std::vector<LineFigures>& lines) {
  int64_t sum = 0;
  for (const LineFigures& line : lines) sum += line.bulkQuantity * std::max<int64_t>(1, line.unitsPerBulk);
  return sum;
}

int64_t outstandingBulkQuantity(int64_t ordered, int64_t received) {
  // Receiving 7 of 5 ordered leaves 0, and a negative received count is taken as 0.
  return std::max<int64_t>(0, ordered - std::max<int64_t>(0, received));
}

double validatedAmountPaid(const std::string& paymentStatus, double entered, double total) {
  if (paymentStatus == "paid") return total;
  if (paymentStatus != "partial") return 0;
  if (!std::isfinite(entered) || entered <= 0) return 0;
  // Never more than the total: 120 entered against 100 gives 100.
  return inventory::roundToCents(std::min(entered, total));
}

std::string orderIdHead(const std::string& orderId) {
  // Without a hyphen, find gives npos and the whole id is kept.
  std::string head = orderId.substr(0, orderId.find('-'));
  for (char& c : head)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return head;
}

std::string orderNumber(const std::string& orderId) { return "PO-" + orderIdHead(orderId); }

namespace {

// The UTF-16 code units of UTF-8 `text`; a malformed byte stands for itself.
std::vector<uint16_t> utf16Units(const std::string& text) {
  std::vector<uint16_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      len = 2;
      cp = c & 0x1F;
    }
    if (len > 1 && i + len <= text.size()) {
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    } else {
      len = 1;
      cp = c;
    }
    i += len;
    // Code points above 0xFFFF take two units: 0x1F600 becomes 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
  }
  return out;
}

}  // namespace

std::string derivedReceiptId(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator keeps "ab", "c" apart from "a", "bc", which would otherwise hash alike.
    if (i) text.push_back('\0');
    text += parts[i];
  }
  std::vector<uint16_t> units = utf16Units(text);
  std::string r;
  for (int k = 0; k < 4; ++k) {
    uint32_t h = 0x811c9dc5u;
    auto mix = [&h](uint32_t unit) {
      h ^= unit;
      h *= 0x01000193u;
    };
    // Each pass starts from its own digit, so the four hashes differ and together give 32 hex
    // digits. Changing anything here changes the ids, and rows already written would no longer be
    // matched.
    mix(static_cast<uint32_t>('0' + k));
    mix(0);
    for (uint16_t u : units) mix(u);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    r += hex;
  }
  int nibble = r[16] <= '9' ? r[16] - '0' : r[16] - 'a' + 10;
  const char* digits = "0123456789abcdef";
  // Forces the digit to 8, 9, a or b as the UUID layout asks: e is 14, 14 & 3 is 2, and 2 | 8 is
  // 10, so a.
  char v = digits[(nibble & 3) | 8];
  return r.substr(0, 8) + "-" + r.substr(8, 4) + "-5" + r.substr(13, 3) + "-" + v + r.substr(17, 3) + "-" +
         r.substr(20, 12);
}

double roundUnits(double x) { return std::round(x * 1e6) / 1e6; }

std::string deriveSaleStockOwedStatus(double owed, double settled) {
  constexpr double kEpsilon = 0.000001;
  if (owed <= kEpsilon) return "none";
  double remaining = std::max(0.0, owed - settled);
  if (remaining <= kEpsilon) return "settled";
  // With 5 owed, 0 settled is open, 2 is partial, and 5 or more has already returned settled.
  if (std::fabs(remaining - owed) <= kEpsilon) return "open";
  return "partial";
}

}  // namespace kelvane::procurement
