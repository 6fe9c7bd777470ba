/*
 * Rounds an amount to whole cents, halves towards positive infinity: -1.005 gives -1.
 */
#include "inventory/cents.h"

#include <cmath>

namespace kelvane::inventory {

double roundToCents(double x) {
  double cents = std::round(x * 100 * 1e9) / 1e9;
  double rounded = std::floor(cents + 0.5) / 100;
  return rounded == 0 ? 0.0 : rounded;
}

}  // namespace kelvane::inventory
