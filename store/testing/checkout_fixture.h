// Checkout-shaped and payment-shaped writes through the write path, for the
// durability tests and the commit benchmarks until the till's own checkout
// exists. A checkout is one transaction: a sale header, and per line a sale
// line, its batch draw and a stock movement (which moves the batch's
// quantity), each with its queue row and activity entry: 63 to 84 rows for
// five lines. A payment is a customer payment with its queue row and entry.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::store::testing {

constexpr const char* kFixtureStore = "st-fixture";

// Products p0..p(n-1), each with one batch b<i> whose stock comes from one
// received movement of `stock`, and customer cu0. One transaction.
void seedCatalogue(Database& db, int products, int stock = 100000);

// Sale "sale-<n>" of `lines` lines over the catalogue's products (1 unit
// each). One transaction; returns once it is committed.
void writeCheckout(Database& db, int n, int lines, int products);

// Payment "pay-<n>" by cu0. One transaction.
void writePayment(Database& db, int n);

}  // namespace kelvane::store::testing
