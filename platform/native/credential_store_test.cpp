// The credential factory's choice on machines without a usable keyring, and
// (under run_with_keyring.sh, which sets KELVANE_TEST_KEYRING) the Secret
// Service store against a real GNOME Keyring on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <libsecret/secret.h>

#include "platform/fakes/fakes.h"
#include "platform/native/credential_store_factory.h"
#include "platform/native/file_storage.h"
#include "platform/native/secret_credential_store.h"
#include "store/preferences.h"

namespace kelvane::platform {
namespace {

// The value these tests store as the secret. It is distinctive, so that finding it in a log
// message can only mean the secret was logged.
constexpr const char* kToken = "tok-5d2a-NEVER-LOGGED";

// Looks only at what has been captured so far, so it has to come after the store calls it is meant
// to cover.
void assertTokenNotLogged(LogCapture& logs) {
  for (const std::string& m : logs.messages()) EXPECT_EQ(m.find(kToken), std::string::npos) << m;
}

// Sets environment variables for its lifetime (nullptr unsets one).
class ScopedEnv {
 public:
  using Vars = std::initializer_list<std::pair<const char*, const char*>>;
  // Each old value is copied into a std::string before the variable is changed, because the
  // pointer from getenv may no longer hold it after setenv. An unset variable is saved as nullopt,
  // which keeps it apart from one set to an empty text.
  explicit ScopedEnv(Vars vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
  }
  // A copy would restore the same variables a second time, at some later moment.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Restoring in reverse order keeps a name listed twice right. If A was "1" and is set to "2"
    // and then "3", the saved values are "1" and "2"; going backwards writes "2" first and leaves
    // "1" in place at the end.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1); else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A Unix socket that accepts connections and never says a word: a bus that
// hangs during authentication.
class SilentBus {
 public:
  // Nothing calls accept: the kernel completes a connection out of the listen backlog, so a client
  // connects and then waits for bytes that do not come. Bind creates the socket file and close
  // does not remove it, so a path can be used for one SilentBus only.
  explicit SilentBus(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path);
  }
  ~SilentBus() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// A private dbus-daemon with no activatable services: a working session bus
// on which no keyring runs. Stopped (by its pid) on destruction.
class PrivateBus {
 public:
  // Returns once the daemon's socket exists or the child has ended, so callers check running()
  // before using the bus. The stream that writes the configuration is a temporary: it is closed,
  // and the file complete, before the fork.
  explicit PrivateBus(const std::string& dir) {
    socket_ = dir + "/bus";
    std::string config = dir + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << socket_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // The child becomes the daemon itself, as --nofork keeps it from moving to another process, so
    // pid_ is the process to signal later. If exec fails the child leaves through _exit, which
    // skips the exit handlers and buffered output it inherited from the test program.
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string arg = "--config-file=" + config;
      ::execlp("dbus-daemon", "dbus-daemon", arg.c_str(), "--nofork", "--nopidfile", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Looks for the socket every 10 ms, at most 500 times, so about 5 seconds in all.
    for (int i = 0; i < 500; ++i) {
      struct stat st;
      if (::stat(socket_.c_str(), &st) == 0) return;
      int status = 0;
      // The child ended before a socket appeared, for example with 127 because dbus-daemon is not
      // installed. This waitpid has reaped it, so pid_ goes back to -1: running() then says false
      // and the destructor does not signal a number that may by now belong to another process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~PrivateBus() {
    // The wait after the signal reaps the child, so no zombie stays behind and the daemon is gone
    // when the destructor returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  std::string address() const { return "unix:path=" + socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The mask drops the file type and keeps the permission and special bits, so a regular file with
// st_mode 0100600 gives 0600. A path that cannot be read gives 0, which fails the comparisons with
// 0600 and 0700.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Whatever the reason no keyring is usable, the factory returns at once with
// the file store at the given path, says why, and the file is private.
TEST(CredentialStoreFactory, FallsBackToThePrivateFileWhenNoKeyringAnswers) {
  TempDir dir;
  // The setUp functions below capture these strings by reference and pass on their c_str(), so
  // they have to live as long as the cases are run.
  std::string nowhere = "unix:path=" + dir.file("nowhere/bus");
  std::string silentPath = dir.file("silent-bus");
  std::string emptyRuntime = dir.file("runtime");
  ::mkdir(emptyRuntime.c_str(), 0700);
  std::string silentAddress = "unix:path=" + silentPath;

  // setUp hands back the changed environment as an object, so the change lasts as long as the
  // caller keeps it. The reason is compared by its beginning only, as the text after it may depend
  // on the system.
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ScopedEnv>()> setUp;
    std::string reasonPrefix;
  };
  // Kept outside the setUp function that fills it, so the socket is still listening when the
  // factory probes it after setUp has returned.
  std::unique_ptr<SilentBus> silent;
  std::vector<Case> cases = {
      {"bus address pointing nowhere",
       [&] { return std::make_unique<ScopedEnv>(ScopedEnv::Vars{{"DBUS_SESSION_BUS_ADDRESS", nowhere.c_str()}}); },
       "cannot reach the session bus: "},
      // With a display set, GLib on its own would autolaunch a bus through
      // dbus-launch; the probe must not.
      {"no bus and a display",
       [&] {
         return std::make_unique<ScopedEnv>(ScopedEnv::Vars{
             {"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"XDG_RUNTIME_DIR", nullptr}, {"DISPLAY", ":97"}});
       },
       "no D-Bus session bus"},
      {"runtime directory without a bus",
       [&] {
         return std::make_unique<ScopedEnv>(ScopedEnv::Vars{{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"XDG_RUNTIME_DIR", emptyRuntime.c_str()}});
       },
       "no D-Bus session bus"},
      {"bus that never answers",
       [&] {
         silent = std::make_unique<SilentBus>(silentPath);
         return std::make_unique<ScopedEnv>(ScopedEnv::Vars{{"DBUS_SESSION_BUS_ADDRESS", silentAddress.c_str()}});
       },
       "the session bus did not answer in time"},
  };
  PrivateBus probeBus(dir.path());
  std::string privateAddress = probeBus.address();
  // This case needs a daemon that really started. Without one the test is marked as failed, but
  // the other cases still run.
  if (probeBus.running()) {
    cases.push_back({"bus without a keyring",
                     [&] {
                       return std::make_unique<ScopedEnv>(ScopedEnv::Vars{{"DBUS_SESSION_BUS_ADDRESS", privateAddress.c_str()}});
                     },
                     "no keyring on the session bus"});
  } else {
    ADD_FAILURE() << "dbus-daemon could not be started; the bus-without-keyring case did not run";
  }

  // Gives each case its own directory, data-0, data-1 and so on, so a file written by one case is
  // not found by the next. The counter has already moved on when the directory's mode is checked,
  // hence the n - 1 there.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the store, so the store is destroyed first and the environment is put back
    // at the end of each round, before the next case saves its own values.
    auto env = c.setUp();
    std::string path = dir.file("data-" + std::to_string(n++) + "/credentials");
    LogCapture logs;
    // 300 ms for the probe and 1000 ms for each keyring call. The short probe keeps the case with
    // the silent bus quick.
    auto store = makeNativeCredentialStore(path, CredentialStoreOptions{300, 1000});
    // Gives null for any other kind of store, so this shows which one the factory chose.
    auto* file = dynamic_cast<FileCredentialStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), path);

    store::preferences::setAuthToken(*store, kToken);
    EXPECT_EQ(store::preferences::getAuthToken(*store), kToken);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.file("data-" + std::to_string(n - 1))), 0700u);

    auto messages = logs.messages();
    // Exactly one message: the factory's own. Storing and reading the token through the file must
    // not add another.
    ASSERT_EQ(messages.size(), 1u);
    std::string expectedStart = "debug [Credentials] No keyring answered (" + c.reasonPrefix;
    EXPECT_EQ(messages[0].compare(0, expectedStart.size(), expectedStart), 0) << messages[0];
    EXPECT_NE(messages[0].find("); secrets are kept in " + path), std::string::npos) << messages[0];
    assertTokenNotLogged(logs);
  }
}

// A keyring that owns its bus name and then never answers a call: the probe
// gives up within its time, and a store made anyway fails its calls in time
// instead of freezing the till.
TEST(CredentialStoreFactory, KeyringThatNeverAnswersCostsOnlyTheTimeout) {
  TempDir dir;
  PrivateBus bus(dir.path());
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon could not be started";
  std::string address = bus.address();
  // Has to be in place before the first use of the session bus below. Being declared after the
  // bus, it is undone before the daemon is stopped.
  ScopedEnv env(ScopedEnv::Vars{{"DBUS_SESSION_BUS_ADDRESS", address.c_str()}});

  GError* error = nullptr;
  // A connection of its own, apart from the shared session connection, so the filter below
  // swallows calls made to the fake keyring and not the traffic of the code under test.
  GDBusConnection* keyring = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(keyring, nullptr) << error->message;
  // Installed before the name is requested, so there is no moment in which a call to the name
  // could be answered.
  g_dbus_connection_add_filter(
      keyring,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        // Only incoming calls are dropped. Replies have to pass, or the RequestName call below
        // would never see its own answer. The filter owns the message it is given, so one it does
        // not return must be released here.
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          g_object_unref(message);  // swallowed: no reply, ever
          return nullptr;
        }
        return message;
      },
      nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(keyring, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(owned, nullptr) << error->message;
  g_variant_unref(owned);

  // libsecret's shared connection to this bus must not take the test binary
  // down when the bus stops at the end of the test.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(shared, nullptr) << error->message;
  // GLib hands out one session connection per process for as long as someone holds it, so the
  // reference kept in shared makes this setting apply to the connection used below.
  g_dbus_connection_set_exit_on_close(shared, FALSE);

  SecretServiceProbe probe = probeSecretService(300);
  EXPECT_FALSE(probe.available);
  // The reason names a call that timed out, so the probe got past the check that ends in "no
  // keyring on the session bus" when nobody owns the name.
  EXPECT_EQ(probe.reason, "the keyring did not answer: ReadAlias did not answer in time");

  LogCapture logs;
  auto store = makeNativeCredentialStore(dir.file("credentials"), CredentialStoreOptions{300, 300});
  EXPECT_NE(dynamic_cast<FileCredentialStore*>(store.get()), nullptr);

  // Built directly, without the factory, which has just chosen the file. This stands for a keyring
  // that stops answering after it was chosen.
  SecretServiceCredentialStore stuck(300);
  try {
    stuck.get("auth_token");
    ADD_FAILURE() << "a keyring that never answers cannot yield a value";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The keyring did not answer in time reading auth_token");
  }
  // The store itself throws, as shown above, but the preference functions do not pass that on: a
  // failed write becomes a warning and a failed read an empty result.
  store::preferences::setAuthToken(stuck, kToken);
  EXPECT_EQ(store::preferences::getAuthToken(stuck), std::nullopt);
  EXPECT_TRUE(logs.contains("warn Failed to persist auth_token"));
  assertTokenNotLogged(logs);

  // The test's own connections go first; the daemon stops only when bus is destroyed at the end of
  // the scope.
  g_object_unref(shared);
  g_dbus_connection_close_sync(keyring, nullptr, nullptr);
  g_object_unref(keyring);
}

// --- against a real keyring (run_with_keyring.sh) ---

bool keyringAvailable() { return std::getenv("KELVANE_TEST_KEYRING") != nullptr; }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on.
#define REQUIRE_KEYRING()                                                                    \
  if (!keyringAvailable()) GTEST_SKIP() << "runs under run_with_keyring.sh (ctest credential_store_keyring)"

// What another program (or a later version) finds in the keyring: the schema
// named after the bundle id, one attribute "name".
std::optional<std::string> lookUpDirectly(const char* name) {
  // The entry with a null name ends the attribute list.
  static const SecretSchema schema = {
      "com.kelvane.app", SECRET_SCHEMA_NONE, {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  // The attributes are pairs of name and value, ended by a null. A null result means either a
  // failure or no such item, so error is checked first and only then is null read as "not stored".
  gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "name", name, nullptr);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);
  return out;
}

// Once the keyring script has asked for this test, a probe that fails is a failure and not a
// reason to skip.
TEST(KeyringCredentialStore, StoresReplacesAndRemovesItemsUnderTheBundleSchema) {
  REQUIRE_KEYRING();
  SecretServiceProbe probe = probeSecretService(5000);
  ASSERT_TRUE(probe.available) << probe.reason;

  LogCapture logs;
  SecretServiceCredentialStore store(10000);
  EXPECT_EQ(store.get("kelvane_test_absent"), std::nullopt);
  EXPECT_NO_THROW(store.remove("kelvane_test_absent"));

  store.set("auth_token", kToken);
  EXPECT_EQ(store.get("auth_token"), kToken);
  // Read without the store class, so a wrong schema or attribute name shows even when the class
  // can read back its own items.
  EXPECT_EQ(lookUpDirectly("auth_token"), kToken);
  // The same name again must replace the value. The single remove further down then has to leave
  // nothing under that name.
  store.set("auth_token", "tok-second");
  EXPECT_EQ(store.get("auth_token"), "tok-second");
  store.set("other_secret", "x");
  store.remove("auth_token");
  EXPECT_EQ(store.get("auth_token"), std::nullopt);
  EXPECT_EQ(lookUpDirectly("other_secret"), "x") << "removing one name must leave the others";
  // The keyring outlives the test, so the items are taken out again. An auth_token left here would
  // win over the one in the next test's fallback file.
  store.remove("other_secret");
  assertTokenNotLogged(logs);
}

// Prepares one secret that only the file has and one that both have, then lets the factory merge
// them.
TEST(KeyringCredentialFactory, ChoosesTheKeyringAndMovesSecretsOutOfTheFallbackFile) {
  REQUIRE_KEYRING();
  TempDir dir;
  std::string path = dir.file("credentials");
  {
    FileCredentialStore file(path);
    file.set("auth_token", kToken);
    file.set("kelvane_test_shared", "from-file");
  }
  SecretServiceCredentialStore direct(10000);
  // Stored before the factory runs, so the move finds the name taken: it skips the set, yet still
  // removes the name from the file and counts it. With auth_token that makes 2 moved and 0 left,
  // which is why the file is deleted and the log says 2.
  direct.set("kelvane_test_shared", "from-keyring");

  LogCapture logs;
  auto store = makeNativeCredentialStore(path, CredentialStoreOptions{5000, 10000});
  ASSERT_NE(dynamic_cast<SecretServiceCredentialStore*>(store.get()), nullptr);
  EXPECT_EQ(store->get("auth_token"), kToken);
  EXPECT_EQ(store->get("kelvane_test_shared"), "from-keyring") << "an item the keyring already has wins";
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the emptied fallback file is removed";
  EXPECT_TRUE(logs.contains("debug [Credentials] Secrets are kept in the Secret Service keyring"));
  EXPECT_TRUE(logs.contains("[Credentials] Moved 2 secret(s) from " + path + " into the keyring"));
  assertTokenNotLogged(logs);

  store::preferences::clearAuthToken(*store);
  EXPECT_EQ(store::preferences::getAuthToken(*store), std::nullopt);
  store->remove("kelvane_test_shared");
}

}  // namespace
}  // namespace kelvane::platform
