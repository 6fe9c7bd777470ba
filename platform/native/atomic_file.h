// Whole-file replacement that a crash cannot tear: the one way this program
// rewrites a small file in place (device preferences, the credential
// fallback, files the page saves).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace kelvane::platform {

// The directory part of `path` ("." for a bare name, "/" at the root).
std::string parentDirectoryOf(const std::string& path);

// The identity of one version of a file: a change by any writer moves one
// of these (a rename the inode, an in-place write the size or times).
struct FileStamp {
  bool exists = false;
  unsigned long long dev = 0, ino = 0, size = 0;
  long long mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp fileStampOf(const struct ::stat& st);

// "<what> <path>: <strerror(err)>", the message of every file error here.
std::string osErrorText(const std::string& what, const std::string& path, int err);

// Writes all of `data` to `fd`, retrying short writes and EINTR; throws
// std::runtime_error naming `path` otherwise.
void writeAllTo(int fd, std::string_view data, const std::string& path);

// Writes `data` to a fresh temporary "<path>.tmp-<pid>-<n>" beside `path`
// with exactly `mode`, flushes it, renames it over `path` and flushes the
// directory. A crash leaves the old or the new content, never a mix; a
// temporary left by a crash keeps that prefix, so its owner can sweep it.
// Returns the stat of the file now at `path`. REQUIRES: the directory exists.
// Throws std::runtime_error and removes the temporary on failure.
struct stat replaceFileAtomically(const std::string& path, std::string_view data, unsigned mode);

}  // namespace kelvane::platform
