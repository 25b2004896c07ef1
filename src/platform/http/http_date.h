// HTTP dates: writing the IMF-fixdate of a time (the `date` and `last-modified`
// headers) and reading a date in any of the three forms a client may send in a
// conditional header. Pure and thread-safe; times are whole seconds since the Unix
// epoch, UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace quarn::http {

// The IMF-fixdate of a time ("Sun, 06 Nov 1994 08:49:37 GMT"), written into `out`
// (29 characters, no terminating zero).
void format_http_date(std::time_t time, char (&out)[29]);

// IMF-fixdate, the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT"; a
// two-digit year below 70 is taken as 20xx) and the asctime form
// ("Sun Nov  6 08:49:37 1994"). Anything else, or an impossible date, gives none.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace quarn::http
