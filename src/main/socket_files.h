// The listening socket's side in the file system: its directory, the removal of a
// socket file left at its path, and the bind of a non-blocking listening socket.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/sys/sys_error.h"

namespace quarn::shell {

// Creates the parent directory of `socket_path` with its missing ancestors
// (mode 0777 narrowed by the umask). Nothing to do for a path without a parent.
std::optional<sys::SysError> create_socket_dir(const std::string& socket_path);
// Removes the file at `path` when, and only when, it is a socket. Ignores failures.
void remove_socket_file(const std::string& path);
// A listening Unix stream socket (non-blocking, close-on-exec, largest backlog),
// as a file descriptor.
std::variant<int, sys::SysError> bind_listener(const std::string& path);

}  // namespace quarn::shell
