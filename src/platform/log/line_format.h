// Formatting of one log line: UTC timestamp with microseconds, five-character
// level, target, ":" and the message, then " name=value" for each field, with
// optional ANSI colour codes. Pure functions; the time is passed in, so tests
// can fix it.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/log/event_types.h"

namespace quarn::log {

// "2025-01-01T00:00:00.000000Z" for a time given as whole seconds since the Unix
// epoch and the microseconds into that second (0..999999).
std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t micros);

// The level as five characters: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_text(Level level);

// One whole line, ending in a line feed. The sub-second part is truncated.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool color);

}  // namespace quarn::log
