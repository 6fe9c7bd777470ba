// Native dialogs for the bridge: file open and save pickers, message and
// confirmation boxes. Called from worker threads; each call shows its dialog
// on the GTK main thread, modal over the window, and waits for the user's
// answer there without blocking the main loop (the dialog's response signal
// hands the answer back). When the window closes while a dialog is waiting,
// the call returns as cancelled.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "host/bridge/ports.h"

namespace kelvane::host::gtk {

class GtkDialogs final : public DialogPort {
 public:
  // `parent` is asked on the main thread for the window the dialogs belong
  // to (may return null).
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::optional<std::vector<std::string>> open(const nlohmann::json& options) override;
  std::optional<std::string> save(const nlohmann::json& options) override;
  void message(const nlohmann::json& options) override;
  bool confirm(const nlohmann::json& options) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace kelvane::host::gtk
