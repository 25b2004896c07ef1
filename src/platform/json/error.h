// Errors of the JSON reader as values: the reader's message, the position at which it
// stopped (line from 1, column in bytes) and the path of the member or element being read.
// Plain data; safe to copy between threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quarn::json {

enum class ErrorCategory {
  syntax,  // malformed JSON, a number out of range, too deep a nesting
  eof,     // the text ended inside a value
  data,    // well-formed JSON that does not fit the record being read
};

struct Error {
  std::string message;  // e.g. "expected `,` or `}`", "missing field `count`"
  std::size_t line = 1;
  std::size_t column = 0;
  // Member names joined by ".", element indexes in brackets ("commands[1]", "a.b[2]", "[0][2]");
  // none when the error lies outside every member value and array element. A member whose
  // key is the empty text is a location all the same: its path is "".
  std::optional<std::string> path;
  ErrorCategory category = ErrorCategory::syntax;

  // message + " at line L column C".
  std::string text() const;
  // path + ": " + text(), or text() alone when there is no path.
  std::string located_text() const;
  bool is_data() const { return category == ErrorCategory::data; }
};

}  // namespace quarn::json
