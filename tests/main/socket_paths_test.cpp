/*
 * Checks how the listening socket and the backend socket are worked out from the arguments and
 * HOME. A leading `~/` is expanded first; without a given backend path, the backend socket is then
 * placed in the directory of the expanded listening path. HOME is read during the call, so each
 * test holds a HomeScope while it resolves.
 */
#include "main/socket_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quarn::shell {
namespace {

// Sets (or, with nullopt, unsets) HOME for one test and restores it afterwards.
class HomeScope {
 public:
  // Copies the old value before set() changes the variable, as the pointer from getenv() may not
  // survive that.
  explicit HomeScope(const std::optional<std::string>& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    set(home);
  }
  ~HomeScope() { set(old_); }

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  std::optional<std::string> old_;
};

TEST(SocketPaths, BackendDefaultBesideTheListeningSocket) {
  HomeScope home("/home/u");
  // The parent directory is taken after expansion and ignores a trailing slash: "~/" becomes
  // "/home/u/", whose parent is "/home". In "~//run/ui.sock" the rest after `~/` is absolute and
  // replaces HOME. A bare name has an empty parent and gives a bare name, while "/" and "" have no
  // parent and fall back to /tmp.
  const std::pair<std::optional<std::string>, SocketPaths> cases[] = {
      {std::nullopt,
       {"/home/u/quarn/var/sockets/quarn_redis_ui.sock",
        "/home/u/quarn/var/sockets/quarn_redis_server.sock"}},
      {"/run/q/ui.sock", {"/run/q/ui.sock", "/run/q/quarn_redis_server.sock"}},
      {"/ui.sock", {"/ui.sock", "/quarn_redis_server.sock"}},
      {"ui.sock", {"ui.sock", "quarn_redis_server.sock"}},
      {"./ui.sock", {"./ui.sock", "./quarn_redis_server.sock"}},
      {"a//b.sock", {"a//b.sock", "a/quarn_redis_server.sock"}},
      {"run/", {"run/", "quarn_redis_server.sock"}},
      {"~/", {"/home/u/", "/home/quarn_redis_server.sock"}},
      {"~//run/ui.sock", {"/run/ui.sock", "/run/quarn_redis_server.sock"}},
      {"~", {"~", "quarn_redis_server.sock"}},
      {"/", {"/", "/tmp/quarn_redis_server.sock"}},
      {"", {"", "/tmp/quarn_redis_server.sock"}},
      {"/x/~/ui.sock", {"/x/~/ui.sock", "/x/~/quarn_redis_server.sock"}},
      {"~user/ui.sock", {"~user/ui.sock", "~user/quarn_redis_server.sock"}},
  };
  for (const auto& [bind, expected] : cases) {
    Args args;
    args.bind = bind;
    const SocketPaths paths = resolve_socket_paths(args);
    EXPECT_EQ(paths.socket_path, expected.socket_path) << bind.value_or("(absent)");
    EXPECT_EQ(paths.openrpc_socket, expected.openrpc_socket) << bind.value_or("(absent)");
  }
}

TEST(SocketPaths, GivenBackendPathIsExpandedAndNotDerived) {
  HomeScope home("/home/u");
  Args args;
  args.bind = "/run/q/ui.sock";
  args.openrpc_socket = "~/b.sock";
  EXPECT_EQ(resolve_socket_paths(args).openrpc_socket, "/home/u/b.sock");
  // An empty path that was given is kept; the derived default is for an absent option only.
  args.openrpc_socket = "";
  EXPECT_EQ(resolve_socket_paths(args).openrpc_socket, "");
  args.openrpc_socket = "~";
  EXPECT_EQ(resolve_socket_paths(args).openrpc_socket, "~");
}

TEST(SocketPaths, HomeVariants) {
  // Without HOME the tilde stays in the path as it is. An empty HOME counts as set and gives a
  // relative path, and a trailing slash in HOME is not doubled.
  const std::pair<std::optional<std::string>, SocketPaths> cases[] = {
      {std::nullopt,
       {"~/quarn/var/sockets/quarn_redis_ui.sock", "~/quarn/var/sockets/quarn_redis_server.sock"}},
      {"", {"quarn/var/sockets/quarn_redis_ui.sock", "quarn/var/sockets/quarn_redis_server.sock"}},
      {"/",
       {"/quarn/var/sockets/quarn_redis_ui.sock", "/quarn/var/sockets/quarn_redis_server.sock"}},
      {"/home/u/",
       {"/home/u/quarn/var/sockets/quarn_redis_ui.sock",
        "/home/u/quarn/var/sockets/quarn_redis_server.sock"}},
      // HOME is raw bytes, not necessarily UTF-8.
      {"/home/\xFF",
       {"/home/\xFF/quarn/var/sockets/quarn_redis_ui.sock",
        "/home/\xFF/quarn/var/sockets/quarn_redis_server.sock"}},
  };
  for (const auto& [home_value, expected] : cases) {
    // Lives for one iteration, so the old HOME is back before the next row changes it.
    HomeScope home(home_value);
    const SocketPaths paths = resolve_socket_paths(Args{});
    EXPECT_EQ(paths.socket_path, expected.socket_path) << home_value.value_or("(unset)");
    EXPECT_EQ(paths.openrpc_socket, expected.openrpc_socket) << home_value.value_or("(unset)");
  }
}

TEST(ExpandTilde, OnlyALeadingTildeSlash) {
  HomeScope home("/home/u");
  // A tilde alone, before a user name or further inside the path is ordinary text.
  const std::pair<std::string, std::string> cases[] = {
      {"~/x", "/home/u/x"}, {"~/", "/home/u/"}, {"~//x", "/x"},   {"~", "~"},
      {"~x/y", "~x/y"},     {"a/~/x", "a/~/x"}, {"/~/x", "/~/x"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expand_tilde(in), out) << in;
}

}  // namespace
}  // namespace quarn::shell
