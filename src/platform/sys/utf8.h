// UTF-8 helpers over byte strings: validation, lossy conversion (each maximal
// invalid subpart becomes U+FFFD), and trimming of Unicode White_Space.
#pragma once

#include <string>
#include <string_view>

namespace quarn::sys {

bool valid_utf8(std::string_view bytes);
// Replaces each maximal subpart of an invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Removes leading and trailing characters with the Unicode White_Space property.
// The input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace quarn::sys
