/*
 * Turns the parsed options into two final paths, resolving the listening path first because the
 * backend default derives from it.
 */
#include "main/socket_paths.h"

#include <cstdlib>
#include <optional>

#include "platform/sys/path.h"

namespace quarn::shell {

std::string expand_tilde(std::string_view text) {
  const char* home = std::getenv("HOME");
  // With HOME=/home/u, "~/a.sock" becomes "/home/u/a.sock"; "~" alone and "~name/x" stay as typed.
  if (home != nullptr && text.size() >= 2 && text.substr(0, 2) == "~/") {
    return sys::path_join(home, text.substr(2));
  }
  return std::string(text);
}

SocketPaths resolve_socket_paths(const Args& args) {
  SocketPaths paths;
  paths.socket_path = expand_tilde(args.bind ? *args.bind : DEFAULT_SOCKET_PATH);
  if (args.openrpc_socket) {
    paths.openrpc_socket = expand_tilde(*args.openrpc_socket);
  } else if (const std::optional<std::string> parent = sys::path_parent(paths.socket_path)) {
    // Listening at /run/ui.sock gives /run/quarn_redis_server.sock.
    paths.openrpc_socket = sys::path_join(*parent, BACKEND_SOCKET_FILE_NAME);
  } else {
    paths.openrpc_socket = std::string(FALLBACK_BACKEND_SOCKET_PATH);
  }
  return paths;
}

}  // namespace quarn::shell
