/*
 * Decodes in one left-to-right pass, so decoded bytes are never examined again: "%252F" gives
 * "%2F".
 */
#include "platform/sys/percent_decode.h"

#include "platform/sys/hex.h"

namespace quarn::sys {

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Two characters must follow the "%": "%41" passes with 2 < 3, while "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

}  // namespace quarn::sys
