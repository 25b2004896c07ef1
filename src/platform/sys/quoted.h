// The quoted form of a text or a path: between double quotes, with backslash
// escapes for \ " \t \r \n \0, \u{hex} for other non-printable characters, and
// \xHH (upper-case) for each byte that is not part of valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quarn::sys {

std::string quoted(std::string_view bytes);

}  // namespace quarn::sys
