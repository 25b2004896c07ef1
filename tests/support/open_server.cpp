/*
 * Sets up a fake backend before each test and, on start(), a server pointed at its socket; the
 * login answer is scripted first because the server probes for it at start-up.
 */
#include "support/open_server.h"

#include <filesystem>

namespace quarn::test {

void OpenServerTest::SetUp() {
  backend_ = std::make_unique<FakeBackend>(backend_socket_);
  backend_->on("rpc.health", Reply::result({{"auth_required", false}}));
}

void OpenServerTest::start() {
  ServerOptions options;
  options.backend_socket = backend_socket_;
  server_ = std::make_unique<Server>(options);
  ASSERT_TRUE(server_->ready());
}

void OpenServerTest::make_backend_unreachable() {
  backend_.reset();
  std::filesystem::remove(backend_socket_);
}

// Call this before make_backend_unreachable(), which leaves backend_ null.
std::vector<std::string> OpenServerTest::calls() const {
  std::vector<std::string> lines = backend_->requests();
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

}  // namespace quarn::test
