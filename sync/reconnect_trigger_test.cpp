// The reconnect decision over sequences of readings, and the run it starts
// on a device whose queue waits for the network.
#include "sync/reconnect_trigger.h"

#include <gtest/gtest.h>

#include "store/sync_queue.h"
#include "sync/sync_test_fixture.h"

namespace kelvane::sync {
namespace {

// Each case feeds its readings to a fresh trigger, so the first reading of a case finds no stored
// state.
TEST(ReconnectTrigger, OnlyAReturnToOnlineOfALinkedDeviceStartsARun) {
  struct Reading {
    bool online;
    bool token;
    bool starts;
  };
  struct Case {
    const char* what;
    std::vector<Reading> readings;
  } cases[] = {
      {"the first reading only sets the state", {{true, true, false}, {true, true, false}}},
      {"back online after offline", {{true, true, false}, {false, true, false}, {true, true, true}}},
      {"starting offline, then online", {{false, true, false}, {true, true, true}}},
      {"repeated online readings start one run", {{false, true, false}, {true, true, true}, {true, true, false}}},
      {"every reconnect of a flapping link", {{false, true, false}, {true, true, true}, {false, true, false},
                                              {true, true, true}}},
      {"unlinked: the edge is consumed", {{false, false, false}, {true, false, false}, {true, true, false}}},
      {"going offline never starts one", {{true, true, false}, {false, true, false}, {false, true, false}}},
  };
  for (const auto& c : cases) {
    ReconnectTrigger trigger;
    for (size_t i = 0; i < c.readings.size(); ++i) {
      const Reading& r = c.readings[i];
      // Counts token queries for this reading alone. In the unlinked case the second reading asks
      // once and is refused; the third has a token but asks zero times, because the stored state
      // is already online.
      int asked = 0;
      EXPECT_EQ(trigger.observe(r.online, [&] { ++asked; return r.token; }), r.starts) << c.what << ", reading " << i;
      // The credential store is read at an edge only.
      bool edge = r.online && i > 0 && !c.readings[i - 1].online;
      // Checked apart from the decision, since an edge without a token and a reading that is no
      // edge both answer false.
      EXPECT_EQ(asked, edge ? 1 : 0) << c.what << ", reading " << i;
      EXPECT_EQ(trigger.online(), r.online) << c.what;
    }
  }
}

struct ReconnectRun : testing::SyncDevice {};

TEST_F(ReconnectRun, TheRunStartedOnReconnectPushesWhatWaitedOffline) {
  ReconnectTrigger trigger;
  store::appendQueueRow(db, "customers", "c1", "INSERT", R"({"first_name":"Ada"})", "2026-12-21T07:00:00.000Z");
  acceptAll();
  online = false;
  // This offline reading is what makes the later online one an edge; without it that one would be
  // the first reading and start nothing.
  ASSERT_FALSE(trigger.observe(online, [&] { return api->getToken().has_value(); }));
  // The refusal comes before any push, so the queued row is still waiting when the network
  // returns.
  EXPECT_EQ(engine->sync().error, kOfflineMessage);

  online = true;
  ASSERT_TRUE(trigger.observe(online, [&] { return api->getToken().has_value(); }));
  engine->startInBackground();
  engine.reset();  // waits for the background run
  // One body in total: the refused offline attempt sent none, and the reconnect run sent the
  // single row.
  EXPECT_EQ(pushBodies().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM _sync_queue"), 0);
}

}  // namespace
}  // namespace kelvane::sync
