/*
 * Lets one process per user hold an abstract socket name and later launches hand over to it.
 * acquire tries to bind the name; on success the service calls onIncoming for each connection, and
 * when the name is taken askHolder plays the client side of the same exchange. No request text is
 * sent: connecting asks, and the bytes of kAnswer confirm. The holder can answer only while its
 * main loop runs.
 */
#include "host/linux/instance_guard.h"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <cstring>

#include "platform/log.h"

namespace kelvane::host::gtk {
namespace {

// Both ends leave out the terminating zero: sizeof is 4, so 3 bytes travel, and the client accepts
// exactly those.
constexpr const char kAnswer[] = "ok\n";
constexpr guint kClientTimeoutSeconds = 5;

// Holder and client must both build the address here. An abstract name is matched by its bytes and
// its length, so another length or address type would make a different name.
GSocketAddress* socketAddress(const std::string& name) {
  return g_unix_socket_address_new_with_type(name.c_str(), static_cast<gint>(name.size()),
                                             G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

// The user id at the other end of a connected Unix socket, or -1.
long peerUid(GSocketConnection* connection) {
  GError* error = nullptr;
  GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), &error);
  if (!credentials) {
    g_clear_error(&error);
    // Callers compare the result with their own id, so a peer whose id cannot be read is treated
    // as another user.
    return -1;
  }
  long uid = static_cast<long>(g_credentials_get_unix_user(credentials, &error));
  g_clear_error(&error);
  g_object_unref(credentials);
  return uid;
}

enum class ClientResult { HandedOver, Refused, OtherUser, NoAnswer };

ClientResult askHolder(const std::string& name) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, kClientTimeoutSeconds);
  GSocketAddress* address = socketAddress(name);
  GError* error = nullptr;
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection) {
    g_clear_error(&error);
    return ClientResult::Refused;
  }
  ClientResult result = ClientResult::NoAnswer;
  if (peerUid(connection) != static_cast<long>(::getuid())) {
    result = ClientResult::OtherUser;
  } else {
    // Connecting is the request; the holder answers once it has taken it.
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    char answer[sizeof kAnswer] = {};
    gsize got = 0;
    // The kernel completes the connection before the holder accepts it, so a holder that hangs is
    // noticed only here: the read gives up after kClientTimeoutSeconds and the result stays
    // NoAnswer.
    if (g_input_stream_read_all(in, answer, sizeof kAnswer - 1, &got, nullptr, &error) &&
        got == sizeof kAnswer - 1 && std::memcmp(answer, kAnswer, got) == 0) {
      result = ClientResult::HandedOver;
    }
    g_clear_error(&error);
  }
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return result;
}

}  // namespace

// With key "com.kelvane.app" and user id 1000 the name is "com.kelvane.app.1000", so each user has
// an instance of their own.
std::string instanceSocketName(const std::string& key) {
  return key + "." + std::to_string(static_cast<unsigned long>(::getuid()));
}

gboolean InstanceGuard::onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* guard = static_cast<InstanceGuard*>(self);
  if (peerUid(connection) != static_cast<long>(::getuid())) {
    log::warn("[Host] Refused a single-instance request from another user");
    return TRUE;
  }
  // A connection from this user is the request; the answer tells the new
  // launch it may exit.
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  gsize written = 0;
  // The answer goes out before onActivate_ runs, so the new launch need not wait while the window
  // is raised.
  g_output_stream_write_all(out, kAnswer, sizeof kAnswer - 1, &written, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  log::info("[Host] Another launch handed over; showing the window");
  if (guard->onActivate_) guard->onActivate_();
  return TRUE;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::string& socketName, std::function<void()> onActivate,
                                                      Outcome& outcome) {
  // The holder may be exiting between our bind and our connect; a few tries
  // settle that race.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
    // Copied, not moved, because a later attempt needs it again.
    guard->onActivate_ = onActivate;
    guard->service_ = g_socket_service_new();
    GSocketAddress* address = socketAddress(socketName);
    GError* error = nullptr;
    gboolean bound = g_socket_listener_add_address(G_SOCKET_LISTENER(guard->service_), address, G_SOCKET_TYPE_STREAM,
                                                   G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (bound) {
      g_signal_connect(guard->service_, "incoming", G_CALLBACK(onIncoming), guard.get());
      g_socket_service_start(guard->service_);
      outcome = Outcome::Primary;
      return guard;
    }
    bool inUse = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
    std::string reason = error ? error->message : "unknown error";
    g_clear_error(&error);
    guard.reset();
    if (!inUse) {
      log::warn("[Host] Could not set up the single-instance guard: " + reason);
      outcome = Outcome::Unguarded;
      return nullptr;
    }
    switch (askHolder(socketName)) {
      case ClientResult::HandedOver:
        outcome = Outcome::HandedOver;
        return nullptr;
      case ClientResult::OtherUser:
        log::warn("[Host] Another user's program holds this program's instance name; running without the guard");
        outcome = Outcome::Unguarded;
        return nullptr;
      case ClientResult::NoAnswer:
        outcome = Outcome::NoAnswer;
        return nullptr;
      case ClientResult::Refused:
        // The name was taken at the bind but nobody took the connection, so it may be free on the
        // next pass. Three refusals in a row end as NoAnswer, after about 0.3 seconds of sleeping.
        g_usleep(100 * 1000);
        break;
    }
  }
  outcome = Outcome::NoAnswer;
  return nullptr;
}

InstanceGuard::~InstanceGuard() {
  if (service_) {
    g_socket_service_stop(service_);
    // Closing the listener frees the name now rather than when the last reference to the service
    // goes, so a new acquire can bind it right away.
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
}

}  // namespace kelvane::host::gtk
