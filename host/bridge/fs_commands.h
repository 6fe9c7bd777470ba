// The page's file-system commands ("plugin:fs|..."), each confined to the
// file scope. Paths are absolute; file contents travel as arrays of byte
// values, text as strings (invalid UTF-8 replaced). Open files are named by
// a resource id until "plugin:resources|close" or the bridge ends.
//
// Arguments (camelCase):
//   exists, stat, lstat, read_file, read_text_file, read_dir  {path}
//   mkdir {path, recursive?}          remove {path, recursive?}
//   rename {oldPath, newPath}         copy_file {fromPath, toPath}
//   truncate {path, len?}             create {path} -> rid
//   write_file {path, data: [bytes], options?: {append, create, createNew}}
//   write_text_file {path, data: string, options?}
//   open {path, options?: {read, write, append, truncate, create, createNew}} -> rid
//   read {rid, len} -> [bytes] (empty at the end)   write {rid, data} -> count
//   seek {rid, offset, whence: "start"|"current"|"end"} -> position
//   fstat {rid}   ftruncate {rid, len?}
//   read_text_file_lines {path} -> rid; read_text_file_lines_next {rid} -> line or null at the end
// stat results: {isFile, isDirectory, isSymlink, size, mtime, atime, readonly, mode}
// (times in milliseconds since the epoch).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/bridge/arguments.h"
#include "host/bridge/file_scope.h"

namespace kelvane::host {

class FsCommands {
 public:
  explicit FsCommands(FileScope& scope) : scope_(scope) {}
  ~FsCommands();
  FsCommands(const FsCommands&) = delete;
  FsCommands& operator=(const FsCommands&) = delete;

  // Registers the implemented fs commands and "plugin:resources|close".
  void addTo(HandlerMap& handlers);

 private:
  struct Resource;
  int64_t addResource(int fd, bool lines);
  std::shared_ptr<Resource> resource(const std::string& command, const Json& args);
  int openChecked(const std::string& command, const std::string& path, int flags);

  FileScope& scope_;
  std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<Resource>> resources_;  // GUARDED_BY(mutex_)
  int64_t nextRid_ = 1;                                     // GUARDED_BY(mutex_)
};

}  // namespace kelvane::host
