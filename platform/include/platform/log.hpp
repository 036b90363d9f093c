#pragma once
// Structured log events with levels. Events go to the installed sink, if any;
// with no sink installed (the default) they are dropped.

#include <functional>
#include <string_view>

namespace platform::log {

enum class Level { error, warn, info, debug, trace };

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty function removes it. Safe from any thread.
void set_sink(Sink sink);

// Hands one event to the sink. A sink that throws loses its event; the caller never sees it.
void emit(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { emit(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { emit(Level::warn, target, message); }
inline void debug(std::string_view target, std::string_view message) { emit(Level::debug, target, message); }

}  // namespace platform::log
