// Percent-decoding of URL pieces (path segments, form names and values). Lenient: a "%"
// that is not followed by two hexadecimal digits stays as it is, so decoding never fails
// and never makes a text longer. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarn::sys {

// Every "%XX" becomes its byte; with `plus_as_space` (form bodies), "+" becomes a blank.
// The result may hold any bytes: the caller checks them (UTF-8, separators, NUL).
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace quarn::sys
