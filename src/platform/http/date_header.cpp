/*
 * Formats the time at most once per second in each thread, without locks; the returned view points
 * into that thread's buffer, which a later call overwrites.
 */
#include "platform/http/date_header.h"

#include <ctime>

#include "platform/http/http_date.h"

namespace quarn::http {

std::string_view http_date_now() {
  thread_local std::time_t cached_second = -1;
  thread_local char cached[29];
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    format_http_date(now, cached);
    cached_second = now;
  }
  return {cached, sizeof cached};
}

}  // namespace quarn::http
