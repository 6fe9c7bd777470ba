// Cloud accounts: the people who own stores and sign in to the cloud with an
// e-mail and a password. An account holds its e-mail (unique, ignoring
// case), a bcrypt hash of its password, names, phone, role ("store_owner"
// for accounts that register themselves), a bcrypt hash of the first
// administrator's till PIN, and its home store.
#pragma once

#include <optional>
#include <string>

#include "cloud/service.h"

namespace kelvane::cloud::accounts {

// The exact refusal of a taken e-mail; the device recognises it by
// /email.*already.*taken/i and signs in instead.
inline constexpr const char* kEmailTakenMessage = "The email has already been taken.";
inline constexpr const char* kInvalidCredentialsMessage = "Invalid email or password.";

// The user form of an account, as /login, /register, /user and the code
// exchanges answer it: id, name, first_name, last_name, username, email,
// phone, role, store_id (the session's store when the session is bound to
// one, else the home store), deletion_requested_at, deletion_reason,
// created_at, updated_at.
Json userView(const Json& account, const std::optional<std::string>& sessionStoreId);

// The account row `id` (not deleted), or 401 when it is gone.
// REQUIRES: on the connection of services.db.read() or transaction().
Json loadAccount(db::Session& conn, const std::string& id);

// POST /register: first_name, last_name, email, username, pin, password,
// store_name, store_type, phone, device_id. Creates the account, its first
// store and a session; 201 with token, token_type, expires_at, user, store.
// 422 kEmailTakenMessage (code email_taken) when the e-mail has an account.
http::Response postRegister(Call& call, Services& services);

// POST /login: email, password, device_name, device_id. 200 with token,
// token_type, expires_at, user; 401 kInvalidCredentialsMessage (code
// invalid_credentials) for an unknown e-mail and a wrong password alike.
http::Response postLogin(Call& call, Services& services);

// GET /user: the caller's userView.
http::Response getUser(Call& call, Services& services);

// POST /profile/update: first_name, last_name, phone (each optional; a
// blank phone is stored as none). Answers message and the updated user.
http::Response postProfileUpdate(Call& call, Services& services);

}  // namespace kelvane::cloud::accounts
