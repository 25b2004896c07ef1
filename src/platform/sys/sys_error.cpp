/*
 * Builds error values from an errno or from a failed check and renders them as text. `code` tells
 * the two apart: at zero the stored message supplies the words, otherwise they are looked up from
 * the number each time the error is written. The lookups need no error value and can be called on
 * their own.
 */
#include "platform/sys/sys_error.h"

#include <cerrno>
#include <cstring>

#include "platform/sys/quoted.h"

namespace quarn::sys {

namespace {

// strerror_r comes in two shapes (GNU: returns the text; XSI: fills the buffer).
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
// The return type of strerror_r picks the overload at compile time, and the other one stays
// unused, hence the attribute. A nonzero `rc` gives null, which errno_description turns into its
// fallback text.
[[maybe_unused]] const char* strerror_result(int rc, const char* buf) {
  return rc == 0 ? buf : nullptr;
}

}  // namespace

SysError SysError::from_errno(int code) {
  SysError e;
  e.code = code;
  e.kind = errno_kind(code);
  return e;
}

SysError SysError::custom(std::string_view kind, std::string message) {
  SysError e;
  // Only the view is stored, so the characters behind `kind` must outlive the error, as a string
  // literal does. `code` stays 0, which marks the error as a check failure.
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

std::string SysError::text() const {
  if (code == 0) return message;
  return errno_description(code) + " (os error " + std::to_string(code) + ")";
}

std::string SysError::diagnostic() const {
  if (code == 0) {
    return "Custom { kind: " + std::string(kind) + ", error: " + sys::quoted(message) + " }";
  }
  // The class name comes from `code` again; the `kind` field is not read for an errno.
  return "Os { code: " + std::to_string(code) + ", kind: " + std::string(errno_kind(code)) +
         ", message: " + sys::quoted(errno_description(code)) + " }";
}

std::string errno_description(int code) {
  char buf[256] = {};
  // The GNU form may return a fixed string and leave `buf` untouched, so read the result through
  // `text`, not `buf`.
  const char* text = strerror_result(strerror_r(code, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

std::string_view errno_kind(int code) {
  switch (code) {
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EINTR:
      return "Interrupted";
    case E2BIG:
      return "ArgumentListTooLong";
    case EAGAIN:
      // On Linux EWOULDBLOCK equals EAGAIN, so a case of its own would be a duplicate label.
      return "WouldBlock";
    case ENOMEM:
      return "OutOfMemory";
    case EBUSY:
      return "ResourceBusy";
    case EEXIST:
      return "AlreadyExists";
    case EXDEV:
      return "CrossesDevices";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case EINVAL:
      return "InvalidInput";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case EFBIG:
      return "FileTooLarge";
    case ENOSPC:
      return "StorageFull";
    case ESPIPE:
      return "NotSeekable";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EMLINK:
      return "TooManyLinks";
    case EPIPE:
      return "BrokenPipe";
    case EDEADLK:
      return "Deadlock";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOSYS:
      return "Unsupported";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case ELOOP:
      return "FilesystemLoop";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case ENETDOWN:
      return "NetworkDown";
    case ENETUNREACH:
      return "NetworkUnreachable";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ECONNRESET:
      return "ConnectionReset";
    case ENOTCONN:
      return "NotConnected";
    case ETIMEDOUT:
      return "TimedOut";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case EHOSTUNREACH:
      return "HostUnreachable";
    case EINPROGRESS:
      return "InProgress";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    default:
      return "Uncategorized";
  }
}

}  // namespace quarn::sys
