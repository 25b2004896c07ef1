/*
 * Reads JSON tokens from one text by moving a byte offset forward, either decoding them or
 * skipping them without building anything. All readers share that offset and one error slot: on
 * bad input a reader records the error through fail() or fail_at_next() and returns false or
 * Step::failed, which its callers pass straight up. For an array or object the caller enters a
 * nesting level, eats the opening byte, loops over next_element() or next_key(), then leaves the
 * level and calls end_array() or end_object(). Skipping a value uses none of these steps and keeps
 * its own stack instead.
 */
#include "platform/json/cursor.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/sys/hex.h"
#include "platform/sys/utf8.h"
#include "platform/sys/utf8_decode.h"

namespace quarn::json {

namespace {

// reader.cpp spells out the text of EOF_VALUE again for a missing value, so a change here has to
// be made there too.
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view OUT_OF_RANGE = "number out of range";
// The one-letter escapes and the bytes they stand for.
constexpr std::string_view SHORT_ESCAPES = "\"\\/bfnrt";
// Matches SHORT_ESCAPES position by position: `n` is at index 5 there and the line feed at index 5
// here. A new entry must go into both at the same place.
constexpr std::string_view SHORT_ESCAPED = "\"\\/\b\f\n\r\t";

// Takes an int so that the result of peek() can be passed directly; END is -1 and therefore no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes that end the plain run of a string: the quote, the backslash, control characters.
bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

}  // namespace

int Cursor::skip_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    // Without the cast a byte 0xFF would be -1 where char is signed, and so equal to END.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++index_;
  }
  return END;
}

bool Cursor::fail(std::string_view message, ErrorCategory category) {
  return fail_at(index_, message, category);
}

// One more than the offset is the column of the next byte, and the clamp holds it at the text's
// length when there is none. In `[1 2]` the 2 is at offset 3 and is reported at column 4.
bool Cursor::fail_at_next(std::string_view message, ErrorCategory category) {
  return fail_at(std::min(text_.size(), index_ + 1), message, category);
}

bool Cursor::fail_at(std::size_t at, std::string_view message, ErrorCategory category) {
  if (error_) return false;
  const std::string_view before = text_.substr(0, at);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  Error error;
  error.message = std::string(message);
  error.line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  error.column = at - line_start;
  // Rendered at once, since keys are held by address and callers pop them while the failure
  // travels up.
  error.path = path_text();
  error.category = category;
  error_ = std::move(error);
  return false;
}

std::optional<std::string> Cursor::path_text() const {
  // Keys not read yet alone name no place; any key read, the empty one included, does.
  const bool only_unknown = std::all_of(path_.begin(), path_.end(), [](const Segment& s) {
    return s.key == nullptr && s.index == UNKNOWN;
  });
  if (only_unknown) return std::nullopt;
  std::string out;
  // Empty before the first segment, and used by keys and `?` but not by indexes, which attach to
  // what precedes them. Key a, index 2 and key b give `a[2].b`; a key not yet read inside a gives
  // `a.?`.
  std::string_view separator;
  for (const Segment& segment : path_) {
    if (segment.key != nullptr) {
      out += separator;
      out += *segment.key;
    } else if (segment.index != UNKNOWN) {
      out += '[';
      out += std::to_string(segment.index);
      out += ']';
    } else {
      out += separator;
      out += '?';
    }
    separator = ".";
  }
  return out;
}

// The count starts at 128, so the 127th level brings it to 1 and the 128th to 0, which fails. Call
// this before eating the opening byte, or the error would point one byte too far.
bool Cursor::enter_nesting() {
  if (--remaining_depth_ == 0) return fail_at_next("recursion limit exceeded");
  return true;
}

// Each byte is consumed before it is compared, so fail() points at the mismatch: `nul1` is
// reported at column 4. What follows the word is left to the caller, so `nullx` passes here.
bool Cursor::read_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return fail(EOF_VALUE, ErrorCategory::eof);
    if (text_[index_++] != expected) return fail("expected ident");
  }
  return true;
}

// The length check comes first so that the loop can index four bytes without testing the bound.
// `out` is written only on success.
bool Cursor::read_hex_escape(std::uint16_t& out) {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return fail(EOF_STRING, ErrorCategory::eof);
  }
  std::uint16_t value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    const int digit = sys::hex_value(text_[index_ + k]);
    // A bad digit does not stop the loop: all four bytes are consumed, and the error is placed on
    // the fourth.
    if (digit < 0) valid = false;
    value = static_cast<std::uint16_t>((value << 4) | (digit < 0 ? 0 : digit));
  }
  index_ += 4;
  if (!valid) return fail("invalid escape");
  out = value;
  return true;
}

bool Cursor::read_escape(std::string& out) {
  if (index_ == text_.size()) return fail(EOF_STRING, ErrorCategory::eof);
  const char c = text_[index_++];
  if (const std::size_t k = SHORT_ESCAPES.find(c); k != std::string_view::npos) {
    out += SHORT_ESCAPED[k];
    return true;
  }
  if (c != 'u') return fail("invalid escape");
  std::uint16_t first = 0;
  if (!read_hex_escape(first)) return false;
  if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  // Outside the surrogate range the 16-bit unit is itself the code point.
  if (first < 0xD800 || first > 0xDBFF) {
    sys::append_utf8(out, first);
    return true;
  }
  // A leading surrogate must be followed at once by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (index_ == text_.size()) return fail(EOF_STRING, ErrorCategory::eof);
    if (text_[index_++] != expected) return fail("unexpected end of hex escape");
  }
  std::uint16_t second = 0;
  if (!read_hex_escape(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail("lone leading surrogate in hex escape");
  sys::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first - 0xD800) << 10) |
                                   static_cast<std::uint32_t>(second - 0xDC00)));
  return true;
}

// Bytes between escapes are copied as whole runs, with run_start marking the first byte not yet
// appended. After a failure `out` may hold part of the text.
bool Cursor::read_string(std::string& out) {
  out.clear();
  std::size_t run_start = index_;
  for (;;) {
    while (index_ < text_.size() && !ends_plain_run(static_cast<unsigned char>(text_[index_])))
      ++index_;
    if (index_ == text_.size()) return fail(EOF_STRING, ErrorCategory::eof);
    const char c = text_[index_];
    if (c == '"') {
      out.append(text_.substr(run_start, index_ - run_start));
      ++index_;
      // Checked once over the whole string, after the closing quote is consumed, so the error is
      // placed at that quote and not at the bad byte.
      if (!sys::valid_utf8(out)) return fail("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      out.append(text_.substr(run_start, index_ - run_start));
      ++index_;
      if (!read_escape(out)) return false;
      run_start = index_;
      continue;
    }
    // Consumed first because fail() points at the byte read last, here the control character
    // itself.
    ++index_;
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// Accepts the same escape letters as read_string() but builds no text, so UTF-8 is not checked
// either.
bool Cursor::skip_string() {
  for (;;) {
    while (index_ < text_.size() && !ends_plain_run(static_cast<unsigned char>(text_[index_])))
      ++index_;
    if (index_ == text_.size()) return fail(EOF_STRING, ErrorCategory::eof);
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    ++index_;
    if (index_ == text_.size()) return fail(EOF_STRING, ErrorCategory::eof);
    const char escape = text_[index_++];
    if (escape == 'u') {
      // Skipped strings are not decoded, so surrogates go unchecked.
      std::uint16_t ignored = 0;
      if (!read_hex_escape(ignored)) return false;
    } else if (SHORT_ESCAPES.find(escape) == std::string_view::npos) {
      return fail("invalid escape");
    }
  }
}

// Checks the grammar while summing up the integer, and goes back over the text with from_chars()
// only for a double. The minus sign lies before `start`, so `positive` alone decides the sign of
// the result.
bool Cursor::read_number(bool positive, Number& out) {
  const std::size_t start = index_;
  if (index_ == text_.size()) return fail(EOF_VALUE, ErrorCategory::eof);
  const char first = text_[index_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  bool nonzero = false;  // some digit of the significand is not 0
  if (first == '0') {
    // No leading zeros: `01` fails at the 1, while `0` and `0.5` go on.
    if (is_digit(peek())) return fail_at_next(INVALID_NUMBER);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    // MAX is 18446744073709551615, so after the prefix 1844674407370955161 a last digit up to 5
    // still fits. A 6 makes the number a double, and `significand` stops growing instead of
    // wrapping around.
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // An integer beyond 64 bits is read as a double.
      if (!is_float && (significand > MAX / 10 || (significand == MAX / 10 && digit > MAX % 10)))
        is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return fail(INVALID_NUMBER);
  }
  const std::size_t integer_end = index_;

  // Zeros between the point and the first other digit, 3 in `0.00012`, needed only to judge the
  // magnitude at the end. After a non-zero integer part `nonzero` is already set and this stays 0.
  std::size_t leading_fraction_zeros = 0;
  if (peek() == '.') {
    eat();
    bool any_digit = false;
    while (is_digit(peek())) {
      if (text_[index_] != '0') nonzero = true;
      if (!nonzero) ++leading_fraction_zeros;
      any_digit = true;
      eat();
    }
    if (!any_digit) {
      if (peek() == END) return fail_at_next(EOF_VALUE, ErrorCategory::eof);
      return fail_at_next(INVALID_NUMBER);
    }
    // A point makes a double even of a whole value such as `1.0`.
    is_float = true;
  }

  std::int64_t exponent = 0;
  if (peek() == 'e' || peek() == 'E') {
    eat();
    bool positive_exponent = true;
    if (peek() == '+') {
      eat();
    } else if (peek() == '-') {
      eat();
      positive_exponent = false;
    }
    if (index_ == text_.size()) return fail(EOF_VALUE, ErrorCategory::eof);
    const char c = text_[index_++];
    if (!is_digit(c)) return fail(INVALID_NUMBER);
    std::int32_t value = c - '0';
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    while (is_digit(peek())) {
      eat();
      const std::int32_t digit = text_[index_ - 1] - '0';
      // The limit is 2147483647, so `1e2147483648` is caught at its last digit and refused, while
      // `0e2147483648` and `1e-2147483648` give zero. For these the remaining digits are still
      // eaten, so that the cursor ends up behind the number.
      if (value > MAX / 10 || (value == MAX / 10 && digit > MAX % 10)) {
        // An exponent beyond 32 bits: infinity is refused, anything else is zero.
        if (nonzero && positive_exponent) return fail(OUT_OF_RANGE);
        while (is_digit(peek())) eat();
        out.kind = Number::Kind::floating;
        out.f = positive ? 0.0 : -0.0;
        return true;
      }
      value = value * 10 + digit;
    }
    exponent = positive_exponent ? value : -static_cast<std::int64_t>(value);
    is_float = true;
  }

  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::unsigned_integer;
      out.u = significand;
    } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      // "-0" and integers below the 64-bit signed range are doubles.
      out.kind = Number::Kind::floating;
      // Negating the double keeps the sign of zero, which an integer could not hold.
      out.f = -static_cast<double>(significand);
    } else {
      out.kind = Number::Kind::negative_integer;
      // Negates in unsigned arithmetic, so that 2^63, which has no positive std::int64_t, works as
      // well. 5 becomes 0xFFFFFFFFFFFFFFFB, which is -5.
      out.i = static_cast<std::int64_t>(~significand + 1);
    }
    return true;
  }

  double value = 0;
  const auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + index_, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: the decimal magnitude tells overflow from underflow.
    const std::int64_t magnitude =
        (first != '0' ? static_cast<std::int64_t>(integer_end - start)
                      : -static_cast<std::int64_t>(leading_fraction_zeros)) +
        exponent;
    // `1e400` has one integer digit, so its magnitude is 1 + 400 and it is refused. `0.001e-400`
    // has two leading zeros, so its magnitude is -2 - 400 and it becomes zero.
    if (magnitude > 0) return fail(OUT_OF_RANGE);
    value = 0;
  }
  out.kind = Number::Kind::floating;
  out.f = positive ? value : -value;
  return true;
}

// Checks the grammar but not the range, so `1e999` is skipped although read_number() refuses it.
bool Cursor::skip_number() {
  // At the end of the text nothing is consumed, so the position stays at its length.
  const int first = peek();
  if (first != END) eat();
  if (first == '0') {
    if (is_digit(peek())) return fail_at_next(INVALID_NUMBER);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail(INVALID_NUMBER);
  }
  if (peek() == '.') return skip_digits_after_point();
  if (peek() == 'e' || peek() == 'E') return skip_exponent();
  return true;
}

// Called with the point still unread.
bool Cursor::skip_digits_after_point() {
  eat();
  bool any_digit = false;
  while (is_digit(peek())) {
    eat();
    any_digit = true;
  }
  if (!any_digit) return fail_at_next(INVALID_NUMBER);
  if (peek() == 'e' || peek() == 'E') return skip_exponent();
  return true;
}

// Called with the `e` or `E` still unread. The byte after the optional sign is consumed before it
// is judged, so that fail() points at it.
bool Cursor::skip_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  const int first = peek();
  if (first != END) eat();
  if (!is_digit(first)) return fail(INVALID_NUMBER);
  while (is_digit(peek())) eat();
  return true;
}

// Each turn of the outer loop reads a scalar or an opening byte; the inner loop then closes
// whatever ends there and stops at the next item. In `[[1],2]` the second `[` pushes the first
// onto `open`, the `]` after 1 pops it back into `frame`, and the comma leads on to 2.
bool Cursor::skip_value() {
  // Iterative, so that any nesting depth is skipped: `open` holds the enclosing arrays and
  // objects, `enclosing` the innermost one while a member or element is being read.
  std::vector<char> open;
  char enclosing = 0;
  for (;;) {
    const int next = skip_whitespace();
    char frame = 0;
    switch (next) {
      case END:
        return fail_at_next(EOF_VALUE, ErrorCategory::eof);
      case 'n':
        eat();
        if (!read_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!read_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!read_ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!skip_number()) return false;
        break;
      case '"':
        eat();
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        // For the outermost value there is nothing to push, so an empty `open` at a closing byte
        // means that the whole value is done.
        if (enclosing != 0) open.push_back(enclosing);
        enclosing = 0;
        eat();
        frame = static_cast<char>(next);
        break;
      default:
        if (is_digit(next)) {
          if (!skip_number()) return false;
          break;
        }
        // A trailing comma in an array ends here too: in `[1,]` the `]` is met where a value
        // should start.
        return fail_at_next("expected value");
    }

    bool after_item = true;  // a separator may follow
    if (frame != 0) {
      // Directly behind an opening byte a closing one may come, but no separator: the comma of
      // `[,1]` stays unread and is rejected as a value on the next turn.
      after_item = false;
    } else if (enclosing != 0) {
      frame = enclosing;
      enclosing = 0;
    } else if (!open.empty()) {
      frame = open.back();
      open.pop_back();
    } else {
      return true;
    }

    for (;;) {
      const int c = skip_whitespace();
      if (c == ',' && after_item) {
        eat();
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat();
        if (open.empty()) return true;
        frame = open.back();
        open.pop_back();
        // What was just closed is itself an item of the array or object around it, so a separator
        // may follow.
        after_item = true;
        continue;
      }
      if (c == END) return fail_at_next(frame == '[' ? EOF_LIST : EOF_OBJECT, ErrorCategory::eof);
      if (after_item)
        return fail_at_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }

    if (frame == '{') {
      int c = skip_whitespace();
      if (c == END) return fail_at_next(EOF_OBJECT, ErrorCategory::eof);
      if (c != '"') return fail_at_next("key must be a string");
      eat();
      if (!skip_string()) return false;
      c = skip_whitespace();
      if (c == END) return fail_at_next(EOF_OBJECT, ErrorCategory::eof);
      if (c != ':') return fail_at_next("expected `:`");
      eat();
    }
    enclosing = frame;
  }
}

// The caller sets `first` to true before the loop and then leaves it alone. The closing bracket is
// tested before `first`, so an empty array ends at once. The byte that starts a first element is
// not judged here but left to the element's reader.
Cursor::Step Cursor::next_element(bool& first) {
  const int next = skip_whitespace();
  if (next == END) {
    fail_at_next(EOF_LIST, ErrorCategory::eof);
    return Step::failed;
  }
  if (next == ']') return Step::end;
  if (first) {
    first = false;
    return Step::item;
  }
  if (next != ',') {
    fail_at_next("expected `,` or `]`");
    return Step::failed;
  }
  eat();
  const int after = skip_whitespace();
  // Caught here, since the caller would otherwise take the `]` for the start of an element.
  if (after == ']') {
    fail_at_next("trailing comma");
    return Step::failed;
  }
  if (after == END) {
    fail_at_next(EOF_VALUE, ErrorCategory::eof);
    return Step::failed;
  }
  return Step::item;
}

// Every way out pops the unknown segment. On Step::item the caller therefore finds the path of the
// object itself and pushes the key before reading the value.
Cursor::Step Cursor::next_key(bool& first, std::string& key) {
  // Errors before the key has been read belong to a member not known yet.
  push_unknown();
  const auto failed_step = [this] {
    pop();
    return Step::failed;
  };
  int next = skip_whitespace();
  if (next == '}') {
    pop();
    return Step::end;
  }
  if (next == ',' && !first) {
    eat();
    next = skip_whitespace();
  } else if (next == END) {
    fail_at_next(EOF_OBJECT, ErrorCategory::eof);
    return failed_step();
  } else if (first) {
    // No separator comes before the first member, so `next` must already be the quote; `{,` fails
    // below as a key that is not a string.
    first = false;
  } else {
    fail_at_next("expected `,` or `}`");
    return failed_step();
  }
  if (next == '"') {
    eat();
    if (!read_string(key)) return failed_step();
    pop();
    return Step::item;
  }
  if (next == '}') {
    fail_at_next("trailing comma");
  } else if (next == END) {
    fail_at_next(EOF_VALUE, ErrorCategory::eof);
  } else {
    fail_at_next("key must be a string");
  }
  return failed_step();
}

bool Cursor::member_colon() {
  const int next = skip_whitespace();
  if (next == ':') {
    eat();
    return true;
  }
  if (next == END) return fail_at_next(EOF_OBJECT, ErrorCategory::eof);
  return fail_at_next("expected `:`");
}

// Once next_element() has returned Step::end the bracket is next and this succeeds. The other
// branches answer a caller that stops while elements remain: stopping after the 1 of `[1,2]` gives
// "trailing characters" at the 2.
bool Cursor::end_array() {
  const int next = skip_whitespace();
  if (next == ']') {
    eat();
    return true;
  }
  if (next == END) return fail_at_next(EOF_LIST, ErrorCategory::eof);
  if (next == ',') {
    eat();
    if (skip_whitespace() == ']') return fail_at_next("trailing comma");
  }
  return fail_at_next("trailing characters");
}

bool Cursor::end_object() {
  const int next = skip_whitespace();
  if (next == '}') {
    eat();
    return true;
  }
  if (next == END) return fail_at_next(EOF_OBJECT, ErrorCategory::eof);
  if (next == ',') return fail_at_next("trailing comma");
  return fail_at_next("trailing characters");
}

// Moves the offset without recording an error: past the bracket, or past one comma and the
// whitespace behind it.
void Cursor::end_array_after_error() {
  const int next = skip_whitespace();
  if (next == ']') {
    eat();
  } else if (next == ',') {
    eat();
    skip_whitespace();
  }
}

void Cursor::end_object_after_error() {
  if (skip_whitespace() == '}') eat();
}

}  // namespace quarn::json
