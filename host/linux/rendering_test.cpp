/*
 * Checks the two start-up decisions against real files and variables instead of mocks. Render
 * nodes are ordinary files in temporary directories, since detection goes by file name alone,
 * while the bus case binds a real socket because there the file type counts. Both tests walk a
 * table of cases, and the helper classes undo their changes to disk and environment when they
 * leave scope.
 */
#include "host/linux/rendering.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kelvane::host::gtk {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvane-rendering-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned. A
    // variable that was unset stays nullopt and is unset again afterwards, not left empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Rendering, ARenderNodeMeansGpuAndTheOverrideWins) {
  TempDir withNode, cardOnly, empty;
  std::ofstream(withNode.path() / "card0").put('x');
  std::ofstream(withNode.path() / "renderD128").put('x');
  std::ofstream(cardOnly.path() / "card0").put('x');  // a display device without a render node
  // A missing directory counts as one without render nodes: the iterator reports an error code,
  // the loop is skipped and the answer is Cpu.
  struct Case {
    fs::path dir;
    const char* override;
    Rendering expected;
  } cases[] = {
      {withNode.path(), "", Rendering::Gpu},
      {cardOnly.path(), "", Rendering::Cpu},
      {empty.path(), "", Rendering::Cpu},
      {empty.path() / "missing", "", Rendering::Cpu},
      {empty.path(), "on", Rendering::Gpu},
      {withNode.path(), "off", Rendering::Cpu},
      {withNode.path(), "maybe", Rendering::Gpu},  // not an override: detection decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseRendering(c.dir.string(), c.override), c.expected) << c.dir << " " << c.override;
  }
}

TEST(Rendering, TheSessionBusIsMissingOnlyWithoutAddressAndWithoutRuntimeSocket) {
  TempDir runtime, plainFile;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (runtime.path() / "bus").string();
  // Strictly less, so at least one zero byte of the cleared address remains after the path and
  // terminates it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding creates the socket file, which is enough: the check only looks at the file type and
  // never connects, so nothing listens.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::ofstream(plainFile.path() / "bus").put('x');  // a file named "bus" is no bus

  struct Case {
    std::optional<std::string> address;
    std::optional<std::string> runtimeDir;
    bool missing;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::string(""), std::nullopt, true},
      {std::string("unix:path=/run/user/1000/bus"), std::nullopt, false},
      {std::nullopt, runtime.path().string(), false},
      {std::nullopt, plainFile.path().string(), true},
      {std::nullopt, (runtime.path() / "missing").string(), true},
  };
  for (const Case& c : cases) {
    // Both variables are set in every case, so the bus of the session running the tests cannot
    // affect the result.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedEnv dir("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_EQ(sessionBusMissing(), c.missing) << c.address.value_or("(unset)") << " " << c.runtimeDir.value_or("(unset)");
  }
  ::close(fd);
}

}  // namespace
}  // namespace kelvane::host::gtk
