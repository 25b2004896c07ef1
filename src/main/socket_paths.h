// The two socket paths the process works with: where it listens and where the
// backend's management socket is, from the parsed options, their defaults and a
// leading "~/". Paths are byte strings. Reads HOME; touches nothing on disk.
#pragma once

#include <string>
#include <string_view>

#include "main/args.h"

namespace quarn::shell {

inline constexpr std::string_view DEFAULT_SOCKET_PATH = "~/quarn/var/sockets/quarn_redis_ui.sock";
inline constexpr std::string_view BACKEND_SOCKET_FILE_NAME = "quarn_redis_server.sock";
inline constexpr std::string_view FALLBACK_BACKEND_SOCKET_PATH = "/tmp/quarn_redis_server.sock";

// A leading "~/" replaced by HOME joined with the rest, when HOME is set;
// otherwise the text unchanged. HOME is read on every call.
std::string expand_tilde(std::string_view text);

struct SocketPaths {
  std::string socket_path;
  std::string openrpc_socket;
};

// The listening path (`bind` or the default, tilde-expanded) and the backend
// path (`openrpc_socket` tilde-expanded, else beside the listening socket, else
// the fixed fallback when the listening path has no parent).
SocketPaths resolve_socket_paths(const Args& args);

}  // namespace quarn::shell
