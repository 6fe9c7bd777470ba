// The window `main`: a GTK window without native decorations holding the web
// view, and the WindowPort the bridge drives it through. Every GTK call runs
// on the main thread; the port's methods may be called from any thread and
// post (or, for isMaximized, await) their work there.
//
// Dragging: the page's title bar asks for startDragging() on a primary-button
// press. The request reaches the host a moment after the press, so the window
// remembers the last press the web view received and starts the move with it,
// as long as that button is still held.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/bridge/ports.h"
#include "host/platform_window.h"

namespace kelvane::host::gtk {

class MainWindow final : public WindowPort {
 public:
  using EventSink = std::function<void(const std::string& name, const nlohmann::json& detail)>;
  explicit MainWindow(EventSink events) : events_(std::move(events)) {}
  ~MainWindow() override;

  // Creates the window from `spec` around `content` (the web view) and shows
  // it. REQUIRES: main thread, called once.
  void create(GtkApplication* app, const WindowSpec& spec, GtkWidget* content);
  // The window, or null before create() and after it was destroyed.
  // REQUIRES: main thread.
  GtkWindow* gtkWindow() const { return window_; }

  // --- WindowPort (any thread) ---
  void minimize() override;
  void toggleMaximize() override;
  void close() override;
  void startDragging() override;
  bool isMaximized() override;
  void unminimizeAndFocus() override;

  // REQUIRES: main thread.
  void unminimizeAndFocusNow();

 private:
  static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  void reportSize(int width, int height);
  void beginDragNow();

  EventSink events_;
  GtkWindow* window_ = nullptr;  // main thread only
  struct Press {
    guint button = 0;
    guint32 time = 0;
  } lastPress_;  // main thread only
  int reportedWidth_ = -1, reportedHeight_ = -1;  // main thread only
  bool reportedMaximized_ = false;                // main thread only
  std::atomic<bool> maximized_{false};
};

}  // namespace kelvane::host::gtk
