// The movement vocabulary as data; see the header.
#include "inventory/movement_types.h"

namespace kelvane::inventory {

// Built on the first call and shared by later ones, so callers hold a reference to one list and
// must not expect a fresh copy.
const std::vector<std::string>& stockLossReasonLabels() {
  static const std::vector<std::string> labels = {"Damage", "Loss"};
  return labels;
}

// Must name the same types as kHiddenMovementTypesSql. listMovements filters by that SQL text
// while movementVocabulary sends this list, so a type added to one alone would be hidden in one
// place and shown in the other.
const std::vector<std::string>& hiddenMovementTypes() {
  static const std::vector<std::string> types = {"sync_reconciliation", "sync_reconciliation_reversal"};
  return types;
}

// Keyed by display type, not by the stored movement type. "import", "backorder" and
// "backorder_settlement" count as written here, yet on disk they are adjustments that
// kDisplayTypeSql tells apart, and createStockMovement refuses them as types.
const std::vector<MovementTypeInfo>& movementTypes() {
  static const std::vector<MovementTypeInfo> types = {
      {"sale", "-", "sale", "green", "money", true},
      {"purchase", "+", "purchase", "blue", "box", true},
      {"return", "+", "return", "purple", "undo", true},
      {"adjustment", "±", "adjustment", "amber", "shield", true},
      {"import", "+", "Bulk Import", "indigo", "upload", true},
      {"backorder", "+", "Stock owed", "amber", "shield", true},
      {"backorder_settlement", "-", "Stock settled", "amber", "shield", true},
      {"transfer_out", "-", "Transfer Out", "orange", "arrow-out", true},
      {"transfer_in", "+", "Transfer In", "teal", "arrow-in", true},
      {"restock", "+", "restock", "blue", "box", false},
      {"damaged", "-", "damaged", "red", "warning", false},
      {"damage", "-", "damage", "red", "warning", false},
      {"expired", "-", "expired", "neutral", "clock", false},
      {"in", "+", "in", "neutral", "box", false},
      {"addition", "+", "addition", "neutral", "box", false},
  };
  return types;
}

// Matches the exact text and returns a copy of the entry. An unknown type comes back with a null
// `type` and `label`, so check `label` before using it as text, as decorateMovementRow does.
MovementTypeInfo movementTypeInfo(const std::string& displayType) {
  for (const MovementTypeInfo& info : movementTypes())
    if (displayType == info.type) return info;
  return MovementTypeInfo{nullptr, "±", nullptr, "neutral", "circle", false};
}

// The empty list of "all" makes listMovements add no type condition. The others hold display
// types, so "adjustment" leaves out imports and owed stock. Types named by no filter, such as
// "expired" or "backorder", are listed only under "all".
const std::vector<MovementFilter>& movementFilters() {
  // "Damage" keeps both spellings older rows carry.
  static const std::vector<MovementFilter> filters = {
      {"all", "All types", {}},
      {"sale", "Sales", {"sale"}},
      {"purchase", "Restock", {"purchase"}},
      {"return", "Returns", {"return"}},
      {"damaged", "Damage", {"damaged", "damage"}},
      {"adjustment", "Adjustments", {"adjustment"}},
      {"import", "Bulk Import", {"import"}},
      {"transfer", "Transfers", {"transfer_in", "transfer_out"}},
  };
  return filters;
}

// The pointer leads into the static list, so it stays valid and must not be freed. An empty value
// matches nothing; listMovements turns it into "all" before asking.
const MovementFilter* findMovementFilter(const std::string& value) {
  for (const MovementFilter& filter : movementFilters())
    if (value == filter.value) return &filter;
  return nullptr;
}

store::Json movementVocabulary() {
  store::Json types = store::Json::array();
  for (const MovementTypeInfo& info : movementTypes())
    types.push_back({{"type", info.type},
                     {"sign", info.sign},
                     {"label", info.label},
                     {"tone", info.tone},
                     {"icon", info.icon},
                     {"written", info.written}});
  // Only value and label are sent. The page hands a value back and listMovements looks up its
  // display types here.
  store::Json filters = store::Json::array();
  for (const MovementFilter& filter : movementFilters())
    filters.push_back({{"value", filter.value}, {"label", filter.label}});
  return store::Json{{"types", std::move(types)},
                     {"referenceTypes",
                      {kSaleReferenceType, kPurchaseOrderReferenceType, kReturnReferenceType, kAdjustmentReferenceType,
                       kAuditReferenceType, kProductImportReferenceType, kBackorderReferenceType,
                       kBackorderSettlementReferenceType, kOversellReferenceType, kTransferReferenceType}},
                     {"hiddenTypes", hiddenMovementTypes()},
                     {"filterTypes", std::move(filters)}};
}

void decorateMovementRow(store::Json& row) {
  std::string type = row.value("display_type", store::Json("adjustment")).is_string()
                         ? row["display_type"].get<std::string>()
                         : "adjustment";
  MovementTypeInfo info = movementTypeInfo(type);
  // An unknown type has no label, so its own text stands in: "gift" would be shown as "gift" with
  // the neutral tone and the circle icon.
  row["type_label"] = info.label ? info.label : type;
  row["tone"] = info.tone;
  row["icon"] = info.icon;
}

}  // namespace kelvane::inventory
