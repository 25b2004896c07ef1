/*
 * Holds the expected command-line texts byte for byte, so a change to the program's options or
 * wording has to be repeated here.
 */
#include "support/expected_help.h"

namespace quarn::test {

std::string expected_help(std::string_view bind_value, std::string_view server_value) {
  // Both values are inserted as given, without quoting or wrapping. They are converted to
  // std::string first because a string_view can't be relied on to work with + here.
  return "Quarn Redis UI admin UI and /rpc proxy (Unix socket only)\n"
         "\n"
         "Usage: quarn_redis_ui [OPTIONS]\n"
         "\n"
         "Options:\n"
         "      --bind <BIND>\n"
         "          Unix socket path for quarn_proxy routing [env: QUARN_REDIS_UI_BIND=" +
         std::string(bind_value) +
         "]\n"
         "      --openrpc-socket <OPENRPC_SOCKET>\n"
         "          Path to quarn_redis_server.sock (management backend). Defaults to sibling "
         "of --bind socket [env: QUARN_REDIS_SERVER_SOCKET=" +
         std::string(server_value) +
         "]\n"
         "  -v, --verbose\n"
         "          Enable verbose logging\n"
         "  -h, --help\n"
         "          Print help\n"
         "  -V, --version\n"
         "          Print version\n";
}

// The first newline ends the error's last line and the second leaves a blank one.
const std::string USAGE_AND_HINT =
    "\n\nUsage: quarn_redis_ui [OPTIONS]\n\nFor more information, try '--help'.\n";

}  // namespace quarn::test
