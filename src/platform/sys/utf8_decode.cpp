/*
 * Converts between UTF-8 bytes and code points, one character at a time. Decoding takes the length
 * and the allowed second byte from the lead byte, then folds in six bits per continuation byte,
 * stopping at the first that does not fit.
 */
#include "platform/sys/utf8_decode.h"

namespace quarn::sys {

namespace {

// The range of the second byte allowed after a lead byte (the well-formed byte
// sequences of the Unicode standard); later continuation bytes are 80..BF.
struct LeadInfo {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

// Returns false for bytes that cannot start a character: continuation bytes, C0 and C1 (only
// overlong forms) and F5 to FF (beyond U+10FFFF).
bool lead_info(unsigned char lead, LeadInfo& info) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    info = {2, 0x80, 0xBF};
  } else if (lead == 0xE0) {
    // A lower second byte would be an overlong form of a code point below U+0800.
    info = {3, 0xA0, 0xBF};
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    info = {3, 0x80, 0xBF};
  } else if (lead == 0xED) {
    // Stops before the surrogates, which begin at ED A0 80 (U+D800).
    info = {3, 0x80, 0x9F};
  } else if (lead == 0xF0) {
    info = {4, 0x90, 0xBF};
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    info = {4, 0x80, 0xBF};
  } else if (lead == 0xF4) {
    info = {4, 0x80, 0x8F};
  } else {
    return false;
  }
  return true;
}

}  // namespace

Utf8Step decode_utf8_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {true, lead, 1};

  LeadInfo info;
  if (!lead_info(lead, info)) return {false, 0, 1};

  // E2 82 AC starts as 0x2, grows to 0x82 and ends as 0x20AC.
  char32_t cp = lead & (info.length == 2 ? 0x1F : info.length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < info.length; ++i) {
    // A prefix of a well-formed sequence that breaks off here is one maximal subpart.
    if (pos + i >= bytes.size()) return {false, 0, i};
    const unsigned char b = byte(pos + i);
    const unsigned char low = i == 1 ? info.second_low : 0x80;
    const unsigned char high = i == 1 ? info.second_high : 0xBF;
    // The offending byte is not counted, so the caller decodes it next as a possible lead.
    if (b < low || b > high) return {false, 0, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {true, cp, info.length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quarn::sys
