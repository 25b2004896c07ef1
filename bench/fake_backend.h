// A fake JSON-RPC backend for load tests: on every connection it reads up to the first
// line feed, writes one fixed reply line and closes, as fast as the machine allows.
// Each of its threads accepts and answers one connection after another.
#pragma once

#include <string>

namespace quarn::bench {

struct FakeBackendSettings {
  std::string socket_path;
  std::string reply_line;  // written as is; a closing line feed is added when missing
  // When set, the reply to `rpc.health` (the program's start-up probe) instead.
  std::string health_reply_line;
  int threads = 1;
};

// Serves until SIGINT or SIGTERM, then removes the socket file and ends the process
// with status 0. Returns only when the socket cannot be set up, with the error text.
std::string serve_fake_backend(const FakeBackendSettings& settings);

}  // namespace quarn::bench
