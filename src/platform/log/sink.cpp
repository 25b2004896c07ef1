#include "platform/log/sink.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/sys/sys_error.h"

namespace quarn::log {

namespace {

std::mutex& line_lock() {
  static std::mutex lock;
  return lock;
}

// Writes everything, continuing after a short write or an interruption.
// Yields 0 on success, else the error number.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

void write_line(int out_fd, int err_fd, std::string_view line) {
  const std::lock_guard<std::mutex> guard(line_lock());
  const int error = write_all(out_fd, line);
  if (error == 0) return;
  const std::string notice =
      "Unable to write a log line to standard output: " + sys::SysError::from_errno(error).text() +
      "\n";
  (void)write_all(err_fd, notice);
}

}  // namespace quarn::log
