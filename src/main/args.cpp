/*
 * Turns the command line and its environment fallbacks into an `Args`, or into a text and exit
 * status that end the process. `args_command` supplies the definition and `try_parse_args` applies
 * it without writing or exiting, which is left to `parse_args`. Values are looked up by the first
 * name given to each option, so "openrpc_socket" and not the "openrpc-socket" typed by the user;
 * the two places must stay in step.
 */
#include "main/args.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cli/terminal.h"

namespace quarn::shell {

cli::Command args_command() {
  cli::Command command;
  command.name = "quarn_redis_ui";
  command.version = "0.3.2";
  command.about = "Quarn Redis UI admin UI and /rpc proxy (Unix socket only)";
  command.options = {
      cli::with_env(
          cli::value_option("bind", "bind", "BIND", "Unix socket path for quarn_proxy routing"),
          "QUARN_REDIS_UI_BIND"),
      cli::with_env(cli::value_option("openrpc_socket", "openrpc-socket", "OPENRPC_SOCKET",
                                      "Path to quarn_redis_server.sock (management backend). "
                                      "Defaults to sibling of --bind socket"),
                    "QUARN_REDIS_SERVER_SOCKET"),
      cli::flag("verbose", "verbose", 'v', "Enable verbose logging"),
  };
  return command;
}

std::variant<Args, cli::Outcome> try_parse_args(const cli::Command& command,
                                                const std::vector<std::string>& args,
                                                std::string_view program_path, cli::Styles styles) {
  cli::ParseResult result = cli::parse(command, args, program_path, styles);
  if (auto* outcome = std::get_if<cli::Outcome>(&result)) return std::move(*outcome);
  const auto& matches = std::get<cli::Matches>(result);
  Args parsed;
  parsed.bind = matches.value("bind");
  parsed.openrpc_socket = matches.value("openrpc_socket");
  parsed.verbose = matches.has_flag("verbose");
  return parsed;
}

namespace {

void write_fully(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    // A write may take only part of the text, so the loop goes on with what is left; one
    // interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can be done about a broken stream
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Args parse_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // A process can be started with no arguments at all, and a string_view must not be built from a
  // null pointer.
  const std::string_view program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // Each stream is judged on its own, since either can be redirected without the other.
  const cli::Styles styles{cli::stream_styled(STDOUT_FILENO), cli::stream_styled(STDERR_FILENO)};

  std::variant<Args, cli::Outcome> result =
      try_parse_args(args_command(), args, program_path, styles);
  if (auto* parsed = std::get_if<Args>(&result)) return std::move(*parsed);

  const cli::Outcome& outcome = std::get<cli::Outcome>(result);
  write_fully(outcome.stream == cli::Stream::out ? STDOUT_FILENO : STDERR_FILENO, outcome.text);
  // This does not return, so the path needs no `Args`.
  std::exit(outcome.exit_status);
}

}  // namespace quarn::shell
