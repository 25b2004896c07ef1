// A scripted JSON-RPC backend on a Unix socket for black-box tests. Each connection is served on
// its own thread: its first line is recorded byte for byte and answered as the script says for
// the line's "method". All members are thread-safe; the destructor ends and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace quarn::test {

// What the backend does for one request line. After answering (line, raw, close) the backend
// shuts down its sending side and closes the connection once the peer has closed its own.
struct Reply {
  enum class Kind { line, raw, close, hang } kind = Kind::line;
  std::string bytes = {};  // for line: written followed by "\n"; for raw: written as is

  // {"id":1,"jsonrpc":"2.0","result":...} and "\n". Texts that are not UTF-8 are replaced (use
  // line() to send such bytes).
  static Reply result(const nlohmann::json& result);
  // {"error":{"code":-32000,"message":...},"id":1,"jsonrpc":"2.0"} and "\n".
  static Reply error(std::string message);
  static Reply line(std::string text);  // text + "\n"
  static Reply raw(std::string bytes);  // exactly these bytes, then the close
  static Reply close_without_answer();
  static Reply hang();  // keeps the connection open and never answers
};

class FakeBackend {
 public:
  // Listens at `socket_path` at once (the test fails when it cannot).
  explicit FakeBackend(std::string socket_path);
  // Listens at "backend.sock" in a temporary directory of its own.
  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // The reply for requests whose "method" member is `method`.
  void on(std::string method, Reply reply);
  // The reply for every other request, unparsable ones included. Default: "Method not found".
  void otherwise(Reply reply);

  // Every request line received, in the order they were complete: the bytes before the first
  // "\n" (all bytes, when the peer closed without sending one).
  std::vector<std::string> requests() const;
  // The "method" of each request line ("" when the line is not a JSON object with a text method).
  std::vector<std::string> methods() const;
  // Waits until at least `n` request lines have been received.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  const std::string& socket_path() const { return socket_path_; }

 private:
  void listen();
  void accept_loop();
  void serve(int fd);
  // Sends every byte; false when the peer is gone or the backend is shutting down.
  bool write_all(int fd, const std::string& bytes);
  // Reads and drops bytes until the peer closes or the backend is shutting down.
  void drain(int fd);

  std::unique_ptr<TempDir> own_dir_;  // only for the default constructor
  std::string socket_path_;
  int listen_fd_ = -1;
  int wake_read_fd_ = -1;  // becomes readable for good when the backend shuts down
  int wake_write_fd_ = -1;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable received_;
  std::map<std::string, Reply> script_;
  Reply default_reply_ = Reply::error("Method not found");
  std::vector<std::string> requests_;
  std::vector<std::string> methods_;
  std::vector<std::thread> connections_;
};

}  // namespace quarn::test
