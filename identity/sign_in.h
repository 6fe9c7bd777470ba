// Sign-in on the till: a username (or e-mail) and a PIN checked against the
// local users table, so it works offline, with a per-identifier lockout, a
// sync before giving up when the PIN may have changed on another till, the
// cloud account's password as a fallback for an e-mail nobody on the device
// matches, and the first-run bootstrap administrator. Also the PIN change
// and check of the signed-in user.
//
// Every PIN typed here counts toward the identifier's lockout (lockout.h):
// sign-in under the identifier typed, the PIN check and PIN change of the
// signed-in user under its username. A sign-in the device cannot save is
// refused with an error, never answered as done.
//
// Sign-in steps, in order (login below):
//  1. a locked identifier is refused with the remaining time;
//  2. candidates: active users with that username or e-mail;
//  3. a complete e-mail, a 12-digit code and no candidate go to the admin
//     till session request instead;
//  4. matches: candidates whose stored PIN the secret matches;
//  5. nothing matched: sync once (at most every 10 s) and look again; then,
//     for an e-mail, ask the cloud (its answer signs in, or counts as a miss);
//  6. a user found or candidates exist: refuse an ambiguous match across
//     stores, count a wrong PIN, or complete the session (legacy PIN
//     re-hashed, active store switched, drafts of another user cleared);
//  7. "admin" with the bootstrap PIN on a device without users creates the
//     bootstrap administrator;
//  8. anything else is a failure.
#pragma once

#include <optional>
#include <string>

#include "identity/session.h"
#include "store/database.h"

namespace kelvane::identity {

struct SignInResult {
  bool signedIn = false;
  Json user = nullptr;               // the session user when signed in
  bool cloudAuthenticated = false;   // the cloud accepted the password
  bool adminTillSession = false;     // step 3 handled the attempt
};

// The sign-in algorithm above. `secret` absent: every candidate qualifies
// (only for the core's own onboarding, after the cloud accepted the
// account). Throws Error(unauthenticated) with "Too many failed attempts.
// Try again in {remaining}." for a locked identifier and with the multi-store
// message for an ambiguous match; Error(unavailable) with the offline message
// for a cloud password typed while offline; Error(unavailable) with
// kLockoutUnknownMessage while the lockout cannot be read and with
// kSessionNotKeptMessage when the session cannot be saved (nothing changed).
// Answers signedIn false for every other miss.
SignInResult login(store::Database& db, const IdentityServices& services, const std::string& identifier,
                   const std::optional<std::string>& secret);

// True for text of the form local@domain.tld with a top-level part of at
// least two characters and no white space.
bool isCompleteEmail(const std::string& text);

// The bootstrap administrator's PIN: KELVANE_BOOTSTRAP_ADMIN_PIN from the
// environment when set, else the value fixed at build time; nothing (the
// bootstrap is off) when the value is not 4 digits.
std::optional<std::string> bootstrapAdminPin();

struct PinChange {
  bool success = false;
  std::string message;
};
// Changes the signed-in user's PIN: "Not authenticated", "All fields are
// required", "PIN must be at least 4 digits", the lockout message while the
// user's username is locked, "User not found", "Current PIN is incorrect"
// (counted as a failed attempt), "Database error", or success with "PIN
// updated successfully" (audited as PIN_CHANGED).
PinChange changePin(store::Database& db, const std::string& current, const std::string& next);

// True when `pin` matches the signed-in user's stored PIN; a legacy PIN is
// re-hashed as on sign-in. A wrong PIN counts as a failed attempt of the
// user's username; while it is locked this throws Error(unauthenticated)
// with the lockout message without checking the PIN. A match leaves the
// counter alone: only a sign-in removes it.
bool verifyPin(store::Database& db, const IdentityServices& services, const std::string& pin);

}  // namespace kelvane::identity
