// Reading one field of a stored row or a decoded payload whose shape the
// reader does not control: a missing key, a null or a value of another type
// reads as 0 or "", so one odd row never stops a whole report or sale.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::store {

inline double numberField(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

inline std::string textField(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace kelvane::store
