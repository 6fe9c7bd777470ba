// The error a cloud call raises. It carries what the screens and the sync
// engine decide on: the server's message (the text users see), the HTTP
// status when the server answered, and the server's own `code`.
//
// A failure without a status (no connection, time-out, an answer that is not
// JSON) has status 0 and hasStatus() false; those are the failures worth
// trying again (see withNetworkRetry).
//
// Codes for the command table: 401 unauthenticated, 403 permission_denied,
// 404 not_found, 409 conflict, 400 and 422 invalid_argument, no status and
// 5xx unavailable, anything else internal.
#pragma once

#include <nlohmann/json.hpp>

#include "store/error.h"

namespace kelvane::sync {

inline ErrorCode errorCodeForStatus(int status) {
  if (status == 0) return ErrorCode::Unavailable;
  switch (status) {
    case 400:
    case 422: return ErrorCode::InvalidArgument;
    case 401: return ErrorCode::Unauthenticated;
    case 403: return ErrorCode::PermissionDenied;
    case 404: return ErrorCode::NotFound;
    case 409: return ErrorCode::Conflict;
    default: return status >= 500 ? ErrorCode::Unavailable : ErrorCode::Internal;
  }
}

class CloudError : public Error {
 public:
  // status 0: no answer from the server.
  CloudError(const std::string& message, int status = 0, nlohmann::json serverCode = nullptr,
             nlohmann::json answer = nullptr)
      : Error(errorCodeForStatus(status), message),
        status_(status),
        serverCode_(std::move(serverCode)),
        answer_(std::move(answer)) {}

  bool hasStatus() const { return status_ != 0; }
  int status() const { return status_; }
  // The answer's `code` field, or null.
  const nlohmann::json& serverCode() const { return serverCode_; }
  // The parsed error answer (an empty object when it was not JSON), or null
  // when there was no answer. Callers read fields such as a conflict's
  // `session` from it.
  const nlohmann::json& answer() const { return answer_; }

 private:
  int status_;
  nlohmann::json serverCode_;
  nlohmann::json answer_;
};

}  // namespace kelvane::sync
