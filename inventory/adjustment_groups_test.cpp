// Adjustments gathered from ledger rows: which rows count, how rows of one
// submission come together, and the reason/note text both ways.
#include "inventory/adjustment_groups.h"

#include <gtest/gtest.h>

namespace kelvane::inventory {
namespace {

using store::Json;

// The reference and performer are Json so that a test can pass null as well as text. The last two
// parameters default to the common case, an adjustment made by a named person.
Json row(const char* id, const char* product, const char* name, int64_t quantity, const Json& referenceId,
         const char* referenceType, const char* reason, const char* at, const Json& performer = "Ada Obi",
         const char* type = "adjustment") {
  return Json{{"id", id},
              {"product_id", product},
              {"product_name", name},
              {"movement_type", type},
              {"quantity", quantity},
              {"reference_id", referenceId},
              {"reference_type", referenceType},
              {"reason", reason},
              {"performer_name", performer},
              {"created_at", at}};
}

TEST(AdjustmentReasonText, JoinsAndSplitsAtTheFirstSeparator) {
  struct Case {
    const char* text;
    const char* reason;
    const char* note;
  };
  // In the second case the separator takes only one of the two spaces after the dash. Trimming
  // removes the other, along with the one at the end.
  for (const Case& c : std::vector<Case>{
           {"Damage", "Damage", ""},
           {"Damage —  dropped on the floor ", "Damage", "dropped on the floor"},
           // Only the first separator splits: a note may contain one.
           {"Loss — shelf 3 — back room", "Loss", "shelf 3 — back room"},
           {"  Receive items  ", "Receive items", ""},
           {"", "", ""},
       }) {
    AdjustmentReason parsed = parseAdjustmentReason(c.text);
    EXPECT_EQ(parsed.reason, c.reason) << c.text;
    EXPECT_EQ(parsed.note, c.note) << c.text;
  }
  EXPECT_EQ(buildAdjustmentReason("Damage", "  dropped "), "Damage — dropped");
  // A blank note adds no separator, so the text reads back as a reason alone.
  EXPECT_EQ(buildAdjustmentReason("Loss", "   "), "Loss");
  // The joined text is "Loss — shelf 3 — back room". Splitting at the first separator gives the
  // note back whole, while splitting at the last would cut it.
  AdjustmentReason back = parseAdjustmentReason(buildAdjustmentReason("Loss", "shelf 3 — back room"));
  EXPECT_EQ(back.reason, "Loss");
  EXPECT_EQ(back.note, "shelf 3 — back room");
}

TEST(GroupAdjustmentMovements, GathersOneSubmissionAndLeavesOutRowsNoOneAdjusted) {
  // Newest first, as the ledger reads them.
  Json rows = Json::array({
      row("m1", "p2", "zinc", -2, "adj-1", "stock_adjustment", "Damage — wet carton", "2026-03-02T10:00:05.000Z"),
      row("m2", "p1", "amoxil", -3, "adj-1", "stock_adjustment", "Damage — wet carton", "2026-03-02T10:00:04.000Z"),
      // A second FEFO draw of the same product in the same submission.
      row("m3", "p1", "amoxil", -1, "adj-1", "stock_adjustment", "Damage — wet carton", "2026-03-02T10:00:03.000Z"),
      row("m4", "p1", "amoxil", 5, "sale-9", "backorder", "Sold before stock was received", "2026-03-02T09:00:00.000Z"),
      row("m5", "p1", "amoxil", 5, "po-1", "backorder_settlement", "Settled", "2026-03-02T08:00:00.000Z"),
      row("m6", "p1", "amoxil", 40, "imp-1", "import", "Bulk import stock update", "2026-03-01T12:00:00.000Z"),
      row("m7", "p1", "amoxil", 40, "aud-1", "stock_audit", "Bulk import stock update", "2026-03-01T11:00:00.000Z"),
      row("m8", "p1", "amoxil", -1, "s-1", "sale", "Customer sale", "2026-03-01T10:30:00.000Z", "Ada Obi", "sale"),
      row("m9", "p2", "zinc", 3, "aud-2", "stock_audit", "Inventory count", "2026-03-01T10:00:00.000Z", nullptr),
      row("m10", "p2", "zinc", 2, nullptr, "oversell", "Oversell compensation: sold units the ledger did not hold",
          "2026-03-01T09:00:00.000Z", nullptr),
      row("m11", "p1", "amoxil", 1, "", "oversell", "Oversell compensation: sold units the ledger did not hold",
          "2026-03-01T08:00:00.000Z", nullptr),
  });
  Json groups = groupAdjustmentMovements(rows);
  // Five of the eleven rows drop out: m4, m5 and m6 by reference type, m7 by its bulk import
  // reason, and m8 because it is a sale. The first three rows form one group, and m9, m10 and m11
  // stand alone, which makes four.
  ASSERT_EQ(groups.size(), 4u) << groups.dump(2);

  const Json& damage = groups[0];
  EXPECT_EQ(damage["referenceId"], "adj-1");
  EXPECT_EQ(damage["date"], "2026-03-02T10:00:05.000Z");
  // The start comes from m3, the last of the three rows given, and the end from m1, the first.
  EXPECT_EQ(damage["startDate"], "2026-03-02T10:00:03.000Z");
  EXPECT_EQ(damage["endDate"], "2026-03-02T10:00:05.000Z");
  EXPECT_EQ(damage["reason"], "Damage");
  EXPECT_EQ(damage["note"], "wet carton");
  EXPECT_EQ(damage["source"], "stock_adjustment");
  EXPECT_EQ(damage["itemCount"], 2);  // two products over three rows
  // The sum of -2, -3 and -1. Quantities keep their sign, so stock taken out gives a negative net.
  EXPECT_EQ(damage["netQuantity"], -6);
  // The names come out sorted, although the zinc row was read first. A Json list of two plain
  // strings is an array, not a key and value pair.
  EXPECT_EQ(damage["products"], (Json{"amoxil", "zinc"}));
  EXPECT_EQ(damage["performedBy"], "Ada Obi");
  EXPECT_EQ(damage["movements"].size(), 3u);

  // Has the same reference type as the dropped m7 and stays because its reason differs. Its
  // performer is null, which is shown as "System".
  const Json& count = groups[1];
  EXPECT_EQ(count["referenceId"], "aud-2");
  EXPECT_EQ(count["performedBy"], "System");
  EXPECT_EQ(count["netQuantity"], 3);

  // Rows without a reference never merge, not even with each other.
  EXPECT_EQ(groups[2]["referenceId"], nullptr);
  EXPECT_EQ(groups[2]["movements"][0]["id"], "m10");
  EXPECT_EQ(groups[3]["referenceId"], nullptr);
  EXPECT_EQ(groups[3]["movements"][0]["id"], "m11");
  EXPECT_EQ(groups[3]["source"], "oversell");
}

TEST(GroupAdjustmentMovements, OrdersByTheLatestRowWhateverOrderTheRowsCameIn) {
  // An older group whose last row is newest comes first.
  Json rows = Json::array({
      row("a1", "p1", "amoxil", -1, "adj-a", "stock_adjustment", "Loss", "2026-03-01T08:00:00.000Z"),
      row("b1", "p1", "amoxil", 2, "adj-b", "stock_adjustment", "Receive items", "2026-03-01T09:00:00.000Z"),
      row("a2", "p2", "zinc", -1, "adj-a", "stock_adjustment", "Loss", "2026-03-01T10:00:00.000Z"),
      // A row of an old backup: REAL quantity, no created_at, only the movement date.
      Json{{"id", "c1"}, {"product_id", "p3"}, {"movement_type", "adjustment"}, {"quantity", 2.0},
           {"reference_id", "adj-c"}, {"reference_type", "stock_adjustment"}, {"movement_date", "2026-02-01T00:00:00Z"}},
  });
  // Group adj-a spans 08:00 to 10:00 and adj-b has a single row at 09:00. Sorting by the start or
  // by the first row met would put adj-b in the wrong place relative to the latest time, so only
  // the end at 10:00 decides that adj-a leads.
  Json groups = groupAdjustmentMovements(rows);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["referenceId"], "adj-a");
  EXPECT_EQ(groups[0]["startDate"], "2026-03-01T08:00:00.000Z");
  EXPECT_EQ(groups[0]["date"], "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(groups[1]["referenceId"], "adj-b");
  // The date falls back to movement_date. Its format has no milliseconds, but the month already
  // differs, so the text comparison still puts it last.
  EXPECT_EQ(groups[2]["date"], "2026-02-01T00:00:00Z");
  EXPECT_EQ(groups[2]["netQuantity"], 2);
  // A row without a product name adds nothing, so the list is empty rather than holding one empty
  // name.
  EXPECT_EQ(groups[2]["products"], Json::array());
  EXPECT_EQ(groups[2]["reason"], "");
  // No rows give an empty array, not null, so a caller can loop over the result without a test.
  EXPECT_EQ(groupAdjustmentMovements(Json::array()), Json::array());
}

}  // namespace
}  // namespace kelvane::inventory
