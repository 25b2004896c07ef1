// The route table as clients see it: 404 and 405 answers, HEAD, the body limit.
#include <gtest/gtest.h>

#include "support/fake_backend.h"
#include "support/http_client.h"
#include "support/server.h"

namespace quarn::test {
namespace {

class Routing : public ::testing::Test {
 protected:
  Routing() {
    // This answer turns login off. It has to be in place before the Server is created, or the
    // requests to /rpc in these tests would face a login.
    backend_.on("rpc.health", Reply::result({{"auth_required", false}}));
    backend_.otherwise(Reply::line(R"({"id":1,"jsonrpc":"2.0","result":"ok"})"));
    server_ = std::make_unique<Server>(ServerOptions{.backend_socket = backend_.socket_path()});
  }
  // The order of these members matters: the backend's initialiser uses the directory, and
  // destruction runs in reverse, so the server goes first, then the backend, then the directory
  // holding its socket.
  TempDir backend_dir_;
  FakeBackend backend_{backend_dir_.file("b.sock")};
  std::unique_ptr<Server> server_;  // started once the backend's script is set
};

TEST_F(Routing, MethodsAndUnmatchedPaths) {
  // An empty `allow` expects no Allow header, as with the 404 cases. Paths match exactly: a
  // closing slash makes /login/ unknown, /rpc takes at most one further segment, and that segment
  // may not be empty.
  struct Case {
    std::string method, target;
    int status;
    std::string allow;
  } cases[] = {
      {"POST", "/", 405, "GET,HEAD"},       {"GET", "/logout", 405, "POST"},
      {"GET", "/api/command", 405, "POST"}, {"PUT", "/login", 405, "GET,HEAD,POST"},
      {"GET", "/rpc", 405, "POST"},         {"GET", "/nothing-here", 404, ""},
      {"GET", "/api/nothing", 404, ""},     {"POST", "/rpc/", 404, ""},
      {"POST", "/rpc/a/b", 404, ""},        {"GET", "/login/", 404, ""},
      {"GET", "/health/", 404, ""},         {"POST", "/mcp", 404, ""},
  };
  for (const Case& c : cases) {
    HttpResponse response = request(server_->socket_path(), c.method, c.target);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.header("allow"), c.allow) << c.method << " " << c.target;
    EXPECT_EQ(response.body, "") << c.method << " " << c.target;
  }
}

TEST_F(Routing, HeadRunsTheGetHandlerWithoutBody) {
  HttpConnection connection(server_->socket_path());
  connection.send("HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n");
  auto response = connection.read_response(true);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("content-type"), "application/json");
  // The length is that of the body GET would send: {"status":"ok"} has 15 characters.
  EXPECT_EQ(response->header("content-length"), "15");
  EXPECT_EQ(response->body, "");
  // The connection goes on: nothing stray was written after the head.
  connection.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  auto next = connection.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "{\"status\":\"ok\"}");
}

TEST_F(Routing, BodyLimit) {
  // The limit is 2 * 1024 * 1024 = 2097152 bytes, so this body is one byte over it.
  HttpResponse over = request(server_->socket_path(), "POST", "/rpc", {},
                              std::string(2097153, 'x'));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  // The body is not JSON, yet the status is 200, since /rpc passes it on without parsing it.
  HttpResponse exact = request(server_->socket_path(), "POST", "/rpc", {},
                               std::string(2097152, 'x'));
  EXPECT_EQ(exact.status, 200);
  // Only the health probe and the request of exactly the limit reached the backend.
  EXPECT_EQ(backend_.requests().size(), 2u);
}

TEST_F(Routing, UnreadBodiesAreSkippedOnKeepAlive) {
  HttpConnection connection(server_->socket_path());
  // Both requests go out in one write. If the five bytes announced by Content-Length were left
  // unread, the second request would begin with "helloGET" and fail.
  connection.send("GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello" +
                  std::string("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto first = connection.read_response();
  auto second = connection.read_response();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second->status, 200);
}

}  // namespace
}  // namespace quarn::test
