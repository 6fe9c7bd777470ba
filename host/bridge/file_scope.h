// The file scope of the page's file-system commands: the application's
// configuration, data, local-data, cache and log directories (each directory
// and everything below it) plus the files and directories the user picked in
// a native dialog during this run. Paths are canonicalised before the check
// (symlinks resolved, "." and ".." removed), so neither ".." nor a symlink
// leads out of the scope.
//
// Private files are outside the scope wherever they lie, even inside an app
// directory or a picked one: the core's database with its journal, its
// write-ahead log and its backup siblings, the preferences file (which holds
// the sign-in lockout) and the credential file. A page that could read or
// write them could bypass every check the core makes. A directory that holds
// a private file may not be removed or renamed either, which would move the
// file out from under its name.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::host {

// The per-user directories of the application, named after the bundle id.
struct AppDirectories {
  std::string config;     // $XDG_CONFIG_HOME/com.kelvane.app
  std::string data;       // $XDG_DATA_HOME/com.kelvane.app
  std::string localData;  // the same as data on Linux
  std::string cache;      // $XDG_CACHE_HOME/com.kelvane.app
  std::string log;        // <data>/logs
};

// The directories of the running user (XDG variables, falling back to $HOME).
AppDirectories appDirectories();

// Whether a check follows a symlink in the final path component: reading or
// writing through a path acts on its target; removing, renaming or lstat-ing
// it acts on the link itself.
enum class LinkMode { Follow, NoFollow };

class FileScope {
 public:
  // `privateFiles`: paths refused with everything named after them
  // ("<file>-wal", "<file>.pre-restore-backup", "<file>.tmp-1").
  explicit FileScope(AppDirectories dirs, const std::vector<std::string>& privateFiles = {});

  // Adds a path picked in a dialog: a file alone, or a directory with
  // everything below it.
  void allowPicked(const std::string& path, bool directory);

  // The canonical form of `path` when it lies inside the scope. Throws
  // Error(invalid_argument) for a path that is not absolute and
  // Error(permission_denied) naming the path when it lies outside or is a
  // private file.
  std::string check(const std::string& path, LinkMode mode = LinkMode::Follow) const;
  bool allows(const std::string& path, LinkMode mode = LinkMode::Follow) const;
  // check() with LinkMode::NoFollow, also refusing a directory that holds a
  // private file: for removing and renaming.
  std::string checkMovable(const std::string& path) const;

  const AppDirectories& directories() const { return dirs_; }

 private:
  struct Root {
    std::string path;  // canonical
    bool recursive;
  };
  bool isPrivate(const std::string& canonical) const;
  bool holdsPrivate(const std::string& canonical) const;

  AppDirectories dirs_;
  std::vector<std::string> private_;  // canonical; fixed at construction
  mutable std::mutex mutex_;
  std::vector<Root> roots_;  // GUARDED_BY(mutex_)
};

// `path` made canonical for a scope check: absolute, symlinks of the existing
// part resolved (of the final component too with LinkMode::Follow), the rest
// normalised lexically. nullopt for a relative or empty path.
std::optional<std::string> canonicalPath(const std::string& path, LinkMode mode);

}  // namespace kelvane::host
