// The single-instance guard's socket half. GtkApplication hands a second
// launch over through the D-Bus session bus, but many machines (a kiosk
// session, a container, a test under Xvfb) have no bus, and then every launch
// believes it is the first. So the first instance also listens on an
// abstract Unix socket named after the instance key and the user id; a later
// launch that finds the name taken connects, asks the running instance to
// show its window, and exits. Abstract names vanish with their process, so a
// crash leaves nothing stale behind.
//
// Abstract sockets have no file permissions: both ends check the other's
// user id (SO_PEERCRED), so another user can neither raise this user's window
// nor, by taking the name first, make this user's launches quit.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace kelvane::host::gtk {

// The abstract socket name for an instance key: "<key>.<uid>".
std::string instanceSocketName(const std::string& key);

class InstanceGuard {
 public:
  enum class Outcome {
    Primary,     // this process holds the name; `onActivate` runs on each later launch
    HandedOver,  // another instance of this user took over; exit now
    Unguarded,   // the name is held by another user or the socket failed: run without a guard
    NoAnswer,    // an instance of this user holds the name but did not answer
  };

  // Tries to take the name, or hands over to its holder. `onActivate` runs on
  // the main loop of the primary instance. Never throws.
  static std::unique_ptr<InstanceGuard> acquire(const std::string& socketName, std::function<void()> onActivate,
                                                Outcome& outcome);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  InstanceGuard() = default;
  static gboolean onIncoming(GSocketService* service, GSocketConnection* connection, GObject* source, gpointer self);
  GSocketService* service_ = nullptr;
  std::function<void()> onActivate_;
};

}  // namespace kelvane::host::gtk
