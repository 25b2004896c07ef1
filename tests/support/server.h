// The program under test, started for one test in a fresh temporary directory: it listens on
// <dir>/ui.sock and talks to the backend socket given (default <dir>/backend.sock). Construction
// waits for the ready line; the test fails (with the captured output) when it does not come.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace quarn::test {

struct ServerOptions {
  std::vector<std::string> extra_args = {};  // appended after --bind/--openrpc-socket
  // Extra environment entries ("NAME=value"). NO_COLOR=1 and HOME=<dir> are always set unless an
  // entry here names the same variable, which then replaces the default.
  std::vector<std::string> env = {};
  std::string backend_socket = {};  // --openrpc-socket value ("" = <dir>/backend.sock)
};

class Server {
 public:
  // Starts the program with its working directory in dir() and waits up to 10 s for
  // "ready - listening on" on its standard output.
  explicit Server(ServerOptions options = {});
  ~Server() = default;  // kills the program if stop() was not called
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& socket_path() const { return socket_path_; }
  const std::string& backend_socket() const { return backend_socket_; }
  bool ready() const { return ready_; }  // the ready line was seen
  Process& process() { return *process_; }
  const TempDir& dir() const { return dir_; }

  // Sends SIGINT and waits for the program to end.
  ProcessResult stop();

 private:
  TempDir dir_;  // declared first: it outlives the process
  std::string socket_path_;
  std::string backend_socket_;
  std::unique_ptr<Process> process_;
  bool ready_ = false;
};

}  // namespace quarn::test
