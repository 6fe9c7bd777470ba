// makeNativeCredentialStore: the probe, the choice and the move of secrets
// from the fallback file into the keyring.
#include "platform/native/credential_store_factory.h"

#include <unistd.h>

#include <cerrno>

#include "platform/log.h"
#include "platform/native/file_storage.h"
#include "platform/native/secret_credential_store.h"

namespace kelvane::platform {
namespace {

// Moves what the fallback file holds into the keyring. A secret the keyring
// cannot take stays in the file, so nothing is lost on a refusal.
void moveFileSecretsIntoKeyring(const std::string& filePath, CredentialStore& keyring) {
  if (::access(filePath.c_str(), F_OK) != 0) return;
  FileCredentialStore file(filePath);
  size_t moved = 0, left = 0;
  try {
    for (const std::string& name : file.names()) {
      try {
        auto secret = file.get(name);
        if (secret && !keyring.get(name)) keyring.set(name, *secret);
        file.remove(name);
        ++moved;
      } catch (const std::exception& e) {
        ++left;
        log::warn("[Credentials] Could not move " + name + " into the keyring: " + e.what());
      }
    }
  } catch (const std::exception& e) {
    log::warn(std::string("[Credentials] Could not read ") + filePath + ": " + e.what());
    return;
  }
  if (left == 0 && ::unlink(filePath.c_str()) != 0 && errno != ENOENT)
    log::warn("[Credentials] Could not remove the emptied " + filePath);
  if (moved > 0) log::info("[Credentials] Moved " + std::to_string(moved) + " secret(s) from " + filePath + " into the keyring");
}

}  // namespace

std::unique_ptr<CredentialStore> makeNativeCredentialStore(const std::string& fallbackFilePath) {
  return makeNativeCredentialStore(fallbackFilePath, CredentialStoreOptions{});
}

std::unique_ptr<CredentialStore> makeNativeCredentialStore(const std::string& fallbackFilePath,
                                                           const CredentialStoreOptions& options) {
  SecretServiceProbe probe;
  try {
    probe = probeSecretService(options.probeTimeoutMs);
  } catch (const std::exception& e) {
    probe = {false, e.what()};
  }
  if (!probe.available) {
    // Debug only: on a headless machine this is the normal case, and the CLI
    // keeps standard error for the errors scripts read.
    log::debug("[Credentials] No keyring answered (" + probe.reason + "); secrets are kept in " + fallbackFilePath);
    return std::make_unique<FileCredentialStore>(fallbackFilePath);
  }
  log::debug("[Credentials] Secrets are kept in the Secret Service keyring");
  auto keyring = std::make_unique<SecretServiceCredentialStore>(options.operationTimeoutMs);
  moveFileSecretsIntoKeyring(fallbackFilePath, *keyring);
  return keyring;
}

}  // namespace kelvane::platform
