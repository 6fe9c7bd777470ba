// An Error that belongs to one input field of a form. The command table adds
// the field's key to the error it answers ({"message", "code", "field"}), so
// a screen shows the message beside that field instead of as a notice; the
// message reads on its own too, for callers that ignore the key.
#pragma once

#include <string>
#include <utility>

#include "store/error.h"

namespace kelvane {

class FieldError : public Error {
 public:
  FieldError(ErrorCode code, std::string field, const std::string& message)
      : Error(code, message), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

}  // namespace kelvane
