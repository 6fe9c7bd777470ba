// The script the host places at the start of every HTML page it serves.
//
// In the window it defines window.__KELVANE_NATIVE__ = {platform, version,
// invoke(command, args)}: invoke posts JSON.stringify({command, args}) to the
// window's "bridge" script message handler and resolves with the reply's
// "ok" value, or rejects with an Error carrying the reply's message and
// code. Over the loopback server the page is not inside the native host, so
// it gets only window.__KELVANE_LOOPBACK__ = {bridgeUrl, eventsUrl}.
#pragma once

#include <string>

namespace kelvane::host {

std::string windowInjectedScript(const std::string& platformType, const std::string& version);
std::string loopbackInjectedScript();

}  // namespace kelvane::host
