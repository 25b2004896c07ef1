// Errors of the JSON reader as values: the reader's message, the position at which it
// stopped (line from 1, column in bytes) and the path of the member or element being read.
// Plain data; safe to copy between threads.
#pragma once

#include <cstddef>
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
  // empty when the error lies outside every member value and array element.
  std::string path;
  ErrorCategory category = ErrorCategory::syntax;

  // message + " at line L column C".
  std::string text() const;
  // path + ": " + text(), or text() alone when the path is empty.
  std::string located_text() const;
  bool is_data() const { return category == ErrorCategory::data; }
};

}  // namespace quarn::json
