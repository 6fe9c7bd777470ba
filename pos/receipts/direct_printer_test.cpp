// The device's printer setting (what it accepts, what survives in storage),
// the drawer rule as a table, and the printer commands against a loopback
// listener standing in for a network printer.
#include "pos/receipts/direct_printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "platform/fakes/loopback_listener.h"
#include "pos/receipts/escpos_encoder.h"
#include "pos/receipts/testing/escpos_decoder.h"
#include "store/database.h"
#include "store/field_error.h"

namespace kelvane::pos::receipts {
namespace {

using Json = nlohmann::json;

// What a rejected change reported. An empty field means the error named none, or that nothing was
// thrown.
struct Refusal {
  std::string field;
  std::string message;
};

// Applies the changes to a default setting, so a row in the table below starts with no host and no
// queue. FieldError is caught before Error; the other way round, the field name would be lost.
Refusal refusalOf(const Json& changes) {
  try {
    applyDirectPrinterChanges(DirectPrinterSetting{}, changes);
  } catch (const FieldError& e) {
    return {e.field(), e.what()};
  } catch (const Error& e) {
    return {"", e.what()};
  }
  return {"", "(accepted)"};
}

// Compares the field as well as the message, because the field tells the caller which input to
// mark. The message texts are written out here rather than shared with the code, so a change of
// wording shows up as a failure.
TEST(DirectPrinterSetting, RefusesPathsHostsAndValuesOutsideTheirForms) {
  const std::string device = "The printer device must be a USB printer device such as /dev/usb/lp0";
  const std::string host = "Enter the printer's host name or IP address";
  const std::string port = "The port must be a whole number from 1 to 65535";
  const std::string queue = "Choose a CUPS queue (letters, digits, '-', '_' and '.' only)";
  struct Case {
    Json changes;
    std::string field;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"mode", "device"}, {"devicePath", "/dev/usb/lp0"}}, "", "(accepted)"},
      {{{"devicePath", "/dev/lp12"}}, "", "(accepted)"},
      {{{"devicePath", "/dev/sda"}}, "devicePath", device},
      {{{"devicePath", "/dev/usb/lp0/../../sda"}}, "devicePath", device},
      {{{"devicePath", "/dev/usb/lp"}}, "devicePath", device},
      {{{"devicePath", "/tmp/receipt.bin"}}, "devicePath", device},
      {{{"devicePath", "/dev/lp1234"}}, "devicePath", device},
      {{{"mode", "network"}, {"host", "printer-1.shop.lan"}, {"port", 9100}}, "", "(accepted)"},
      {{{"mode", "network"}, {"host", " 192.168.1.40 "}}, "", "(accepted)"},
      {{{"mode", "network"}, {"host", "fe80::1"}}, "", "(accepted)"},
      {{{"mode", "network"}}, "host", host},
      {{{"mode", "network"}, {"host", "printer;rm -rf"}}, "host", host},
      {{{"mode", "network"}, {"host", "http://printer"}}, "host", host},
      {{{"mode", "network"}, {"host", "300.1.1.1"}}, "host", host},
      {{{"mode", "network"}, {"host", "-bad.lan"}}, "host", host},
      {{{"host", "a..b"}}, "host", host},
      {{{"port", 0}}, "port", port},
      {{{"port", 65536}}, "port", port},
      {{{"port", 91.5}}, "port", port},
      {{{"port", "9100"}}, "port", port},
      {{{"mode", "cups"}, {"queue", "EPSON_TM-T20"}}, "", "(accepted)"},
      {{{"mode", "cups"}}, "queue", queue},
      {{{"queue", "../etc"}}, "queue", queue},
      {{{"mode", "usb"}}, "mode", "Choose how the printer is connected: off, device, network or cups"},
      {{{"columns", 40}}, "columns", "The printer width must be 32, 42 or 48 characters"},
      {{{"drawerKick", 1}}, "drawerKick", "The drawer setting must be on or off"},
      {{{"cupsAvailable", true}, {"queues", Json::array()}}, "", "(accepted)"},
      {{{"path", "/dev/usb/lp0"}}, "", "Unknown printer setting \"path\""},
  };
  for (const Case& c : cases) {
    Refusal r = refusalOf(c.changes);
    EXPECT_EQ(r.message, c.message) << c.changes.dump();
    EXPECT_EQ(r.field, c.field) << c.changes.dump();
  }
}

// Walks one storage through five states in turn: empty, written by the code, partly damaged,
// unusable as a whole, and not JSON. Each step overwrites the value left by the one before.
TEST(DirectPrinterSetting, StoredValuesRoundTripAndADamagedFieldFallsBackAlone) {
  platform::TestPlatform platform;
  auto& local = platform.localStorage;
  EXPECT_EQ(directPrinterJson(readDirectPrinter(local)),
            Json::parse(R"({"mode":"off","devicePath":"/dev/usb/lp0","host":"","port":9100,"queue":"",
                           "columns":48,"drawerKick":false})"));

  // The four values given here all differ from the defaults, so the round trip cannot pass by
  // falling back to them.
  DirectPrinterSetting s =
      applyDirectPrinterChanges({}, {{"mode", "network"}, {"host", "10.0.0.9"}, {"port", 9101}, {"columns", 32}});
  writeDirectPrinter(local, s);
  EXPECT_EQ(directPrinterJson(readDirectPrinter(local)), directPrinterJson(s));

  // A hand-edited file: a device path outside /dev, a bad width. The path
  // must not come back as the place to write to.
  local.set("receipt_direct_printer",
            R"({"mode":"device","devicePath":"/home/me/.bashrc","columns":"wide","drawerKick":true})");
  // The path and the width are each refused and take their defaults, while mode and drawerKick
  // come through unchanged. The mode can stay "device" because a device path, unlike a host, has a
  // usable default.
  DirectPrinterSetting damaged = readDirectPrinter(local);
  EXPECT_EQ(damaged.mode, "device");
  EXPECT_EQ(damaged.devicePath, "/dev/usb/lp0");
  EXPECT_EQ(damaged.columns, 48);
  EXPECT_TRUE(damaged.drawerKick);

  // Network without a host cannot print anywhere: read as off.
  local.set("receipt_direct_printer", R"({"mode":"network","host":"bad host"})");
  EXPECT_EQ(readDirectPrinter(local).mode, "off");
  local.set("receipt_direct_printer", "not json");
  EXPECT_EQ(readDirectPrinter(local).mode, "off");
}

// Most rows start from a cash receipt at checkout with the setting on and change one condition, so
// a wrong answer points at the rule that broke.
TEST(DirectPrinterSetting, TheDrawerOpensOnlyForCashTakenAtCheckout) {
  DirectPrinterSetting on;
  on.drawerKick = true;
  DirectPrinterSetting off;
  const Json cash = {{"paymentMethod", "cash"}};
  const Json mixedWithCash = {
      {"paymentMethod", "mixed"},
      {"paymentSplits", {{{"method", "card"}, {"amount", 2000}}, {{"method", "cash"}, {"amount", 500}}}}};
  // The same total as the mixed sale above, but with nothing paid in cash. It shows that a split's
  // amount counts, not just its method.
  const Json mixedCashZero = {
      {"paymentMethod", "mixed"},
      {"paymentSplits", {{{"method", "card"}, {"amount", 2500}}, {{"method", "cash"}, {"amount", 0}}}}};
  const Json mixedNoCash = {
      {"paymentMethod", "mixed"},
      {"paymentSplits", {{{"method", "card"}, {"amount", 1500}}, {{"method", "transfer"}, {"amount", 1000}}}}};
  // With no splits to read, a mixed sale gives no proof of cash and the drawer must stay shut.
  const Json mixedNoSplits = {{"paymentMethod", "mixed"}};
  const Json card = {{"paymentMethod", "card"}};
  const Json credit = {{"paymentMethod", "credit"}};
  const Json quote = {{"paymentMethod", ""}};
  // Holds references to the locals above, which therefore have to outlive the table.
  struct Case {
    const char* name;
    const DirectPrinterSetting& setting;
    PrintSource source;
    const char* type;
    const Json& tx;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"cash receipt", on, PrintSource::Checkout, "receipt", cash, true},
      {"cash tax invoice", on, PrintSource::Checkout, "tax", cash, true},
      {"cash, setting off", off, PrintSource::Checkout, "receipt", cash, false},
      {"mixed with cash", on, PrintSource::Checkout, "receipt", mixedWithCash, true},
      {"mixed with a zero cash split", on, PrintSource::Checkout, "receipt", mixedCashZero, false},
      {"mixed without cash", on, PrintSource::Checkout, "receipt", mixedNoCash, false},
      {"mixed, splits unreadable", on, PrintSource::Checkout, "receipt", mixedNoSplits, false},
      {"card", on, PrintSource::Checkout, "receipt", card, false},
      {"credit", on, PrintSource::Checkout, "receipt", credit, false},
      {"quote from the cart", on, PrintSource::Cart, "quote", quote, false},
      {"cash sale printed as a quote", on, PrintSource::Checkout, "quote", cash, false},
      {"reprint of a cash sale", on, PrintSource::StoredSale, "receipt", cash, false},
      {"settings preview", on, PrintSource::Sample, "receipt", cash, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shouldOpenDrawer(c.setting, c.source, c.type, c.tx), c.opens) << c.name;
}

// --- the commands ---

struct PrinterCommandsTest : ::testing::Test {
  platform::TestPlatform platform;
  store::Database db{platform.ports(), platform.dir.file("kelvane.db")};
  api::CommandTable table = api::buildCommandTable();

  // The schema has to exist before the insert, and the store row comes before the users that
  // signInAs attaches to it.
  void SetUp() override {
    db.initDatabase();
    db.execute("INSERT INTO stores (id, name) VALUES ('s1', 'Shop')");
    db.setActiveStoreId("s1");
  }
  // Adds the user if needed and makes it the current one. OR IGNORE keeps an existing row, so
  // signing in again under the same id with another role does not change the role.
  void signInAs(const std::string& id, const std::string& role) {
    db.execute(
        "INSERT OR IGNORE INTO users (id, first_name, username, role, store_id, is_active) "
        "VALUES (?, ?, ?, ?, 's1', 1)",
        Json::array({id, id, id, role}));
    db.setCurrentUser(db.query("SELECT * FROM users WHERE id = ?", Json::array({id}))[0]);
  }
  // Calls a command as the page would. A failure comes back as an answer with an "error" object,
  // so tests inspect the result instead of catching an exception.
  Json page(const std::string& name, const Json& args = Json::object()) {
    api::CallContext ctx{db, api::Caller::Page};
    return table.call(ctx, name, args);
  }
};

// The two refusals come first, while storage is still empty, so that finding no stored value
// proves neither of them wrote anything.
TEST_F(PrinterCommandsTest, SettingNeedsTheSettingsPermissionAndAnswersTheStoredSetting) {
  signInAs("till", "sales_staff");
  // Mode "device" is valid on its own, so the only thing left to refuse here is the permission.
  Json refused = page("receipts.setDirectPrinter", {{"mode", "device"}});
  EXPECT_EQ(refused["error"]["code"], "permission_denied");
  EXPECT_EQ(refused["error"]["message"], "You do not have permission to do this (manage_store_settings)");
  EXPECT_FALSE(platform.localStorage.get("receipt_direct_printer"));

  signInAs("owner", "admin");
  Json bad = page("receipts.setDirectPrinter", {{"mode", "device"}, {"devicePath", "/etc/passwd"}});
  EXPECT_EQ(bad["error"]["code"], "invalid_argument");
  EXPECT_EQ(bad["error"]["field"], "devicePath");
  EXPECT_FALSE(platform.localStorage.get("receipt_direct_printer"));

  // No port is given, so the 9100 expected below has to come from the default.
  Json saved = page("receipts.setDirectPrinter", {{"mode", "network"}, {"host", "10.1.2.3"}, {"drawerKick", true}});
  ASSERT_FALSE(api::CommandTable::isError(saved)) << saved.dump();
  Json read = page("receipts.getDirectPrinter");
  EXPECT_EQ(read, saved);
  EXPECT_EQ(read["mode"], "network");
  EXPECT_EQ(read["host"], "10.1.2.3");
  EXPECT_EQ(read["port"], 9100);
  EXPECT_EQ(read["drawerKick"], true);
  // Only the types of these two are checked, not their values.
  EXPECT_TRUE(read["cupsAvailable"].is_boolean());
  EXPECT_TRUE(read["queues"].is_array());
}

// Saves a setting through one command and prints through another, so the address and width used
// have to come from storage. Width 42 is not the default; a print that ignored the stored setting
// would send different bytes.
TEST_F(PrinterCommandsTest, TestPageReachesTheNetworkPrinterByteForByte) {
  signInAs("owner", "admin");
  platform::LoopbackListener printer;
  printer.acceptOne();
  ASSERT_FALSE(api::CommandTable::isError(
      page("receipts.setDirectPrinter",
           {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", printer.port()}, {"columns", 42}})));
  Json out = page("receipts.testDirectPrinter");
  EXPECT_EQ(out, (Json{{"printed", true}}));
  EXPECT_EQ(printer.received(), encodeTestPage({.columns = 42}));
}

// Takes three failures in turn: no printer set up, a device path with nothing behind it, and a
// port where nobody listens. Each has to give its own message.
TEST_F(PrinterCommandsTest, AnAbsentOrRefusingPrinterGivesTheNotice) {
  signInAs("owner", "admin");
  // Nothing has been stored yet, so the mode is "off" and there is no address to try.
  Json none = page("receipts.testDirectPrinter");
  EXPECT_EQ(none["error"]["code"], "unavailable");
  EXPECT_EQ(none["error"]["message"], "No receipt printer is set up on this device.");

  // On a machine that does have this device the test would print on real paper, so it stops here.
  // The path has a valid form, which makes the failure come from reaching the printer and not from
  // the setting.
  if (::access("/dev/usb/lp9", F_OK) == 0) GTEST_SKIP() << "this machine has a printer at /dev/usb/lp9";
  page("receipts.setDirectPrinter", {{"mode", "device"}, {"devicePath", "/dev/usb/lp9"}});
  Json absent = page("receipts.testDirectPrinter");
  EXPECT_EQ(absent["error"]["code"], "unavailable");
  EXPECT_EQ(absent["error"]["message"], "The receipt printer did not answer: no printer at /dev/usb/lp9");

  // The listener lives only inside the block: it supplies a port number and is gone before the
  // command runs, leaving a port that refuses connections.
  int port;
  {
    platform::LoopbackListener closed;
    port = closed.port();
  }
  page("receipts.setDirectPrinter", {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", port}});
  Json refused = page("receipts.testDirectPrinter");
  EXPECT_EQ(refused["error"]["message"],
            "The receipt printer did not answer: connection refused by 127.0.0.1:" + std::to_string(port));
}

}  // namespace
}  // namespace kelvane::pos::receipts
