// The platform-specific pieces the bridge calls: the window and the native
// dialogs. The GTK host implements them (host/linux/); another desktop
// platform adds its own implementation and nothing else in the bridge
// changes. Tests use small fakes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::host {

// The window `main`. Called off the main thread; an implementation posts the
// work to its event loop.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void minimize() = 0;
  virtual void toggleMaximize() = 0;
  virtual void close() = 0;
  virtual void startDragging() = 0;
  virtual bool isMaximized() = 0;
  virtual void unminimizeAndFocus() = 0;
};

// Native dialogs. Called off the main thread; the GTK implementation marshals
// to the main thread and waits for the user's answer.
//   options for open: {title, defaultPath, multiple, directory,
//                      filters: [{name, extensions: [...]}]}
//   options for save: {title, defaultPath, filters}
//   options for message/confirm: {title, message, kind}
class DialogPort {
 public:
  virtual ~DialogPort() = default;
  // The picked paths (absolute), or nullopt when cancelled.
  virtual std::optional<std::vector<std::string>> open(const nlohmann::json& options) = 0;
  // The chosen target path (absolute), or nullopt when cancelled.
  virtual std::optional<std::string> save(const nlohmann::json& options) = 0;
  virtual void message(const nlohmann::json& options) = 0;
  virtual bool confirm(const nlohmann::json& options) = 0;
};

}  // namespace kelvane::host
