#include "host/linux/main_window.h"

#include "host/linux/main_thread.h"
#include "platform/log.h"

#include <webkit2/webkit2.h>

namespace kelvane::host::gtk {
namespace {

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer) {
  log::warn(std::string("[print] the print operation failed: ") + (error ? error->message : "unknown error"));
}

// window.print() from the page (a receipt prints from its own frame) runs
// as a print operation with GTK's print dialog over this window. WebKit's
// own answer to the signal prints the frame that asked, laid out with its
// print style sheet and @page rule, so the handler lets it run: calling
// webkit_print_operation_run_dialog here would print the main frame, the
// whole application page, instead of the receipt. It only makes a failed
// print reach the log.
gboolean onPrintRequest(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  g_signal_connect(operation, "failed", G_CALLBACK(onPrintFailed), nullptr);
  return FALSE;
}

}  // namespace

MainWindow::~MainWindow() {
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
}

void MainWindow::create(GtkApplication* app, const WindowSpec& spec, GtkWidget* content) {
  GtkWidget* widget = gtk_application_window_new(app);
  window_ = GTK_WINDOW(widget);
  gtk_window_set_title(window_, spec.title);
  gtk_window_set_role(window_, spec.label);
  gtk_window_set_default_size(window_, spec.width, spec.height);
  gtk_window_set_resizable(window_, spec.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window_, spec.decorated ? TRUE : FALSE);
  // No minimum or maximum: the page lays itself out at any size, and the web
  // view asks for none of its own.
  gtk_widget_set_size_request(content, -1, -1);
  gtk_container_add(GTK_CONTAINER(window_), content);

  g_signal_connect(content, "button-press-event", G_CALLBACK(onButtonPress), this);
  if (WEBKIT_IS_WEB_VIEW(content)) g_signal_connect(content, "print", G_CALLBACK(onPrintRequest), nullptr);
  g_signal_connect(widget, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(onDestroy), this);

  gtk_widget_show_all(widget);
  gtk_window_present(window_);
}

void MainWindow::onDestroy(GtkWidget*, gpointer self) {
  static_cast<MainWindow*>(self)->window_ = nullptr;
}

gboolean MainWindow::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) window->lastPress_ = {event->button, event->time};
  return FALSE;  // the page still receives the press
}

gboolean MainWindow::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  // The event carries the new size; gtk_window_get_size may not know it yet.
  static_cast<MainWindow*>(self)->reportSize(event->width, event->height);
  return FALSE;
}

gboolean MainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (window->window_) {
    int width = 0, height = 0;
    gtk_window_get_size(window->window_, &width, &height);
    window->reportSize(width, height);
  }
  return FALSE;
}

void MainWindow::reportSize(int width, int height) {
  if (!window_) return;
  bool maximized = maximized_.load();
  // Moving the window sends configure events too; only a change of size or
  // state is news for the page.
  if (width == reportedWidth_ && height == reportedHeight_ && maximized == reportedMaximized_) return;
  reportedWidth_ = width;
  reportedHeight_ = height;
  reportedMaximized_ = maximized;
  if (events_) events_(kWindowResizedEvent, {{"width", width}, {"height", height}, {"maximized", maximized}});
}

void MainWindow::minimize() {
  postToMainThread([this] {
    if (window_) gtk_window_iconify(window_);
  });
}

void MainWindow::toggleMaximize() {
  postToMainThread([this] {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
  });
}

void MainWindow::close() {
  // Destroyed rather than asked to close: a close request is not delivered
  // while a modal dialog holds the grab, and the page's close button means it.
  postToMainThread([this] {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
}

void MainWindow::startDragging() {
  postToMainThread([this] { beginDragNow(); });
}

void MainWindow::beginDragNow() {
  if (!window_ || lastPress_.button == 0) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  guint held = GDK_BUTTON1_MASK << (lastPress_.button - 1);
  // Released already (a quick click on the title bar): nothing to drag.
  if (lastPress_.button > 5 || (mask & held) == 0) return;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, static_cast<gint>(lastPress_.button), x, y, lastPress_.time);
}

bool MainWindow::isMaximized() {
  if (isMainThread()) return window_ && gtk_window_is_maximized(window_);
  return callOnMainThread<bool>([this] { return window_ != nullptr && gtk_window_is_maximized(window_); },
                                maximized_.load());
}

void MainWindow::unminimizeAndFocus() {
  postToMainThread([this] { unminimizeAndFocusNow(); });
}

void MainWindow::unminimizeAndFocusNow() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

}  // namespace kelvane::host::gtk
