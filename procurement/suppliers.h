// Suppliers and what the store owes them. A supplier's debt is the unpaid
// part of its non-deleted orders that are not fully paid; it is computed
// each time from the orders and never stored. A payment to a supplier is a
// supplier_payments row per order it settles, and that order's amount_paid
// and payment_status follow it in the same transaction, so the debt and the
// payment history never disagree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::procurement {

inline constexpr const char* kSupplierNotFound = "Supplier not found";
inline constexpr const char* kSupplierStillOwed =
    "This supplier is still owed money on an unpaid purchase order. Settle or write off the balance before deleting "
    "them.";

// The store's non-deleted suppliers, newest first, each with total_debt,
// total_orders, total_value, last_order_date, status ("active"/"inactive"),
// paymentTerms ("<n> days", "30 days" when empty), rating (5 when not a
// number), hasDebt and debtAmount.
store::Json getSuppliers(store::Database& db, const std::string& storeId);

// Inserts a supplier from `fields` (name, contact_person, email, phone,
// address, tax_id, payment_terms, is_active, rating). Refuses an empty name
// ("Please fill in the supplier name", field name) and a name another
// supplier of the store holds, ignoring case (conflict, field name).
std::string createSupplier(store::Database& db, const std::string& storeId, const store::Json& fields);
// Writes the given fields with the same refusals; a supplier not in the
// store is not_found.
void updateSupplier(store::Database& db, const std::string& storeId, const std::string& supplierId,
                    const store::Json& fields);
// Sets the rating clamped to 0..5 and returns it.
double updateSupplierRating(store::Database& db, const std::string& storeId, const std::string& supplierId,
                            double rating);

// max(0, Σ(total − paid)) over the supplier's orders that are not "paid".
double getSupplierOutstandingBalance(store::Database& db, const std::string& storeId, const std::string& supplierId);

// Soft-deletes the supplier; refuses (conflict) while it is owed money.
void deleteSupplier(store::Database& db, const std::string& storeId, const std::string& supplierId);

struct SupplierPayment {
  std::string supplierId;
  double amount = 0;
  std::optional<std::string> orderId;  // none: the oldest unpaid orders first
  std::optional<std::string> paymentDate;  // YYYY-MM-DD; today when absent
  std::optional<std::string> paymentMethod;
  std::optional<std::string> referenceNote;
};
struct PaymentOutcome {
  std::vector<std::string> paymentIds;
  double balance = 0;  // what is still owed afterwards
};
// Records a payment in one transaction. Refuses an amount that is not above
// 0, one above what is owed (on the order, or in all), and an order of
// another supplier.
PaymentOutcome recordSupplierPayment(store::Database& db, const std::string& storeId, const SupplierPayment& payment);

// The supplier's payments, newest first.
store::Json getSupplierPayments(store::Database& db, const std::string& storeId, const std::string& supplierId);

}  // namespace kelvane::procurement
