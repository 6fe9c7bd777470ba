// SecretServiceCredentialStore and the keyring probe. See the header for the
// contract.
//
// Design notes:
//  1. All keyring work runs on one private GMainContext of this file, made
//     the thread-default context for the length of each call, so libsecret's
//     replies are dispatched here and never on the desktop host's GTK loop.
//     One mutex serialises the calls; whichever thread holds it iterates the
//     context.
//  2. Every call is asynchronous underneath and bounded: at its deadline the
//     cancellable is cancelled (which dismisses a pending unlock prompt too),
//     and if even that does not complete the call within a short grace the
//     call is abandoned. An abandoned call owns its own bookkeeping (Pending,
//     reference counted), so its late completion is harmless.
//  3. The session bus address is resolved here, never by GLib's autolaunch,
//     so a machine without a bus (CI, SSH) never spawns dbus-launch.
#include "platform/native/secret_credential_store.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <libsecret/secret.h>

#include "platform/native/native_ports.h"

namespace kelvane::platform {
namespace {

constexpr int kGraceMs = 1000;
constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

const SecretSchema* kelvaneSchema() {
  static const SecretSchema schema = {
      kBundleId,
      SECRET_SCHEMA_NONE,
      {
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

std::mutex& keyringMutex() {
  static std::mutex m;
  return m;
}

// REQUIRES: keyringMutex() held.
GMainContext* keyringContext() {
  static GMainContext* context = g_main_context_new();
  return context;
}

// One asynchronous call in flight. The caller and the completion callback
// each hold a reference; whichever lets go last frees it.
struct Pending {
  std::atomic<int> refs{2};
  bool done = false;
  GAsyncResult* result = nullptr;
};

void release(Pending* pending) {
  if (--pending->refs == 0) {
    if (pending->result) g_object_unref(pending->result);
    delete pending;
  }
}

void onReady(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
  pending->done = true;
  release(pending);
}

gboolean cancelAtDeadline(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

gboolean giveUp(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

using StartFn = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Runs one asynchronous GLib call on the keyring context and waits until it
// completes, is cancelled at `timeoutMs`, or is abandoned after the grace.
// Returns the result to pass to the matching _finish (caller unrefs), or
// nullptr when abandoned. REQUIRES: keyringMutex() held.
GAsyncResult* runBounded(int timeoutMs, const StartFn& start) {
  GMainContext* context = keyringContext();
  auto* pending = new Pending;
  GCancellable* cancellable = g_cancellable_new();
  bool abandoned = false;

  g_main_context_push_thread_default(context);
  start(cancellable, onReady, pending);

  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeoutMs > 0 ? timeoutMs : 0));
  g_source_set_callback(deadline, cancelAtDeadline, cancellable, nullptr);
  g_source_attach(deadline, context);
  GSource* grace = g_timeout_source_new(static_cast<guint>((timeoutMs > 0 ? timeoutMs : 0) + kGraceMs));
  g_source_set_callback(grace, giveUp, &abandoned, nullptr);
  g_source_attach(grace, context);

  while (!pending->done && !abandoned) g_main_context_iteration(context, TRUE);

  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_source_destroy(grace);
  g_source_unref(grace);
  g_main_context_pop_thread_default(context);

  GAsyncResult* result = pending->done ? G_ASYNC_RESULT(g_object_ref(pending->result)) : nullptr;
  if (!pending->done) g_cancellable_cancel(cancellable);
  g_object_unref(cancellable);
  release(pending);
  return result;
}

// Owns a GError and turns it into a message; a cancelled call is a timeout.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  bool timedOut() const { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
  std::string message() const { return error ? error->message : "unknown error"; }
};

int remainingMs(gint64 deadlineUs) {
  gint64 left = (deadlineUs - g_get_monotonic_time()) / 1000;
  return left > 0 ? static_cast<int>(left) : 0;
}

// A bus method call on a private connection; returns the reply or nullptr
// with `reason` set. REQUIRES: keyringMutex() held.
GVariant* callBus(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                  const char* method, GVariant* parameters, const char* replyType, int timeoutMs,
                  std::string& reason) {
  if (parameters) g_variant_ref_sink(parameters);
  GAsyncResult* result = runBounded(timeoutMs, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    g_dbus_connection_call(connection, destination, path, interface, method, parameters,
                           G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, timeoutMs > 0 ? timeoutMs : 1, c, cb,
                           d);
  });
  if (parameters) g_variant_unref(parameters);
  if (!result) {
    reason = std::string(method) + " did not answer in time";
    return nullptr;
  }
  ErrorHolder err;
  GVariant* reply = g_dbus_connection_call_finish(connection, result, &err.error);
  g_object_unref(result);
  if (!reply) reason = err.timedOut() ? std::string(method) + " did not answer in time" : err.message();
  return reply;
}

// REQUIRES: keyringMutex() held.
SecretServiceProbe probeLocked(const std::string& address, int timeoutMs) {
  gint64 deadlineUs = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;

  GAsyncResult* connected = runBounded(remainingMs(deadlineUs), [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, c, cb, d);
  });
  if (!connected) return {false, "the session bus did not answer in time"};
  ErrorHolder connectError;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(connected, &connectError.error);
  g_object_unref(connected);
  if (!connection) {
    return {false, connectError.timedOut() ? "the session bus did not answer in time"
                                           : "cannot reach the session bus: " + connectError.message()};
  }
  auto closeConnection = [&] {
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  };

  std::string reason;
  bool reachable = false;
  if (GVariant* owned = callBus(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameHasOwner", g_variant_new("(s)", kSecretsBusName), "(b)",
                                remainingMs(deadlineUs), reason)) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    reachable = has;
  }
  if (!reachable && reason.empty()) {
    if (GVariant* names = callBus(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr, "(as)",
                                  remainingMs(deadlineUs), reason)) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (g_variant_iter_loop(iter, "&s", &name))
        if (g_strcmp0(name, kSecretsBusName) == 0) reachable = true;
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
  }
  if (!reachable) {
    closeConnection();
    return {false, reason.empty() ? "no keyring on the session bus" : reason};
  }

  // A keyring without a default collection would have to ask the user to
  // create one on the first store, which a headless machine cannot do.
  GVariant* alias = callBus(connection, kSecretsBusName, "/org/freedesktop/secrets",
                            "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)",
                            remainingMs(deadlineUs), reason);
  closeConnection();
  if (!alias) return {false, "the keyring did not answer: " + reason};
  const gchar* collection = nullptr;
  g_variant_get(alias, "(&o)", &collection);
  bool hasDefault = g_strcmp0(collection, "/") != 0;
  g_variant_unref(alias);
  if (!hasDefault) return {false, "the keyring has no default collection"};

  // The same path the store will take, through libsecret's own connection.
  GAsyncResult* looked = runBounded(remainingMs(deadlineUs), [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    secret_password_lookup(kelvaneSchema(), c, cb, d, "name", "kelvane-keyring-probe", nullptr);
  });
  if (!looked) return {false, "the keyring did not answer in time"};
  ErrorHolder lookupError;
  gchar* found = secret_password_lookup_finish(looked, &lookupError.error);
  g_object_unref(looked);
  if (found) secret_password_free(found);
  if (lookupError.error)
    return {false, lookupError.timedOut() ? "the keyring did not answer in time"
                                          : "the keyring refused: " + lookupError.message()};
  return {true, ""};
}

}  // namespace

std::optional<std::string> sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    std::string socketPath = std::string(runtime) + "/bus";
    struct stat st;
    if (::stat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      gchar* escaped = g_dbus_address_escape_value(socketPath.c_str());
      std::string out = std::string("unix:path=") + escaped;
      g_free(escaped);
      return out;
    }
  }
  return std::nullopt;
}

SecretServiceProbe probeSecretService(int timeoutMs) {
  auto address = sessionBusAddress();
  if (!address) return {false, "no D-Bus session bus"};
  std::lock_guard<std::mutex> lock(keyringMutex());
  return probeLocked(*address, timeoutMs);
}

struct SecretServiceCredentialStore::Impl {
  int timeoutMs;
};

SecretServiceCredentialStore::SecretServiceCredentialStore(int operationTimeoutMs)
    : impl_(std::make_unique<Impl>(Impl{operationTimeoutMs})) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

std::optional<std::string> SecretServiceCredentialStore::get(const std::string& name) {
  std::lock_guard<std::mutex> lock(keyringMutex());
  GAsyncResult* result = runBounded(impl_->timeoutMs, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    secret_password_lookup(kelvaneSchema(), c, cb, d, "name", name.c_str(), nullptr);
  });
  if (!result) throw std::runtime_error("The keyring did not answer in time reading " + name);
  ErrorHolder err;
  gchar* secret = secret_password_lookup_finish(result, &err.error);
  g_object_unref(result);
  if (err.error) {
    if (secret) secret_password_free(secret);
    throw std::runtime_error(err.timedOut() ? "The keyring did not answer in time reading " + name
                                            : "The keyring could not read " + name + ": " + err.message());
  }
  if (!secret) return std::nullopt;
  std::string out(secret);
  secret_password_free(secret);  // wipes the copy libsecret made
  return out;
}

void SecretServiceCredentialStore::set(const std::string& name, const std::string& secret) {
  std::lock_guard<std::mutex> lock(keyringMutex());
  std::string label = std::string("Kelvane ") + name;
  GAsyncResult* result = runBounded(impl_->timeoutMs, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    secret_password_store(kelvaneSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, cb, d,
                          "name", name.c_str(), nullptr);
  });
  if (!result) throw std::runtime_error("The keyring did not answer in time storing " + name);
  ErrorHolder err;
  gboolean stored = secret_password_store_finish(result, &err.error);
  g_object_unref(result);
  if (!stored) {
    throw std::runtime_error(err.timedOut() ? "The keyring did not answer in time storing " + name
                                            : "The keyring could not store " + name + ": " + err.message());
  }
}

void SecretServiceCredentialStore::remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(keyringMutex());
  GAsyncResult* result = runBounded(impl_->timeoutMs, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
    secret_password_clear(kelvaneSchema(), c, cb, d, "name", name.c_str(), nullptr);
  });
  if (!result) throw std::runtime_error("The keyring did not answer in time removing " + name);
  ErrorHolder err;
  secret_password_clear_finish(result, &err.error);  // false without error: nothing to remove
  g_object_unref(result);
  if (err.error) {
    throw std::runtime_error(err.timedOut() ? "The keyring did not answer in time removing " + name
                                            : "The keyring could not remove " + name + ": " + err.message());
  }
}

}  // namespace kelvane::platform
