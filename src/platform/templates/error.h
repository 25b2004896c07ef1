// Template errors as values: a kind with its message and an optional cause (another
// template error, or the system error beneath it). Two written forms: `message()`,
// the top level alone, as pages show it; and `diagnostic()`, kind and causes, as
// start-up reports it. Errors are immutable; copies share their causes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sys/sys_error.h"

namespace quarn::templates {

class Error {
 public:
  enum class Kind { msg, template_not_found, missing_parent, circular_extend, io };

  Error() : Error(Kind::msg, "", "Msg(\"\")") {}  // an empty message

  static Error msg(std::string message);
  // `message`, caused by `cause`.
  static Error chain(std::string message, Error cause);
  // "Template 'x' not found"
  static Error template_not_found(std::string name);
  // "Template 'a' is inheriting from 'b', which doesn't exist or isn't loaded."
  static Error missing_parent(std::string current, std::string parent);
  // "Circular extend detected for template 'a'. Inheritance chain: `[\"b\", \"a\"]`"
  static Error circular_extend(std::string name, std::vector<std::string> chain);
  // An error the operating system reported while opening or reading a file.
  static Error io(const sys::SysError& error);
  // A file whose content is not valid UTF-8: "stream did not contain valid UTF-8".
  static Error invalid_utf8();

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // Error { kind: Msg("Failed to parse \"/t/index.html\""), source: Some(Error { ... }) }
  std::string diagnostic() const;

 private:
  Error(Kind kind, std::string message, std::string debug)
      : kind_(kind), message_(std::move(message)), debug_(std::move(debug)) {}

  Kind kind_;
  std::string message_;
  std::string debug_;  // the kind's structured form; for `io` the whole diagnostic
  std::shared_ptr<const Error> cause_;
};

}  // namespace quarn::templates
