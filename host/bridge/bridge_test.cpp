// The bridge dispatcher: grants, own commands, core commands, the SQL bridge
// over the core's connection, window and dialog commands, page events and
// the injected script.
#include "host/bridge/bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "host/bridge/fake_ports.h"
#include "host/bridge/grants.h"

namespace kelvane::host {
namespace {

using nlohmann::json;
using testing::BridgeFixture;
using testing::errorOf;

// Each test builds a fresh BridgeFixture, sends commands by name through f.call and compares the
// entire reply with a JSON literal or with errorOf. The fake window and dialogs record what
// reaches them, so a refusal can also be checked for having had no effect. The tests follow a
// request through the dispatcher, from grants and argument decoding to the handlers behind them,
// and then cover the events raised towards the page. The last one leaves C++ and runs the injected
// script in Node.
TEST(Grants, CommandsOutsideTheGrantsAreRefusedNamingTheCommand) {
  BridgeFixture f;
  // These names belong to groups the bridge knows, so the answer must be permission_denied; a name
  // it did not recognise would get not_found instead.
  for (const char* command : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_size",
                              "plugin:window|set_position", "plugin:window|maximize", "plugin:window|set_title",
                              "plugin:dialog|message", "plugin:dialog|confirm", "plugin:dialog|ask",
                              "plugin:os|platform", "plugin:os|arch", "plugin:fs|chmod", "plugin:shell|execute",
                              "plugin:process|exit", "plugin:sql|drop", "plugin:sql|execute", "plugin:sql|select",
                              "plugin:single-instance|register"}) {
    EXPECT_EQ(f.call(command), errorOf("permission_denied", std::string("Command ") + command +
                                                                " is not allowed for this window"))
        << command;
  }
  // Nothing reached the window or the dialogs.
  EXPECT_TRUE(f.window.calls().empty());
  EXPECT_EQ(f.dialogs.messages + f.dialogs.confirms, 0);
}

TEST(Grants, UnknownCommandsAreNotFound) {
  BridgeFixture f;
  // The names starting with "plugin:" have an unknown group or lack a part and are refused by the
  // bridge itself. The rest, the empty name included, fall through to the core's table, and both
  // must answer in the same words.
  for (const char* command : {"plugin:nope|open", "plugin:fs", "plugin:|read", "plugin:fs|", "nonsense",
                              "test.missing", ""}) {
    EXPECT_EQ(f.call(command), errorOf("not_found", std::string("Unknown command: ") + command)) << command;
  }
}

TEST(Grants, CoreCommandsRunForThePageOnlyWhenGranted) {
  BridgeFixture f;
  // The outer "ok" is the bridge's wrapper and the inner one is the command's own result.
  EXPECT_EQ(f.call("system.ping"), (json{{"ok", {{"ok", true}}}}));
  EXPECT_EQ(f.call("test.echo", {{"a", 1}}), (json{{"ok", {{"a", 1}}}}));
  // This refusal comes from the core's table, hence "from the page" where the bridge says "for
  // this window".
  EXPECT_EQ(f.call("test.hidden"), errorOf("permission_denied", "Command test.hidden is not allowed from the page"));
}

TEST(Grants, GrantedCommandsWithoutAHandlerAreUnavailableUntilOneIsAdded) {
  BridgeFixture f;
  EXPECT_EQ(f.call("plugin:updater|check"),
            errorOf("unavailable", "Command plugin:updater|check is not available on this host"));
  // The handler returns its arguments under "asked", which shows both that they arrive unchanged
  // and that the result is wrapped in "ok".
  f.bridge->addNativeCommand("plugin:updater|check", [](const json& args) { return json{{"asked", args}}; });
  EXPECT_EQ(f.call("plugin:updater|check", {{"x", 1}}), (json{{"ok", {{"asked", {{"x", 1}}}}}}));
  // The first name is refused because it is not granted, the second because it already has a
  // handler. Both throw to the host code that adds them instead of producing a reply.
  EXPECT_THROW(f.bridge->addNativeCommand("plugin:window|show", [](const json&) { return json(); }), Error);
  EXPECT_THROW(f.bridge->addNativeCommand("plugin:updater|check", [](const json&) { return json(); }), Error);
}

TEST(Grants, EveryGrantedCommandIsAPluginCommandOfARegisteredGroup) {
  std::vector<std::string> granted = grantedCommands();
  EXPECT_EQ(capabilityGroups().front(), "single-instance");
  // Only the first eight groups and their order are fixed here, so groups after them can change
  // without breaking the test.
  EXPECT_EQ(std::vector<std::string>(capabilityGroups().begin(), capabilityGroups().begin() + 8),
            (std::vector<std::string>{"single-instance", "shell", "sql", "updater", "process", "os", "fs", "dialog"}));
  for (const std::string& command : granted) EXPECT_TRUE(isCapabilityCommand(command)) << command;
  for (const char* command : {"plugin:sql|load", "plugin:fs|read_file", "plugin:dialog|save", "plugin:app|version",
                              "plugin:window|start_dragging", "plugin:path|join", "plugin:event|emit_to"})
    EXPECT_TRUE(isGranted(command)) << command;
}

TEST(Arguments, ArgumentsMustBeAnObject) {
  BridgeFixture f;
  // The shape of the arguments is checked before the command is routed, so an own command and a
  // plugin command fail in the same words.
  EXPECT_EQ(f.call("set_nav_bar_light", json::array({true})),
            errorOf("invalid_argument", "Arguments of set_nav_bar_light must be a JSON object"));
  EXPECT_EQ(f.call("plugin:app|version", "text"),
            errorOf("invalid_argument", "Arguments of plugin:app|version must be a JSON object"));
  // Null counts as no arguments and is replaced by an empty object.
  EXPECT_EQ(f.call("plugin:app|version", nullptr), (json{{"ok", "0.0.43"}}));
}

TEST(OwnCommands, ReplyWithNoValueOnceTheirArgumentsDecode) {
  BridgeFixture f;
  // The snapshot "not json at all" is accepted because the argument only has to be a string; its
  // content is not parsed on the way in.
  const std::pair<const char*, json> good[] = {
      {"set_nav_bar_light", {{"isLight", true}}},
      {"set_nav_bar_light", {{"isLight", false}}},
      {"mirror_auth_token", {{"token", "secret-token"}}},
      {"clear_mirrored_auth_token", json::object()},
      {"write_widget_snapshot", {{"snapshotJson", "{\"linked\":false,\"updatedAtEpochMs\":1}"}}},
      {"write_widget_snapshot", {{"snapshotJson", "not json at all"}}},
      {"request_pin_widget", json::object()},
  };
  for (const auto& [command, args] : good) EXPECT_EQ(f.call(command, args), (json{{"ok", nullptr}})) << command;
}

TEST(OwnCommands, ArgumentErrorsNameTheCommandAndTheArgument) {
  BridgeFixture f;
  struct Case {
    const char* command;
    json args;
    const char* message;
  };
  // Nothing is converted: the text "true" and the number 1 are not booleans, and an object is not
  // taken for the JSON text that the snapshot argument wants.
  const Case cases[] = {
      {"set_nav_bar_light", json::object(), "Invalid argument `isLight` for command set_nav_bar_light: expected a boolean"},
      {"set_nav_bar_light", {{"isLight", "true"}}, "Invalid argument `isLight` for command set_nav_bar_light: expected a boolean"},
      {"set_nav_bar_light", {{"isLight", 1}}, "Invalid argument `isLight` for command set_nav_bar_light: expected a boolean"},
      {"mirror_auth_token", json::object(), "Invalid argument `token` for command mirror_auth_token: expected a string"},
      {"mirror_auth_token", {{"token", nullptr}}, "Invalid argument `token` for command mirror_auth_token: expected a string"},
      {"write_widget_snapshot", {{"snapshotJson", {{"linked", false}}}},
       "Invalid argument `snapshotJson` for command write_widget_snapshot: expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call(c.command, c.args), errorOf("invalid_argument", c.message)) << c.command;
}

TEST(SqlBridge, LoadsAndClosesOnlyTheCoreDatabase) {
  BridgeFixture f;
  // The name has to match exactly. Loading another database is an invalid argument, while closing
  // one below is unavailable because it was never loaded.
  EXPECT_EQ(f.call("plugin:sql|load", {{"db", "sqlite:/etc/other.db"}}),
            errorOf("invalid_argument", "Unknown database sqlite:/etc/other.db: only sqlite:kelvane.db can be loaded"));
  EXPECT_EQ(f.call("plugin:sql|load", json::object()),
            errorOf("invalid_argument", "Invalid argument `db` for command plugin:sql|load: expected a string"));
  EXPECT_EQ(f.call("plugin:sql|load", {{"db", "sqlite:kelvane.db"}}), (json{{"ok", "sqlite:kelvane.db"}}));
  EXPECT_EQ(f.call("plugin:sql|close", {{"db", "sqlite:other.db"}}),
            errorOf("unavailable", "Database sqlite:other.db is not loaded"));
  EXPECT_EQ(f.call("plugin:sql|close", {{"db", "sqlite:kelvane.db"}}), (json{{"ok", true}}));
  // The core reopens its connection on its next use.
  EXPECT_EQ(f.db.query("SELECT 1 AS one"), (json{{{"one", 1}}}));
}

// Regression: the page could run any SQL on the core's database, passing by
// every permission check, the change queue and the activity log, resetting
// its own lockout, reaching files outside the file scope through ATTACH and
// VACUUM INTO, and undoing a core write that had answered success by
// wrapping it in BEGIN ... ROLLBACK.
TEST(SqlBridge, ThePageRunsNoStatementsOfItsOwn) {
  BridgeFixture f;
  const json db = "sqlite:kelvane.db";
  // Loading first, with an assertion, rules out that the refusals below merely mean no database is
  // loaded.
  ASSERT_EQ(f.call("plugin:sql|load", {{"db", db}}), (json{{"ok", db}}));
  // The two statements that would write a file aim at this path, so its absence afterwards shows
  // that neither ran.
  const std::string elsewhere = f.platform.dir.file("outside/copy.db");
  const std::pair<const char*, std::string> attempts[] = {
      {"plugin:sql|execute", "ATTACH DATABASE '" + elsewhere + "' AS other"},
      {"plugin:sql|execute", "VACUUM INTO '" + elsewhere + "'"},
      {"plugin:sql|execute", "DELETE FROM users"},
      {"plugin:sql|execute", "BEGIN"},
      {"plugin:sql|select", "SELECT * FROM users"},
  };
  for (const auto& [command, query] : attempts) {
    EXPECT_EQ(f.call(command, {{"db", db}, {"query", query}, {"values", json::array()}}),
              errorOf("permission_denied", std::string("Command ") + command + " is not allowed for this window"))
        << query;
  }
  EXPECT_FALSE(f.platform.files.exists(elsewhere));
  // No transaction was left open around the core's next write.
  f.db.execute("CREATE TABLE kept (v)");
  f.db.execute("INSERT INTO kept VALUES (1)");
  // Closing a connection rolls back whatever is uncommitted. The row is still there after the
  // reopening, so the insert was committed and no BEGIN was pending.
  f.db.close();
  EXPECT_EQ(f.db.query("SELECT count(*) AS n FROM kept"), (json{{{"n", 1}}}));
}

TEST(SqlBridge, ARequestWaitingLongerThanTheLimitFails) {
  BridgeFixture f;
  const json db = "sqlite:kelvane.db";
  f.call("plugin:sql|load", {{"db", db}});
  // 50 ms is well below the 200 ms pause further down and keeps the test short compared with the
  // default of 30 s.
  f.bridge->setSqlWaitLimitMs(50);
  // Declared outside the block so that its result is fetched after the lock is released; waiting
  // for it inside would wait on a request that needs that same lock.
  std::future<json> first;
  {
    // The first request takes its turn, then waits for the connection,
    // which this thread holds; the second waits behind it and gives up.
    auto held = f.db.lock();
    first = std::async(std::launch::async, [&] { return f.call("plugin:sql|close", {{"db", db}}); });
    // Gives the other thread time to take its turn. Without the pause the second request could get
    // there first and have nobody to wait behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(f.call("plugin:sql|load", {{"db", db}}),
              errorOf("unavailable", "The database is busy: the request waited more than 50 ms for the connection"));
  }
  // The first request still succeeds once the connection is free, although it was held up longer
  // than the 50 ms that ended the second.
  EXPECT_EQ(first.get(), (json{{"ok", true}}));
  // The request that gave up must not leave the queue blocked, so a later one goes through.
  EXPECT_EQ(f.call("plugin:sql|load", {{"db", db}}), (json{{"ok", db}}));
}

TEST(Window, ActionsAndStateGoToTheWindow) {
  BridgeFixture f;
  for (const char* command : {"plugin:window|minimize", "plugin:window|toggle_maximize",
                              "plugin:window|internal_toggle_maximize", "plugin:window|start_dragging",
                              "plugin:window|close"})
    EXPECT_EQ(f.call(command), (json{{"ok", nullptr}})) << command;
  // toggleMaximize appears twice because two of the command names lead to the same window action.
  EXPECT_EQ(f.window.calls(), (std::vector<std::string>{"minimize", "toggleMaximize", "toggleMaximize",
                                                          "startDragging", "close"}));
  EXPECT_EQ(f.call("plugin:window|is_maximized"), (json{{"ok", false}}));
  // Changing the fake between two calls shows that the state is asked for each time and not
  // remembered by the bridge.
  f.window.maximized = true;
  EXPECT_EQ(f.call("plugin:window|is_maximized"), (json{{"ok", true}}));
  EXPECT_EQ(f.call("plugin:window|is_decorated"), (json{{"ok", false}}));
  EXPECT_EQ(f.call("plugin:window|title"), (json{{"ok", "Kelvane"}}));
  // This command is granted but has no handler, so it is unavailable rather than denied.
  EXPECT_EQ(f.call("plugin:window|inner_size"),
            errorOf("unavailable", "Command plugin:window|inner_size is not available on this host"));
}

TEST(Window, WithoutAWindowActionsAreUnavailable) {
  // The argument false builds the fixture without a window or dialogs. The commands still have
  // handlers, and these answer themselves, which is why the message differs from "not available on
  // this host".
  BridgeFixture f(false);
  EXPECT_EQ(f.call("plugin:window|minimize"),
            errorOf("unavailable", "No window is open in this session (plugin:window|minimize)"));
  EXPECT_EQ(f.call("plugin:dialog|open"),
            errorOf("unavailable", "Native dialogs are not available in this session (plugin:dialog|open)"));
}

TEST(App, AnswersTheApplicationMetadata) {
  BridgeFixture f;
  // The literal must follow KELVANE_APP_VERSION, as must the other places in these tests that
  // spell out the version.
  EXPECT_EQ(f.call("plugin:app|version"), (json{{"ok", "0.0.43"}}));
  EXPECT_EQ(f.call("plugin:app|name"), (json{{"ok", "Kelvane"}}));
  EXPECT_EQ(f.call("plugin:app|identifier"), (json{{"ok", "com.kelvane.app"}}));
}

TEST(Events, ChangedTablesAndEmittedEventsReachThePage) {
  BridgeFixture f;
  f.db.initDatabase();
  // Outside a transaction each call raises an event of its own.
  f.db.queueTableInvalidation("products");
  // Inside a transaction the names are collected into one event. The three calls give two names,
  // since "sales" is reported once, and they arrive sorted rather than in the order of the calls.
  f.db.transaction([&] {
    f.db.queueTableInvalidation("sales");
    f.db.queueTableInvalidation("sale_items");
    f.db.queueTableInvalidation("sales");
  });
  EXPECT_EQ(f.call("plugin:event|emit", {{"event", "vossil_sync_completed"}, {"payload", {{"updatedTables", {"x"}}}}}),
            (json{{"ok", nullptr}}));
  // An event name may not hold quotes, parentheses or spaces. The refused call raises nothing,
  // which the count of three below confirms.
  EXPECT_EQ(f.call("plugin:event|emit", {{"event", "x'); alert(1); ('"}}),
            errorOf("invalid_argument", "Invalid argument `event` for command plugin:event|emit: expected an event name"));
  std::vector<testing::RaisedEvent> raised = f.raised();
  // One event for "products", one for the transaction and one for the accepted emit.
  ASSERT_EQ(raised.size(), 3u);
  EXPECT_EQ(raised[0].name, "kelvane_tables_changed");
  EXPECT_EQ(raised[0].detail, (json{{"tables", {"products"}}}));
  EXPECT_EQ(raised[1].detail, (json{{"tables", {"sale_items", "sales"}}}));
  EXPECT_EQ(raised[2].name, "vossil_sync_completed");
  EXPECT_EQ(raised[2].detail, (json{{"updatedTables", {"x"}}}));
}

TEST(Paths, AnswerTheAppDirectoriesAndPathOperations) {
  BridgeFixture f;
  const std::string data = f.directories.data;
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  // The answers fix the details of path handling: "b/../c" folds to "c", normalize drops "." as
  // well as doubled and trailing slashes, extname leaves out the dot, and basename strips the
  // ending only when it is given one.
  const Case cases[] = {
      {"plugin:path|resolve_directory", {{"directory", "appData"}}, data},
      {"plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "backups/x.klv"}}, data + "/backups/x.klv"},
      {"plugin:path|resolve_directory", {{"directory", "appLog"}}, f.directories.log},
      {"plugin:path|join", {{"paths", {"/a", "b/../c", "d.txt"}}}, "/a/c/d.txt"},
      {"plugin:path|normalize", {{"path", "/a/./b//c/"}}, "/a/b/c"},
      {"plugin:path|dirname", {{"path", "/a/b/c.klv"}}, "/a/b"},
      {"plugin:path|extname", {{"path", "/a/b/c.klv"}}, "klv"},
      {"plugin:path|basename", {{"path", "/a/b/c.klv"}}, "c.klv"},
      {"plugin:path|basename", {{"path", "/a/b/c.klv"}, {"ext", ".klv"}}, "c"},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call(c.command, c.args), (json{{"ok", c.answer}})) << c.command << c.args;
  // A directory outside the known names is refused with the full list of those accepted, so adding
  // a name means changing this text too.
  EXPECT_EQ(f.call("plugin:path|resolve_directory", {{"directory", "home"}}),
            errorOf("invalid_argument", "Invalid argument `directory` for command plugin:path|resolve_directory: "
                                        "expected one of appConfig, appData, appLocalData, appCache, appLog"));
}

TEST(InjectedScript, GivesTheWindowItsBridgeAndTheLoopbackPageOnlyItsUrls) {
  BridgeFixture f;
  std::string window = f.bridge->injectedScript(Transport::Window, "");
  EXPECT_NE(window.find("__KELVANE_NATIVE__"), std::string::npos);
  // Checks that the platform type and the version passed to the window script end up in its text.
  EXPECT_NE(window.find("platform: \"linux\", version: \"0.0.43\""), std::string::npos);
  EXPECT_NE(window.find("window.webkit.messageHandlers"), std::string::npos);
  std::string loopback = f.bridge->injectedScript(Transport::Loopback, "tok-123");
  // Comparing the whole script, and not just a part of it, also proves that the token "tok-123"
  // passed in is not written into the page.
  EXPECT_EQ(loopback,
            "window.__KELVANE_LOOPBACK__ = Object.freeze({ bridgeUrl: \"/bridge\", eventsUrl: \"/events\" });\n");
}

// Runs the window's shim in Node against a stand-in message handler, so the
// page-side protocol (what is posted, how replies resolve and reject) is
// checked as JavaScript, not as text.
TEST(InjectedScript, TheWindowShimPostsRequestsAndSettlesReplies) {
  // Node is optional on the machine running the tests, so its absence skips the test instead of
  // failing it.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  BridgeFixture f;
  std::string path = f.platform.dir.file("shim.js");
  std::ofstream(path) << "const posted = [];\n"
                         "globalThis.window = { webkit: { messageHandlers: { bridge: { postMessage(text) {\n"
                         "  posted.push(JSON.parse(text));\n"
                         "  const { command } = JSON.parse(text);\n"
                         "  if (command === 'bad') return Promise.resolve(JSON.stringify({ error: { message: 'nope', code: 'permission_denied' } }));\n"
                         "  return Promise.resolve({ ok: command === 'none' ? null : 42 });\n"
                         "} } } } };\n"
                      << f.bridge->injectedScript(Transport::Window, "")
                      << "const n = window.__KELVANE_NATIVE__;\n"
                         "(async () => {\n"
                         "  const out = { platform: n.platform, version: n.version };\n"
                         "  out.value = await n.invoke('plugin:app|version', { a: 1 });\n"
                         "  out.none = await n.invoke('none');\n"
                         "  try { await n.invoke('bad'); } catch (e) { out.error = [e instanceof Error, e.message, e.code]; }\n"
                         "  out.posted = posted;\n"
                         "  window.__KELVANE_NATIVE__ = null;\n"
                         "  out.replaced = window.__KELVANE_NATIVE__ === null;\n"
                         "  console.log(JSON.stringify(out));\n"
                         "})();\n";
  FILE* pipe = popen(("node " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // pclose returns the exit status of Node, so a script that throws fails here with its output
  // shown, before the parsing is tried.
  ASSERT_EQ(pclose(pipe), 0) << output;
  // Calls made without arguments must post an empty object, a null result must resolve as null,
  // and an error reply must reject with a real Error carrying the code. "replaced" is false
  // because assigning null to the bridge object must have no effect.
  EXPECT_EQ(json::parse(output),
            (json{{"platform", "linux"},
                  {"version", "0.0.43"},
                  {"value", 42},
                  {"none", nullptr},
                  {"error", {true, "nope", "permission_denied"}},
                  {"posted",
                   {{{"command", "plugin:app|version"}, {"args", {{"a", 1}}}},
                    {{"command", "none"}, {"args", json::object()}},
                    {{"command", "bad"}, {"args", json::object()}}}},
                  {"replaced", false}}));
}

}  // namespace
}  // namespace kelvane::host
