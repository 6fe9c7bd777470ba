// Console logging with area tags ("[DB]", "[Sync]", ...). Records go to
// standard error unless a test installs its own sink to read them back.
// Secrets (tokens, PINs, passwords) are never passed to these functions.
#pragma once

#include <functional>
#include <string>

namespace kelvane::log {

enum class Level { Debug, Info, Warn, Error };

using Sink = std::function<void(Level, const std::string& message)>;

// Replaces the sink; returns the previous one. Thread-safe.
Sink setSink(Sink sink);

void write(Level level, const std::string& message);
inline void debug(const std::string& m) { write(Level::Debug, m); }
inline void info(const std::string& m) { write(Level::Info, m); }
inline void warn(const std::string& m) { write(Level::Warn, m); }
inline void error(const std::string& m) { write(Level::Error, m); }

const char* levelName(Level level);

}  // namespace kelvane::log
