/*
 * Builds the text of one log line from a time, a level, a target, a message and fields.
 * format_line splits the time into seconds and microseconds, format_timestamp turns the seconds
 * into a calendar date, and append_styled wraps the parts in escape codes when colour is on.
 * Divisions of time round down instead of towards zero, so times before 1970 also give a
 * non-negative time of day.
 */
#include "platform/log/line_format.h"

#include <cstdio>
#include <cstdlib>

namespace quarn::log {

namespace {

constexpr std::string_view RESET = "\x1b[0m";

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01, by the usual
// era-of-400-years arithmetic.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  // Subtracting 146096 makes the division round down for negative days: day -1 falls in era -1
  // with day_of_era 146096, not in era 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Years here start in March, which puts the leap day last and lets one formula cover all month
  // lengths. Day 31 gives (155 + 2) / 153 = 1, which is April, and the next line gives 31 - 31 + 1
  // = 1, the first of the month.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February close a March-based year, so they belong to the next calendar year. For
  // 1970-01-01 the era is 4, the year of era 369 and the month 1, giving 369 + 1600 + 1 = 1970.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// C++ division truncates towards zero, so the quotient is lowered by one when there is a remainder
// and the signs differ. One second before the epoch gives day -1, and the caller then gets second
// 86399 of that day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string_view level_code(Level level) {
  switch (level) {
    case Level::trace:
      return "\x1b[35m";
    case Level::debug:
      return "\x1b[34m";
    case Level::info:
      return "\x1b[32m";
    case Level::warn:
      return "\x1b[33m";
    case Level::error:
      return "\x1b[31m";
  }
  return "";
}

// Each coloured piece ends with its own reset, so no style runs on into the blank, the message or
// the next line.
void append_styled(std::string& out, std::string_view code, std::string_view text, bool color) {
  if (!color) {
    out += text;
    return;
  }
  out += code;
  out += text;
  out += RESET;
}

}  // namespace

std::string format_timestamp(std::int64_t unix_seconds, std::uint32_t micros) {
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const std::int64_t second_of_day = unix_seconds - days * 86400;
  const CivilDate date = civil_from_days(days);

  char year[32];
  // Years outside 0 to 9999 carry a sign: 10000 becomes "+10000" and -1 becomes "-0001". The
  // negative year is negated first because the minus would otherwise count towards the width of
  // four.
  if (date.year > 9999) {
    std::snprintf(year, sizeof year, "+%lld", static_cast<long long>(date.year));
  } else if (date.year < 0) {
    std::snprintf(year, sizeof year, "-%04lld", static_cast<long long>(-date.year));
  } else {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  }
  char rest[64];
  std::snprintf(rest, sizeof rest, "-%02u-%02uT%02u:%02u:%02u.%06uZ", date.month, date.day,
                static_cast<unsigned>(second_of_day / 3600),
                static_cast<unsigned>(second_of_day / 60 % 60),
                static_cast<unsigned>(second_of_day % 60), static_cast<unsigned>(micros));
  return std::string(year) + rest;
}

std::string_view level_text(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return " INFO";
    case Level::warn:
      return " WARN";
    case Level::error:
      return "ERROR";
  }
  return "     ";
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool color) {
  using std::chrono::microseconds;
  // floor keeps the microsecond part in 0..999999 for times before the epoch as well: one
  // microsecond before it gives second -1 and micros 999999, where plain division would leave a
  // negative remainder.
  const std::int64_t total_micros =
      std::chrono::floor<microseconds>(when.time_since_epoch()).count();
  const std::int64_t seconds = floor_div(total_micros, 1000000);
  const auto micros = static_cast<std::uint32_t>(total_micros - seconds * 1000000);

  std::string out;
  // Only a starting size; colour codes and fields can make the line longer, and the string then
  // grows.
  out.reserve(64 + target.size() + message.size());
  append_styled(out, "\x1b[2m", format_timestamp(seconds, micros), color);
  out += ' ';
  append_styled(out, level_code(level), level_text(level), color);
  out += ' ';
  append_styled(out, "\x1b[2m", target, color);
  append_styled(out, "\x1b[2m", ":", color);
  out += ' ';
  out += message;
  for (const Field& field : fields) {
    out += ' ';
    append_styled(out, "\x1b[3m", field.name, color);
    append_styled(out, "\x1b[2m", "=", color);
    out += field.value;
  }
  out += '\n';
  return out;
}

}  // namespace quarn::log
