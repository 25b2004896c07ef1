/*
 * Opens Unix-domain stream connections and raises the open-file limit of the process. Each
 * connection attempt uses a fresh socket, which is connected while still blocking and switched to
 * non-blocking only afterwards. The caller owns the returned descriptor; failing paths close
 * theirs first.
 */
#include "unix_socket.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace quarn::bench {

int connect_unix(const std::string& path, bool nonblocking, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte must stay free: the copy below adds no terminator and relies on the zeroed address
  // for it.
  if (path.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  for (int attempt = 0;; ++attempt) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (nonblocking && !set_nonblocking(fd)) {
        error = std::string("fcntl: ") + std::strerror(errno);
        close(fd);
        return -1;
      }
      return fd;
    }
    // Saved first, since close may overwrite errno.
    const int failure = errno;
    close(fd);
    // EAGAIN: the listen backlog is full (a blocking Unix connect reports it at once).
    if ((failure == EAGAIN || failure == EINTR) && attempt < 100000) {
      // Lets other threads run, such as the one that accepts; after 100000 retries the failure is
      // reported.
      std::this_thread::yield();
      continue;
    }
    error = "connect " + path + ": " + std::strerror(failure);
    return -1;
  }
}

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

long long raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // Read back so that the result is the limit in force, even if raising it failed.
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long long>(limit.rlim_cur);
}

}  // namespace quarn::bench
