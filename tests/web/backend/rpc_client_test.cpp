/*
 * Runs the RPC client against real Unix sockets and compares what it sends and what it reports,
 * down to the exact error text. Most tests start a server on a background thread, drive the client
 * coroutine on an io_context in the test's own thread, and turn the result into one string with
 * outcome(). Replies that can be scripted come from FakeBackend; RawServer covers exchanges that
 * depend on timing, on closing early or on several connections. Values written by a RawServer
 * thread are compared only after its destructor has joined that thread.
 */
#include "web/backend/rpc_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/writer.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"

namespace quarn::backend {
namespace {

using nlohmann::json;

// The prefix keeps the two kinds apart, so a value with the text "boom" cannot pass for an error
// with that message.
std::string outcome(const RpcResult& result) {
  return result.ok() ? "value: " + quarn::json::write_compact(result.value)
                     : "error: " + *result.error;
}

// Makes one call from start to finish: io.run() blocks until the coroutine and its completion
// handler are done. If the coroutine throws, the test is marked as failed and a default result is
// returned, so the caller still has something to compare.
RpcResult call(const std::string& socket_path, const std::string& method,
               json params = json::object()) {
  boost::asio::io_context io;
  std::optional<RpcResult> out;
  boost::asio::co_spawn(io, rpc_call(socket_path, method, std::move(params)),
                        [&](std::exception_ptr e, RpcResult result) {
                          if (!e) out = std::move(result);
                        });
  io.run();
  if (!out) ADD_FAILURE() << "rpc_call threw";
  return out.value_or(RpcResult{});
}

// The socket is already listening on return, so a client can connect before anyone calls accept.
// The path may be at most 107 bytes: the copy is not bounded, and the zeroed address then still
// supplies the terminating zero byte.
int listening_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  return fd;
}

// A peer that has closed also makes poll() return 1, and the read that follows then reports the
// end of the stream. False means that the time ran out or poll() failed.
bool wait_readable(int fd, int timeout_ms = 5000) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

// Reads up to and including the first line feed (or to the end of the stream).
std::string read_line(int fd) {
  std::string line;
  char c;
  // Reading one byte at a time leaves whatever follows the line feed in the socket for the
  // caller's next read.
  while (wait_readable(fd) && ::read(fd, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A server for the exchanges the scripted backend cannot play: `serve` gets the accepted
// connections (as many as it asks for) on a thread of its own.
class RawServer {
 public:
  // The socket listens before the thread starts, so a test can call the client as soon as the
  // constructor returns. Accepting stops after 5 s without a new connection, so `serve` may
  // receive fewer descriptors than requested. They are closed when it returns, so returning early
  // is how a test hangs up.
  RawServer(const std::string& path, std::size_t connections,
            std::function<void(std::vector<int>&)> serve)
      : listen_fd_(listening_socket(path)) {
    thread_ = std::thread([this, connections, serve = std::move(serve)] {
      std::vector<int> fds;
      while (fds.size() < connections && wait_readable(listen_fd_))
        fds.push_back(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
      serve(fds);
      for (int fd : fds) ::close(fd);
    });
  }
  ~RawServer() {
    // Joining comes first because the thread still uses the listening socket. It also makes the
    // variables that `serve` captured by reference complete and readable once the server is gone.
    thread_.join();
    ::close(listen_fd_);
  }

 private:
  int listen_fd_;
  std::thread thread_;
};

TEST(RpcCall, WritesOneRequestLineByteForByte) {
  test::TempDir dir;
  const std::string path = dir.file("b.sock");
  std::string received;
  {
    RawServer server(path, 1, [&](std::vector<int>& fds) {
      received = read_line(fds[0]);
      write_all(fds[0], "{\"result\":true}\n");
      // Everything else the client sends before it closes.
      char chunk[256];
      ssize_t n;
      // Runs until the client closes or stays silent for 5 s, so any byte sent after the request
      // line ends up in the comparison.
      while (wait_readable(fds[0]) && (n = ::read(fds[0], chunk, sizeof chunk)) > 0)
        received.append(chunk, static_cast<std::size_t>(n));
    });
    // The keys are set as b, then a, but nlohmann::json keeps object keys sorted, so a comes first
    // in the expected line. The number 1.0 must keep its fraction.
    json params = json::object();
    params["b"] = json::array({1.0, "x"});
    params["a"] = nullptr;
    EXPECT_EQ(outcome(call(path, "a\"b\\\x01", params)), "value: true");
  }
  EXPECT_EQ(received,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"a\\\"b\\\\\\u0001\","
            "\"params\":{\"a\":null,\"b\":[1.0,\"x\"]}}\n");
}

TEST(RpcCall, InterpretsTheFirstReplyLine) {
  using test::Reply;
  struct Case {
    Reply reply;
    std::string expected;
  };
  const std::string long_text(100000, 'x');
  // An "error" key decides the outcome even when it is null or stands beside a result; without a
  // text message it gives the fixed wording. In "{} {}" the first object fills columns 1 and 2 and
  // the space column 3, so the error is at column 4. Invalid UTF-8 matters inside the first line
  // but not after it.
  const Case cases[] = {
      {Reply::result(json::object({{"z", 1}, {"a", 2}})), R"(value: {"a":2,"z":1})"},
      {Reply::raw("  {\"id\":9,\"result\":5}  \r\n"), "value: 5"},
      {Reply::line("\xC2\xA0{\"result\":3}\xE3\x80\x80"), "value: 3"},
      {Reply::line(R"({"id":99,"jsonrpc":"1.0","result":"ok"})"), R"(value: "ok")"},
      {Reply::line(R"({"result":null})"), "value: null"},
      {Reply::line(R"({"id":1})"), "value: null"},
      {Reply::line("[1,2]"), "value: null"},
      {Reply::line("7"), "value: null"},
      {Reply::line("\"s\""), "value: null"},
      {Reply::line("true"), "value: null"},
      {Reply::line("null"), "value: null"},
      {Reply::line(R"({"error":null,"result":1})"), "error: Unknown RPC error"},
      {Reply::line(R"({"error":"boom"})"), "error: Unknown RPC error"},
      {Reply::line(R"({"error":{"code":1}})"), "error: Unknown RPC error"},
      {Reply::line(R"({"error":{"message":3}})"), "error: Unknown RPC error"},
      {Reply::line(R"({"error":{"code":-1,"message":"boom"},"result":1})"), "error: boom"},
      {Reply::line(R"({"error":{"message":""}})"), "error: "},
      {Reply::line("{} {}"), "error: trailing characters at line 1 column 4"},
      {Reply::line("{\"result\":\"" + long_text + "\"}"), "value: \"" + long_text + "\""},
      // Only the first line counts; what follows it is never looked at.
      {Reply::raw("{\"result\":1}\n{\"result\":2}\n"), "value: 1"},
      {Reply::raw("{\"result\":1}\n\xFF\xFE"), "value: 1"},
      {Reply::raw("{\"result\":\"x\"}"), R"(value: "x")"},
      {Reply::close_without_answer(), "error: EOF while parsing a value at line 1 column 0"},
      {Reply::line(""), "error: EOF while parsing a value at line 1 column 0"},
      {Reply::line("{\"result\":\"\xFF\"}"), "error: stream did not contain valid UTF-8"},
  };
  test::FakeBackend backend;
  // Case i is scripted as method "m" plus i, so one backend serves the whole table.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    backend.on("m" + std::to_string(i), cases[i].reply);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outcome(call(backend.socket_path(), "m" + std::to_string(i))), cases[i].expected)
        << "case " << i;
  }
}

TEST(RpcCall, ConnectFailures) {
  test::TempDir dir;
  // A socket file that nobody listens on.
  const std::string stale = dir.file("stale.sock");
  ::close(listening_socket(stale));

  // Pads the path to exactly 107 bytes, the longest that fits in sun_path with its terminator.
  // "/tmp/qt-XXXXXX/" has 15 bytes, so 92 are added. This path gets as far as the system's "No
  // such file" error, while one more byte must be refused for its length.
  std::string long_path = dir.path() + "/";
  long_path += std::string(107 - long_path.size(), 'p');
  ASSERT_EQ(long_path.size(), 107u);

  const std::string prefix = "error: Cannot connect to openrpc socket: ";
  EXPECT_EQ(outcome(call(dir.file("none.sock"), "m")),
            prefix + "No such file or directory (os error 2)");
  // Closing a listening Unix socket leaves its file behind, so connecting finds the file but is
  // refused.
  EXPECT_EQ(outcome(call(stale, "m")), prefix + "Connection refused (os error 111)");
  EXPECT_EQ(outcome(call(long_path, "m")), prefix + "No such file or directory (os error 2)");
  EXPECT_EQ(outcome(call(long_path + "p", "m")), prefix + "path must be shorter than SUN_LEN");
  EXPECT_EQ(outcome(call("", "m")), prefix + "Invalid argument (os error 22)");
}

TEST(RpcCall, WriteFailureIsTheSystemErrorAlone) {
  test::TempDir dir;
  const std::string path = dir.file("b.sock");
  // The backend goes away while a request larger than the socket buffers is being written.
  RawServer server(path, 1, [](std::vector<int>&) {});
  // 4 << 20 is 4,194,304 bytes, so the client is still writing when the connection closes. The
  // message carries no connect prefix, since connecting had succeeded.
  EXPECT_EQ(outcome(call(path, "m", std::string(4 << 20, 'x'))),
            "error: Broken pipe (os error 32)");
}

TEST(RpcCall, ReadFailureIsTheSystemErrorAlone) {
  test::TempDir dir;
  const std::string path = dir.file("b.sock");
  // The backend closes with the request unread, which resets the connection.
  RawServer server(path, 1, [](std::vector<int>& fds) { wait_readable(fds[0]); });
  // The server waits for request bytes before it closes. Closing earlier could make the client's
  // write fail instead, with a different error.
  EXPECT_EQ(outcome(call(path, "m")), "error: Connection reset by peer (os error 104)");
}

TEST(RpcCall, AbandonedCallClosesItsConnection) {
  test::TempDir dir;
  const std::string path = dir.file("b.sock");
  // Atomic because the test thread polls it while the server thread runs; `closed` can be a plain
  // bool because it is read only after the join.
  std::atomic<bool> request_in{false};
  bool closed = false;
  {
    // The backend never answers; it only watches for the end of the connection.
    RawServer server(path, 1, [&](std::vector<int>& fds) {
      if (fds.empty()) return;
      read_line(fds[0]);
      request_in = true;
      char c;
      // The request line has been consumed, so a read of 0 means the client closed. A further byte
      // or a timeout leaves this false.
      closed = wait_readable(fds[0]) && ::read(fds[0], &c, 1) == 0;
    });
    boost::asio::io_context io;
    boost::asio::cancellation_signal abandon;
    bool completed = false;
    boost::asio::co_spawn(
        io, rpc_call(path, "m", json::object()),
        boost::asio::bind_cancellation_slot(
            abandon.slot(), [&](std::exception_ptr, RpcResult) { completed = true; }));
    // Runs the client in slices of 10 ms, up to 500 times or about 5 s, so that the flag can be
    // checked in between. Cancelling before the request has arrived would not test a call that
    // waits for its answer.
    for (int i = 0; i < 500 && !request_in; ++i) io.run_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(request_in);
    abandon.emit(boost::asio::cancellation_type::terminal);
    // Returns only when no work is left, so the cancelled coroutine has to finish and call its
    // handler.
    io.run();
    EXPECT_TRUE(completed);
  }
  EXPECT_TRUE(closed);
}

TEST(RpcCall, ConcurrentCallsUseTheirOwnConnections) {
  test::TempDir dir;
  const std::string path = dir.file("b.sock");
  // Both requests must be in before either is answered; the later one is answered first.
  RawServer server(path, 2, [](std::vector<int>& fds) {
    // If the calls ran one after the other or shared a connection, only one would arrive within
    // the wait; nothing is answered then and the comparisons below fail.
    if (fds.size() != 2) return;
    std::vector<std::string> lines;
    for (int fd : fds) lines.push_back(read_line(fd));
    for (int k = 1; k >= 0; --k) {
      const json request = json::parse(lines[static_cast<std::size_t>(k)]);
      // The reply repeats the method name from the same connection, so a mix-up between the calls
      // shows in the results, whichever connection was accepted first.
      write_all(fds[static_cast<std::size_t>(k)],
                "{\"result\":\"" + request["method"].get<std::string>() + "\"}\n");
    }
  });
  boost::asio::io_context io;
  std::vector<std::string> results(2);
  const std::string methods[] = {"first", "second"};
  for (std::size_t i = 0; i < 2; ++i) {
    // Both coroutines are queued before io.run() starts either. `results` already has its two
    // slots, and each handler writes only its own.
    boost::asio::co_spawn(
        io, rpc_call(path, methods[i], json::object()),
        [&results, i](std::exception_ptr, RpcResult result) { results[i] = outcome(result); });
  }
  io.run();
  EXPECT_EQ(results[0], R"(value: "first")");
  EXPECT_EQ(results[1], R"(value: "second")");
}

}  // namespace
}  // namespace quarn::backend
