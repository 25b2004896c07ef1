// Hostile clients and backends against the real program: paths that try to climb out of
// the static directory, request framings that could smuggle a second request, a backend
// that hangs or floods, many connections at once, an interrupt with requests in flight,
// and the open-file limit. Every wait is bounded; nothing here measures speed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fake_backend.h"
#include "support/http_client.h"
#include "support/open_server.h"
#include "support/process.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace quarn::test {
namespace {

using namespace std::chrono_literals;

// Raises this process's soft limit of open files as far as the hard limit allows, so that a
// test can hold many connections; the program started afterwards inherits it.
void raise_open_file_limit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// Opens `count` connections to the server at once (raising the open-file limit for them).
void open_connections(const Server& server, int count,
                      std::vector<std::unique_ptr<HttpConnection>>& connections) {
  raise_open_file_limit(static_cast<rlim_t>(count) + 256);
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<HttpConnection>(server.socket_path()));
    ASSERT_TRUE(connections.back()->connected()) << i;
  }
}

// The number of responses in what a connection sent back: their status lines.
std::size_t count_responses(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find("HTTP/1.1 "); at != std::string_view::npos;
       at = bytes.find("HTTP/1.1 ", at + 1)) {
    if (at == 0 || bytes.substr(at - 2, 2) == "\r\n") ++count;
  }
  return count;
}

// Paths below /assets that name CMakeLists.txt (in the checkout, beside static/) or a file
// further up, with every encoding trick: none of them may leave the static directory.
TEST(Hostile, AssetPathsNeverLeaveTheStaticDirectory) {
  std::ifstream file(std::string(QUARN_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string outside((std::istreambuf_iterator<char>(file)), {});
  ASSERT_NE(outside.find("cmake_minimum_required"), std::string::npos);

  Server server;
  // A file that is there is served, so the refusals below are the resolver's.
  std::string inside;
  for (const auto& entry : std::filesystem::directory_iterator(QUARN_SOURCE_DIR "/static")) {
    if (entry.is_regular_file()) inside = entry.path().filename();
  }
  ASSERT_FALSE(inside.empty());
  EXPECT_EQ(request(server.socket_path(), "GET", "/assets/" + inside).status, 200);

  const std::string targets[] = {
      "/assets/../CMakeLists.txt",
      "/assets/./../CMakeLists.txt",
      "/assets//../CMakeLists.txt",
      "/assets/vendor/../../CMakeLists.txt",
      "/assets/%2e%2e/CMakeLists.txt",
      "/assets/%2E%2E/CMakeLists.txt",
      "/assets/.%2e/CMakeLists.txt",
      "/assets/%2e./CMakeLists.txt",
      "/assets/..%2fCMakeLists.txt",
      "/assets/..%2FCMakeLists.txt",
      "/assets/%2e%2e%2fCMakeLists.txt",
      "/assets/vendor%2f..%2f..%2fCMakeLists.txt",
      "/assets/..%5cCMakeLists.txt",
      "/assets/%5c..%5cCMakeLists.txt",
      "/assets/..%00/CMakeLists.txt",
      "/assets/%00/../CMakeLists.txt",
      "/assets/..%2fCMakeLists.txt%00.css",
      "/assets/%c0%ae%c0%ae/CMakeLists.txt",
      "/assets/%c0%ae%c0%ae%c0%afCMakeLists.txt",
      "/assets/%e0%80%ae%e0%80%ae/CMakeLists.txt",
      "/assets/%f0%80%80%ae%f0%80%80%ae/CMakeLists.txt",
      "/assets/%252e%252e/CMakeLists.txt",
      "/assets/....//CMakeLists.txt",
      "/assets/..;/CMakeLists.txt",
      "/assets/../../../../../../etc/passwd",
      "/assets//etc/passwd",
      "/assets/%2fetc%2fpasswd",
      "/assets/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/assets/..?x=/../CMakeLists.txt",
      "http://x/assets/../CMakeLists.txt",
      "http://x/assets/%2e%2e/CMakeLists.txt",
      "http://x/assets/..%2fCMakeLists.txt",
      "http:///assets/../CMakeLists.txt",
      "/assets/..\\CMakeLists.txt",
  };
  for (const std::string& target : targets) {
    const HttpResponse response = request(server.socket_path(), "GET", target);
    EXPECT_EQ(response.status, 404) << target;
    EXPECT_EQ(response.body.find("cmake_minimum_required"), std::string::npos) << target;
    EXPECT_EQ(response.body.find("root:"), std::string::npos) << target;
  }
}

// The program with login off, in front of a scripted backend.
class HostileBackend : public OpenServerTest {};

// A request whose framing is ambiguous is refused, and the request hidden in its body never
// reaches the backend: the backend sees at most one call, and never the hidden one.
TEST_F(HostileBackend, SmugglingShapesAreNeverRoutedTwice) {
  start();
  const std::string hidden_body = R"({"id":1,"jsonrpc":"2.0","method":"smuggled"})";
  const std::string hidden =
      "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(hidden_body.size()) +
      "\r\n\r\n" + hidden_body;
  const std::string post = "POST /rpc HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    // Answered 400 and closed, or (where the framing is unambiguous) routed once by its
    // content-length.
    bool may_route;
  } cases[] = {
      {"content-length then transfer-encoding",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, false},
      {"transfer-encoding then content-length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + hidden, false},
      {"two different content-lengths",
       post + "Content-Length: 0\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" +
           hidden,
       false},
      {"content-length list of different values",
       post + "Content-Length: 0, " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden, false},
      {"signed content-length", post + "Content-Length: +0\r\n\r\n" + hidden, false},
      {"chunk size beyond 64 bits",
       post + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n" + hidden, false},
      {"chunk size that wraps to a small one",
       post + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff0\r\n" + hidden, false},
      {"transfer-encoding not ending in chunked",
       post + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + hidden, false},
      {"transfer-encoding lookalike",
       post + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n" + hidden, false},
      {"transfer-encoding in HTTP/1.0",
       "POST /rpc HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, false},
      {"blank before the colon",
       post + "Transfer-Encoding : chunked\r\nContent-Length: 0\r\n\r\n0\r\n\r\n" + hidden, false},
      {"bare line feeds", "POST /rpc HTTP/1.1\nHost: x\nContent-Length: 0\n\n" + hidden, false},
      {"folded content-length",
       post + "Content-Length: 0\r\n " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
       false},
      {"folded transfer-encoding",
       post + "X-Note: a\r\n Transfer-Encoding: chunked\r\nContent-Length: " +
           std::to_string(5 + hidden.size()) + "\r\n\r\n0\r\n\r\n" + hidden,
       true},
  };
  for (const Case& c : cases) {
    const std::size_t before = backend().requests().size();
    HttpConnection connection(ui());
    connection.send(c.bytes);
    // A refused request ends with the close; an accepted one is kept alive, and the wait
    // gives a hidden second request the time to be answered, which it must not be.
    const std::string answer = connection.read_all_until_close(c.may_route ? 500ms : 5s);
    const std::vector<std::string> methods = backend().methods();
    const std::size_t routed = methods.size() - before;
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "smuggled"), 0) << c.name;
    EXPECT_EQ(count_responses(answer), 1u) << c.name << "\n" << answer;
    const bool refused = answer.rfind("HTTP/1.1 400 ", 0) == 0;
    if (refused) {
      EXPECT_EQ(routed, 0u) << c.name;
    } else {
      EXPECT_TRUE(c.may_route) << c.name << "\n" << answer;
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << c.name << "\n" << answer;
      EXPECT_EQ(routed, 1u) << c.name;
    }
  }
}

// One backend call that never ends holds only its own request: a hundred others on other
// connections, all at once, are answered.
TEST_F(HostileBackend, HangingBackendCallHoldsOnlyItsOwnRequest) {
  backend().on("redis.info", Reply::hang());
  backend().on("redis.database_list", Reply::result({{"databases", {0, 1}}}));
  start();
  HttpConnection stuck(ui());
  stuck.send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(backend().wait_for_requests(2));

  std::vector<std::future<HttpResponse>> others;
  for (int i = 0; i < 100; ++i)
    others.push_back(
        std::async(std::launch::async, [this] { return request(ui(), "GET", "/api/databases"); }));
  for (auto& other : others) {
    const HttpResponse response = other.get();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"databases":[0,1]})");
  }
  // The stuck request is still waiting: no byte has come back on its connection.
  EXPECT_FALSE(stuck.peer_closed(100ms));
  EXPECT_FALSE(stuck.read_response(false, 100ms));
}

// A reply of 10 MiB without a line feed is one line that ends when the backend closes: the
// call completes with the reader's verdict on it, and the pass-through returns it as read.
TEST_F(HostileBackend, FloodWithoutLineFeedEndsWithTheClose) {
  const std::string flood(10 * 1024 * 1024, 'x');
  backend().on("redis.info", Reply::raw(flood));
  backend().on("flood", Reply::raw(flood));
  start();
  const HttpResponse info = request(ui(), "GET", "/api/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body, R"({"error":"expected value at line 1 column 1","status":"error"})");

  const HttpResponse raw = request(ui(), "POST", "/rpc", {{"Content-Type", "application/json"}},
                                   R"({"id":1,"jsonrpc":"2.0","method":"flood"})");
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.body.size(), flood.size());
  EXPECT_TRUE(raw.body == flood);
  // The program goes on serving.
  EXPECT_EQ(request(ui(), "GET", "/health").status, 200);
}

// Many connections open at once, more than the count above which idle ones are
// parked, each with two requests one after the other: all are answered, the second
// ones by connections woken from their parked wait.
TEST(Hostile, ManyConcurrentConnections) {
  constexpr int CONNECTIONS = 1000;
  Server server;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  open_connections(server, CONNECTIONS, connections);
  for (int round = 0; round < 2; ++round) {
    for (auto& connection : connections)
      ASSERT_TRUE(connection->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    int answered = 0;
    for (auto& connection : connections) {
      auto response = connection->read_response();
      if (response && response->status == 200) ++answered;
    }
    EXPECT_EQ(answered, CONNECTIONS) << "round " << round;
  }
}

// An interrupt while a hundred requests wait on the backend: the process stops at once with
// status 0, removes its socket, and the requests get no response.
TEST(Hostile, InterruptWithRequestsInFlight) {
  TempDir dir;
  FakeBackend backend(dir.file("backend.sock"));
  backend.on("rpc.health", Reply::result({{"auth_required", false}}));
  backend.on("redis.info", Reply::hang());
  ServerOptions options;
  options.backend_socket = backend.socket_path();
  Server server(options);
  ASSERT_TRUE(server.ready());

  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int i = 0; i < 100; ++i) {
    waiting.push_back(std::make_unique<HttpConnection>(server.socket_path()));
    waiting.back()->send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_TRUE(backend.wait_for_requests(101, 10s));

  const ProcessResult result = server.stop();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Shutting down"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("quarn_redis_ui stopped"), std::string::npos) << result.out;
  struct stat status;
  EXPECT_NE(::lstat(server.socket_path().c_str(), &status), 0);
  for (auto& connection : waiting) {
    EXPECT_FALSE(connection->read_response(false, 1s));
  }
}

// SIGINT after SIGINT, as fast as they can be sent, while the program shuts down with a
// thousand open connections: the first ends the serving, the others have no effect, and the
// shutdown completes with status 0.
TEST(Hostile, RepeatedInterruptsDuringShutdown) {
  constexpr int CONNECTIONS = 1000;
  Server server;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  open_connections(server, CONNECTIONS, connections);
  for (auto& connection : connections)
    ASSERT_TRUE(connection->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
  for (auto& connection : connections) ASSERT_TRUE(connection->read_response());

  std::atomic<bool> ended = false;
  std::thread interrupts([&] {
    while (!ended) {
      server.process().signal(SIGINT);
      std::this_thread::sleep_for(20us);
    }
  });
  const ProcessResult result = server.process().wait();
  ended = true;
  interrupts.join();
  EXPECT_EQ(result.term_signal, 0);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("quarn_redis_ui stopped"), std::string::npos) << result.out;
}

// With the open-file limit reached every accept fails with EMFILE and is logged; once the
// held connections go away, accepting works again.
TEST(Hostile, OpenFileLimitIsLoggedAndServiceResumes) {
  TempDir dir;
  const std::string socket = dir.file("ui.sock");
  auto process =
      Process::start({"--nofile=64", "--", QUARN_BINARY, "--bind", socket, "--openrpc-socket",
                      dir.file("backend.sock")},
                     {"NO_COLOR=1", "HOME=" + dir.path(), "QUARN_REDIS_UI_WORKER_THREADS=2"},
                     dir.path(), "/usr/bin/prlimit");
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();
  EXPECT_EQ(request(socket, "GET", "/health").status, 200);

  // Each held connection keeps one descriptor of the program busy; more than its limit are
  // opened (the kernel queues those it has not accepted).
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 80; ++i) held.push_back(std::make_unique<HttpConnection>(socket));
  EXPECT_TRUE(process->wait_for_stdout(
      "ERROR quarn_redis_ui: Accept error: Too many open files (os error 24)"))
      << process->out();
  held.clear();

  // The descriptors come free as the program sees the peers close; a new connection is then
  // served.
  EXPECT_EQ(request(socket, "GET", "/health").status, 200);
  process->signal(SIGINT);
  const ProcessResult result = process->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("quarn_redis_ui stopped"), std::string::npos);
}

// The open-file limit drops to nothing before any worker has had a connection: the accepts
// fail and are logged, and once the limit is back every worker serves, the one that gets the
// waiting connection first of all.
TEST(Hostile, OpenFileLimitBeforeAnyConnection) {
  TempDir dir;
  const std::string socket = dir.file("ui.sock");
  auto process = Process::start(
      {"--bind", socket, "--openrpc-socket", dir.file("backend.sock")},
      {"NO_COLOR=1", "HOME=" + dir.path(), "QUARN_REDIS_UI_WORKER_THREADS=8"}, dir.path());
  ASSERT_TRUE(process->wait_for_stdout("ready - listening on")) << process->err();

  rlimit saved{};
  ASSERT_EQ(::prlimit(process->pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::prlimit(process->pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  HttpConnection waiting(socket);
  waiting.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(process->wait_for_stdout(
      "ERROR quarn_redis_ui: Accept error: Too many open files (os error 24)"))
      << process->out();
  ASSERT_EQ(::prlimit(process->pid(), RLIMIT_NOFILE, &saved, nullptr), 0);

  auto answer = waiting.read_response();
  ASSERT_TRUE(answer) << process->err();
  EXPECT_EQ(answer->status, 200);
  // Sixteen more connections reach every one of the eight workers twice.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(request(socket, "GET", "/health").status, 200) << i;
  process->signal(SIGINT);
  const ProcessResult result = process->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("quarn_redis_ui stopped"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
