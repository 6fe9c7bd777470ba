// Single-use codes that turn into a session on another device.
//
// Re-link codes: a store owner's device asks for one for a store; an unlinked
// till of that store enters it and receives a token for the owner's account
// bound to that store. 8 characters from an alphabet without look-alikes
// (no I, O, 0 or 1), 15 minutes.
//
// Hand-off codes: a signed-in dashboard asks for one and sends the browser to
// the till's /auth/callback with it; the till exchanges it for a token and
// the user. 256 random bits in hex, 5 minutes.
//
// Either code is stored only as its SHA-256 digest. A code moves
//   issued --consume (before expiry)--> consumed
//   issued --expiry passes--> expired
// and consuming is one conditional UPDATE, so two tills racing with the same
// code cannot both win.
#pragma once

#include "cloud/service.h"

namespace kelvane::cloud::auth {

inline constexpr const char* kRelinkAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr size_t kRelinkCodeLength = 8;
inline constexpr const char* kInvalidCodeMessage = "Invalid or expired code.";

// POST /app/relink-code: store_id (one of the caller's stores). Only store
// owners may ask (403). Answers code and expires_at.
http::Response postRelinkCode(Call& call, Services& services);

// POST /app/relink-code/consume: code (spaces ignored, any case) and the
// device headers. Answers token, token_type, expires_at, store_id and user;
// 422 kInvalidCodeMessage (code invalid_code) for an unknown, used or
// expired code, or one whose store was deleted.
http::Response postRelinkCodeConsume(Call& call, Services& services);

// POST /auth/handoff: store_id (optional, one of the caller's stores). A
// code for the caller's own account; answers code and expires_at.
http::Response postHandoffCode(Call& call, Services& services);

// POST /auth/handoff/consume: code. Answers token, token_type, expires_at
// and user; 422 kInvalidCodeMessage (code invalid_code) otherwise.
http::Response postHandoffCodeConsume(Call& call, Services& services);

}  // namespace kelvane::cloud::auth
