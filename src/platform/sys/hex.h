// Hexadecimal digits, as percent escapes and JSON's \u escapes write them.
// Pure; safe from any thread.
#pragma once

namespace quarn::sys {

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quarn::sys
