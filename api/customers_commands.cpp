// Commands of the customer directory and customer payments. Reads are granted
// to the page; each write names the permission the core checks. A balance is
// only answered to a user who may see balances.
#include <algorithm>

#include "api/command_table.h"
#include "api/registry.h"
#include "customers/customers.h"
#include "customers/loyalty.h"
#include "customers/payments.h"
#include "identity/access.h"
#include "platform/text.h"
#include "inventory/batches.h"
#include "pos/search/fuzzy_match.h"
#include "store/field_error.h"

namespace kelvane::api {
namespace {

namespace cu = customers;

// With no argument, the command is open to the page without any permission; with one, the table
// tests that permission before the handler runs.
CommandOptions page(const std::string& permission = "") { return CommandOptions{true, permission}; }

// The active store is looked up anew on each call and passed to the customer functions, so a
// command does not take the store from the caller's arguments.
std::string store(CallContext& ctx) { return inventory::requireActiveStore(ctx.db); }

// Called inside handlers because CommandOptions holds a single permission: a command can name one
// there and still require this one. The text matches the table's own refusal, so the page sees the
// same message from either place.
void requireBalances(CallContext& ctx) {
  if (!identity::currentUserHasPermission(ctx.db, {"view_customer_balances"}))
    throw Error(ErrorCode::PermissionDenied, "You do not have permission to do this (view_customer_balances)");
}

Json success() { return Json{{"success", true}}; }

// The customer form sends camelCase keys; the record's columns are snake_case.
const std::vector<std::pair<const char*, const char*>>& formNames() {
  // Each pair is the form key, then the column. customerFields reads it from left to right and
  // onFormFields from right to left, so a new form field needs just one entry here.
  static const std::vector<std::pair<const char*, const char*>> names = {
      {"firstName", "first_name"},         {"lastName", "last_name"}, {"email", "email"},
      {"phone", "phone"},                  {"address", "address"},    {"dateOfBirth", "date_of_birth"},
      {"gender", "gender"},                {"allergies", "allergies"}, {"medicalConditions", "medical_conditions"}};
  return names;
}

// Translates only the keys that were given, so an update can carry a part of the record. Values
// pass through unchecked, null included, and an empty "fields" gives an empty object.
Json customerFields(const std::string& command, const Json& args) {
  const auto& names = formNames();
  const Json& given = requireObject(command, args, "fields");
  Json out = Json::object();
  for (auto it = given.begin(); it != given.end(); ++it) {
    auto found = std::find_if(names.begin(), names.end(), [&](const auto& n) { return it.key() == n.first; });
    // One unknown key refuses the whole request instead of being dropped, so a misspelt field
    // cannot look as if it had been saved.
    if (found == names.end())
      throw FieldError(ErrorCode::InvalidArgument, it.key(), "Unknown customer field \"" + it.key() + "\"");
    out[found->second] = it.value();
  }
  return out;
}

// The payment amount as the form sends it: a JSON number. Text (even of
// digits) is refused so a field that was never parsed cannot slip through.
double paymentAmount(const Json& args) {
  // Missing, null and text all get the same message with the field "amount". Sign and size are not
  // tested here, so 0 and negative numbers are passed on.
  auto it = args.find("amount");
  if (it == args.end() || it->is_null() || !it->is_number())
    throw FieldError(ErrorCode::InvalidArgument, "amount", "Payment amount must be a number");
  return it->get<double>();
}

// A refusal of one column names the form's key for it, the one the page
// sent, so the message lands beside the input that holds the value.
template <typename Fn>
auto onFormFields(Fn&& write) {
  // Runs the write and hands back its result; only a FieldError is touched. A refusal of
  // "first_name" leaves here as one of "firstName", with its code and message unchanged.
  try {
    return write();
  } catch (const FieldError& e) {
    const auto& names = formNames();
    auto found = std::find_if(names.begin(), names.end(), [&](const auto& n) { return e.field() == n.second; });
    // A field that is not one of the columns, such as an unknown key "nickname" refused by
    // customerFields, goes on as the original exception.
    if (found == names.end()) throw;
    throw FieldError(e.code(), found->first, e.what());
  }
}

}  // namespace

void registerCustomersCommands(CommandTable& table) {
  table.add(
      "customers.getCustomers",
      [](CallContext& ctx, const Json& args) {
        std::string term = optionalString("customers.getCustomers", args, "term").value_or("");
        Json rows = cu::getCustomers(ctx.db, store(ctx));
        // The permission is asked once for the whole list. The balance is erased before the rows
        // are ranked, so the search works on rows that no longer hold it.
        if (!identity::currentUserHasPermission(ctx.db, {"view_customer_balances"}))
          for (Json& row : rows) row.erase("outstanding_balance");
        Json ranked = pos::genericFuzzySearch(term, rows, {"name", "email", "phone"});
        // Only the "results" entry is moved out; "isFuzzyFallback" is a separate entry of the same
        // object and can still be read.
        return Json{{"customers", std::move(ranked["results"])}, {"isFuzzyFallback", ranked["isFuzzyFallback"]}};
      },
      page());
  table.add(
      "customers.getAllCustomers",
      [](CallContext& ctx, const Json&) { return Json{{"customers", cu::getAllCustomers(ctx.db, store(ctx))}}; },
      page("process_sales"));
  table.add(
      "customers.getCustomerById",
      [](CallContext& ctx, const Json& args) {
        return Json{{"customer", cu::getCustomerById(ctx.db, store(ctx),
                                                     requireString("customers.getCustomerById", args, "customerId"))}};
      },
      page());
  table.add(
      "customers.getCustomerBalance",
      [](CallContext& ctx, const Json& args) {
        // Tested before the customer is looked up, so a user without the permission gets the same
        // refusal for an existing and an unknown id.
        requireBalances(ctx);
        Json c = cu::requireCustomer(ctx.db, store(ctx), requireString("customers.getCustomerBalance", args, "customerId"));
        // The answer is a list with one entry. A balance that is missing or null is reported as 0,
        // since operator[] on this non-const object gives null for a missing key.
        return Json{{"balances", Json::array({Json{{"id", c["id"]},
                                                   {"balance", c["outstanding_balance"].is_number()
                                                                   ? c["outstanding_balance"] : Json(0)}}})}};
      },
      page());
  table.add(
      "customers.getCustomerLoyaltyPoints",
      [](CallContext& ctx, const Json& args) {
        Json c = cu::requireCustomer(ctx.db, store(ctx),
                                     requireString("customers.getCustomerLoyaltyPoints", args, "customerId"));
        // Shaped like the balance answer: a list of one, with 0 in place of a value that is not a
        // number.
        return Json{{"points", Json::array({Json{{"id", c["id"]},
                                                 {"loyalty_points", c["loyalty_points"].is_number()
                                                                        ? c["loyalty_points"] : Json(0)}}})}};
      },
      page());
  table.add(
      "customers.getCustomerTotalSpent",
      [](CallContext& ctx, const Json& args) {
        std::string s = store(ctx), id = requireString("customers.getCustomerTotalSpent", args, "customerId");
        // The returned record is dropped; the call is made for its check on the customer and
        // store, ahead of the total.
        cu::requireCustomer(ctx.db, s, id);
        return Json{{"totalSpent", cu::getCustomerTotalSpent(ctx.db, s, id)}};
      },
      page());
  table.add(
      "customers.getCustomerTransactions",
      [](CallContext& ctx, const Json& args) {
        const std::string command = "customers.getCustomerTransactions";
        cu::TransactionRange range;
        // optionalInteger would need a fallback number, but a missing value has to leave the range
        // field as it is. The contains() test must come first, because args is const and
        // operator[] on a const object may not be used with a missing key.
        if (args.contains("sinceDays") && !args["sinceDays"].is_null())
          range.sinceDays = requireInteger(command, args, "sinceDays");
        range.from = optionalString(command, args, "from");
        range.to = optionalString(command, args, "to");
        range.customerId = optionalString(command, args, "customerId");
        std::string term = optionalString(command, args, "term").value_or("");
        Json rows = cu::getCustomerTransactions(ctx.db, store(ctx), range);
        // The name is added before the ranking because the search reads it, and it stays in the
        // rows that are returned. A null first name with the last name "Lee" gives " Lee", which
        // trim turns into "Lee".
        for (Json& row : rows)
          row["customer_name"] = platform::trim((row["first_name"].is_string() ? row["first_name"].get<std::string>()
                                                                              : std::string()) +
                                                " " + row["last_name"].get<std::string>());
        Json ranked = pos::genericFuzzySearch(term, rows, {"customer_name", "transaction_number"});
        return Json{{"transactions", std::move(ranked["results"])}, {"isFuzzyFallback", ranked["isFuzzyFallback"]}};
      },
      page());
  table.add(
      "customers.getCustomerRetentionMetrics",
      [](CallContext& ctx, const Json&) { return cu::getCustomerRetentionMetrics(ctx.db, store(ctx)); }, page());
  table.add(
      "customers.getCustomerPayments",
      [](CallContext& ctx, const Json& args) {
        // Payments are held to the same permission as the balance itself.
        requireBalances(ctx);
        return Json{{"payments", cu::getCustomerPayments(ctx.db, store(ctx),
                                                         requireString("customers.getCustomerPayments", args,
                                                                       "customerId"))}};
      },
      page());
  table.add(
      "customers.getCustomerOverview",
      [](CallContext& ctx, const Json&) { return cu::getCustomerOverview(ctx.db, store(ctx)); }, page());
  table.add(
      "customers.getLoyaltyTiers", [](CallContext& ctx, const Json&) { return cu::getLoyaltyTiers(ctx.db, store(ctx)); },
      page());
  table.add(
      "customers.getLoyaltyRedemptionOptions",
      [](CallContext& ctx, const Json& args) {
        return cu::getLoyaltyRedemptionOptions(
            ctx.db, store(ctx),
            optionalString("customers.getLoyaltyRedemptionOptions", args, "currencySymbol").value_or(""));
      },
      page());
  table.add(
      "customers.getCustomerLoyaltyLedger",
      [](CallContext& ctx, const Json& args) {
        return cu::getCustomerLoyaltyLedger(ctx.db, store(ctx),
                                            requireString("customers.getCustomerLoyaltyLedger", args, "customerId"));
      },
      page());
  table.add(
      "customers.createCustomer",
      [](CallContext& ctx, const Json& args) {
        // Resolved outside onFormFields, so only errors from reading the fields and from the write
        // have their field names translated.
        std::string s = store(ctx);
        return onFormFields(
            [&] { return Json{{"id", cu::createCustomer(ctx.db, s, customerFields("customers.createCustomer", args))}}; });
      },
      page("manage_customers"));
  table.add(
      "customers.updateCustomer",
      [](CallContext& ctx, const Json& args) {
        const std::string command = "customers.updateCustomer";
        std::string s = store(ctx), id = requireString(command, args, "customerId");
        // Reading the form and updating share one wrapper, so a column refused by the update is
        // reported under the key the page sent.
        return onFormFields([&] {
          cu::updateCustomer(ctx.db, s, id, customerFields(command, args));
          return success();
        });
      },
      page("manage_customers"));
  table.add(
      "customers.deleteCustomer",
      [](CallContext& ctx, const Json& args) {
        // Deleting has a permission of its own, so holding manage_customers alone is not enough.
        cu::deleteCustomer(ctx.db, store(ctx), requireString("customers.deleteCustomer", args, "customerId"));
        return success();
      },
      page("delete_customers"));
  // Taking money on account needs both: managing the customer and seeing what they owe.
  table.add(
      "customers.recordCustomerPayment",
      [](CallContext& ctx, const Json& args) {
        const std::string command = "customers.recordCustomerPayment";
        // The table has already tested manage_customers from the options by now; this adds the
        // second permission before any argument is read.
        requireBalances(ctx);
        cu::CustomerPayment p;
        p.customerId = requireString(command, args, "customerId");
        p.amount = paymentAmount(args);
        // Only a missing or null method becomes "cash"; an empty string is passed on as given.
        p.method = optionalString(command, args, "method").value_or("cash");
        p.notes = optionalString(command, args, "notes").value_or("");
        return Json{{"balance", cu::recordCustomerPayment(ctx.db, store(ctx), p)}};
      },
      page("manage_customers"));
}

}  // namespace kelvane::api
