// The desktop window as the program's main() sees it, whatever toolkit draws
// it: the single window `main` with its web view, the native dialogs, page
// events and the single-instance guard. Each desktop platform implements this
// once (host/linux/ with GTK3 and WebKitGTK); the bridge, the bundle and the
// core never see the toolkit.
//
// Life of a shell: createDesktopShell() builds it without touching the
// display, so main() can wire its ports into the bridge while the context is
// built; run() then takes the single-instance decision and, in the first
// instance, opens the window and runs the event loop until it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.h"
#include "host/bridge/ports.h"

namespace kelvane::host {

// The window `main`, created once at start-up.
struct WindowSpec {
  const char* label = "main";
  const char* title = "Kelvane";
  int width = 1200;   // initial inner size, logical pixels
  int height = 800;
  bool decorated = false;  // the page draws its own title bar
  bool resizable = true;   // no minimum or maximum size
  bool shadow = true;
};
inline constexpr WindowSpec kMainWindow{};

// Raised to the page whenever the window's size or maximized state changes,
// so the page's title bar re-reads the state. detail: {width, height, maximized}.
inline constexpr const char* kWindowResizedEvent = "kelvane_window_resized";

inline constexpr const char* kNoDisplayMessage =
    "Kelvane needs a display to open its window. Run `kelvane --serve` to use it from a browser instead.";

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Ports for the bridge. Usable from any thread before run(): window calls
  // do nothing and dialogs answer as cancelled while no window exists.
  virtual WindowPort& window() = 0;
  virtual DialogPort& dialogs() = 0;
  // Raises a page event from any thread; dropped while no page is shown.
  virtual void emitEvent(const std::string& name, const nlohmann::json& detail) = 0;

  // In the first instance: opens the window, serves the embedded bundle and
  // `bridge` to its page and runs the event loop until the window closes or
  // the process is asked to stop (SIGINT, SIGTERM). A later launch instead
  // hands over to the running instance (which shows and focuses its window)
  // and returns at once. Returns the exit status. Call once, on the main
  // thread, after openDisplay() succeeded.
  virtual int run(Bridge& bridge) = 0;
};

struct ShellOptions {
  // Names the single-instance guard: launches with the same key are one
  // program. Derived from the database path, so separate databases are
  // separate programs.
  std::string instanceKey;
  // Test hook, off unless set (KELVANE_TEST_EVAL): the body of an async
  // function evaluated in the page once it has loaded, and again on each
  // SIGUSR2; each JSON result is printed on standard output as
  // "KELVANE_EVAL <json>" (or "KELVANE_EVAL_ERROR <message>").
  std::string testEval;
  // Test hook, off unless set (KELVANE_TEST_START_PATH): the path of the
  // application's page the window opens with instead of its start page, so
  // a benchmark can time a screen as the first one drawn.
  std::string testStartPath;
  // Runs on the main thread once this launch is the running instance, just
  // before its window opens: start-up work that a launch handing over to
  // another instance must not do. May be empty.
  std::function<void()> onPrimary;
};

// Connects to the display (initialising the toolkit with the command line).
// False when there is none; main() then prints kNoDisplayMessage.
bool openDisplay(int& argc, char**& argv);

std::unique_ptr<DesktopShell> createDesktopShell(ShellOptions options);

}  // namespace kelvane::host
