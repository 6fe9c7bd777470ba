// Events from the host to the page: each is a page-wide CustomEvent whose
// name and detail come from the core (table-change notices, sync results) or
// from the window (resizes). The script that raises one is built here; the
// window evaluates it on the main thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::host::gtk {

// JavaScript that dispatches `new CustomEvent(name, {detail})` on window. Name
// and detail are written as JSON literals with every non-ASCII character
// escaped, so no text in them can end the literal and run as script; invalid
// UTF-8 is replaced, not thrown on.
std::string eventScript(const std::string& name, const nlohmann::json& detail);

}  // namespace kelvane::host::gtk
