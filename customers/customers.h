// The store's customer directory: the records, the reads that sum up what a
// customer spent and when they came, and the soft delete. The balance a
// customer owes lives in customers.outstanding_balance; sales raise it
// (pos/checkout) and payments lower it (customers/payments.h).
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::customers {

inline constexpr const char* kCustomerNotFound = "Customer not found";
inline constexpr const char* kFirstNameRequired = "Please enter the customer's first name";
inline constexpr const char* kStillOwes =
    "This customer has an outstanding balance. Settle or write off their balance before deleting them.";

// Every non-deleted customer of the store, by first name, each with the
// stored columns, total_spent (sales minus their refunds), last_visit,
// visit_count and the directory's summary fields (name, firstName, ...,
// tier, points, totalSpent, lastVisit, visitCount, birthday, status).
store::Json getCustomers(store::Database& db, const std::string& storeId);
// The sale screen's lighter list: id, first_name, last_name, phone,
// loyalty_points, outstanding_balance; empty texts and zeros for absent ones.
store::Json getAllCustomers(store::Database& db, const std::string& storeId);
// id, first_name, last_name, outstanding_balance; null when absent or deleted.
store::Json getCustomerById(store::Database& db, const std::string& storeId, const std::string& customerId);
// What the customer spent: their sales' totals minus those sales' refunds.
double getCustomerTotalSpent(store::Database& db, const std::string& storeId, const std::string& customerId);

struct TransactionRange {
  std::optional<int64_t> sinceDays;
  std::optional<std::string> from;  // YYYY-MM-DD, from its first second
  std::optional<std::string> to;    // YYYY-MM-DD, through its last second
  std::optional<std::string> customerId;
};
// Sales that name a customer, newest first, with the customer's names, the
// line count and the "||"-joined line names.
store::Json getCustomerTransactions(store::Database& db, const std::string& storeId, const TransactionRange& range);
// {retentionRate, avgVisits, avgTransactionValue} over the last 30 days.
store::Json getCustomerRetentionMetrics(store::Database& db, const std::string& storeId);

// The tier name for `spent` from the store's tiers, or the built-in ladder
// when the store has none.
std::string tierFor(store::Database& db, const std::string& storeId, double spent);

// Inserts a customer; refuses an empty first name (field first_name).
std::string createCustomer(store::Database& db, const std::string& storeId, const store::Json& fields);
// Writes only the given fields; an empty date of birth is stored as null.
void updateCustomer(store::Database& db, const std::string& storeId, const std::string& customerId,
                    const store::Json& fields);
// Soft delete; refused (conflict) while the customer owes money, so the
// debt cannot vanish from the reports while its sale stays on the books.
void deleteCustomer(store::Database& db, const std::string& storeId, const std::string& customerId);

// The customer row of this store, not deleted, or Error(not_found).
store::Json requireCustomer(store::Database& db, const std::string& storeId, const std::string& customerId);

}  // namespace kelvane::customers
