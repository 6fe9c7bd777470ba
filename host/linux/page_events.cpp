/*
 * Builds the script as plain text; name and detail pass through the same JSON serializer, which
 * adds the quotes, so none are written here.
 */
#include "host/linux/page_events.h"

namespace kelvane::host::gtk {
namespace {

std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string eventScript(const std::string& name, const nlohmann::json& detail) {
  return "window.dispatchEvent(new CustomEvent(" + literal(name) + ", {detail: " + literal(detail) + "}));";
}

}  // namespace kelvane::host::gtk
