// Scope checks for the page's file commands.
#include "host/bridge/file_scope.h"

#include <cstdlib>
#include <filesystem>

#include "platform/native/native_ports.h"
#include "store/error.h"

namespace kelvane::host {
namespace {

namespace fs = std::filesystem;

// Decides whether a path may be touched by comparing its canonical form with two lists: roots that
// open part of the file tree, and private files that stay shut. The constructor fills both and
// allowPicked adds roots later, so roots are scanned under a mutex while the private list needs
// none. The check method does the work and returns the canonical path for the caller to act on;
// the other public checks build on it.
std::string xdgOr(const char* variable, const char* homeRelative) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + homeRelative;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The character after the root must be a slash, or "/a/bc" would count as inside "/a/b". The root
// "/" needs its own case because it already ends in that slash.
bool inside(const std::string& path, const std::string& root, bool recursive) {
  if (path == root) return true;
  if (!recursive) return false;
  if (root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

AppDirectories appDirectories() {
  AppDirectories dirs;
  std::string id = platform::kBundleId;
  dirs.config = xdgOr("XDG_CONFIG_HOME", ".config") + "/" + id;
  dirs.data = platform::userDataDirectory();
  dirs.localData = dirs.data;
  dirs.cache = xdgOr("XDG_CACHE_HOME", ".cache") + "/" + id;
  dirs.log = dirs.data + "/logs";
  return dirs;
}

std::optional<std::string> canonicalPath(const std::string& path, LinkMode mode) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::error_code ec;
  fs::path p(path);
  if (mode == LinkMode::NoFollow) {
    fs::path name = fs::path(withoutTrailingSlash(path)).filename();
    // "/", "." and ".." name no entry that could be a link, so they fall through to full
    // resolution below.
    if (!name.empty() && name != "." && name != "..") {
      // Resolves the parent alone and puts the name back untouched: for "/a/link/" the parent "/a"
      // is resolved and "link" is kept, whatever it points to.
      fs::path parent = weakly_canonical(fs::path(withoutTrailingSlash(path)).parent_path(), ec);
      if (ec) return std::nullopt;
      return withoutTrailingSlash((parent / name).lexically_normal().string());
    }
  }
  fs::path resolved = weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  return withoutTrailingSlash(resolved.lexically_normal().string());
}

FileScope::FileScope(AppDirectories dirs, const std::vector<std::string>& privateFiles) : dirs_(std::move(dirs)) {
  for (const std::string* dir : {&dirs_.config, &dirs_.data, &dirs_.localData, &dirs_.cache, &dirs_.log}) {
    // A directory that cannot be made canonical is left out, which narrows the scope instead of
    // failing construction.
    if (auto canonical = canonicalPath(*dir, LinkMode::Follow)) roots_.push_back({*canonical, true});
  }
  for (const std::string& file : privateFiles) {
    if (file.empty()) continue;
    std::error_code ec;
    // canonicalPath refuses relative paths, so a relative private file is first tied to the
    // current working directory.
    std::string absolute = fs::absolute(file, ec).string();
    if (ec) continue;
    // Both forms: the name as given and, when it is a symlink, its target.
    for (LinkMode mode : {LinkMode::NoFollow, LinkMode::Follow})
      if (auto canonical = canonicalPath(absolute, mode)) private_.push_back(*canonical);
  }
}

// Matches the file and its siblings by prefix: "/d/x.db" covers "/d/x.db-wal" and "/d/x.db.bak",
// but not "/d/x.dbx".
bool FileScope::isPrivate(const std::string& canonical) const {
  for (const std::string& file : private_) {
    if (canonical.compare(0, file.size(), file) != 0) continue;
    if (canonical.size() == file.size()) return true;
    char next = canonical[file.size()];
    if (next == '-' || next == '.') return true;
  }
  return false;
}

// True for a directory strictly above a private file; the file itself is left to isPrivate.
bool FileScope::holdsPrivate(const std::string& canonical) const {
  for (const std::string& file : private_)
    if (inside(file, canonical, true) && file != canonical) return true;
  return false;
}

void FileScope::allowPicked(const std::string& path, bool directory) {
  // Both forms: a picked symlink may be read through (its target) and
  // lstat-ed or removed (the link itself).
  auto target = canonicalPath(path, LinkMode::Follow);
  auto link = canonicalPath(path, LinkMode::NoFollow);
  std::lock_guard<std::mutex> lock(mutex_);
  if (target) roots_.push_back({*target, directory});
  // For an ordinary file both forms are equal and one root is enough.
  if (link && link != target) roots_.push_back({*link, directory});
}

std::string FileScope::check(const std::string& path, LinkMode mode) const {
  if (path.empty() || path[0] != '/')
    throw Error(ErrorCode::InvalidArgument, "The path \"" + path + "\" is not absolute");
  auto canonical = canonicalPath(path, mode);
  // Comes before the root scan, so even a private file picked in a dialog stays refused.
  if (canonical && isPrivate(*canonical))
    throw Error(ErrorCode::PermissionDenied, "The path " + path + " holds the application's own data and is not open to the page");
  if (canonical) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Root& root : roots_)
      if (inside(*canonical, root.path, root.recursive)) return *canonical;
  }
  throw Error(ErrorCode::PermissionDenied, "The path " + path + " is outside the allowed file scope");
}

// NoFollow because removing or renaming acts on the link, not on its target.
std::string FileScope::checkMovable(const std::string& path) const {
  std::string canonical = check(path, LinkMode::NoFollow);
  if (holdsPrivate(canonical))
    throw Error(ErrorCode::PermissionDenied,
                "The directory " + path + " holds the application's own data and cannot be moved or removed");
  return canonical;
}

bool FileScope::allows(const std::string& path, LinkMode mode) const {
  try {
    check(path, mode);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace kelvane::host
