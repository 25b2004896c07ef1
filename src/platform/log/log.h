// The process-wide line logger: a level filter fixed at set-up, one line per event
// on standard output, written whole under a lock (lines of different threads never
// interleave). Thread-safe after `install`; before it, events are written with the
// "info" filter and no colour.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/log/event_types.h"
#include "platform/log/filter.h"

namespace quarn::log {

inline constexpr std::string_view APP_TARGET = "quarn_redis_ui";

// Installs the process-wide filter and colour switch. Called once, at start-up,
// before other threads log; a second call is an invariant failure and aborts.
void install(Filter filter, bool color);

// Whether an event of this level and target passes the filter.
bool enabled(Level level, std::string_view target);
// Writes one event (the caller has checked `enabled`, or accepts the formatting cost).
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// Formats the message only when the event passes the filter.
template <class MakeMessage>
void event(Level level, std::string_view target, MakeMessage&& make_message) {
  if (enabled(level, target)) write(level, target, make_message());
}

inline void info(std::string_view message) {
  if (enabled(Level::info, APP_TARGET)) write(Level::info, APP_TARGET, message);
}
inline void error(std::string_view message) {
  if (enabled(Level::error, APP_TARGET)) write(Level::error, APP_TARGET, message);
}

}  // namespace quarn::log
