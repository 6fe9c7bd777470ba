// File-system commands over POSIX calls. Every path is checked against the
// scope and the operation then runs on the checked, canonical path, so what
// was checked is what is touched.
#include "host/bridge/fs_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/bundle/request_path.h"

namespace kelvane::host {
namespace {

namespace stdfs = std::filesystem;

// Serves the page's file commands by filling a handler map with one lambda per command. A path
// command has its path checked by the scope, runs a system call on the canonical result and
// reports failures through failErrno, which sorts errno values into error codes and names the path
// as the page gave it. Commands that open a file for later use store the descriptor in a table and
// return an integer id; read, write, seek and the like look it up by that id. The table has one
// mutex and each open file another, so a slow read on one file does not hold up the table.
[[noreturn]] void failErrno(const std::string& what, const std::string& path, int err) {
  std::string message = what + " " + path + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR: throw Error(ErrorCode::NotFound, message);
    case EACCES:
    case EPERM:
    case EROFS: throw Error(ErrorCode::PermissionDenied, message);
    case EEXIST:
    // An exclusive create on an existing file (EEXIST) and a plain remove of a filled directory
    // (ENOTEMPTY) both surface as Conflict.
    case ENOTEMPTY: throw Error(ErrorCode::Conflict, message);
    case EISDIR:
    case EINVAL: throw Error(ErrorCode::InvalidArgument, message);
    default: throw Error(ErrorCode::Internal, message);
  }
}

// Widened to 64 bits before multiplying, and the rest is cut, not rounded: 2 s and 345678901 ns
// give 2345.
int64_t millis(const struct timespec& ts) { return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000; }

// isSymlink can be true only for data from lstat, since stat and fstat describe the target.
// readonly means that no write bit is set for anyone: mode 0444 gives true, 0644 false. It does
// not tell whether this process may write.
Json statJson(const struct stat& st) {
  return Json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", S_ISLNK(st.st_mode)},
              {"size", int64_t(st.st_size)},
              {"mtime", millis(st.st_mtim)},
              {"atime", millis(st.st_atim)},
              {"readonly", (st.st_mode & 0222) == 0},
              {"mode", int64_t(st.st_mode)}};
}

// Reads until read returns 0 instead of trusting a size taken beforehand, so a file that grows or
// reports no size is still read to its end. A signal that interrupts the call leads to a retry.
std::string readAll(int fd, const std::string& path) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      failErrno("Could not read", path, errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// write may accept fewer bytes than offered, so the loop goes on from done until the rest is out.
// Returning therefore means that all of data was written; after a throw, a first part may already
// be in the file.
void writeAll(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failErrno("Could not write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Closes the descriptor when the scope is left, also when readAll or writeAll throws. Keep it a
// local: a copy would close the same number twice.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Turns the page's options into open flags. The defaults depend on one another: append implies
// write, and read is on unless write is. With writeDefault false, empty options give a read-only
// open, {append: true} gives O_WRONLY with O_APPEND, and {read: true, write: true} gives O_RDWR.
int openFlags(const std::string& command, const Json& options, bool writeDefault) {
  bool append = optionalBool(command, options, "append", false);
  bool write = optionalBool(command, options, "write", writeDefault) || append;
  bool truncate = optionalBool(command, options, "truncate", false);
  bool create = optionalBool(command, options, "create", writeDefault);
  bool createNew = optionalBool(command, options, "createNew", false);
  bool read = optionalBool(command, options, "read", !write);
  int flags = O_CLOEXEC;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (truncate) flags |= O_TRUNC;
  // createNew brings in O_CREAT as well, because O_EXCL has a defined meaning only together with
  // it.
  if (create || createNew) flags |= O_CREAT;
  if (createNew) flags |= O_EXCL;
  return flags;
}

}  // namespace

// An open file as the table holds it. Handlers share ownership while they run, so the descriptor
// is closed when the last holder lets go, not at the moment the entry is erased. The mutex covers
// the file position and the read-ahead state, which successive calls carry on from.
struct FsCommands::Resource {
  std::mutex mutex;
  int fd = -1;
  bool lines = false;
  std::string pending;  // read ahead, for line reading
  // Set once read has returned 0; from then on pending is used up without another read.
  bool eof = false;
  ~Resource() {
    if (fd >= 0) ::close(fd);
  }
};

FsCommands::~FsCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  resources_.clear();
}

// Takes over the descriptor: from here on Resource closes it. The entry is filled in before it
// enters the table, and the id is drawn under the same lock, so two opens at once get different
// ids.
int64_t FsCommands::addResource(int fd, bool lines) {
  auto res = std::make_shared<Resource>();
  res->fd = fd;
  res->lines = lines;
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t rid = nextRid_++;
  resources_[rid] = std::move(res);
  return rid;
}

// The table lock ends with this function, and the returned pointer keeps the file alive
// afterwards. Callers then lock the resource's own mutex before they touch the descriptor.
std::shared_ptr<FsCommands::Resource> FsCommands::resource(const std::string& command, const Json& args) {
  int64_t rid = requireInteger(command, args, "rid");
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(rid);
  if (it == resources_.end()) throw Error(ErrorCode::NotFound, "No open file with id " + std::to_string(rid));
  return it->second;
}

int FsCommands::openChecked(const std::string& command, const std::string& path, int flags) {
  std::string checked = scope_.check(path, LinkMode::Follow);
  (void)command;
  // Opens the canonical path, while errors name the path as given. The mode 0666 matters only when
  // a file is created, and the process umask is taken off it.
  int fd = ::open(checked.c_str(), flags, 0666);
  if (fd < 0) failErrno("Could not open", path, errno);
  return fd;
}

// The handlers capture this, so the object must outlive the use of the map.
void FsCommands::addTo(HandlerMap& h) {
  h["plugin:fs|exists"] = [this](const Json& args) -> Json {
    // A path outside the scope throws here; it is not reported as missing. Inside the scope, a
    // stat failure of whatever kind gives false.
    std::string path = scope_.check(requireString("plugin:fs|exists", args, "path"));
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  };
  h["plugin:fs|stat"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|stat", args, "path");
    std::string path = scope_.check(given);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) failErrno("Could not stat", given, errno);
    return statJson(st);
  };
  h["plugin:fs|lstat"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|lstat", args, "path");
    // NoFollow keeps a final symlink unresolved; with Follow, lstat would see the target and could
    // not report the link.
    std::string path = scope_.check(given, LinkMode::NoFollow);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) failErrno("Could not stat", given, errno);
    return statJson(st);
  };
  h["plugin:fs|read_file"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|read_file", args, "path");
    Fd fd{openChecked("plugin:fs|read_file", given, O_RDONLY | O_CLOEXEC)};
    return bytesToJson(readAll(fd.fd, given));
  };
  h["plugin:fs|read_text_file"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|read_text_file", args, "path");
    Fd fd{openChecked("plugin:fs|read_text_file", given, O_RDONLY | O_CLOEXEC)};
    // JSON strings must be UTF-8, and nlohmann::json by default throws when it serialises other
    // bytes, so raw file content is converted first.
    return utf8Lossy(readAll(fd.fd, given));
  };
  h["plugin:fs|read_dir"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|read_dir", args, "path");
    std::string path = scope_.check(given);
    std::error_code ec;
    stdfs::directory_iterator it(path, ec);
    // On POSIX the error code carries an errno number, which is what failErrno sorts by.
    if (ec) failErrno("Could not read the directory", given, ec.value());
    Json entries = Json::array();
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) failErrno("Could not read the directory", given, ec.value());
      std::error_code typeError;
      // symlink_status looks at the entry itself, while is_directory and is_regular_file follow
      // links. A link to a directory thus reports both isDirectory and isSymlink, and a dangling
      // link only isSymlink; typeError keeps such a lookup from throwing.
      auto status = it->symlink_status(typeError);
      entries.push_back(Json{{"name", utf8Lossy(it->path().filename().string())},
                             {"isDirectory", it->is_directory(typeError)},
                             {"isFile", it->is_regular_file(typeError)},
                             {"isSymlink", stdfs::is_symlink(status)}});
    }
    // Directory iteration has no fixed order. The sort compares bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const Json& a, const Json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
    return entries;
  };
  h["plugin:fs|mkdir"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|mkdir";
    std::string given = requireString(command, args, "path");
    std::string path = scope_.check(given);
    // The two forms differ on an existing directory: the recursive one succeeds, plain mkdir fails
    // with Conflict. A missing parent is created by the first and gives NotFound in the second.
    if (optionalBool(command, args, "recursive", false)) {
      std::error_code ec;
      stdfs::create_directories(path, ec);
      if (ec) failErrno("Could not create the directory", given, ec.value());
    } else if (::mkdir(path.c_str(), 0777) != 0) {
      failErrno("Could not create the directory", given, errno);
    }
    return nullptr;
  };
  h["plugin:fs|remove"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|remove";
    std::string given = requireString(command, args, "path");
    std::string path = scope_.checkMovable(given);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) failErrno("Could not remove", given, errno);
    // lstat decides the branch, so a link to a directory is not a directory here and is unlinked,
    // leaving its target alone. Without recursive, rmdir refuses a directory that still has
    // entries.
    if (S_ISDIR(st.st_mode)) {
      if (optionalBool(command, args, "recursive", false)) {
        std::error_code ec;
        stdfs::remove_all(path, ec);  // removes links inside, never their targets
        if (ec) failErrno("Could not remove", given, ec.value());
      } else if (::rmdir(path.c_str()) != 0) {
        failErrno("Could not remove", given, errno);
      }
    } else if (::unlink(path.c_str()) != 0) {
      failErrno("Could not remove", given, errno);
    }
    return nullptr;
  };
  h["plugin:fs|rename"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|rename";
    std::string from = requireString(command, args, "oldPath");
    std::string to = requireString(command, args, "newPath");
    std::string checkedFrom = scope_.checkMovable(from);
    // The destination gets the same check as the source, since rename replaces an existing file
    // there. Both checks come before anything changes.
    std::string checkedTo = scope_.checkMovable(to);
    if (::rename(checkedFrom.c_str(), checkedTo.c_str()) != 0) failErrno("Could not rename", from, errno);
    return nullptr;
  };
  h["plugin:fs|copy_file"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|copy_file";
    std::string from = requireString(command, args, "fromPath");
    std::string to = requireString(command, args, "toPath");
    std::string checkedFrom = scope_.check(from);
    // Both ends are checked with links followed, because the copy reads and writes file content;
    // an existing destination is overwritten.
    std::string checkedTo = scope_.check(to);
    std::error_code ec;
    stdfs::copy_file(checkedFrom, checkedTo, stdfs::copy_options::overwrite_existing, ec);
    if (ec) failErrno("Could not copy " + from + " to", to, ec.value());
    return nullptr;
  };
  h["plugin:fs|truncate"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|truncate";
    std::string given = requireString(command, args, "path");
    // Without len the file is emptied; a len beyond the current size extends it with zero bytes.
    int64_t len = optionalInteger(command, args, "len", 0);
    if (len < 0) badArgument(command, "len", "a length of at least 0");
    std::string path = scope_.check(given);
    if (::truncate(path.c_str(), len) != 0) failErrno("Could not truncate", given, errno);
    return nullptr;
  };
  // Shared by the byte and text commands. Without options the file is created if missing and
  // emptied if present. append keeps the old content, create: false makes a missing file NotFound,
  // and createNew makes an existing one a Conflict before its content is touched.
  auto writeFile = [this](const std::string& command, const Json& args, const std::string& data) -> Json {
    std::string given = requireString(command, args, "path");
    Json options = optionalObject(command, args, "options");
    bool append = optionalBool(command, options, "append", false);
    bool create = optionalBool(command, options, "create", true);
    bool createNew = optionalBool(command, options, "createNew", false);
    int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    if (create || createNew) flags |= O_CREAT;
    if (createNew) flags |= O_EXCL;
    Fd fd{openChecked(command, given, flags)};
    writeAll(fd.fd, data, given);
    return nullptr;
  };
  h["plugin:fs|write_file"] = [writeFile](const Json& args) -> Json {
    // data is taken out of args before writeFile runs, so an exception at that point leaves the
    // file unopened and its content intact.
    return writeFile("plugin:fs|write_file", args, requireBytes("plugin:fs|write_file", args, "data"));
  };
  h["plugin:fs|write_text_file"] = [writeFile](const Json& args) -> Json {
    return writeFile("plugin:fs|write_text_file", args, requireString("plugin:fs|write_text_file", args, "data"));
  };
  h["plugin:fs|create"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|create", args, "path");
    // Opened for reading as well as writing, so the page can seek back and read what it wrote;
    // existing content is dropped.
    return addResource(openChecked("plugin:fs|create", given, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC), false);
  };
  h["plugin:fs|open"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|open";
    std::string given = requireString(command, args, "path");
    int flags = openFlags(command, optionalObject(command, args, "options"), false);
    return addResource(openChecked(command, given, flags), false);
  };
  h["plugin:fs|read"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|read";
    auto res = resource(command, args);
    int64_t len = requireInteger(command, args, "len");
    if (len <= 0) badArgument(command, "len", "a length above 0");
    std::lock_guard<std::mutex> lock(res->mutex);
    std::string buf(static_cast<size_t>(len), '\0');
    ssize_t n;
    // A single read, repeated only after an interrupting signal, so the result may be shorter than
    // len: with 4 bytes left, a len of 10 returns 4. An empty result means the end of the file.
    do {
      n = ::read(res->fd, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    // args["rid"] is known to be an integer here, because resource has already required it; on a
    // const Json a missing key would be undefined behaviour.
    if (n < 0) failErrno("Could not read", "file " + std::to_string(args["rid"].get<int64_t>()), errno);
    buf.resize(static_cast<size_t>(n));
    return bytesToJson(buf);
  };
  h["plugin:fs|write"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|write";
    auto res = resource(command, args);
    std::string data = requireBytes(command, args, "data");
    // Held across the whole writeAll loop, so two writes to the same id cannot mix their parts.
    std::lock_guard<std::mutex> lock(res->mutex);
    writeAll(res->fd, data, "file " + std::to_string(args["rid"].get<int64_t>()));
    return data.size();
  };
  h["plugin:fs|seek"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|seek";
    auto res = resource(command, args);
    int64_t offset = requireInteger(command, args, "offset");
    // A missing or null whence counts from the start. With "end" and an offset of -10 the new
    // position is ten bytes before the end; a position below zero fails as InvalidArgument.
    int whence = SEEK_SET;
    auto it = args.find("whence");
    if (it != args.end() && !it->is_null()) {
      if (*it == "start" || *it == 0) whence = SEEK_SET;
      else if (*it == "current" || *it == 1) whence = SEEK_CUR;
      else if (*it == "end" || *it == 2) whence = SEEK_END;
      else badArgument(command, "whence", "\"start\", \"current\" or \"end\"");
    }
    std::lock_guard<std::mutex> lock(res->mutex);
    off_t at = ::lseek(res->fd, offset, whence);
    if (at < 0) failErrno("Could not seek in", "file " + std::to_string(args["rid"].get<int64_t>()), errno);
    return int64_t(at);
  };
  h["plugin:fs|fstat"] = [this](const Json& args) -> Json {
    auto res = resource("plugin:fs|fstat", args);
    std::lock_guard<std::mutex> lock(res->mutex);
    struct stat st;
    // Asks the descriptor, not a path, so it still answers after the file was renamed or removed.
    if (::fstat(res->fd, &st) != 0) failErrno("Could not stat", "file " + std::to_string(args["rid"].get<int64_t>()), errno);
    return statJson(st);
  };
  h["plugin:fs|ftruncate"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|ftruncate";
    auto res = resource(command, args);
    int64_t len = optionalInteger(command, args, "len", 0);
    if (len < 0) badArgument(command, "len", "a length of at least 0");
    std::lock_guard<std::mutex> lock(res->mutex);
    // Changes the size but leaves the file position where it was.
    if (::ftruncate(res->fd, len) != 0)
      failErrno("Could not truncate", "file " + std::to_string(args["rid"].get<int64_t>()), errno);
    return nullptr;
  };
  h["plugin:fs|read_text_file_lines"] = [this](const Json& args) -> Json {
    std::string given = requireString("plugin:fs|read_text_file_lines", args, "path");
    // The true marks the id for line reading, which read_text_file_lines_next insists on.
    return addResource(openChecked("plugin:fs|read_text_file_lines", given, O_RDONLY | O_CLOEXEC), true);
  };
  h["plugin:fs|read_text_file_lines_next"] = [this](const Json& args) -> Json {
    const std::string command = "plugin:fs|read_text_file_lines_next";
    auto res = resource(command, args);
    // A unique_lock because the end-of-file branch has to release it early.
    std::unique_lock<std::mutex> lock(res->mutex);
    if (!res->lines) badArgument(command, "rid", "a file opened with read_text_file_lines");
    size_t newline;
    // Searches the read-ahead first and reads more only when it holds no newline, so one block can
    // serve many calls. A line longer than the buffer simply gathers over several reads.
    while ((newline = res->pending.find('\n')) == std::string::npos && !res->eof) {
      char buf[65536];
      ssize_t n = ::read(res->fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failErrno("Could not read", "file " + std::to_string(args["rid"].get<int64_t>()), errno);
      if (n == 0) res->eof = true;
      res->pending.append(buf, static_cast<size_t>(n));
    }
    // Nothing left: null ends the iteration, while a blank line comes back as an empty string. The
    // id is dropped here, so closing it afterwards gives NotFound.
    if (newline == std::string::npos && res->pending.empty()) {
      // The file's lock is released before the table's is taken, so this handler does not hold
      // both at once.
      lock.unlock();
      std::lock_guard<std::mutex> tableLock(mutex_);
      resources_.erase(args["rid"].get<int64_t>());
      return nullptr;
    }
    // For content "a\r\nb" the first call returns "a" and leaves "b"; the second finds no newline,
    // reaches the end and returns "b"; the third returns null.
    std::string line = newline == std::string::npos ? res->pending : res->pending.substr(0, newline);
    res->pending.erase(0, newline == std::string::npos ? res->pending.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Converted per complete line, so a character split between two reads is whole again by now.
    return utf8Lossy(line);
  };
  h["plugin:resources|close"] = [this](const Json& args) -> Json {
    int64_t rid = requireInteger("plugin:resources|close", args, "rid");
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing drops the table's share only; a handler still running on this file keeps the
    // descriptor open until it returns.
    if (resources_.erase(rid) == 0) throw Error(ErrorCode::NotFound, "No open file with id " + std::to_string(rid));
    return nullptr;
  };
}

}  // namespace kelvane::host
