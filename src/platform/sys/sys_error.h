// System errors as values: an operating-system error number, or a failure found
// by one of our own checks before any system call. Two written forms: the text
// that log lines and answers carry, and the diagnostic form of start-up errors.
#pragma once

#include <string>
#include <string_view>

namespace quarn::sys {

struct SysError {
  int code = 0;           // errno; 0 for a check of our own
  std::string_view kind;  // class name of a check failure, e.g. "InvalidInput"
  std::string message;    // message of a check failure

  static SysError from_errno(int code);
  static SysError custom(std::string_view kind, std::string message);

  // "Permission denied (os error 13)", or the check's message alone.
  std::string text() const;
  // Os { code: 13, kind: PermissionDenied, message: "Permission denied" }
  // Custom { kind: InvalidInput, error: "path must be shorter than SUN_LEN" }
  std::string diagnostic() const;
};

// The C library's description of an error number ("Address already in use").
std::string errno_description(int code);
// The class name of an error number ("AddrInUse", "PermissionDenied", ...).
std::string_view errno_kind(int code);

}  // namespace quarn::sys
