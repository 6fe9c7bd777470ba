// Runs the built kelvane-cli against a fresh database file: the write path,
// queue merging, back-off, claiming and refusals as a support script sees
// them (JSON on standard output, exit status 1 and the message on standard
// error for a refusal).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api/command_table.h"
#include "platform/fakes/fakes.h"
#include "platform/time_text.h"

namespace {

using Json = nlohmann::json;

// Runs the command-line program as a child process and checks its exit status, its output and the
// rows it leaves. Arguments are quoted for the shell, cli() runs the line and gathers the result,
// and call() and sql() build the two subcommands on top of it. Each run is a new process, so
// within a test state passes from one run to the next only through the database file. One test
// leaves the program aside and calls the command table in process, in the role of the page.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  // Within single quotes the shell takes every character literally but the quote itself. It is
  // therefore closed, escaped and reopened: a'b becomes 'a'\''b'.
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct CliRun {
  // Stays -1 when the child did not exit normally, for instance when a signal ended it; real exit
  // statuses run from 0 to 255.
  int status = -1;
  std::string out, err;
  // Throws when the output is empty or not JSON, as after a refusal, so tests check the status
  // first.
  Json json() const { return Json::parse(out); }
};

struct CliTest : ::testing::Test {
  // Declared before db, whose initialiser takes a path from it.
  kelvane::platform::TempDir dir;
  std::string db = dir.file("kelvane.db");

  CliRun cli(const std::vector<std::string>& args) {
    std::string command = shellQuote(KELVANE_CLI_PATH) + " --db " + shellQuote(db);
    for (const std::string& arg : args) command += " " + shellQuote(arg);
    // Both files are overwritten by the next run, so their text is copied into the CliRun before
    // returning.
    std::string outFile = dir.file("out.txt"), errFile = dir.file("err.txt");
    command += " > " + shellQuote(outFile) + " 2> " + shellQuote(errFile);
    int raw = std::system(command.c_str());
    CliRun run;
    // std::system returns a wait status, not the exit code, so the code has to be extracted from
    // it.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
  }
  // Flags go ahead of the word `call`, and the JSON arguments travel as one shell argument.
  // Passing `flags` replaces the default, so a caller that adds --user has to repeat --store.
  CliRun call(const std::string& command, const Json& args, const std::vector<std::string>& flags = {"--store", "s1"}) {
    std::vector<std::string> all = flags;
    all.insert(all.end(), {"call", command, args.dump()});
    return cli(all);
  }
  Json sql(const std::string& statement, const Json& params = Json::array()) {
    // Runs without --store, so the statement acts on the file as it is, for setting up rows and
    // looking at results. EXPECT is used because ASSERT cannot return from a function that has a
    // result; after a failure the parse below may throw.
    CliRun run = cli({"sql", statement, params.dump()});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.json();
  }
  Json productQueue() {
    // Asks for all rows, because the plain listing leaves out those still waiting for their next
    // retry.
    CliRun run = call("store.getPendingSyncItems", {{"all", true}});
    EXPECT_EQ(run.status, 0) << run.err;
    Json out = Json::array();
    for (Json& item : run.json())
      if (item["table_name"] == "products") {
        // The payload column holds JSON as text; parsing it here lets tests look at single fields.
        item["payload"] = Json::parse(item["payload"].get<std::string>());
        out.push_back(item);
      }
    return out;
  }
};

TEST_F(CliTest, InsertAndUpdatesQueueOneInsertAndOneMergedUpdate) {
  CliRun inserted = call("store.insert", {{"table", "products"}, {"data", {{"name", "  Ibuprofen 400MG "}}}},
                      {"--store", "s1", "--user", "u1"});
  ASSERT_EQ(inserted.status, 0) << inserted.err;
  std::string id = inserted.json()["id"];
  EXPECT_EQ(id.size(), 36u);

  // The name went in with outer blanks and capitals, and the write path trims and lowercases it
  // before storing. _synced is 0 because the row still has to be pushed.
  Json product = sql("SELECT name, store_id, _synced FROM products WHERE id = ?", Json::array({id}));
  EXPECT_EQ(product, (Json::array({{{"name", "ibuprofen 400mg"}, {"store_id", "s1"}, {"_synced", 0}}})));
  Json audit = sql("SELECT action, user_id, store_id FROM audit_logs WHERE record_id = ?", Json::array({id}));
  EXPECT_EQ(audit, (Json::array({{{"action", "INSERT"}, {"user_id", "u1"}, {"store_id", "s1"}}})));

  for (int price : {100, 120}) {
    CliRun updated = call("store.update", {{"table", "products"}, {"id", id}, {"changes", {{"selling_price", price}}}});
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.json(), (Json{{"success", true}}));
  }
  // Three writes leave two queue rows. The INSERT stays on its own, while the second update is
  // folded into the first one's row, whose payload then holds 120 and not 100.
  Json queue = productQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0]["operation"], "INSERT");
  EXPECT_EQ(queue[1]["operation"], "UPDATE");
  EXPECT_EQ(queue[1]["payload"]["selling_price"], 120);
}

TEST_F(CliTest, RecordedFailureBacksTheRowOffThirtySeconds) {
  ASSERT_EQ(call("store.insert", {{"table", "products"}, {"data", {{"id", "p1"}, {"name", "a"}}}}).status, 0);
  int64_t queueId = productQueue()[0]["id"];
  // The child stamps the failure at some moment between the two clock readings, so the retry time
  // must fall between before + 30000 and after + 30000 milliseconds. An exact comparison would
  // depend on how fast the process starts.
  int64_t before = kelvane::platform::SystemClock().nowMs();
  CliRun failed = call("store.recordSyncFailure", {{"queueId", queueId}, {"error", "HTTP 503"}});
  int64_t after = kelvane::platform::SystemClock().nowMs();
  ASSERT_EQ(failed.status, 0) << failed.err;

  Json row = sql("SELECT retry_count, last_error, next_retry_at FROM _sync_queue WHERE id = ?", Json::array({queueId}));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0]["retry_count"], 1);
  EXPECT_EQ(row[0]["last_error"], "HTTP 503");
  int64_t next = *kelvane::platform::parseIsoUtc(row[0]["next_retry_at"].get<std::string>());
  EXPECT_GE(next, before + 30000);
  EXPECT_LE(next, after + 30000);
  // Not due yet, so only a full listing shows it.
  CliRun due = call("store.getPendingSyncItems", Json::object());
  for (const Json& item : due.json()) EXPECT_NE(item["id"], queueId);
}

TEST_F(CliTest, UpdateClaimsAStorelessRowAndSoftDeleteQueuesADelete) {
  // The row gets no store_id and, being written by plain SQL, no queue row, so the first queue
  // entry below is the update's.
  sql("INSERT INTO products (id, name, _synced) VALUES ('legacy', 'old', 1)");
  CliRun claimed = call("store.update", {{"table", "products"}, {"id", "legacy"}, {"changes", {{"barcode", "555"}}}});
  ASSERT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(sql("SELECT store_id FROM products WHERE id = 'legacy'")[0]["store_id"], "s1");
  // Only the barcode was changed, yet the claimed store must be in the payload too, or the claim
  // would stay on this device.
  EXPECT_EQ(productQueue()[0]["payload"]["store_id"], "s1");

  CliRun deleted = call("store.softDelete", {{"table", "products"}, {"id", "legacy"}});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(sql("SELECT _deleted FROM products WHERE id = 'legacy'")[0]["_deleted"], 1);
  Json queue = productQueue();
  // The delete is not merged into the waiting update but follows it as its own row, carrying
  // nothing but the id.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1]["operation"], "DELETE");
  EXPECT_EQ(queue[1]["payload"], (Json{{"id", "legacy"}}));
}

TEST_F(CliTest, RefusalsExitWithStatusOneAndTheMessage) {
  // The row belongs to s2, while call() runs as s1.
  sql("INSERT INTO products (id, name, store_id) VALUES ('theirs', 'x', 's2')");
  struct Case {
    const char* what;
    std::string command;
    Json args;
    std::string message;
  };
  // The unknown-column case also targets the row of s2 but expects the column message, so column
  // names are checked before ownership.
  std::vector<Case> cases = {
      {"another store's row", "store.update",
       {{"table", "products"}, {"id", "theirs"}, {"changes", {{"name", "mine"}}}},
       "Cannot modify a record owned by a different store"},
      {"unknown table", "store.insert", {{"table", "nope"}, {"data", Json::object()}}, "Unknown table \"nope\""},
      {"unknown column", "store.update",
       {{"table", "products"}, {"id", "theirs"}, {"changes", {{"name=name", 1}}}},
       "Unknown column \"name=name\" in table \"products\""},
      {"missing argument", "store.insert", {{"data", Json::object()}},
       "Invalid argument `table` for command store.insert: expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliRun run = call(c.command, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
  // A refusal must leave no trace: neither the row nor the queue has changed.
  EXPECT_EQ(sql("SELECT name FROM products WHERE id = 'theirs'")[0]["name"], "x");
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM _sync_queue")[0]["n"], 0);
}

// The generic write commands bypass every business rule and permission, so
// the page must never reach them.
TEST(WritePathCommands, AreRefusedToThePage) {
  kelvane::platform::TestPlatform platform;
  kelvane::store::Database db(platform.ports(), platform.dir.file("kelvane.db"));
  kelvane::api::CommandTable table = kelvane::api::buildCommandTable();
  kelvane::api::CallContext page{db, kelvane::api::Caller::Page};
  for (const char* name : {"store.insert", "store.update", "store.softDelete", "store.remove",
                           "store.getPendingSyncItems", "store.markSynced", "store.recordSyncFailure",
                           "store.requeueOrphanedRows", "store.forceSyncAllData"}) {
    SCOPED_TRACE(name);
    // Makes sure that the name exists, so the refusal below is about the caller and not about an
    // unknown command.
    ASSERT_TRUE(table.has(name));
    // All the commands get the same arguments, whether they fit or not. store.recordSyncFailure,
    // for one, takes queueId and error, gets neither and still answers permission_denied, so the
    // caller is checked before the arguments.
    Json result = table.call(page, name, {{"table", "products"}, {"data", {{"name", "x"}}}});
    EXPECT_EQ(result["error"]["code"], "permission_denied");
    EXPECT_EQ(result["error"]["message"], std::string("Command ") + name + " is not allowed from the page");
  }
  EXPECT_TRUE(db.query("SELECT * FROM products").empty());
}

// Regression: an argument nested 60 000 deep ended the CLI with SIGSEGV.
TEST_F(CliTest, ArgumentsNestedPastTheLimitAreRefusedWithTheReason) {
  // The text is 120000 characters long. std::system hands the whole line to the shell as one
  // argument, which Linux commonly limits to 131072 bytes, so a much deeper nesting would fail
  // before the program starts.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"sql", "SELECT ? AS v", "[" + deep + "]"}, "Malformed JSON parameters: The JSON input nests deeper than 64 levels.\n"},
      {{"call", "system.ping", "{\"v\":" + deep + "}"}, "Malformed JSON arguments: The JSON input nests deeper than 64 levels.\n"},
      {{"call", "system.ping", "{nope"}, "Malformed JSON arguments: The input is not valid JSON: "},
  };
  for (const Case& c : cases) {
    CliRun run = cli(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    // Only the beginning is compared, because the last message goes on with the parser's own
    // words.
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << c.args[0];
    EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes on standard output";
  }
}

}  // namespace
