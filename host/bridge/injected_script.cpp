// Page-side shims of the two transports.
#include "host/bridge/injected_script.h"

#include <nlohmann/json.hpp>

namespace kelvane::host {
namespace {

// A JSON string literal that cannot end the script element it sits in.
std::string scriptLiteral(const std::string& text) {
  std::string json = nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : json) {
    // In the JSON form of a string this character can only occur inside the quotes, where the
    // escape is valid and JavaScript reads it back as the same character.
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

}  // namespace

// Both arguments go through scriptLiteral, which supplies the quotes; inserting them raw would let
// a quote in the text break the script.
std::string windowInjectedScript(const std::string& platformType, const std::string& version) {
  // The first check makes a second run harmless: the property is not configurable, so defining it
  // again would throw. The message handlers are looked up once, but the bridge handler is tested
  // on each invoke, and its absence rejects with code "unavailable". Undefined arguments are sent
  // as {}. A reply may be a JSON string or an object; one without "ok" resolves to null, so false
  // and 0 still come through as themselves.
  return "(function () {\n"
         "  if (window.__KELVANE_NATIVE__) return;\n"
         "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  function fail(message, code, field) {\n"
         "    var error = new Error(message);\n"
         "    error.code = code;\n"
         "    if (typeof field === 'string') error.field = field;\n"
         "    return error;\n"
         "  }\n"
         "  function invoke(command, args) {\n"
         "    return new Promise(function (resolve, reject) {\n"
         "      if (!handlers || !handlers.bridge) {\n"
         "        reject(fail('The native bridge is not available', 'unavailable'));\n"
         "        return;\n"
         "      }\n"
         "      var message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });\n"
         "      Promise.resolve(handlers.bridge.postMessage(message)).then(function (raw) {\n"
         "        var reply = typeof raw === 'string' ? JSON.parse(raw) : raw;\n"
         "        if (reply && reply.error) reject(fail(reply.error.message, reply.error.code, reply.error.field));\n"
         "        else resolve(reply && reply.ok !== undefined ? reply.ok : null);\n"
         "      }, function (error) {\n"
         "        reject(error instanceof Error ? error : fail(String(error), 'internal'));\n"
         "      });\n"
         "    });\n"
         "  }\n"
         "  Object.defineProperty(window, '__KELVANE_NATIVE__', {\n"
         "    value: Object.freeze({ platform: " + scriptLiteral(platformType) + ", version: " +
         scriptLiteral(version) + ", invoke: invoke }),\n"
         "    writable: false, configurable: false, enumerable: true\n"
         "  });\n"
         "})();\n";
}

std::string loopbackInjectedScript() {
  // Both URLs are root-relative, so the page resolves them against the address it was loaded from
  // and no port has to be filled in.
  return "window.__KELVANE_LOOPBACK__ = Object.freeze({ bridgeUrl: \"/bridge\", eventsUrl: \"/events\" });\n";
}

}  // namespace kelvane::host
