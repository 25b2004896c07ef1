// The value of the `date` header: the current time as an IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), cached per thread and refreshed each second.
#pragma once

#include <ctime>
#include <string_view>

namespace quarn::http {

std::string_view http_date_now();
// The IMF-fixdate of a time, written into `out` (29 characters).
void format_http_date(std::time_t time, char (&out)[29]);

}  // namespace quarn::http
