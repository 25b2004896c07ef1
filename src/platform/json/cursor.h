// The tokenizer of the strict JSON reader: a cursor over one text that reads tokens in
// place and reports the first error with its message, position and path. The value reader
// and the typed-record reader drive it step by step. One cursor per text; not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/error.h"

namespace quarn::json {

// Arrays and objects nest at most this deep in values the reader builds.
inline constexpr int MAX_NESTING = 127;

// A number as written: a non-negative integer that fits 64 bits unsigned, a negative integer
// that fits 64 bits signed, or else a double ("-0" is the double -0.0).
struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class Cursor {
 public:
  static constexpr int END = -1;

  explicit Cursor(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t offset() const { return index_; }
  // The next byte (0..255), or END.
  int peek() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : END;
  }
  void eat() { ++index_; }
  // Skips blanks, tabs, line feeds and carriage returns; returns the next byte or END.
  int skip_whitespace();

  // The first error stays; later failures are not recorded. Both return false so that a
  // reader can write `return cursor.fail(...)`.
  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }
  // An error caused by the byte read last: its column (the text's length when it ended).
  bool fail(std::string_view message, ErrorCategory category = ErrorCategory::syntax);
  // An error caused by the next byte, not yet read: its column (the length at the end).
  bool fail_at_next(std::string_view message, ErrorCategory category = ErrorCategory::syntax);

  // The path of the value being read. A key is kept by address: it must outlive its pop().
  // An unknown segment stands for a key not read yet.
  void push_key(const std::string& key) { path_.push_back({&key, 0}); }
  void push_index(std::size_t index) { path_.push_back({nullptr, index}); }
  void push_unknown() { path_.push_back({nullptr, UNKNOWN}); }
  void pop() { path_.pop_back(); }

  // Counts one more level of arrays and objects; beyond MAX_NESTING it fails with
  // "recursion limit exceeded" at the opening byte, which it leaves unread.
  bool enter_nesting();
  void leave_nesting() { ++remaining_depth_; }

  // The rest of null, true or false after its first letter ("ull", "rue", "alse").
  bool read_ident(std::string_view rest);
  // A string after its opening quote: escapes decoded, the result checked to be UTF-8.
  bool read_string(std::string& out);
  // A number whose sign (if any) has been read; the cursor is at its first digit.
  bool read_number(bool positive, Number& out);
  // Any one value, read without building it and without a nesting limit.
  bool skip_value();

  // Arrays and objects, after the caller has read the opening bracket or brace.
  enum class Step { item, end, failed };
  // Before each element: the separator, or the closing bracket (left unread).
  Step next_element(bool& first);
  // Before each member: the separator and the key, or the closing brace (left unread).
  Step next_key(bool& first, std::string& key);
  // A whole array whose opening bracket is next: counts one level of nesting, then reads
  // each element through `read_element()` with its index on the path, then the closing
  // bracket. Stops at the first failure.
  template <class ReadElement>
  bool read_elements(ReadElement&& read_element);
  // The colon between a key and its value.
  bool member_colon();
  // The closing bracket or brace once every element or member has been read.
  bool end_array();
  bool end_object();
  // What the reader consumes of the closing bracket or brace after the content of an array
  // or object was rejected, so that the rejection's position is the one a client expects.
  void end_array_after_error();
  void end_object_after_error();

 private:
  static constexpr std::size_t UNKNOWN = static_cast<std::size_t>(-1);
  struct Segment {
    const std::string* key;  // a member value; null for an element or an unknown key
    std::size_t index;       // an element's index, or UNKNOWN
  };

  bool fail_at(std::size_t at, std::string_view message, ErrorCategory category);
  std::optional<std::string> path_text() const;
  bool read_escape(std::string& out);
  bool read_hex_escape(std::uint16_t& out);
  bool skip_string();
  bool skip_number();
  bool skip_digits_after_point();
  bool skip_exponent();

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = MAX_NESTING + 1;
  std::vector<Segment> path_;
  std::optional<Error> error_;
};

template <class ReadElement>
bool Cursor::read_elements(ReadElement&& read_element) {
  if (!enter_nesting()) return false;
  eat();
  bool first = true;
  for (std::size_t index = 0;; ++index) {
    const Step step = next_element(first);
    if (step == Step::failed) return false;
    if (step == Step::end) break;
    push_index(index);
    const bool ok = read_element();
    pop();
    if (!ok) return false;
  }
  leave_nesting();
  return end_array();
}

}  // namespace quarn::json
