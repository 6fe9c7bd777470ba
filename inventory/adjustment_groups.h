// Stock adjustments as the Adjustments list shows them: the "adjustment"
// movements that one submission (or one count, or one oversell write-back)
// wrote, gathered under the reference id they share, and the reason text
// that carries both the chosen reason and the staff member's note.
#pragma once

#include <string>
#include <string_view>

#include "store/database.h"

namespace kelvane::inventory {

// Joins a reason label and its note in a movement's reason text.
inline constexpr std::string_view kAdjustmentReasonNoteSeparator = " — ";

struct AdjustmentReason {
  std::string reason;
  std::string note;  // "" when none was given
};

// The label alone when the trimmed note is empty, else label, separator and
// the trimmed note.
std::string buildAdjustmentReason(const std::string& reason, const std::string& note);

// Splits at the first separator, both parts trimmed; text without one is all
// reason. A note may itself contain the separator and is kept whole.
AdjustmentReason parseAdjustmentReason(const std::string& text);

// Groups movement rows (as the ledger reads them: id, product_id,
// product_name, movement_type, quantity, reference_type, reference_id,
// reason, performer_name, created_at) into adjustments, newest first.
// Only "adjustment" rows count; rows of imports, owed stock and its
// settlement, and the count rows a bulk import wrote are left out, as they
// are not adjustments anyone made. Rows sharing a reference id form one
// group; a row without one is a group of its own. Each group:
// {referenceId (null for a lone row), date (latest row time), startDate,
// endDate, reason, note (from its first row), source (first row's reference
// type), itemCount (distinct products), netQuantity, products (distinct
// names, sorted), performedBy (first row's performer name, else "System"),
// movements (its rows, in the order given)}.
store::Json groupAdjustmentMovements(const store::Json& movements);

}  // namespace kelvane::inventory
