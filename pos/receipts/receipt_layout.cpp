// Lays out the Document line by line (see receipt_layout.h for which lines
// print). Flags in the store row may arrive as numbers, booleans or text
// from a synced copy; each is read as the number it stands for, and a
// missing or null one as the schema's default.
#include "pos/receipts/receipt_layout.h"

#include <cmath>
#include <cstdlib>

#include "platform/text.h"
#include "pos/cart/catalogue.h"
#include "pos/receipts/receipt_money.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// The result points into `profile`, so it must not be used after that object changes or goes away.
// A profile that is not an object, a missing key and a stored null all give nullptr, so callers
// need a single test.
const Json* field(const Json& profile, const char* key) {
  if (!profile.is_object()) return nullptr;
  auto it = profile.find(key);
  return it == profile.end() || it->is_null() ? nullptr : &*it;
}

// The flag as a number, `fallback` when absent or unreadable.
double flagValue(const Json& profile, const char* key, double fallback) {
  const Json* v = field(profile, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // The whole text has to be consumed: "0" gives 0, while "1x" stops at "x" and falls back.
    // Empty text is ruled out because strtod would stop at its terminator at once and pass as 0.
    if (!s.empty() && end && *end == '\0') return d;
  }
  return fallback;
}

// The text of `key` trimmed; empty when absent or not text.
std::string setText(const Json& profile, const char* key) {
  const Json* v = field(profile, key);
  return v && v->is_string() ? platform::trim(v->get_ref<const std::string&>()) : "";
}

Json textOrNull(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

Json line(const std::string& label, const std::string& value) { return Json{{"label", label}, {"value", value}}; }

// The limit is just under half a hundredth, so rounding residue such as 0.000001 counts as nothing
// while 0.01 counts. Zero and negative amounts give false.
bool above(double amount) { return amount > 0.0049; }

// Changes a to z and no other byte, so the result does not depend on the locale and multi-byte
// UTF-8 letters stay whole.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Json header(const Json& profile, DocumentType type) {
  Json logo = nullptr;
  std::string logoUrl = setText(profile, "logo_url");
  // The header switches must equal 1, so a stored 2 hides the logo, whereas the barcode is hidden
  // at 0 alone. rfind from position 0 tests the prefix without searching the rest of the text.
  if (flagValue(profile, "show_logo_on_receipt", 1) == 1 && logoUrl.rfind("data:image/", 0) == 0)
    logo = Json{{"dataUrl", logoUrl}, {"position", setText(profile, "receipt_logo_position") == "beside" ? "beside" : "above"}};
  std::string address = flagValue(profile, "show_address_on_receipt", 1) == 1 ? setText(profile, "address") : "";
  std::string phone = flagValue(profile, "show_phone_on_receipt", 1) == 1 ? setText(profile, "phone") : "";
  std::string taxNumber = setText(profile, "tax_number");
  // The store name goes to displayName with a fixed true, so uppercase_display_enabled has no
  // effect here; that switch governs the item names.
  return Json{{"logo", logo},
              {"name", displayName(setText(profile, "name"), true)},
              {"tagline", textOrNull(setText(profile, "receipt_tagline"))},
              {"address", textOrNull(address)},
              {"phone", textOrNull(phone)},
              {"taxNumber", type == DocumentType::Tax && !taxNumber.empty() ? Json("Tax No: " + taxNumber) : Json(nullptr)}};
}

const char* numberLabel(DocumentType type) {
  switch (type) {
    case DocumentType::Tax: return "Tax invoice no:";
    case DocumentType::Quote: return "Quote no:";
    case DocumentType::Receipt: break;
  }
  return "Receipt no:";
}

Json payment(const ReceiptTransaction& tx, const std::string& currency) {
  Json lines = Json::array();
  Json title = nullptr;
  // The optional is tested before it is read. A mixed sale with an empty list also takes the other
  // branch and prints "Payment type: MIXED".
  if (tx.paymentMethod == "mixed" && tx.paymentSplits && !tx.paymentSplits->empty()) {
    title = "Payment Breakdown (MIXED)";
    for (const ReceiptSplit& s : *tx.paymentSplits) lines.push_back(line(s.method + ":", formatReceiptMoney(s.amount, currency)));
  } else {
    lines.push_back(line("Payment type:", upperAscii(tx.paymentMethod)));
  }
  // Doubles may miss exact equality after arithmetic, hence the tolerance. With a total of 7500,
  // paying 7000 differs by 500 and counts; 7500.001 does not.
  bool differs = std::fabs(tx.amountPaid - tx.total) > 0.0049;
  if (differs || above(tx.change) || tx.paymentMethod == "credit")
    lines.push_back(line("Total paid:", formatReceiptMoney(tx.amountPaid, currency)));
  // The condition above also tests the change, so this line never prints without "Total paid:"
  // ahead of it.
  if (above(tx.change)) lines.push_back(line("Change:", formatReceiptMoney(tx.change, currency)));
  return Json{{"title", title}, {"lines", std::move(lines)}};
}

Json footer(const Json& profile) {
  Json out = Json::array();
  std::string quoted = setText(profile, "receipt_header");
  if (!quoted.empty()) out.push_back("\"" + quoted + "\"");
  // Never saved (absent or null) prints the default; saved empty prints nothing.
  const Json* saved = field(profile, "receipt_footer");
  // Presence and text are looked up separately, because setText gives "" both for a missing key
  // and for one saved empty. A footer of spaces trims to "" and prints nothing.
  std::string text = saved ? setText(profile, "receipt_footer") : kDefaultReceiptFooter;
  if (!text.empty()) out.push_back(text);
  return out;
}

}  // namespace

const char* documentTypeName(DocumentType type) {
  switch (type) {
    case DocumentType::Tax: return "tax";
    case DocumentType::Quote: return "quote";
    case DocumentType::Receipt: break;
  }
  return "receipt";
}

std::optional<DocumentType> parseDocumentType(const std::string& text) {
  if (text == "receipt") return DocumentType::Receipt;
  if (text == "tax") return DocumentType::Tax;
  if (text == "quote") return DocumentType::Quote;
  return std::nullopt;
}

std::string documentNumber(DocumentType type, const std::string& id) {
  const char* prefix = type == DocumentType::Tax ? "INV-" : type == DocumentType::Quote ? "QTE-" : "RCT-";
  // With no "-", find returns npos and substr takes the whole id. An id that is empty or starts
  // with "-" leaves just the prefix.
  return prefix + upperAscii(id.substr(0, id.find('-')));
}

Json buildReceiptDocument(const ReceiptTransaction& tx, const Json& profile, const DocumentOptions& options) {
  const std::string currency = setText(profile, "currency");
  auto money = [&](double amount) { return formatReceiptMoney(amount, currency); };
  const bool quote = options.type == DocumentType::Quote;
  const std::string number = documentNumber(options.type, tx.id);

  Json details = Json::array();
  details.push_back(line(numberLabel(options.type), number));
  details.push_back(line("Customer:", tx.customer && !tx.customer->name.empty() ? tx.customer->name : "Walk-in Customer"));
  if (tx.customer && !tx.customer->phone.empty()) details.push_back(line("Mobile:", tx.customer->phone));
  details.push_back(line("Date:", formatReceiptDate(tx.date, options.timeZone)));
  if (!tx.cashier.empty()) details.push_back(line("Cashier:", tx.cashier));

  const bool uppercase = flagValue(profile, "uppercase_display_enabled", 1) != 0;
  Json rows = Json::array();
  for (const ReceiptItem& item : tx.items)
    rows.push_back({{"name", displayName(item.name, uppercase)},
                    {"quantity", formatPlainNumber(item.quantity)},
                    {"price", money(item.unitPrice)},
                    {"total", money(item.subtotal)}});

  Json totals = Json::array();
  const bool subtotalLine = above(tx.tax) || above(tx.discount);
  if (subtotalLine) totals.push_back(line("Sub total:", money(tx.subtotal)));
  // The amount comes from the sale and the rate from the store row, so a row without a readable
  // rate gives "Tax (0%):".
  if (above(tx.tax))
    totals.push_back(line("Tax (" + formatPlainNumber(flagValue(profile, "vat_percentage", 0)) + "%):", money(tx.tax)));
  if (above(tx.discount)) totals.push_back(line("Discount:", "-" + money(tx.discount)));
  Json total = line("Total:", money(tx.total));
  // These two keys are set on the total line alone, so a reader of the list must allow for their
  // absence on the others.
  total["emphasis"] = true;
  total["ruleAbove"] = subtotalLine;
  totals.push_back(std::move(total));

  // Stays null for a quote, a switch of 0 or an empty id, which would leave nothing to encode.
  // Both widths become double, so thermal stores 1.0.
  Json barcode = nullptr;
  if (!quote && flagValue(profile, "show_barcode_on_receipt", 1) != 0 && !tx.id.empty())
    barcode = Json{{"value", tx.id},
                   {"format", "CODE128"},
                   {"barWidth", options.paper == PaperSize::A4 ? 1.2 : 1},
                   {"height", 30}};

  // The keys are the same for each document type, with null where a part does not print. The lists
  // are moved in, so they must not be read after this point.
  return Json{
      {"documentType", documentTypeName(options.type)},
      {"paperSize", paperSizeName(options.paper)},
      {"documentNumber", number},
      {"transaction", receiptTransactionJson(tx)},
      {"header", header(profile, options.type)},
      {"title", quote ? Json("Proforma Invoice") : Json(nullptr)},
      {"details", std::move(details)},
      {"columns", Json::array({"Item", "Qty", "Price", "Total"})},
      {"rows", std::move(rows)},
      {"totals", std::move(totals)},
      {"note", quote ? Json("Indicative pricing only - not a tax invoice. Prices may change before purchase.")
                     : Json(nullptr)},
      {"payment", quote ? Json(nullptr) : payment(tx, currency)},
      {"barcode", std::move(barcode)},
      {"footer", footer(profile)},
      {"poweredBy", flagValue(profile, "hide_powered_by", 0) == 1 ? Json(nullptr) : Json(kPoweredByLine)},
  };
}

}  // namespace kelvane::pos::receipts
