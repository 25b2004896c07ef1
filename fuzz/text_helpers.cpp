// The UTF-8 helpers and the quoted form over arbitrary bytes, checked against a plain
// reference decoder of the well-formed sequences (Unicode, table 3-7).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/sys/path.h"
#include "platform/sys/quoted.h"
#include "platform/sys/utf8.h"
#include "platform/sys/utf8_decode.h"

namespace {

using namespace quarn::sys;

// Length of the well-formed sequence at `pos`, or 0.
std::size_t reference_length(std::string_view s, std::size_t pos) {
  auto at = [&](std::size_t i) -> int {
    // Past the end this yields -1, which lies in no continuation range, so a sequence cut off by
    // the end of the text gets 0 without a separate length check. `pos` itself must lie inside the
    // text, as -1 would pass the ASCII test below.
    return i < s.size() ? static_cast<unsigned char>(s[i]) : -1;
  };
  const int b0 = at(pos);
  auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  if (b0 < 0x80) return 1;
  const int b1 = at(pos + 1), b2 = at(pos + 2), b3 = at(pos + 3);
  // Starting at C2 leaves out C0 and C1, which could only spell code points below 0x80 in two
  // bytes.
  if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
  // A second byte below A0 would be an overlong form: E0 9F BF spells U+07FF, which fits in two
  // bytes.
  if (b0 == 0xE0) return in(b1, 0xA0, 0xBF) && in(b2, 0x80, 0xBF) ? 3 : 0;
  if (in(b0, 0xE1, 0xEC) || b0 == 0xEE || b0 == 0xEF)
    return in(b1, 0x80, 0xBF) && in(b2, 0x80, 0xBF) ? 3 : 0;
  // ED A0 80 would be U+D800, the first surrogate, so the second byte stops at 9F.
  if (b0 == 0xED) return in(b1, 0x80, 0x9F) && in(b2, 0x80, 0xBF) ? 3 : 0;
  // F0 8F BF BF would be U+FFFF, which fits in three bytes.
  if (b0 == 0xF0) return in(b1, 0x90, 0xBF) && in(b2, 0x80, 0xBF) && in(b3, 0x80, 0xBF) ? 4 : 0;
  if (in(b0, 0xF1, 0xF3))
    return in(b1, 0x80, 0xBF) && in(b2, 0x80, 0xBF) && in(b3, 0x80, 0xBF) ? 4 : 0;
  // F4 90 80 80 would be U+110000, one past the last code point.
  if (b0 == 0xF4) return in(b1, 0x80, 0x8F) && in(b2, 0x80, 0xBF) && in(b3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

bool reference_valid(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = reference_length(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// The code points that may not stand at either end of what `trim_unicode_whitespace` returns.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void check_utf8(std::string_view bytes) {
  const bool valid = valid_utf8(bytes);
  FUZZ_CHECK(valid == reference_valid(bytes));

  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    FUZZ_CHECK(step.length >= 1 && pos + step.length <= bytes.size());
    // At an ill-formed place the reference gives 0, which no step length equals, so `valid` must
    // be false; at a well-formed one the lengths must match too.
    FUZZ_CHECK(step.valid == (reference_length(bytes, pos) == step.length));
    if (step.valid) {
      std::string again;
      append_utf8(again, step.code_point);
      FUZZ_CHECK(again == bytes.substr(pos, step.length));
    }
    pos += step.length;
  }

  const std::string lossy = utf8_lossy(bytes);
  FUZZ_CHECK(valid_utf8(lossy));
  // Replacing anything changes the text, while a genuine U+FFFD in the input stays as it is and
  // still counts as valid.
  FUZZ_CHECK(valid == (lossy == bytes));
  FUZZ_CHECK(utf8_lossy(lossy) == lossy);

  const std::string_view trimmed = trim_unicode_whitespace(lossy);
  FUZZ_CHECK(trimmed.data() >= lossy.data() &&
             trimmed.data() + trimmed.size() <= lossy.data() + lossy.size());
  FUZZ_CHECK(valid_utf8(trimmed));
  FUZZ_CHECK(trim_unicode_whitespace(trimmed) == trimmed);
  if (!trimmed.empty()) {
    FUZZ_CHECK(!is_white_space(decode_utf8_at(trimmed, 0).code_point));
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character: from the
    // end of E3 80 80 it moves two bytes, to E3.
    std::size_t last = trimmed.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(trimmed[last]) & 0xC0) == 0x80) --last;
    FUZZ_CHECK(!is_white_space(decode_utf8_at(trimmed, last).code_point));
  }
}

void check_quoted(std::string_view bytes) {
  const std::string q = quoted(bytes);
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  FUZZ_CHECK(valid_utf8(q));
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    const unsigned char c = q[i];
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);  // every control character is escaped
    if (c == '\\') {
      ++i;  // the escaped character
      // The closing quote must not be the escaped character: for the three characters "\" the
      // index becomes 2, and 3 < 3 fails.
      FUZZ_CHECK(i + 1 < q.size());
    } else {
      FUZZ_CHECK(c != '"');
    }
  }
}

void check_paths(std::string_view bytes) {
  const std::size_t cut = bytes.find('\n');
  // Without a newline `cut` is npos, so the whole input is the base and `rest` is empty.
  const std::string_view base = bytes.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
  if (auto parent = path_parent(base)) FUZZ_CHECK(parent->size() < base.size());
  if (auto name = path_file_name(base)) {
    FUZZ_CHECK(!name->empty() && name->find('/') == std::string::npos);
    FUZZ_CHECK(*name != "." && *name != "..");
  }
  const std::string joined = path_join(base, rest);
  FUZZ_CHECK(joined.ends_with(rest));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_utf8(bytes);
  check_quoted(bytes);
  check_paths(bytes);
  return 0;
}
