// The one error type of the core. Business operations throw it with the
// user-readable message the screens show; api/ turns it into
// {"error": {"message", "code"}}. Asserts remain for programmer errors.
//
// Codes, and when to use each:
//   invalid_argument  the caller's input is malformed or out of range
//   not_found         a named row, file or command does not exist
//   permission_denied the signed-in user (or the page) may not do this
//   conflict          the change clashes with stored data (a taken name, another store's row)
//   read_only         writes are refused in this session (inspection, read-only tab)
//   unavailable       a dependency cannot be reached now (database not open, offline)
//   unauthenticated   no valid sign-in or cloud token
//   internal          anything unexpected; the message is still shown
#pragma once

#include <stdexcept>
#include <string>

namespace kelvane {

enum class ErrorCode {
  InvalidArgument,
  NotFound,
  PermissionDenied,
  Conflict,
  ReadOnly,
  Unavailable,
  Unauthenticated,
  Internal,
};

inline const char* errorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidArgument: return "invalid_argument";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::PermissionDenied: return "permission_denied";
    case ErrorCode::Conflict: return "conflict";
    case ErrorCode::ReadOnly: return "read_only";
    case ErrorCode::Unavailable: return "unavailable";
    case ErrorCode::Unauthenticated: return "unauthenticated";
    case ErrorCode::Internal: return "internal";
  }
  return "internal";
}

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace kelvane
