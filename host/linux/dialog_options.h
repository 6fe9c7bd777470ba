// What a native dialog shows, read from the page's options. Kept apart from
// the GTK calls so the reading rules are tested without a display.
//
//   open:    {title, defaultPath, multiple, directory, filters: [{name, extensions}]}
//   save:    {title, defaultPath, filters}
//   message: {title, message, kind: "info" | "warning" | "error"}
//   confirm: the same, plus okLabel and cancelLabel
//
// Unknown keys are ignored and a value of the wrong type counts as absent:
// the dialog still opens with its defaults rather than failing the command.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::host::gtk {

struct FileFilterSpec {
  std::string name;
  // Glob patterns matching the extensions without regard to case ("klv" ->
  // "*.[kK][lL][vV]"); "*" matches every file.
  std::vector<std::string> patterns;
};

struct FileDialogSpec {
  enum class Action { Open, OpenFolder, Save } action = Action::Open;
  std::string title;
  bool multiple = false;
  std::string folder;    // folder to start in (empty: the toolkit's default)
  std::string fileName;  // proposed name (save) or file to preselect (open)
  std::vector<FileFilterSpec> filters;
};

struct MessageDialogSpec {
  enum class Kind { Info, Warning, Error } kind = Kind::Info;
  std::string title;
  std::string message;
  std::string okLabel;      // empty: the toolkit's own label
  std::string cancelLabel;  // confirm only
};

FileDialogSpec openDialogSpec(const nlohmann::json& options);
FileDialogSpec saveDialogSpec(const nlohmann::json& options);
MessageDialogSpec messageDialogSpec(const nlohmann::json& options);

// The case-insensitive glob for one extension ("klv", ".klv" or "*.klv");
// empty for an extension that is empty or holds a path separator.
std::string extensionPattern(const std::string& extension);

}  // namespace kelvane::host::gtk
