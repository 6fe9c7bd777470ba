/*
 * Checks how page options turn into dialog specs by passing JSON literals to the spec functions
 * and comparing the plain fields that come back. Where many inputs obey one rule, a table of cases
 * runs through a loop and each expectation prints its input, so a failing row can be told from its
 * neighbours. The tests share no state.
 */
#include "host/linux/dialog_options.h"

#include <gtest/gtest.h>

namespace kelvane::host::gtk {
namespace {

using Json = nlohmann::json;
using Action = FileDialogSpec::Action;

// Each letter becomes a pair in brackets while digits and dots stay as they are, so "sqlite3" ends
// in a plain 3 and "tar.gz" keeps its inner dot. A literal "[" has to stand in brackets of its
// own, which turns "a[b" into "*.[aA][[][bB]".
TEST(DialogOptions, ExtensionsBecomeCaseInsensitivePatterns) {
  struct Case {
    const char* extension;
    const char* pattern;
  } cases[] = {
      {"klv", "*.[kK][lL][vV]"},   // a backup named BACKUP.KLV is still offered
      {".klv", "*.[kK][lL][vV]"},
      {"*.klv", "*.[kK][lL][vV]"},
      {"sqlite3", "*.[sS][qQ][lL][iI][tT][eE]3"},
      {"*", "*"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a[b", "*.[aA][[][bB]"},    // glob characters are literal
      {"", ""},
      {"../x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extensionPattern(c.extension), c.pattern) << c.extension;
}

TEST(DialogOptions, OpenDialogForARestore) {
  FileDialogSpec spec = openDialogSpec({{"title", "Restore"},
                                        {"multiple", false},
                                        {"filters", {{{"name", "Kelvane Backup"},
                                                      {"extensions", {"klv", "db", "sqlite", "sqlite3"}}}}}});
  EXPECT_EQ(spec.action, Action::Open);
  EXPECT_EQ(spec.title, "Restore");
  EXPECT_FALSE(spec.multiple);
  ASSERT_EQ(spec.filters.size(), 1u);
  EXPECT_EQ(spec.filters[0].name, "Kelvane Backup");
  EXPECT_EQ(spec.filters[0].patterns,
            (std::vector<std::string>{"*.[kK][lL][vV]", "*.[dD][bB]", "*.[sS][qQ][lL][iI][tT][eE]",
                                      "*.[sS][qQ][lL][iI][tT][eE]3"}));
}

// The path is cut at its last slash. "/backup.klv" must keep "/" as its folder, because an empty
// folder means the toolkit's default, and a trailing slash leaves no name to propose.
TEST(DialogOptions, SaveDialogSplitsTheProposedPath) {
  struct Case {
    const char* defaultPath;
    const char* folder;
    const char* fileName;
  } cases[] = {
      {"kelvane_backup_2026-01-15_10-00-00.klv", "", "kelvane_backup_2026-01-15_10-00-00.klv"},
      {"/home/till/Documents/backup.klv", "/home/till/Documents", "backup.klv"},
      {"/backup.klv", "/", "backup.klv"},
      {"/home/till/", "/home/till", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    FileDialogSpec spec = saveDialogSpec({{"defaultPath", c.defaultPath}});
    EXPECT_EQ(spec.action, Action::Save) << c.defaultPath;
    EXPECT_EQ(spec.folder, c.folder) << c.defaultPath;
    EXPECT_EQ(spec.fileName, c.fileName) << c.defaultPath;
  }
}

// A folder picker takes the whole defaultPath as its folder instead of cutting it into "/srv" and
// "exports", and drops even a valid filter.
TEST(DialogOptions, FolderPickerStartsInTheNamedFolderAndHasNoFilters) {
  FileDialogSpec spec = openDialogSpec(
      {{"directory", true}, {"defaultPath", "/srv/exports"}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}});
  EXPECT_EQ(spec.action, Action::OpenFolder);
  EXPECT_EQ(spec.folder, "/srv/exports");
  EXPECT_EQ(spec.fileName, "");
  EXPECT_TRUE(spec.filters.empty());
}

TEST(DialogOptions, MalformedOptionsFallBackToDefaults) {
  // The first three rows are not objects at all. In the fourth, "yes" and 1 must not count as
  // true, and in the last no filter entry yields a pattern, so none is kept.
  const Json cases[] = {
      Json(nullptr),
      Json("open"),
      Json::array({1, 2}),
      {{"title", 5}, {"multiple", "yes"}, {"directory", 1}, {"defaultPath", false}, {"filters", "klv"}},
      {{"filters", {nullptr, {{"name", "Empty"}, {"extensions", Json::array()}}, {{"extensions", {7, ""}}}}}},
  };
  for (const Json& options : cases) {
    FileDialogSpec spec = openDialogSpec(options);
    EXPECT_EQ(spec.action, Action::Open) << options;
    EXPECT_EQ(spec.title, "") << options;
    EXPECT_FALSE(spec.multiple) << options;
    EXPECT_EQ(spec.folder, "") << options;
    EXPECT_TRUE(spec.filters.empty()) << options;
  }
  // A filter without a name is named after its first pattern.
  FileDialogSpec unnamed = openDialogSpec({{"filters", {{{"extensions", {"csv"}}}}}});
  ASSERT_EQ(unnamed.filters.size(), 1u);
  EXPECT_EQ(unnamed.filters[0].name, "*.[cC][sS][vV]");
}

TEST(DialogOptions, MessageKindsAndLabels) {
  EXPECT_EQ(messageDialogSpec({{"kind", "warning"}}).kind, MessageDialogSpec::Kind::Warning);
  EXPECT_EQ(messageDialogSpec({{"kind", "error"}}).kind, MessageDialogSpec::Kind::Error);
  // An unknown kind falls back to Info, so the message is still shown.
  EXPECT_EQ(messageDialogSpec({{"kind", "shout"}}).kind, MessageDialogSpec::Kind::Info);
  MessageDialogSpec confirm = messageDialogSpec(
      {{"title", "Restore from backup?"}, {"message", "This cannot be undone."}, {"okLabel", "Restore Data"},
       {"cancelLabel", "Cancel"}});
  EXPECT_EQ(confirm.title, "Restore from backup?");
  EXPECT_EQ(confirm.message, "This cannot be undone.");
  EXPECT_EQ(confirm.okLabel, "Restore Data");
  EXPECT_EQ(confirm.cancelLabel, "Cancel");
}

}  // namespace
}  // namespace kelvane::host::gtk
