// HTTP/1 serving on one connection: keep-alive, pipelining, the limits and the
// answers the connection makes by itself, and what it logs.
#include <gtest/gtest.h>

#include "support/fake_backend.h"
#include "support/http_client.h"
#include "support/open_server.h"
#include "support/server.h"

namespace quarn::test {
namespace {

// Carries no Connection header, so under HTTP/1.1 the connection stays open after the answer and
// can be used again.
const std::string HEALTH = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

// The program with login off and a fake backend; see OpenServerTest.
class ConnectionWithBackend : public OpenServerTest {};

TEST(Connection, KeepAliveAndPipelining) {
  Server server;
  HttpConnection connection(server.socket_path());
  connection.send(HEALTH);
  auto first = connection.read_response();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "{\"status\":\"ok\"}");
  EXPECT_EQ(first->header_count("date"), 1u);
  // An HTTP date has a fixed length: weekday and comma 4, date 11, time 8, "GMT" 3 and three
  // spaces make 29.
  EXPECT_EQ(first->header("date").size(), 29u);

  connection.send(HEALTH);
  auto second = connection.read_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);

  // Two requests in one write are answered in order.
  connection.send("GET /favicon.svg HTTP/1.1\r\nHost: x\r\n\r\n" + HEALTH);
  auto third = connection.read_response();
  auto fourth = connection.read_response();
  ASSERT_TRUE(third && fourth);
  EXPECT_EQ(third->header("content-type"), "image/svg+xml");
  EXPECT_EQ(fourth->body, "{\"status\":\"ok\"}");
  // After four answers the server must still hold the connection open; the short wait gives an
  // unwanted close time to show.
  EXPECT_FALSE(connection.peer_closed(std::chrono::milliseconds(200)));
}

TEST(Connection, CloseRequestedAndHttp10) {
  Server server;
  {
    HttpConnection connection(server.socket_path());
    connection.send("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(connection.peer_closed());
  }
  {
    HttpConnection connection(server.socket_path());
    connection.send("GET /health HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(connection.read_response());
    EXPECT_TRUE(connection.peer_closed());
  }
  {
    HttpConnection connection(server.socket_path());
    // An HTTP/1.0 client keeps the connection only when the answer says so.
    for (int round = 0; round < 2; ++round) {
      connection.send("GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
      auto response = connection.read_response();
      ASSERT_TRUE(response) << round;
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->header("connection"), "keep-alive");
    }
    EXPECT_FALSE(connection.peer_closed(std::chrono::milliseconds(200)));
  }
  ProcessResult result = server.stop();
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
}

// A body the route does not read is skipped so that the connection can go on, but only up
// to 2 MiB: a longer one ends the connection after the answer, and what follows is never
// read as a request.
TEST(Connection, UnreadBodiesAreSkippedUpToALimit) {
  Server server;
  struct Case {
    std::size_t body_size;
    bool goes_on;
  };
  const Case cases[] = {{10, true}, {2 * 1024 * 1024, true}, {3 * 1024 * 1024, false}};
  for (const Case& c : cases) {
    HttpConnection connection(server.socket_path());
    connection.send("GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                    std::to_string(c.body_size) + "\r\n\r\n");
    auto response = connection.read_response();
    ASSERT_TRUE(response) << c.body_size;
    EXPECT_EQ(response->status, 200);
    // A body too large to skip is known from its length: the answer says the close.
    EXPECT_EQ(response->header("connection"), c.goes_on ? "" : "close") << c.body_size;
    // The rest of the body and a next request; a closed connection may refuse them.
    connection.send(std::string(c.body_size, 'x') + HEALTH);
    auto next = connection.read_response(false, std::chrono::seconds(5));
    if (c.goes_on) {
      ASSERT_TRUE(next) << c.body_size;
      EXPECT_EQ(next->status, 200);
    } else {
      EXPECT_FALSE(next) << c.body_size;
      EXPECT_TRUE(connection.peer_closed()) << c.body_size;
    }
  }
}

// Heads that break the rules: the status written, then the close and one log line.
TEST(Connection, MalformedHeads) {
  std::string many_fields;
  // Numbers 0 to 100 make 101 fields, one more than the 100 that LimitsAtTheirBoundaries expects
  // to be accepted.
  for (int i = 0; i < 101; ++i) many_fields += "X-F" + std::to_string(i) + ": v\r\n";
  // The sizes in the last cases are chosen around the limits. "/" and 65534 letters make a target
  // of 65535 bytes, one over the longest accepted. The X-Big head has no closing blank line, so
  // the server must refuse it by its size without waiting for the end.
  struct Case {
    std::string bytes;
    int status;
    std::string description;
  } cases[] = {
      {"GE(T / HTTP/1.1\r\nHost: x\r\n\r\n", 400, "invalid HTTP method parsed"},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400, "invalid HTTP version parsed"},
      {"GET / HTTP/1.1\r\nBad Header: x\r\n\r\n", 400, "invalid HTTP header parsed"},
      // A header line that reads like the HTTP/2 preface is a bad header, not the preface.
      {"GET / HTTP/1.1\r\nHost: x\r\nPRI * HTTP/2.0\r\n\r\n", 400, "invalid HTTP header parsed"},
      {"POST /rpc HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400, "invalid content-length parsed"},
      {"POST /rpc HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400,
       "invalid transfer-encoding parsed"},
      {"POST /rpc HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
       "unexpected transfer-encoding parsed"},
      {"POST /rpc HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
       "invalid content-length parsed"},
      {"GET /" + std::string(65534, 'a') + " HTTP/1.1\r\n\r\n", 414, "URI too long"},
      {"GET / HTTP/1.1\r\n" + many_fields + "\r\n", 431, "message head is too large"},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(417792, 'a'), 431, "message head is too large"},
  };
  // One server takes all the cases in turn, which also shows that a bad head ends its own
  // connection and not the process.
  Server server;
  for (const Case& c : cases) {
    HttpConnection connection(server.socket_path());
    connection.send(c.bytes);
    auto response = connection.read_response();
    ASSERT_TRUE(response) << c.description;
    EXPECT_EQ(response->status, c.status) << c.description;
    EXPECT_EQ(response->body, "") << c.description;
    EXPECT_TRUE(connection.peer_closed()) << c.description;
    // The log comes from another process and may arrive after the close is seen, so the test waits
    // for the line instead of looking once.
    EXPECT_TRUE(server.process().wait_for_stdout("Connection error: " + c.description))
        << server.process().out();
  }
}

TEST(Connection, LimitsAtTheirBoundaries) {
  Server server;
  std::string fields;
  for (int i = 0; i < 99; ++i) fields += "X-F" + std::to_string(i) + ": v\r\n";
  HttpConnection connection(server.socket_path());
  // 100 fields (Host included) and a target of 65534 bytes are routed.
  std::string target = "/health?" + std::string(65534 - 8, 'q');
  // "/health?" is 8 bytes, so 65526 letters fill the target to exactly the limit. The long part is
  // a query, which leaves the path as /health for routing.
  connection.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n");
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

// The preface is treated apart from other heads with a wrong version: "GET / HTTP/2.0" gets a 400,
// whereas here the connection closes without a byte written and the log line names the preface.
TEST(Connection, Http2PrefaceGetsNoAnswer) {
  Server server;
  HttpConnection connection(server.socket_path());
  // The 24 bytes are the complete HTTP/2 client preface: 16 for the first line, 2 for the blank
  // line, and 6 for "SM" with its two line ends.
  connection.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24));
  EXPECT_EQ(connection.read_all_until_close(), "");
  EXPECT_TRUE(server.process().wait_for_stdout(
      "Connection error: invalid HTTP version parsed (found HTTP2 preface)"));
}

// Two ends that are no error: a peer that connects and leaves without sending a byte, and one that
// leaves after its answer has been read in full. The inner blocks close each connection before the
// server is stopped.
TEST(Connection, QuietEndsAreNotLogged) {
  Server server;
  { HttpConnection connection(server.socket_path()); }
  {
    HttpConnection connection(server.socket_path());
    connection.send(HEALTH);
    ASSERT_TRUE(connection.read_response());
  }
  ProcessResult result = server.stop();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
}

TEST_F(ConnectionWithBackend, PeerClosingMidHeadOrAfterItsRequest) {
  backend().on("redis.exec", Reply::hang());
  start();
  {
    HttpConnection connection(ui());
    connection.send("GET /health HTTP/1.1\r\nHo");
    connection.shutdown_write();
    EXPECT_EQ(connection.read_all_until_close(), "");
  }
  EXPECT_TRUE(server_->process().wait_for_stdout(
      "Connection error: connection closed before message completed"));
  {
    // A complete request and the peer's close together: no answer, even from a handler
    // that answers at once.
    HttpConnection connection(ui());
    connection.send(HEALTH);
    connection.shutdown_write();
    EXPECT_EQ(connection.read_all_until_close(), "");
  }
  {
    // A complete request whose handler waits on the backend, then the peer's close.
    HttpConnection connection(ui());
    connection.send(
        "POST /api/command HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 12\r\n\r\ncommand=PING");
    ASSERT_TRUE(backend().wait_for_requests(2));
    connection.shutdown_write();
    EXPECT_EQ(connection.read_all_until_close(), "");
  }
  ProcessResult result = server_->stop();
  std::size_t seen = 0;
  for (std::size_t at = result.out.find("connection closed before message completed");
       at != std::string::npos;
       at = result.out.find("connection closed before message completed", at + 1))
    ++seen;
  EXPECT_EQ(seen, 3u) << result.out;
}

TEST_F(ConnectionWithBackend, ContinueIsSentWhenTheBodyIsRead) {
  start();
  HttpConnection connection(ui());
  connection.send(
      "POST /rpc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  auto interim = connection.read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  connection.send("{}");
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);

  // A route that never reads the body sends no interim answer.
  connection.send("GET /health HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n\r\n");
  auto health = connection.read_response();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// Two requests in one write, then the peer's close: the first is answered (the bytes
// of the second are buffered, so the close does not abandon it); the second, whose
// peer has closed by the time it is complete, gets no answer.
TEST_F(ConnectionWithBackend, PipelinedRequestsBeforeThePeersClose) {
  backend().otherwise(Reply::line(R"({"id":1,"jsonrpc":"2.0","result":"ok"})"));
  start();
  HttpConnection connection(ui());
  std::string post = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
  connection.send(post + post);
  connection.shutdown_write();
  auto first = connection.read_response();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"ok\"}\n");
  EXPECT_FALSE(connection.read_response(false, std::chrono::milliseconds(500)));
}

// The request line counts towards the head limit: a head must be complete within
// 417792 bytes of input, whatever the length of its request line.
TEST(Connection, HeadLimitCountsTheRequestLine) {
  const std::string line = "GET /health HTTP/1.1\r\n";  // 22 bytes
  const std::size_t limit = 417792;
  auto field_of = [&](std::size_t head_size, bool complete) {
    // "X-Big: " + value, then the CRLF ending the field and the empty line when complete.
    std::size_t value = head_size - line.size() - 7 - (complete ? 4 : 0);
    return "X-Big: " + std::string(value, 'a') + (complete ? "\r\n\r\n" : "");
  };
  struct Case {
    std::size_t head_size;
    bool complete;
    int status;
  } cases[] = {
      {limit, true, 200},      // ends exactly at the limit
      {limit + 1, true, 431},  // ends one byte past it
      {limit, false, 431},     // never ends: answered once the limit is reached
      {limit + 21, false, 431},
  };
  Server server;
  for (const Case& c : cases) {
    std::string context = std::to_string(c.head_size) + (c.complete ? " complete" : " open");
    HttpConnection connection(server.socket_path());
    connection.send(line + field_of(c.head_size, c.complete));
    auto response = connection.read_response(false, std::chrono::seconds(3));
    ASSERT_TRUE(response) << context;
    EXPECT_EQ(response->status, c.status) << context;
    if (c.status == 431) {
      EXPECT_TRUE(connection.peer_closed()) << context;
    }
  }
  EXPECT_TRUE(server.process().wait_for_stdout("Connection error: message head is too large"));
}

// Empty lines before a request line are skipped, between keep-alive requests and
// before the first one, whether they come with the request or on their own.
TEST(Connection, EmptyLinesBeforeARequestAreIgnored) {
  Server server;
  HttpConnection connection(server.socket_path());
  connection.send("\r\n" + HEALTH);
  auto first = connection.read_response();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  connection.send("\r\n\r\n" + HEALTH);
  auto second = connection.read_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  connection.send("\r");
  EXPECT_FALSE(connection.peer_closed(std::chrono::milliseconds(100)));
  connection.send("\n");
  EXPECT_FALSE(connection.peer_closed(std::chrono::milliseconds(100)));
  connection.send(HEALTH);
  auto third = connection.read_response();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 200);
  // Empty lines and then the peer's close are a quiet end.
  connection.send("\r\n");
  connection.shutdown_write();
  EXPECT_EQ(connection.read_all_until_close(), "");
  ProcessResult result = server.stop();
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
}

// A chunked body whose chunk lines end in a bare LF can never complete: it is
// answered at once, never waited on.
TEST_F(ConnectionWithBackend, ChunkLinesEndingInBareLfAreAnswered) {
  backend().otherwise(Reply::line(R"({"id":1,"jsonrpc":"2.0","result":"ok"})"));
  start();
  const std::string bodies[] = {
      "5\nhello\n0\n\n",                  // every line
      "5\r\nhello\r\n0\n\n",              // the last chunk
      "5\r\nhello\r\n0\r\n\n",            // the end of the trailers
      "5\r\nhello\r\n0\r\nX-T: v\n\r\n",  // a trailer line
  };
  for (const std::string& body : bodies) {
    {
      // A route that reads the body rejects it.
      HttpConnection connection(ui());
      connection.send("POST /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
      auto response = connection.read_response(false, std::chrono::seconds(3));
      ASSERT_TRUE(response) << body;
      EXPECT_EQ(response->status, 400) << body;
      EXPECT_EQ(response->body,
                "Failed to buffer the request body: error reading a body from connection")
          << body;
      EXPECT_TRUE(connection.peer_closed(std::chrono::seconds(3))) << body;
    }
    {
      // A route that leaves it unread answers, and the connection ends.
      HttpConnection connection(ui());
      connection.send("GET /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      body);
      auto response = connection.read_response(false, std::chrono::seconds(3));
      ASSERT_TRUE(response) << body;
      EXPECT_EQ(response->status, 200) << body;
      EXPECT_TRUE(connection.peer_closed(std::chrono::seconds(3))) << body;
    }
  }
  EXPECT_EQ(backend().requests().size(), 1u);  // the start-up probe only
}

}  // namespace
}  // namespace quarn::test
