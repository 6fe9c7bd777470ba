// The printed document of a sale: one layout for the receipt, the tax
// invoice and the quote on thermal or A4 paper, answered as a Document whose
// every text is already formatted, so the page, the print dialog and the
// ESC/POS renderer only place lines and never decide which ones print.
//
// What prints (each list holds only the lines the layout prints):
//  1. Header: the logo (show_logo_on_receipt = 1 and an image data URL set),
//     the name in upper case, the tagline, the address and phone (their
//     switches = 1 and set), and on a tax invoice "Tax No: <tax_number>".
//  2. A quote's title "Proforma Invoice".
//  3. Details: the document number, the customer ("Walk-in Customer"), the
//     phone when known, the date, the cashier when known.
//  4. Rows: name in the store's display case, quantity, price, total.
//  5. Totals: "Sub total:" when tax or discount is above 0; "Tax (<VAT>%):"
//     with the store's CURRENT rate (a reprint after a rate change shows the
//     new rate beside the sale's own amount); "Discount:" as "-<amount>";
//     "Total:", under a rule when the subtotal printed.
//  6. A quote: the note, and no payment and no barcode.
//  7. Payment: a mixed sale with readable splits lists them under "Payment
//     Breakdown (MIXED)", anything else prints "Payment type:" and the method
//     in upper case; "Total paid:" when it differs from the total, when
//     change is due or for credit; "Change:" when above 0.
//  8. Barcode of the whole sale id unless show_barcode_on_receipt = 0.
//  9. Footer: receipt_header in double quotes when set; receipt_footer, the
//     default when never saved (null), nothing when saved empty.
// 10. "Powered by kelvane.app" unless hide_powered_by = 1.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "pos/receipts/paper_size.h"
#include "pos/receipts/receipt_transaction.h"

namespace kelvane::pos::receipts {

enum class DocumentType { Receipt, Tax, Quote };

// "receipt" / "tax" / "quote".
const char* documentTypeName(DocumentType type);
std::optional<DocumentType> parseDocumentType(const std::string& text);

inline constexpr const char* kDefaultReceiptFooter = "Thank you for your patronage!";
inline constexpr const char* kPoweredByLine = "Powered by kelvane.app";

// "RCT-", "INV-" or "QTE-" and the part of `id` before its first "-" in
// upper case (the whole id when it has none).
std::string documentNumber(DocumentType type, const std::string& id);

struct DocumentOptions {
  DocumentType type = DocumentType::Receipt;
  PaperSize paper = PaperSize::Thermal;
  std::string timeZone;  // IANA zone of the printed date; "" = the device's
};

// The Document of `tx` for `profile`: the store row's printed fields
// (name, address, phone, tax_number, logo_url, the receipt_* texts and
// switches, currency, vat_percentage, uppercase_display_enabled), a key
// absent from it read as the store schema's default. See the list above.
nlohmann::json buildReceiptDocument(const ReceiptTransaction& tx, const nlohmann::json& profile,
                                    const DocumentOptions& options);

}  // namespace kelvane::pos::receipts
