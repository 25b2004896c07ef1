// Decoding of one UTF-8 character at a time over a byte string, shared by the
// lossy conversion, the quoted form and the whitespace trimming. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::sys {

// One step of decoding: a valid character (`valid`, its code point and byte
// length), or the maximal subpart of an ill-formed sequence (`valid` false and
// the number of bytes it spans, at least one).
struct Utf8Step {
  bool valid = false;
  char32_t code_point = 0;
  std::size_t length = 1;
};

// Decodes at `pos`, which must be less than `bytes.size()`.
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t pos);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quarn::sys
