// Several kelvane-cli processes writing one database file at once, as a
// support script beside the running window does. Every process opens the
// file (PRAGMAs, schema script, migrations) while the others write, so the
// opening steps meet held locks too. Nothing may fail within the busy
// time-out and every answered insert must be there with its queue row.
//
// The suite runs a few seconds per case; KELVANE_CONCURRENT_SECONDS=60 runs
// the long form by hand.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/fakes/fakes.h"
#include "store/database.h"

namespace {

using Json = nlohmann::json;

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

int secondsPerCase() {
  const char* text = std::getenv("KELVANE_CONCURRENT_SECONDS");
  int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 5;
}

TEST(ConcurrentCliWriters, LoseNothingAndFailNothing) {
  for (int writers : {2, 4}) {
    SCOPED_TRACE(std::to_string(writers) + " writers");
    kelvane::platform::TempDir dir;
    std::string db = dir.file("kelvane.db");
    // One shell loop per writer; each insert is its own process, and an id is
    // listed as answered only once its process reported success.
    std::string script = "cd '" + dir.path() + "' || exit 1\n";
    for (int w = 0; w < writers; ++w) {
      std::string k = std::to_string(w);
      script += "( end=$((SECONDS+" + std::to_string(secondsPerCase()) + ")); i=0; while [ $SECONDS -lt $end ]; do "
                "i=$((i+1)); id=w" + k + "-$i; "
                "if '" KELVANE_CLI_PATH "' --db kelvane.db --store s1 call store.insert "
                "\"{\\\"table\\\":\\\"products\\\",\\\"data\\\":{\\\"id\\\":\\\"$id\\\",\\\"name\\\":\\\"p $id\\\"}}\" "
                ">/dev/null 2>>err" + k + "; then echo $id >> ok" + k + "; else echo $id >> failed" + k +
                "; fi; done ) &\n";
    }
    script += "wait\n";
    std::ofstream(dir.file("run.sh")) << script;
    int status = std::system(("bash '" + dir.file("run.sh") + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::set<std::string> answered;
    for (int w = 0; w < writers; ++w) {
      std::string k = std::to_string(w);
      EXPECT_EQ(lines(dir.file("failed" + k)), std::vector<std::string>{}) << "errors: " << [&] {
        std::string all;
        for (const std::string& line : lines(dir.file("err" + k))) all += line + "\n";
        return all;
      }();
      std::vector<std::string> ok = lines(dir.file("ok" + k));
      EXPECT_GT(ok.size(), 5u);
      answered.insert(ok.begin(), ok.end());
    }

    kelvane::platform::TestPlatform platform;
    kelvane::store::Database check(platform.ports(), db);
    std::set<std::string> rows, queued;
    for (const Json& row : check.query("SELECT id FROM products")) rows.insert(row["id"].get<std::string>());
    for (const Json& row : check.query("SELECT record_id FROM _sync_queue WHERE table_name = 'products' "
                                       "AND operation = 'INSERT'"))
      queued.insert(row["record_id"].get<std::string>());
    EXPECT_EQ(rows, answered);
    EXPECT_EQ(queued, answered);
    std::printf("%d writers for %d s: %zu inserts answered, %zu rows, %zu queue rows\n", writers, secondsPerCase(),
                answered.size(), rows.size(), queued.size());
  }
}

}  // namespace
