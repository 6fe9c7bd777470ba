// Native adapters of the ports that need no library beyond libc: the system
// clock, the kernel's random source and POSIX files.
#pragma once

#include "platform/ports.h"

namespace kelvane::platform {

class SystemClock final : public Clock {
 public:
  int64_t nowMs() override;
};

// getrandom(2); blocks only until the kernel pool is first seeded.
class OsRandom final : public Random {
 public:
  void fill(uint8_t* out, size_t size) override;
};

class PosixFiles final : public Files {
 public:
  bool exists(const std::string& path) override;
  std::string read(const std::string& path, size_t maxBytes = 0) override;
  void writeAtomic(const std::string& path, const std::string& data) override;
  void copy(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override;
  void createDirectories(const std::string& path) override;
};

// Until crash reports have their own service, a stuck queue row or an
// unexpected error is only logged with its tags.
class LoggingCrashReporter final : public CrashReporter {
 public:
  void reportNonFatal(const std::string& message, const nlohmann::json& tags) override;
};

// The per-user data directory of the application: $XDG_DATA_HOME/<bundle id>,
// falling back to $HOME/.local/share/<bundle id>. Not created here.
std::string userDataDirectory();

// The application's bundle identifier; it names the per-user directories.
inline constexpr const char* kBundleId = "com.kelvane.app";

}  // namespace kelvane::platform
