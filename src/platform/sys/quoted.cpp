/*
 * Turns arbitrary bytes into one double-quoted string in which control characters, invisible
 * characters and broken UTF-8 show as escapes. The input is walked one decoder step at a time: the
 * bytes of an invalid step are written in hex, while a valid character is either escaped or copied
 * with its original bytes.
 */
#include "platform/sys/quoted.h"

#include <cstdio>

#include "platform/sys/utf8_decode.h"

namespace quarn::sys {

namespace {

// Both ends are inclusive; a single character has `first` equal to `last`.
struct Range {
  char32_t first;
  char32_t last;
};

// Characters written as \u{...}: controls, format characters, separators other
// than the blank, private-use characters and noncharacters.
constexpr Range NOT_PRINTABLE[] = {
    {0x0000, 0x001F},    {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
    {0x0600, 0x0605},    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},    {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

bool printable(char32_t c) {
  if ((c & 0xFFFE) == 0xFFFE) return false;  // U+xxFFFE and U+xxFFFF of every plane
  for (const Range& r : NOT_PRINTABLE) {
    if (c >= r.first && c <= r.last) return false;
  }
  return true;
}

}  // namespace

std::string quoted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  char buf[16];
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (!step.valid) {
      for (std::size_t i = 0; i < step.length; ++i) {
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(bytes[pos + i]));
        out += buf;
      }
      pos += step.length;
      continue;
    }
    const char32_t c = step.code_point;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (printable(c)) {
          out.append(bytes.substr(pos, step.length));
        } else {
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        }
    }
    pos += step.length;
  }
  out += '"';
  return out;
}

}  // namespace quarn::sys
