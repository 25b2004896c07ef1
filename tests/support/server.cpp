/*
 * Launches the program in its own temporary directory with a small fixed environment and blocks
 * until its ready line appears or the wait fails. stop() then interrupts it and collects its exit
 * state and output.
 */
#include "support/server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string_view>

namespace quarn::test {
namespace {

// An entry without '=' counts as a name in full, since find() then yields npos.
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The default environment with `extra` appended; an extra entry replaces a default of the same
// name, so that a test can, for instance, unset colouring with "NO_COLOR=".
std::vector<std::string> server_environment(const std::string& home,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (std::string entry : {std::string("NO_COLOR=1"), "HOME=" + home}) {
    bool replaced = false;
    // With extra = {"NO_COLOR="}, the default NO_COLOR=1 is dropped and the result is HOME=<home>,
    // NO_COLOR=.
    for (const std::string& e : extra)
      replaced = replaced || variable_name(e) == variable_name(entry);
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace

Server::Server(ServerOptions options)
    : socket_path_(dir_.file("ui.sock")),
      backend_socket_(options.backend_socket.empty() ? dir_.file("backend.sock")
                                                     : options.backend_socket) {
  std::vector<std::string> args = {"--bind", socket_path_, "--openrpc-socket", backend_socket_};
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  process_ =
      Process::start(std::move(args), server_environment(dir_.path(), options.env), dir_.path());
  ready_ = process_->wait_for_stdout("ready - listening on", std::chrono::seconds(10));
  // This failure does not end the test by itself and the constructor still completes, so callers
  // check ready().
  if (!ready_) {
    ADD_FAILURE() << "the server did not become ready\n--- stdout:\n"
                  << process_->out() << "--- stderr:\n"
                  << process_->err();
  }
}

// Calling it again is fine: signal() skips a reaped child and wait() returns the stored result.
ProcessResult Server::stop() {
  process_->signal(SIGINT);
  return process_->wait();
}

}  // namespace quarn::test
