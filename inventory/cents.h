// Rounding a money amount to the cent: the one rule for every figure the
// core stores or shows, from a batch's cost to a sale's total.
#pragma once

namespace kelvane::inventory {

// floor(100·x + 0.5) / 100, with 100·x first settled to 9 decimal places:
// the product carries the binary error of x (1.005 is 1.00499999…), and
// settling it removes that error without moving any value a person typed,
// whose cents are at most 2 decimals deep. Never answers -0.
double roundToCents(double x);

}  // namespace kelvane::inventory
