// A test fixture: the program with login off (the fake backend's probe answer says
// so) and a fake backend whose socket lives in a directory of its own. A test sets
// the backend's script, then calls start().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_backend.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace quarn::test {

class OpenServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void start();

  FakeBackend& backend() { return *backend_; }
  const std::string& ui() const { return server_->socket_path(); }

  // Ends the fake backend and removes its socket file: every later call fails at the
  // connect with ENOENT.
  void make_backend_unreachable();

  // Request lines the backend received after the start-up probe.
  std::vector<std::string> calls() const;

  TempDir backend_dir_;
  std::string backend_socket_ = backend_dir_.file("backend.sock");
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<Server> server_;
};

}  // namespace quarn::test
