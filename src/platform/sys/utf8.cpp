/*
 * Validates, repairs and trims UTF-8 text, leaving the rules of well-formedness to the shared
 * one-character decoder. Each forward loop advances by the length the decoder reports, which is at
 * least one even for bad input, so it ends.
 */
#include "platform/sys/utf8.h"

#include <cstdint>
#include <cstring>

#include "platform/sys/utf8_decode.h"

namespace quarn::sys {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the character that ends just before `end` (valid UTF-8 assumed).
std::size_t previous_char_start(std::string_view text, std::size_t end) {
  // `end` must be above 0. In 61 E3 80 80 with `end` 4, the two continuation bytes are skipped and
  // the result is 1.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Runs of ASCII, the common case, are checked eight bytes at a time.
    if (bytes.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      // Any byte of 0x80 or more has its top bit set, whatever the byte order; such a word falls
      // through to the single steps below.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (step.valid) {
      out.append(bytes.substr(pos, step.length));
    } else {
      // E2 82 41 becomes one U+FFFD for the two-byte broken prefix, then "A".
      out += "\xEF\xBF\xBD";  // U+FFFD
    }
    pos += step.length;
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!step.valid || !is_white_space(step.code_point)) break;
    begin += step.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_char_start(text, end);
    if (start < begin) break;
    const Utf8Step step = decode_utf8_at(text, start);
    if (!step.valid || start + step.length != end || !is_white_space(step.code_point)) break;
    end = start;
  }
  // A view into the caller's text, empty when all of it is white space.
  return text.substr(begin, end - begin);
}

}  // namespace quarn::sys
