// The movement ledger's vocabulary: which movement and reference types exist,
// which way each moves stock, the reasons the writers put on them, how a row
// is shown (display type, label, tone, icon) and the Movements filter. Every
// writer and every screen takes these from here; the page reads them through
// inventory.getMovementTypes and never keeps its own copy.
#pragma once

#include <string>
#include <vector>

#include "store/database.h"

namespace kelvane::inventory {

// --- reference types ---
inline constexpr const char* kSaleReferenceType = "sale";
inline constexpr const char* kPurchaseOrderReferenceType = "purchase_order";
inline constexpr const char* kReturnReferenceType = "return";
inline constexpr const char* kAdjustmentReferenceType = "stock_adjustment";
inline constexpr const char* kAuditReferenceType = "stock_audit";
inline constexpr const char* kProductImportReferenceType = "import";
inline constexpr const char* kBackorderReferenceType = "backorder";
inline constexpr const char* kBackorderSettlementReferenceType = "backorder_settlement";
inline constexpr const char* kOversellReferenceType = "oversell";
inline constexpr const char* kTransferReferenceType = "stock_transfer";

// --- standard reasons ---
inline constexpr const char* kSaleReason = "Customer sale";
inline constexpr const char* kOversoldSaleReason = "Customer sale (oversold — insufficient batch stock)";
inline constexpr const char* kBackorderReason = "Sold before stock was received";
inline constexpr const char* kBackorderSettlementReason = "Already sold before this delivery";
inline constexpr const char* kOversellCompensationReason = "Oversell compensation: sold units the ledger did not hold";
inline constexpr const char* kLegacyProductImportReason = "Bulk import stock update";
inline constexpr const char* kCycleCountReason = "Cycle count adjustment";
inline constexpr const char* kCycleCountShortfallReason =
    "Cycle count adjustment (shortfall exceeded tracked batch quantity)";
inline constexpr const char* kQuickEditReason = "Quick edit from catalog";
inline constexpr const char* kAdjustmentReasonNoteSeparator = " — ";

// Adjustment reasons that count as stock loss in reports.
const std::vector<std::string>& stockLossReasonLabels();

// Arrive from the cloud only; hidden from every list yet counted in batch totals.
const std::vector<std::string>& hiddenMovementTypes();
// The same as a parenthesised SQL list of literals, for NOT IN.
inline constexpr const char* kHiddenMovementTypesSql = "('sync_reconciliation','sync_reconciliation_reversal')";

// One way a movement can be shown. `sign` is "+", "-" or "±"; `written`
// false for types this system only reads (older rows, cloud rows).
struct MovementTypeInfo {
  const char* type;
  const char* sign;
  const char* label;
  const char* tone;
  const char* icon;
  bool written;
};

// Every display type, the written ones first.
const std::vector<MovementTypeInfo>& movementTypes();
// The entry of `displayType`; an unknown type gets a neutral entry labelled by itself.
MovementTypeInfo movementTypeInfo(const std::string& displayType);

// The display type of a `stock_movements` row named `m`, as an SQL
// expression: the movement type ("adjustment" when empty), except that an
// adjustment shows as "import", "backorder" or "backorder_settlement" by its
// reference type or the import reason.
inline constexpr const char* kDisplayTypeSql =
    "(CASE WHEN COALESCE(m.movement_type, '') = '' OR m.movement_type = 'adjustment' THEN "
    "CASE WHEN m.reference_type = 'import' OR m.reason = 'Bulk import stock update' "
    "OR substr(m.reason, 1, 27) = 'Bulk import stock update — ' THEN 'import' "
    "WHEN m.reference_type = 'backorder' THEN 'backorder' "
    "WHEN m.reference_type = 'backorder_settlement' THEN 'backorder_settlement' "
    "ELSE 'adjustment' END ELSE m.movement_type END)";

// A choice of the Movements screen's type filter and the display types it keeps.
struct MovementFilter {
  const char* value;
  const char* label;
  std::vector<std::string> displayTypes;  // empty: every type
};
const std::vector<MovementFilter>& movementFilters();
// The filter of `value`, or nothing for a value outside the list.
const MovementFilter* findMovementFilter(const std::string& value);

// {types, referenceTypes, hiddenTypes, filterTypes} for the page.
store::Json movementVocabulary();

// Adds display_type's label, tone and icon to a listed row that carries `display_type`.
void decorateMovementRow(store::Json& row);

}  // namespace kelvane::inventory
