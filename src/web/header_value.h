// Whether a text may stand as an HTTP header value in an answer we build: no
// control character other than TAB, and no DEL. Bytes from 0x80 up are allowed and
// go out unchanged. Pure function, safe from any thread.
#pragma once

#include <string_view>

namespace quarn::web {

bool is_valid_header_value(std::string_view value);

}  // namespace quarn::web
