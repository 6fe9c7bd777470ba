// The file scope and the file-system commands: the app directories and
// dialog-picked paths are reachable, nothing else is, whatever ".." or
// symlinks a path holds; refused calls change nothing.
#include "host/bridge/fs_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "host/bridge/fake_ports.h"

namespace kelvane::host {
namespace {

using nlohmann::json;
using testing::BridgeFixture;
using testing::errorOf;

// Reads in binary mode so the bytes come back as stored. A file that cannot be opened gives an
// empty string, so a match with non-empty text also proves that the file still exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or replaces its content, and does not create parent directories. The temporary
// stream is destroyed at the end of the statement, so the text is flushed and the file closed
// before the next command reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The whole reply for a path beyond the scope. It quotes the path exactly as the caller sent it,
// so ".." parts and link names appear unresolved in the expected message.
json outside(const std::string& path) {
  return errorOf("permission_denied", "The path " + path + " is outside the allowed file scope");
}

TEST(FileScope, CoversTheAppDirectoriesAndNothingElse) {
  BridgeFixture f;
  const std::string tmp = f.platform.dir.path();
  writeText(tmp + "/outside/secret.txt", "secret");
  writeText(tmp + "/app/data/inside.txt", "inside");
  // Asserted rather than expected: without the links, the names below would be ordinary missing
  // entries in the data directory, and their replies would say nothing about following links.
  ASSERT_EQ(::symlink((tmp + "/outside").c_str(), (tmp + "/app/data/escape").c_str()), 0);
  ASSERT_EQ(::symlink((tmp + "/outside/secret.txt").c_str(), (tmp + "/app/data/secret-link").c_str()), 0);

  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", tmp + "/app/data/inside.txt"}}), (json{{"ok", "inside"}}));
  // A missing name inside the scope is answered with false, not an error, so the scope check has
  // to accept paths whose last part does not exist.
  EXPECT_EQ(f.call("plugin:fs|exists", {{"path", tmp + "/app/cache/not-yet"}}), (json{{"ok", false}}));
  EXPECT_EQ(f.call("plugin:fs|exists", {{"path", tmp + "/app/data"}}), (json{{"ok", true}}));

  // Each entry must be refused by where it leads, not by how it starts. In the last one "nope"
  // does not exist, yet the path still has to be worked out: nope/.. is data, the next ".." is
  // app, the third is the temporary root, and from there it enters outside.
  const std::string refused[] = {
      tmp + "/outside/secret.txt",
      tmp + "/app/data/../../outside/secret.txt",
      tmp + "/app/data/escape/secret.txt",      // a directory symlink leading out
      tmp + "/app/data/secret-link",            // a file symlink leading out
      tmp + "/app/data-other/x",                // a sibling sharing the prefix
      tmp + "/app",                             // the parent of the directories
      tmp + "/app/data/nope/../../../outside/secret.txt",
  };
  for (const std::string& path : refused)
    EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", path}}), outside(path)) << path;
  // A relative path gets invalid_argument instead of a scope refusal: it is turned down for its
  // form, even though a file with that ending exists under the data directory.
  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", "app/data/inside.txt"}}),
            errorOf("invalid_argument", "The path \"app/data/inside.txt\" is not absolute"));
}

TEST(FileScope, RefusedWritesChangeNothing) {
  BridgeFixture f;
  const std::string tmp = f.platform.dir.path();
  writeText(tmp + "/outside/keep.txt", "keep");
  ASSERT_EQ(::symlink((tmp + "/outside").c_str(), (tmp + "/app/data/escape").c_str()), 0);
  struct Case {
    const char* command;
    json args;
    // The path the reply has to name. Commands that take two paths can be refused for either one,
    // so it cannot be derived from the command alone.
    std::string refusedPath;
  };
  // The two-path commands cover both sides: copy_file is refused for its source while the target
  // is in scope, and rename for its target while the source, the link itself, is in scope.
  const Case cases[] = {
      {"plugin:fs|write_text_file", {{"path", tmp + "/outside/new.txt"}, {"data", "x"}}, tmp + "/outside/new.txt"},
      {"plugin:fs|write_text_file", {{"path", tmp + "/app/data/escape/keep.txt"}, {"data", "x"}},
       tmp + "/app/data/escape/keep.txt"},
      {"plugin:fs|remove", {{"path", tmp + "/outside/keep.txt"}}, tmp + "/outside/keep.txt"},
      {"plugin:fs|copy_file", {{"fromPath", tmp + "/outside/keep.txt"}, {"toPath", tmp + "/app/data/copy.txt"}},
       tmp + "/outside/keep.txt"},
      {"plugin:fs|rename", {{"oldPath", tmp + "/app/data/escape"}, {"newPath", tmp + "/outside/moved"}},
       tmp + "/outside/moved"},
      {"plugin:fs|mkdir", {{"path", tmp + "/outside/dir"}}, tmp + "/outside/dir"},
      {"plugin:fs|truncate", {{"path", tmp + "/app/data/escape/keep.txt"}}, tmp + "/app/data/escape/keep.txt"},
      {"plugin:fs|open", {{"path", tmp + "/outside/keep.txt"}, {"options", {{"write", true}}}},
       tmp + "/outside/keep.txt"},
  };
  // All cases run against the same directory tree, so the checks after the loop cover their
  // combined effect.
  for (const Case& c : cases) EXPECT_EQ(f.call(c.command, c.args), outside(c.refusedPath)) << c.command;
  // One comparison covers the write through the link, the removal, the truncation and the open for
  // writing, because a missing or emptied file would read as an empty string.
  EXPECT_EQ(slurp(tmp + "/outside/keep.txt"), "keep");
  EXPECT_FALSE(f.platform.files.exists(tmp + "/outside/new.txt"));
  EXPECT_FALSE(f.platform.files.exists(tmp + "/outside/dir"));
  // The copy's target was itself allowed, so its absence shows that the source was refused before
  // the target was created.
  EXPECT_FALSE(f.platform.files.exists(tmp + "/app/data/copy.txt"));
  EXPECT_TRUE(f.platform.files.exists(tmp + "/app/data/escape"));
  // The link itself is inside the scope: removing it removes the link only.
  EXPECT_EQ(f.call("plugin:fs|remove", {{"path", tmp + "/app/data/escape"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(slurp(tmp + "/outside/keep.txt"), "keep");
}

TEST(FileScope, AFilePickedInADialogBecomesReachableAndOnlyThatFile) {
  BridgeFixture f;
  const std::string docs = f.platform.dir.file("outside");
  writeText(docs + "/backup.klv", "SQLite format 3");
  writeText(docs + "/other.klv", "other");
  // Refused before the dialog runs, so the later success with the same path can only come from the
  // pick.
  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", docs + "/backup.klv"}}), outside(docs + "/backup.klv"));

  // Each queued entry answers one dialog and is itself a list of paths. Only one is queued here,
  // so the second open below finds none left and counts as cancelled.
  f.dialogs.openAnswers.push_back(std::vector<std::string>{docs + "/backup.klv"});
  json options = {{"multiple", false}, {"filters", {{{"name", "Kelvane Backup"}, {"extensions", {"klv"}}}}}};
  // With multiple set to false the reply is a plain string, although the queued answer is a list;
  // the directory test below gets an array because it asks for several.
  EXPECT_EQ(f.call("plugin:dialog|open", {{"options", options}}), (json{{"ok", docs + "/backup.klv"}}));
  // The page's options reach the dialog port unchanged.
  EXPECT_EQ(f.dialogs.seen.back(), options);
  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", docs + "/backup.klv"}}), (json{{"ok", "SQLite format 3"}}));
  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", docs + "/other.klv"}}), outside(docs + "/other.klv"));

  // A cancelled dialog answers null and adds nothing.
  EXPECT_EQ(f.call("plugin:dialog|open", {{"options", options}}), (json{{"ok", nullptr}}));

  // A save target may not exist yet; it becomes writable.
  f.dialogs.saveAnswers.push_back(docs + "/export.csv");
  // The reply, and the path that becomes writable, is the full one the dialog returned, not the
  // bare defaultPath name the page suggested.
  EXPECT_EQ(f.call("plugin:dialog|save", {{"options", {{"defaultPath", "export.csv"}}}}),
            (json{{"ok", docs + "/export.csv"}}));
  EXPECT_EQ(f.call("plugin:fs|write_text_file", {{"path", docs + "/export.csv"}, {"data", "a,b\n"}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(slurp(docs + "/export.csv"), "a,b\n");
}

TEST(FileScope, APickedDirectoryCoversEverythingBelowIt) {
  BridgeFixture f;
  const std::string docs = f.platform.dir.file("outside");
  f.platform.files.createDirectories(docs + "/exports/2026");
  f.platform.files.createDirectories(docs + "/elsewhere");
  // A single answer holding two directories; both must become reachable from this one dialog.
  f.dialogs.openAnswers.push_back(std::vector<std::string>{docs + "/exports", docs + "/elsewhere"});
  EXPECT_EQ(f.call("plugin:dialog|open", {{"directory", true}, {"multiple", true}}),
            (json{{"ok", {docs + "/exports", docs + "/elsewhere"}}}));
  // The target lies two levels below the picked directory, so the grant has to reach deeper than
  // its direct children.
  EXPECT_EQ(f.call("plugin:fs|write_text_file", {{"path", docs + "/exports/2026/report.csv"}, {"data", "x"}}),
            (json{{"ok", nullptr}}));
  // An empty directory lists as an empty array. It is spelled json::array() because empty braces
  // would make a null.
  EXPECT_EQ(f.call("plugin:fs|read_dir", {{"path", docs + "/elsewhere"}}), (json{{"ok", json::array()}}));
  // Picking two children does not open their parent: a grant extends downwards only.
  EXPECT_EQ(f.call("plugin:fs|read_dir", {{"path", docs}}), outside(docs));
}

// Shares the permission_denied code with the out-of-scope refusal but has its own wording, so
// comparing whole replies shows which of the two rules turned the path down.
json privateRefusal(const std::string& path) {
  return errorOf("permission_denied", "The path " + path + " holds the application's own data and is not open to the page");
}

// Regression: the data directory is in the scope, and with it the database
// files and the preferences file holding the sign-in lockout, so the page
// could read every record, replace the database or reset its own lockout.
TEST(FileScope, PrivateFilesAreRefusedToEveryCommandEvenWhenPicked) {
  BridgeFixture f;
  f.db.initDatabase();
  const std::string data = f.directories.data;
  const std::string cache = f.directories.cache;
  f.platform.files.createDirectories(cache);
  writeText(data + "/preferences.json", "{\"lockout\":3}");
  writeText(data + "/credentials.json", "{}");
  writeText(data + "/kelvane.db.pre-restore-backup", "SQLite format 3");
  writeText(data + "/notes.txt", "notes");
  ASSERT_EQ(::symlink((data + "/kelvane.db").c_str(), (cache + "/db-link").c_str()), 0);
  // Taken after the setup and before any command, for the byte comparison at the end of the test.
  const std::string before = slurp(data + "/kelvane.db");

  // Picked in a dialog (a user choosing the live database as a "backup")
  // changes nothing.
  f.dialogs.openAnswers.push_back(std::vector<std::string>{data + "/kelvane.db"});
  // The dialog itself still answers normally. The refusal comes later, from the file commands, so
  // the private rule must win over a grant made by picking.
  ASSERT_EQ(f.call("plugin:dialog|open"), (json{{"ok", data + "/kelvane.db"}}));

  // Some of these, such as the .tmp-1 name, are not written by the test, so the rule must go by
  // name and not depend on the file being there. The last entry resolves to the database, while
  // its refusal still quotes the path as sent.
  const std::string privatePaths[] = {
      data + "/kelvane.db",        data + "/kelvane.db-wal",   data + "/kelvane.db-shm",
      data + "/kelvane.db-journal", data + "/kelvane.db.pre-restore-backup", data + "/preferences.json",
      data + "/preferences.json.tmp-1", data + "/credentials.json", data + "/logs/../kelvane.db",
  };
  for (const std::string& path : privatePaths) {
    // Nine paths times twelve calls give 108 replies to compare. copy_file and rename appear
    // twice, with the private path once as source and once as target; notes.txt is an open file,
    // so in the second form only the target can cause the refusal. Even exists is refused, rather
    // than answering whether the file is there.
    const std::pair<const char*, json> calls[] = {
        {"plugin:fs|read_file", {{"path", path}}},
        {"plugin:fs|read_text_file", {{"path", path}}},
        {"plugin:fs|exists", {{"path", path}}},
        {"plugin:fs|stat", {{"path", path}}},
        {"plugin:fs|write_text_file", {{"path", path}, {"data", "{}"}}},
        {"plugin:fs|truncate", {{"path", path}}},
        {"plugin:fs|open", {{"path", path}, {"options", {{"read", true}}}}},
        {"plugin:fs|remove", {{"path", path}}},
        {"plugin:fs|copy_file", {{"fromPath", path}, {"toPath", cache + "/copy"}}},
        {"plugin:fs|copy_file", {{"fromPath", data + "/notes.txt"}, {"toPath", path}}},
        {"plugin:fs|rename", {{"oldPath", path}, {"newPath", cache + "/moved"}}},
        {"plugin:fs|rename", {{"oldPath", data + "/notes.txt"}, {"newPath", path}}},
    };
    for (const auto& [command, args] : calls)
      EXPECT_EQ(f.call(command, args), privateRefusal(path)) << command << " " << path;
  }
  // A link to the database leads to it, and is refused the same way.
  EXPECT_EQ(f.call("plugin:fs|read_file", {{"path", cache + "/db-link"}}), privateRefusal(cache + "/db-link"));
  // The directory holding them can be neither removed nor moved away.
  const json heldBack = errorOf("permission_denied", "The directory " + data +
                                                         " holds the application's own data and cannot be moved or removed");
  // The data directory is in scope and is not itself a private file, so it needs a rule of its
  // own: a recursive removal or a rename would take the private files along without ever naming
  // them.
  EXPECT_EQ(f.call("plugin:fs|remove", {{"path", data}, {"recursive", true}}), heldBack);
  EXPECT_EQ(f.call("plugin:fs|rename", {{"oldPath", data}, {"newPath", cache + "/data"}}), heldBack);

  EXPECT_EQ(slurp(data + "/kelvane.db"), before);
  EXPECT_EQ(slurp(data + "/preferences.json"), "{\"lockout\":3}");
  // notes.txt was the source of every refused rename onto a private path, so finding it intact
  // shows that nothing was moved before the target was checked.
  EXPECT_EQ(slurp(data + "/notes.txt"), "notes");
  EXPECT_FALSE(f.platform.files.exists(cache + "/copy"));
  // The journal name was a target of write, copy and rename, and none of them may have created it.
  EXPECT_FALSE(f.platform.files.exists(data + "/kelvane.db-journal"));
  // The rest of the data directory stays open, names that only start alike too.
  EXPECT_EQ(f.call("plugin:fs|read_text_file", {{"path", data + "/notes.txt"}}), (json{{"ok", "notes"}}));
  // This name shares only "kelvane" with the database. The next one, preferences.jsonl, begins
  // with the whole of "preferences.json" and is still allowed, while preferences.json.tmp-1 was
  // refused above, so a bare prefix comparison would be too broad.
  EXPECT_EQ(f.call("plugin:fs|write_text_file", {{"path", data + "/kelvane-export.csv"}, {"data", "a"}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(f.call("plugin:fs|write_text_file", {{"path", data + "/preferences.jsonl"}, {"data", "a"}}),
            (json{{"ok", nullptr}}));
}

TEST(FsCommands, PathOperationsRoundTrip) {
  BridgeFixture f;
  const std::string data = f.directories.data;
  // Runs a command that should succeed and returns its value. It uses EXPECT because ASSERT macros
  // can only be used in functions returning void; after an error reply it therefore records the
  // failure, returns null and lets the test go on.
  auto ok = [&](const char* command, const json& args) {
    json reply = f.call(command, args);
    EXPECT_TRUE(reply.contains("ok")) << command << " " << reply;
    return reply.value("ok", json());
  };
  ok("plugin:fs|mkdir", {{"path", data + "/exports/daily"}, {"recursive", true}});
  // The values cover both ends of the byte range. 254 and 255 never occur in valid UTF-8, so they
  // would not survive being handled as text.
  ok("plugin:fs|write_file", {{"path", data + "/exports/daily/a.bin"}, {"data", {0, 1, 254, 255}}});
  EXPECT_EQ(ok("plugin:fs|read_file", {{"path", data + "/exports/daily/a.bin"}}), json({0, 1, 254, 255}));
  ok("plugin:fs|write_text_file", {{"path", data + "/exports/b.txt"}, {"data", "one"}});
  ok("plugin:fs|write_text_file", {{"path", data + "/exports/b.txt"}, {"data", "+two"}, {"options", {{"append", true}}}});
  EXPECT_EQ(ok("plugin:fs|read_text_file", {{"path", data + "/exports/b.txt"}}), "one+two");
  // createNew insists on a new file, so an existing one is a conflict. Only the code is compared,
  // which leaves the message free to change.
  EXPECT_EQ(f.call("plugin:fs|write_text_file",
                   {{"path", data + "/exports/b.txt"}, {"data", "x"}, {"options", {{"createNew", true}}}})["error"]["code"],
            "conflict");
  json st = ok("plugin:fs|stat", {{"path", data + "/exports/b.txt"}});
  // "one" plus "+two" is 3 + 4 = 7 bytes, which also shows that the refused createNew write left
  // the content alone.
  EXPECT_EQ(st["size"], 7);
  EXPECT_EQ(st["isFile"], true);
  EXPECT_EQ(st["isDirectory"], false);
  ok("plugin:fs|copy_file", {{"fromPath", data + "/exports/b.txt"}, {"toPath", data + "/exports/c.txt"}});
  ok("plugin:fs|rename", {{"oldPath", data + "/exports/c.txt"}, {"newPath", data + "/exports/d.txt"}});
  ok("plugin:fs|truncate", {{"path", data + "/exports/d.txt"}, {"len", 3}});
  EXPECT_EQ(slurp(data + "/exports/d.txt"), "one");
  // Arrays compare in order, so the listing must be sorted by name: "d.txt" comes before "daily"
  // because "." sorts before "a". c.txt is gone since the rename.
  EXPECT_EQ(ok("plugin:fs|read_dir", {{"path", data + "/exports"}}),
            (json{{{"name", "b.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                  {{"name", "d.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                  {{"name", "daily"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}}));
  // Without recursive, a directory that still has entries is a conflict rather than being emptied.
  EXPECT_EQ(f.call("plugin:fs|remove", {{"path", data + "/exports"}})["error"]["code"], "conflict");
  ok("plugin:fs|remove", {{"path", data + "/exports"}, {"recursive", true}});
  EXPECT_EQ(ok("plugin:fs|exists", {{"path", data + "/exports"}}), false);
  EXPECT_EQ(f.call("plugin:fs|read_file", {{"path", data + "/missing.bin"}}),
            errorOf("not_found", "Could not open " + data + "/missing.bin: No such file or directory"));
  // 256 is the first value that does not fit a byte; one such element makes the whole argument
  // invalid.
  EXPECT_EQ(f.call("plugin:fs|write_file", {{"path", data + "/x"}, {"data", {1, 256}}}),
            errorOf("invalid_argument", "Invalid argument `data` for command plugin:fs|write_file: expected an array of byte values"));
}

TEST(FsCommands, OpenFilesAreUsedByResourceIdUntilClosed) {
  BridgeFixture f;
  const std::string data = f.directories.data;
  // The id from create serves for reading as well as writing, as the calls below rely on.
  json rid = f.call("plugin:fs|create", {{"path", data + "/h.bin"}})["ok"];
  ASSERT_TRUE(rid.is_number_integer());
  EXPECT_EQ(f.call("plugin:fs|write", {{"rid", rid}, {"data", {104, 101, 108, 108, 111}}}), (json{{"ok", 5}}));
  // The file holds the five bytes of "hello". Seeking to 1 and reading 3 gives "ell", which shows
  // that seek and read share one position.
  EXPECT_EQ(f.call("plugin:fs|seek", {{"rid", rid}, {"offset", 1}, {"whence", "start"}}), (json{{"ok", 1}}));
  EXPECT_EQ(f.call("plugin:fs|read", {{"rid", rid}, {"len", 3}}), (json{{"ok", {101, 108, 108}}}));
  EXPECT_EQ(f.call("plugin:fs|fstat", {{"rid", rid}})["ok"]["size"], 5);
  EXPECT_EQ(f.call("plugin:fs|ftruncate", {{"rid", rid}, {"len", 2}}), (json{{"ok", nullptr}}));
  // After the cut to 2 bytes, offset 0 from the end is position 2, so this sees the new size. The
  // read that follows starts at the end and gives an empty array, not an error.
  EXPECT_EQ(f.call("plugin:fs|seek", {{"rid", rid}, {"offset", 0}, {"whence", "end"}}), (json{{"ok", 2}}));
  EXPECT_EQ(f.call("plugin:fs|read", {{"rid", rid}, {"len", 10}}), (json{{"ok", json::array()}}));
  EXPECT_EQ(f.call("plugin:resources|close", {{"rid", rid}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(f.call("plugin:fs|read", {{"rid", rid}, {"len", 1}}),
            errorOf("not_found", "No open file with id " + rid.dump()));
  // An id sent as a string is rejected for its type instead of being converted and looked up.
  EXPECT_EQ(f.call("plugin:fs|seek", {{"rid", "1"}, {"offset", 0}}),
            errorOf("invalid_argument", "Invalid argument `rid` for command plugin:fs|seek: expected an integer"));

  // Covers both line endings, an empty line in the middle and a last line without a newline.
  writeText(data + "/lines.txt", "first\r\nsecond\n\nlast");
  json lines = f.call("plugin:fs|read_text_file_lines", {{"path", data + "/lines.txt"}})["ok"];
  std::vector<json> read;
  // Six calls: four lines, then null for the end, then one more to show that the id is no longer
  // valid.
  for (int i = 0; i < 6; ++i) {
    json next = f.call("plugin:fs|read_text_file_lines_next", {{"rid", lines}});
    // Puts values and error codes in one list. The test is for the "ok" key, not its value,
    // because the end of the file is a successful reply holding null.
    read.push_back(next.contains("ok") ? next["ok"] : next["error"]["code"]);
  }
  // The reader closes itself at the end.
  EXPECT_EQ(read, (std::vector<json>{"first", "second", "", "last", nullptr, "not_found"}));
}

}  // namespace
}  // namespace kelvane::host
