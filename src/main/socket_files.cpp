/*
 * Prepares the path of a Unix listening socket and opens the socket there. The functions share no
 * state: the directory has to exist before the bind, and a socket file already at the path would
 * make the bind fail with EADDRINUSE.
 */
#include "main/socket_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/path.h"

namespace quarn::shell {

namespace {

std::optional<sys::SysError> create_dir_all(const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return sys::SysError::from_errno(EEXIST);
  }
  // Ancestors come first, since mkdir creates one level; the recursion stops at an existing
  // directory or a path without a parent.
  if (auto parent = sys::path_parent(dir)) {
    if (auto error = create_dir_all(*parent)) return error;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int e = errno;
    // Another process may create the directory between the stat and the mkdir; that counts as
    // success.
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return sys::SysError::from_errno(e);
  }
  return std::nullopt;
}

}  // namespace

std::optional<sys::SysError> create_socket_dir(const std::string& socket_path) {
  auto parent = sys::path_parent(socket_path);
  if (!parent) return std::nullopt;
  return create_dir_all(*parent);
}

void remove_socket_file(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symlink to a socket stays.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

std::variant<int, sys::SysError> bind_listener(const std::string& path) {
  sockaddr_un address{};
  // The terminating zero needs a byte too: a 108-byte sun_path holds at most 107.
  if (path.size() >= sizeof address.sun_path)
    return sys::SysError::custom("InvalidInput", "path must be shorter than SUN_LEN");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                            (path.empty() ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return sys::SysError::from_errno(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, -1) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return sys::SysError::from_errno(e);
  }
  return fd;
}

}  // namespace quarn::shell
