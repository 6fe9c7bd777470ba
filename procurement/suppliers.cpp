// Suppliers, their debts and payments; see the header.
#include "procurement/suppliers.h"
#include "procurement/row_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inventory/cents.h"
#include "inventory/store_scope.h"
#include "platform/text.h"
#include "platform/time_text.h"
#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::procurement {
namespace {

using store::Json;



// An unpaid order's remaining amount; a missing status counts as unpaid.
const char* kOwedSql =
    "SELECT po.id, po.total_amount, COALESCE(po.amount_paid, 0) AS amount_paid FROM purchase_orders po "
    "WHERE po.supplier_id = ? AND COALESCE(po._deleted, 0) = 0 AND COALESCE(po.payment_status, 'unpaid') <> 'paid' AND ";

// Loads a live supplier of this store or throws NotFound. The writing functions call it within
// their transaction, ahead of the change, so nothing is written for a supplier that is deleted or
// belongs to another store.
Json requireSupplier(store::Database& db, const std::string& storeId, const std::string& supplierId) {
  Json rows = db.query("SELECT * FROM suppliers WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                           inventory::inActiveStoreSql(""),
                       Json::array({supplierId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, kSupplierNotFound);
  return rows[0];
}

// Finite values are pulled into 0 to 5, so 7.5 becomes 5. NaN and both infinities become 0; they
// are tested first because clamp would let NaN through.
double clampRating(double rating) { return std::isfinite(rating) ? std::clamp(rating, 0.0, 5.0) : 0.0; }

// The columns a supplier form may write, checked and normalised.
Json supplierColumns(const Json& fields, bool creating) {
  // Builds the row from a fixed set of keys. Any other key throws at the end of the chain, so a
  // caller cannot set columns such as the id or the deletion mark through the form. Keys left out
  // of `fields` stay out of the result, which is what lets an update touch just the given columns.
  if (!fields.is_object()) throw Error(ErrorCode::InvalidArgument, "Supplier details must be an object");
  static const std::vector<std::string> texts = {"contact_person", "email", "phone", "address", "tax_id"};
  Json out = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    if (key == "name") {
      if (!v.is_string() || platform::trim(v.get<std::string>()).empty())
        throw FieldError(ErrorCode::InvalidArgument, "name", "Please fill in the supplier name");
      out["name"] = platform::trim(v.get<std::string>());
    } else if (std::find(texts.begin(), texts.end(), key) != texts.end()) {
      // Null clears the column and is stored as null, while blank text is stored as an empty
      // string.
      if (!v.is_null() && !v.is_string())
        throw FieldError(ErrorCode::InvalidArgument, key, "\"" + key + "\" must be text");
      out[key] = v.is_null() ? Json(nullptr) : Json(platform::trim(v.get<std::string>()));
    } else if (key == "payment_terms") {
      if (v.is_null() || (v.is_string() && platform::trim(v.get<std::string>()).empty())) {
        out[key] = nullptr;
        continue;
      }
      // Anything that is not a number, including the text "30", becomes NAN and is refused by the
      // isfinite test. 30.0 passes and 30.5 does not. The limit of 3650 is checked before the
      // cast, so the cast to an integer cannot overflow.
      double days = v.is_number() ? v.get<double>() : NAN;
      if (!std::isfinite(days) || days < 0 || days != std::floor(days) || days > 3650)
        throw FieldError(ErrorCode::InvalidArgument, key, "Payment terms must be a whole number of days");
      out[key] = static_cast<int64_t>(days);
    } else if (key == "is_active") {
      if (!v.is_boolean() && !v.is_number_integer())
        throw FieldError(ErrorCode::InvalidArgument, key, "\"is_active\" must be true or false");
      // Stored as 1 or 0 whatever the input form: true and 7 both give 1.
      out[key] = (v.is_boolean() ? v.get<bool>() : v.get<int64_t>() != 0) ? 1 : 0;
    } else if (key == "rating") {
      if (!v.is_number()) throw FieldError(ErrorCode::InvalidArgument, key, "Rating must be a number");
      out[key] = clampRating(v.get<double>());
    } else {
      throw FieldError(ErrorCode::InvalidArgument, key, "Unknown supplier field \"" + key + "\"");
    }
  }
  // An update may omit the name, but a name that is present must not be blank in either case.
  if (creating && !out.contains("name"))
    throw FieldError(ErrorCode::InvalidArgument, "name", "Please fill in the supplier name");
  return out;
}

// Expects a name already trimmed, as supplierColumns leaves it; the stored side is trimmed and
// lowercased in the SQL. An update passes the supplier's own id as `exceptId`, so keeping the name
// or changing just its case is no conflict. Call it in the transaction that writes the name.
void checkNameFree(store::Database& db, const std::string& storeId, const std::string& name,
                   const std::string& exceptId) {
  if (!db.query("SELECT 1 AS x FROM suppliers WHERE lower(trim(name)) = lower(?) AND id <> ? AND "
                "COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql(""),
                Json::array({name, exceptId, storeId}))
           .empty())
    throw FieldError(ErrorCode::Conflict, "name", "A supplier with the name \"" + name + "\" already exists.");
}

}  // namespace

// Orders are summed per supplier in a subquery and then left joined, so a supplier without orders
// still appears, with zeros. Two orders, 100 with 40 paid and 50 fully paid and marked "paid",
// give a debt of 60, a value of 150 and a count of 2. Both the orders and the suppliers are
// limited to the store, hence the store id is bound twice.
Json getSuppliers(store::Database& db, const std::string& storeId) {
  Json rows = db.query(
      "SELECT s.*, COALESCE(o.total_debt, 0) AS total_debt, COALESCE(o.total_orders, 0) AS total_orders, "
      "COALESCE(o.total_value, 0) AS total_value, o.last_order_date FROM suppliers s LEFT JOIN ("
      "SELECT supplier_id, SUM(CASE WHEN COALESCE(payment_status, 'unpaid') <> 'paid' "
      "THEN COALESCE(total_amount, 0) - COALESCE(amount_paid, 0) ELSE 0 END) AS total_debt, "
      "COUNT(*) AS total_orders, SUM(COALESCE(total_amount, 0)) AS total_value, MAX(order_date) AS last_order_date "
      "FROM purchase_orders WHERE COALESCE(_deleted, 0) = 0 AND " + inventory::inActiveStoreSql("") +
          " GROUP BY supplier_id) o ON o.supplier_id = s.id WHERE COALESCE(s._deleted, 0) = 0 AND " +
          inventory::inActiveStoreSql("s") + " ORDER BY s.created_at DESC, s.rowid DESC",
      Json::array({storeId, storeId}));
  for (Json& row : rows) {
    double debt = inventory::roundToCents(numberOf(row["total_debt"]));
    row["total_debt"] = debt;
    // Only a numeric 0 means inactive; a null is_active counts as active.
    row["status"] = row["is_active"].is_number() && row["is_active"].get<double>() == 0 ? "inactive" : "active";
    const Json& terms = row["payment_terms"];
    bool termsEmpty = terms.is_null() || (terms.is_string() && platform::trim(terms.get<std::string>()).empty());
    // Text terms get the same suffix as numbers: 45 and "45" both read "45 days".
    row["paymentTerms"] = termsEmpty ? std::string("30 days")
                          : terms.is_number() ? std::to_string(terms.get<int64_t>()) + " days"
                                              : terms.get<std::string>() + " days";
    if (!row["rating"].is_number()) row["rating"] = 5;
    row["hasDebt"] = debt > 0;
    row["debtAmount"] = debt;
  }
  return rows;
}

std::string createSupplier(store::Database& db, const std::string& storeId, const Json& fields) {
  Json columns = supplierColumns(fields, true);
  // Set only when the form did not say, so a supplier can also be created inactive.
  if (!columns.contains("is_active")) columns["is_active"] = 1;
  return db.transaction([&] {
    checkNameFree(db, storeId, columns["name"].get<std::string>(), "");
    return store::insert(db, "suppliers", columns, forStore(storeId));
  });
}

void updateSupplier(store::Database& db, const std::string& storeId, const std::string& supplierId,
                    const Json& fields) {
  // The fields are checked before the transaction opens. An empty object still verifies that the
  // supplier exists, then writes nothing.
  Json columns = supplierColumns(fields, false);
  db.transaction([&] {
    requireSupplier(db, storeId, supplierId);
    if (columns.contains("name")) checkNameFree(db, storeId, columns["name"].get<std::string>(), supplierId);
    if (!columns.empty()) store::update(db, "suppliers", supplierId, columns, forStore(storeId));
  });
}

double updateSupplierRating(store::Database& db, const std::string& storeId, const std::string& supplierId,
                            double rating) {
  // Returning the clamped figure tells the caller what was stored, which may differ from what was
  // passed.
  double clamped = clampRating(rating);
  db.transaction([&] {
    requireSupplier(db, storeId, supplierId);
    store::update(db, "suppliers", supplierId, Json{{"rating", clamped}}, forStore(storeId));
  });
  return clamped;
}

double getSupplierOutstandingBalance(store::Database& db, const std::string& storeId, const std::string& supplierId) {
  double owed = 0;
  // kOwedSql ends in "AND", so a store condition must follow it. Its placeholders take the
  // supplier first, then the store.
  for (const Json& row : db.query(kOwedSql + inventory::inActiveStoreSql("po"), Json::array({supplierId, storeId})))
    owed += numberOf(row["total_amount"]) - numberOf(row["amount_paid"]);
  // Rounding once, after the sum, removes the small binary errors that adding decimal amounts
  // leaves behind, so a settled balance compares as exactly 0.
  return inventory::roundToCents(std::max(0.0, owed));
}

void deleteSupplier(store::Database& db, const std::string& storeId, const std::string& supplierId) {
  db.transaction([&] {
    requireSupplier(db, storeId, supplierId);
    // The balance is read inside the same transaction as the deletion, so the decision rests on
    // the orders as they stand at that point.
    if (getSupplierOutstandingBalance(db, storeId, supplierId) > 0) throw Error(ErrorCode::Conflict, kSupplierStillOwed);
    store::softDelete(db, "suppliers", supplierId, forStore(storeId));
  });
}

// Checks the input, then in one transaction reads the open orders, compares the amount with what
// they owe, and spreads it over them oldest first. Any throw leaves before the first write, apart
// from failures of the writes themselves, so a refused payment changes no order.
PaymentOutcome recordSupplierPayment(store::Database& db, const std::string& storeId, const SupplierPayment& p) {
  if (!std::isfinite(p.amount) || p.amount <= 0 || p.amount > 1e12)
    throw FieldError(ErrorCode::InvalidArgument, "amount", "Enter a payment amount above 0");
  const std::string date = p.paymentDate ? *p.paymentDate : std::string();
  // The length test is needed beside the parse so that a full timestamp is not accepted as a date.
  if (p.paymentDate && !(date.size() == 10 && platform::parseIsoUtc(date)))
    throw FieldError(ErrorCode::InvalidArgument, "paymentDate", "Payment date must be a date (YYYY-MM-DD)");
  return db.transaction([&] {
    requireSupplier(db, storeId, p.supplierId);
    std::string sql = std::string(kOwedSql) + inventory::inActiveStoreSql("po");
    Json params = Json::array({p.supplierId, storeId});
    if (p.orderId) {
      sql += " AND po.id = ?";
      params.push_back(*p.orderId);
      // Looked up apart from the open orders so that two cases stay distinct: an unknown order or
      // one of another supplier is NotFound, while an order already marked paid passes here,
      // yields no open rows and is refused because 0 is owed.
      if (db.query("SELECT 1 AS x FROM purchase_orders WHERE id = ? AND supplier_id = ? AND COALESCE(_deleted, 0) = 0 "
                   "AND " + inventory::inActiveStoreSql(""),
                   Json::array({*p.orderId, p.supplierId, storeId}))
              .empty())
        throw FieldError(ErrorCode::NotFound, "orderId", "Purchase order not found");
    }
    Json orders = db.query(sql + " ORDER BY COALESCE(po.order_date, po.created_at), po.rowid", params);
    double owed = 0;
    // Floors each order at 0, just as the share below does, so an overpaid order does not lower
    // what the others can take.
    for (const Json& o : orders) owed += std::max(0.0, numberOf(o["total_amount"]) - numberOf(o["amount_paid"]));
    owed = inventory::roundToCents(owed);
    // Both sides are in whole cents before the comparison, so paying exactly what is owed is not
    // refused over a rounding remainder.
    const double amount = inventory::roundToCents(p.amount);
    if (amount > owed) {
      char figure[32];
      std::snprintf(figure, sizeof figure, "%.2f", owed);
      throw FieldError(ErrorCode::InvalidArgument, "amount", std::string("The payment is more than the ") + figure + " owed");
    }
    const std::string paidOn = p.paymentDate ? date : store::isoNow(db).substr(0, 10);
    store::WriteOptions options = forStore(storeId);
    PaymentOutcome out;
    double left = amount;
    // With 120 to pay and orders owing 100 and 50, the first share is 100 and leaves 20, the
    // second share is 20 and leaves 0. That writes two payment rows; the first order becomes
    // "paid", the second "partial" with 30 still open.
    for (const Json& o : orders) {
      if (left <= 0) break;
      double total = numberOf(o["total_amount"]);
      double paid = numberOf(o["amount_paid"]);
      double share = inventory::roundToCents(std::min(left, std::max(0.0, total - paid)));
      // An order with nothing left to pay gets no payment row and keeps its status.
      if (share <= 0) continue;
      // Rounded at each step so that the remainder reaches exactly 0 and the loop stops.
      left = inventory::roundToCents(left - share);
      const std::string orderId = o["id"].get<std::string>();
      out.paymentIds.push_back(store::insert(
          db, "supplier_payments",
          Json{{"supplier_id", p.supplierId},
               {"po_id", orderId},
               {"amount", share},
               {"payment_date", paidOn},
               {"payment_method", p.paymentMethod ? Json(*p.paymentMethod) : Json(nullptr)},
               {"reference_note", p.referenceNote ? Json(*p.referenceNote) : Json(nullptr)}},
          options));
      double nowPaid = inventory::roundToCents(paid + share);
      // Must stay in step with the payment row above: the debt is computed from amount_paid and
      // payment_status, not from supplier_payments. An order set to "paid" drops out of kOwedSql.
      store::update(db, "purchase_orders", orderId,
                    Json{{"amount_paid", nowPaid}, {"payment_status", nowPaid >= total ? "paid" : "partial"}}, options);
    }
    // Read after the updates so that it includes this payment. It covers the supplier's other open
    // orders too, even when the payment named a single order.
    out.balance = getSupplierOutstandingBalance(db, storeId, p.supplierId);
    return out;
  });
}

Json getSupplierPayments(store::Database& db, const std::string& storeId, const std::string& supplierId) {
  // Makes an unknown supplier NotFound, whereas a known one without payments gets an empty list.
  requireSupplier(db, storeId, supplierId);
  return db.query("SELECT * FROM supplier_payments WHERE supplier_id = ? AND COALESCE(_deleted, 0) = 0 AND " +
                      inventory::inActiveStoreSql("") + " ORDER BY payment_date DESC, created_at DESC, rowid DESC",
                  Json::array({supplierId, storeId}));
}

}  // namespace kelvane::procurement
