/*
 * Turns the JSON options of a dialog request into plain specs for open, save and message dialogs.
 * Each builder reads its fields through the same tolerant helpers, so a missing or wrongly typed
 * option becomes an empty string, false or no filter instead of an exception. File extensions
 * become glob patterns that match either letter case.
 */
#include "host/linux/dialog_options.h"

#include <cctype>

namespace kelvane::host::gtk {
namespace {

using Json = nlohmann::json;

// The type check comes before get(), which throws on a value that is not a string.
std::string stringOption(const Json& options, const char* key) {
  if (!options.is_object()) return {};
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool boolOption(const Json& options, const char* key) {
  if (!options.is_object()) return false;
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

std::vector<FileFilterSpec> filters(const Json& options) {
  std::vector<FileFilterSpec> out;
  // contains() must come first: operator[] on a const object requires the key to exist.
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return out;
  for (const Json& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    FileFilterSpec spec;
    spec.name = stringOption(filter, "name");
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const Json& extension : filter["extensions"]) {
        if (!extension.is_string()) continue;
        std::string pattern = extensionPattern(extension.get<std::string>());
        if (!pattern.empty()) spec.patterns.push_back(pattern);
      }
    }
    // A filter without a usable pattern is dropped, even if it has a name.
    if (spec.patterns.empty()) continue;
    if (spec.name.empty()) spec.name = spec.patterns.front();
    out.push_back(std::move(spec));
  }
  return out;
}

// Splits defaultPath into a starting folder and a file name. A path ending in
// "/" is a folder; a bare name has no folder.
void splitDefaultPath(const std::string& path, FileDialogSpec& spec) {
  if (path.empty()) return;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    spec.fileName = path;
    return;
  }
  // "/home/a/x.pdf" gives folder "/home/a" and name "x.pdf". For "/x.pdf" the slash is at 0, where
  // substr would give an empty folder instead of the root.
  spec.folder = slash == 0 ? "/" : path.substr(0, slash);
  spec.fileName = path.substr(slash + 1);
}

}  // namespace

// Accepts "pdf", ".pdf" and "*.pdf" alike and gives "*.[pP][dD][fF]" for each. An empty result
// means the extension is unusable, and filters() skips it.
std::string extensionPattern(const std::string& extension) {
  std::string ext = extension;
  if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
  else if (!ext.empty() && ext[0] == '.') ext = ext.substr(1);
  // Tested after the prefix is removed, so "*.*" also matches every file; the loop below would
  // turn the star into a literal one.
  if (ext == "*") return "*";
  if (ext.empty() || ext.find('/') != std::string::npos) return {};
  std::string pattern = "*.";
  for (char c : ext) {
    // The cast matters: isalpha, tolower and toupper are undefined for negative char values.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Glob characters in an extension are taken literally.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

FileDialogSpec openDialogSpec(const Json& options) {
  FileDialogSpec spec;
  // The action is set first because it decides below how defaultPath is read and whether filters
  // apply.
  spec.action = boolOption(options, "directory") ? FileDialogSpec::Action::OpenFolder : FileDialogSpec::Action::Open;
  spec.title = stringOption(options, "title");
  spec.multiple = boolOption(options, "multiple");
  std::string defaultPath = stringOption(options, "defaultPath");
  if (spec.action == FileDialogSpec::Action::OpenFolder) {
    spec.folder = defaultPath;  // a folder picker starts in the named folder itself
  } else {
    splitDefaultPath(defaultPath, spec);
    spec.filters = filters(options);
  }
  return spec;
}

FileDialogSpec saveDialogSpec(const Json& options) {
  FileDialogSpec spec;
  spec.action = FileDialogSpec::Action::Save;
  spec.title = stringOption(options, "title");
  // "/tmp/report.csv" opens in "/tmp" with "report.csv" as the file name.
  splitDefaultPath(stringOption(options, "defaultPath"), spec);
  spec.filters = filters(options);
  return spec;
}

MessageDialogSpec messageDialogSpec(const Json& options) {
  MessageDialogSpec spec;
  std::string kind = stringOption(options, "kind");
  // Kinds are matched exactly, in lower case; other values leave the spec's default kind.
  if (kind == "warning") spec.kind = MessageDialogSpec::Kind::Warning;
  else if (kind == "error") spec.kind = MessageDialogSpec::Kind::Error;
  spec.title = stringOption(options, "title");
  spec.message = stringOption(options, "message");
  spec.okLabel = stringOption(options, "okLabel");
  spec.cancelLabel = stringOption(options, "cancelLabel");
  return spec;
}

}  // namespace kelvane::host::gtk
