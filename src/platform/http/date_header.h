// The value of the `date` header: the current time as an IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), cached per thread and refreshed each second.
#pragma once

#include <string_view>

namespace quarn::http {

std::string_view http_date_now();

}  // namespace quarn::http
