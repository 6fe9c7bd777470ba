// The credential store over the desktop's Secret Service (GNOME Keyring,
// KWallet, ...) through libsecret: each secret is an item of the schema
// "com.kelvane.app" with the attribute "name" (for example name=auth_token),
// stored in the user's default collection.
//
// Every call talks to the keyring over the D-Bus session bus and waits at
// most the operation timeout (a keyring may ask the user to unlock it, so
// the default is generous); a call that does not finish in time is cancelled
// and throws. Errors throw std::runtime_error whose message names the secret
// and the keyring's reason, never the secret's value. Calls are serialised;
// any thread may make them.
//
// probeSecretService() decides whether a keyring answers at all. It never
// starts a session bus (no autolaunch), so on a machine without one it
// returns at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ports.h"

namespace kelvane::platform {

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(int operationTimeoutMs = 30000);
  ~SecretServiceCredentialStore() override;
  SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
  SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

  // The secret stored under `name`, or nothing when there is none.
  std::optional<std::string> get(const std::string& name) override;
  // Creates or replaces the item of `name` in the default collection.
  void set(const std::string& name, const std::string& secret) override;
  // Deletes the item of `name`; no item is not an error.
  void remove(const std::string& name) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The session bus address the way D-Bus clients find it, without
// autolaunching one: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
// when that socket exists, else nothing.
std::optional<std::string> sessionBusAddress();

struct SecretServiceProbe {
  bool available = false;
  std::string reason;  // why not, for the log; empty when available
};

// Whether a Secret Service with a default collection answers within
// `timeoutMs` in all: a session bus is reachable, org.freedesktop.secrets is
// running or can be started there, it names a default collection, and a
// lookup through libsecret completes. Never prompts the user.
SecretServiceProbe probeSecretService(int timeoutMs);

}  // namespace kelvane::platform
