// The program's command line: its definition (options, environment fallbacks,
// help and version texts) and the parsed `Args`. Runs once at start-up on the
// main thread; `parse_args` ends the process itself for help, version and errors.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/parse.h"

namespace quarn::shell {

struct Args {
  std::optional<std::string> bind;
  std::optional<std::string> openrpc_socket;
  bool verbose = false;
};

// The definition; reads QUARN_REDIS_UI_BIND and QUARN_REDIS_SERVER_SOCKET now.
cli::Command args_command();

// Parses `args` (the arguments after the program path) against `command`:
// the `Args`, or the outcome that ends the process.
std::variant<Args, cli::Outcome> try_parse_args(const cli::Command& command,
                                                const std::vector<std::string>& args,
                                                std::string_view program_path,
                                                cli::Styles styles = {});

// Parses the process arguments. For help and version it writes to standard
// output and exits 0; for an option error it writes the report to standard
// error and exits 2.
Args parse_args(int argc, char** argv);

}  // namespace quarn::shell
