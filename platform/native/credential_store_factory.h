// Chooses the credential store of a native program once, at start-up: the
// Secret Service keyring when one answers within a short probe, otherwise a
// file only the user can read.
//
// When the keyring is chosen and the fallback file still holds secrets from
// an earlier run without a keyring, they move into the keyring (an item the
// keyring already has wins) and leave the file, so a secret is not kept in
// clear beside a working keyring.
#pragma once

#include <memory>
#include <string>

#include "platform/ports.h"

namespace kelvane::platform {

struct CredentialStoreOptions {
  int probeTimeoutMs = 2000;       // the whole keyring probe
  int operationTimeoutMs = 30000;  // each keyring call (unlock prompts included)
};

// Never throws and never blocks longer than the probe timeout (plus a short
// grace) when no keyring answers. `fallbackFilePath` is created, mode 0600 in
// a directory created 0700, on the first secret stored there. Logs (at debug
// level) which store it chose and why, never a secret.
std::unique_ptr<CredentialStore> makeNativeCredentialStore(const std::string& fallbackFilePath);
std::unique_ptr<CredentialStore> makeNativeCredentialStore(const std::string& fallbackFilePath,
                                                           const CredentialStoreOptions& options);

}  // namespace kelvane::platform
