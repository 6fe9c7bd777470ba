/*
 * Turns flat ledger rows into the adjustments people made, and joins or splits the text that holds
 * a reason and its note. Grouping runs in three steps: unwanted rows are dropped and the rest
 * gathered by reference id, the groups are sorted by their latest row, and each group is then
 * summed up into one JSON object. Fields that are missing or of the wrong type read as empty text
 * or zero, so incomplete rows still take part.
 */
#include "inventory/adjustment_groups.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "platform/text.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// Missing, null, non-string and truly empty values all come back as "", so callers need only one
// test for "not given".
std::string text(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rows restored from old backups may carry a REAL quantity; it counts rounded.
int64_t units(const Json& row) {
  auto it = row.find("quantity");
  if (it == row.end() || !it->is_number()) return 0;
  // Each row is rounded before it is summed, halves away from zero: 2.5 counts as 3 and -2.5 as
  // -3, while two rows of 0.4 add nothing.
  return it->is_number_integer() ? it->get<int64_t>() : static_cast<int64_t>(std::llround(it->get<double>()));
}

// Times are compared as text further down, which gives the right order as long as the rows share
// one ISO format.
std::string timeOf(const Json& row) {
  std::string at = text(row, "created_at");
  return at.empty() ? text(row, "movement_date") : at;
}

bool isAdjustmentAnyoneMade(const Json& row) {
  if (text(row, "movement_type") != "adjustment") return false;
  const std::string type = text(row, "reference_type");
  if (type == "import" || type == "backorder" || type == "backorder_settlement") return false;
  // Only the label is compared, so a note after it does not bring the row back in. Other
  // stock_audit rows, such as a count by hand, stay.
  return !(type == "stock_audit" && parseAdjustmentReason(text(row, "reason")).reason == "Bulk import stock update");
}

}  // namespace

// The label should not contain the separator itself: "A — B" with note "C" would be read back as
// reason "A" and note "B — C".
std::string buildAdjustmentReason(const std::string& reason, const std::string& note) {
  std::string cleanNote = platform::trim(note);
  std::string label = platform::trim(reason);
  if (cleanNote.empty()) return label;
  return label + std::string(kAdjustmentReasonNoteSeparator) + cleanNote;
}

AdjustmentReason parseAdjustmentReason(const std::string& text) {
  size_t at = text.find(kAdjustmentReasonNoteSeparator);
  if (at == std::string::npos) return AdjustmentReason{platform::trim(text), ""};
  return AdjustmentReason{platform::trim(std::string_view(text).substr(0, at)),
                          platform::trim(std::string_view(text).substr(at + kAdjustmentReasonNoteSeparator.size()))};
}

Json groupAdjustmentMovements(const Json& movements) {
  struct Group {
    Json referenceId;
    Json rows = Json::array();
    std::string start, end;
  };
  std::vector<Group> groups;
  // Holds positions rather than pointers, because push_back may move the groups in memory.
  std::map<std::string, size_t> byReference;
  if (!movements.is_array()) return Json::array();
  for (const Json& row : movements) {
    if (!row.is_object() || !isAdjustmentAnyoneMade(row)) continue;
    std::string reference = text(row, "reference_id");
    size_t index;
    // An empty reference is never looked up or stored in the map, so each such row opens its own
    // group.
    auto known = reference.empty() ? byReference.end() : byReference.find(reference);
    if (known != byReference.end()) {
      index = known->second;
    } else {
      index = groups.size();
      groups.push_back(Group{reference.empty() ? Json(nullptr) : Json(reference)});
      if (!reference.empty()) byReference.emplace(reference, index);
    }
    Group& group = groups[index];
    std::string at = timeOf(row);
    // The first row must set both ends before it is added: no time sorts below the initial empty
    // start, so the minimum would otherwise stay empty.
    if (group.rows.empty() || at < group.start) group.start = at;
    if (group.rows.empty() || at > group.end) group.end = at;
    group.rows.push_back(row);
  }
  // Newest first; groups of the same time keep the order they were met in.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.end > b.end; });

  Json out = Json::array();
  for (Group& group : groups) {
    const Json& first = group.rows[0];
    AdjustmentReason reason = parseAdjustmentReason(text(first, "reason"));
    std::set<std::string> productIds, names;
    int64_t net = 0;
    for (const Json& row : group.rows) {
      // Rows without a product id all share the entry "" and count together as one product,
      // whereas empty names are skipped below.
      productIds.insert(text(row, "product_id"));
      std::string name = text(row, "product_name");
      if (!name.empty()) names.insert(name);
      net += units(row);
    }
    std::string performer = text(first, "performer_name");
    // The rows are moved out in the last entry. Braced initialisers run from left to right, so the
    // reads through first come before that.
    out.push_back(Json{{"referenceId", group.referenceId},
                       {"date", group.end},
                       {"startDate", group.start},
                       {"endDate", group.end},
                       {"reason", reason.reason},
                       {"note", reason.note},
                       {"source", text(first, "reference_type")},
                       {"itemCount", productIds.size()},
                       {"netQuantity", net},
                       {"products", Json(std::vector<std::string>(names.begin(), names.end()))},
                       {"performedBy", performer.empty() ? std::string("System") : performer},
                       {"movements", std::move(group.rows)}});
  }
  return out;
}

}  // namespace kelvane::inventory
