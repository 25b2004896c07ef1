/*
 * Turns a time into fixed-width UTC text and keeps each thread's last result, so formatting runs
 * again only when the second changes.
 */
#include "platform/http/date_header.h"

#include <cstdio>

namespace quarn::http {

void format_http_date(std::time_t time, char (&out)[29]) {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  // Copies 29 characters without the terminator, which fills `out` exactly for a four-digit year.
  for (int i = 0; i < 29; ++i) out[i] = text[i];
}

std::string_view http_date_now() {
  thread_local std::time_t cached_second = -1;
  thread_local char cached[29];
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    format_http_date(now, cached);
    cached_second = now;
  }
  // The view points into this thread's buffer, which a call in a later second overwrites.
  return {cached, sizeof cached};
}

}  // namespace quarn::http
