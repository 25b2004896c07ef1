// Black-box tests of the raw JSON-RPC pass-through (POST /rpc, /rpc/{context}) and the
// MCP bridge (POST /mcp/{context}): the bytes the backend receives and the answers the
// client gets back, byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_backend.h"
#include "support/open_server.h"
#include "support/http_client.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace quarn::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Error 2 is ENOENT, which connecting gives when no socket file exists at the path.
constexpr std::string_view UNREACHABLE =
    "Cannot connect to openrpc socket: No such file or directory (os error 2)";
// This is 2 * 1024 * 1024 bytes. A body of exactly this size is accepted, and one byte more is
// answered with 413.
constexpr std::size_t BODY_LIMIT = 2097152;

std::string backend_error_envelope(std::string_view message) {
  // The message is pasted in without escaping, so it must hold no quotes or backslashes. Answers
  // are compared as text, which makes the alphabetical key order part of the expectation. The id
  // is null because the pass-through does not take it from the request.
  return R"({"error":{"code":-32000,"message":"Backend error: )" + std::string(message) +
         R"("},"id":null,"jsonrpc":"2.0"})";
}

// A backend for one connection that keeps every byte it receives: it answers `reply`
// once a line feed has arrived and then reads on until the peer closes.
class ByteRecorder {
 public:
  // The old entry is removed first because bind() fails on an existing path. Listening starts here
  // and not in the thread, so a client can connect as soon as the constructor returns, even if the
  // thread has not reached accept4 yet.
  ByteRecorder(const std::string& socket_path, std::string reply) : path_(socket_path) {
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminator, so the path must be shorter than sun_path.
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0) {
      // Returning here leaves thread_ unstarted, which is why the destructor and received() ask
      // joinable() before they join.
      ADD_FAILURE() << "cannot listen at " << path_ << ": " << std::strerror(errno);
      return;
    }
    thread_ = std::thread([this, reply = std::move(reply)] { record(reply); });
  }

  ~ByteRecorder() {
    // The thread uses fd_ and bytes_, so it must have ended before the descriptor is closed and
    // the members are destroyed.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    std::filesystem::remove(path_);
  }

  // Everything received on the connection, once the peer has closed it.
  std::string received() {
    // Joining also makes bytes_ readable without a lock, since the only writer has finished. A
    // second call finds nothing to join and returns the same bytes.
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  // Waits up to five seconds for `fd` to become readable.
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A peer that closes also wakes poll, so the end of a connection is noticed at once and not
    // after the timeout. A timeout or an error counts as not readable.
    return ::poll(&p, 1, 5000) == 1;
  }

  void record(const std::string& reply) {
    // If no client ever connects, the thread ends after five seconds, and a join cannot block for
    // good.
    if (!readable(fd_)) return;
    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    bool answered = false;
    char buffer[65536];
    // The five seconds start anew for each read, so only silence of that length or a close ends
    // the recording.
    while (readable(connection)) {
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes_.append(buffer, static_cast<std::size_t>(n));
      // The search covers everything received so far, so it does not matter how the bytes were
      // split across reads. The flag keeps the reply to one: "first\nsecond\n" arriving in two
      // parts must not be answered twice. Reading on after the reply is what reveals bytes sent
      // behind the first line feed.
      if (!answered && bytes_.find('\n') != std::string::npos) {
        answered = true;
        // With MSG_NOSIGNAL a peer that has already closed causes an error return here; without it
        // SIGPIPE could end the whole test program.
        if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    ::close(connection);
  }

  std::string path_;
  int fd_ = -1;
  std::thread thread_;
  std::string bytes_;
};


// The program with login off; see OpenServerTest.
class RpcMcpTest : public OpenServerTest {
 protected:
  HttpResponse post_rpc(std::string_view body, std::string_view target = "/rpc",
                        Headers headers = {}) {
    return request(ui(), "POST", target, std::move(headers), body);
  }

  // The JSON content type is fixed because the bridge answers 415 without it; tests of other types
  // call request() directly.
  HttpResponse post_mcp(std::string_view body, std::string_view target = "/mcp/ctx") {
    return request(ui(), "POST", target, {{"Content-Type", "application/json"}}, body);
  }
};

// ---------------------------------------------------------------------------
// Raw pass-through

TEST_F(RpcMcpTest, PassThroughForwardsTheBodyWithOneClosingLineFeed) {
  start();
  // The regular backend is needed for start-up only. It has to give up the path afterwards so that
  // the recorders below can listen there.
  make_backend_unreachable();
  struct Case {
    std::string body;
    std::string forwarded;
  };
  // A line feed is added only where the body does not already end in one: a final "\r" becomes
  // "\r\n", an empty body becomes a lone "\n", and "\n\n" stays as it is. The explicit lengths 4
  // and 5 keep the zero byte inside the strings, and the byte 0xff shows that request bodies need
  // not be valid UTF-8.
  const Case cases[] = {
      {"", "\n"},
      {"{\"id\":1}\n", "{\"id\":1}\n"},
      {"{\"id\":1}\r", "{\"id\":1}\r\n"},
      {"{\"id\":1}\r\n", "{\"id\":1}\r\n"},
      {"first\nsecond", "first\nsecond\n"},
      {"\n\n", "\n\n"},
      {std::string("a\0b\xff", 4), std::string("a\0b\xff\n", 5)},
  };
  for (const Case& c : cases) {
    // Each recorder serves one connection and is gone at the end of its case, so the program has
    // to connect anew for each request.
    ByteRecorder recorder(backend_socket_, "{\"ok\":true}\n");
    HttpResponse response = post_rpc(c.body);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"ok\":true}\n");
    // received() returns once the program has closed its connection, so any surplus byte after the
    // forwarded body would show up here.
    EXPECT_EQ(recorder.received(), c.forwarded) << c.body;
  }
}

TEST_F(RpcMcpTest, PassThroughAnswersWithTheFirstReplyLineAsRead) {
  start();
  struct Case {
    std::string name;
    Reply reply;
    std::string body;
  };
  // The answer is the reply up to and including its first line feed, with inner blanks and "\r"
  // kept. If the backend closes earlier, whatever had arrived is the answer, even nothing at all,
  // and the status is still 200.
  const Case cases[] = {
      {"reply line with its line feed", Reply::line(R"({"id":9, "result" : [1,2]})"),
       "{\"id\":9, \"result\" : [1,2]}\n"},
      {"only the first line", Reply::raw("{\"a\":1}\r\n{\"b\":2}\nmore"), "{\"a\":1}\r\n"},
      {"not JSON", Reply::line("  hello, not json  "), "  hello, not json  \n"},
      {"closed before a line feed", Reply::raw("{\"partial\":"), "{\"partial\":"},
      {"closed without answer", Reply::close_without_answer(), ""},
      {"non-ASCII UTF-8", Reply::line("\"caf\xc3\xa9 \xe2\x9c\x93\""),
       "\"caf\xc3\xa9 \xe2\x9c\x93\"\n"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    // No answer is registered for the method "x.y", so each case's default reply is the one used.
    backend().otherwise(c.reply);
    HttpResponse response = post_rpc(R"({"id":5,"jsonrpc":"2.0","method":"x.y"})");
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(response.header_count("content-type"), 1u) << c.name;
    EXPECT_EQ(response.header("content-type"), "application/json") << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
    const std::vector<std::string> lines = calls();
    // `seen` rises by one per case, which shows that a request causes exactly one backend call. It
    // is an ASSERT because back() on an empty list would be undefined.
    ASSERT_EQ(lines.size(), ++seen) << c.name;
    EXPECT_EQ(lines.back(), R"({"id":5,"jsonrpc":"2.0","method":"x.y"})") << c.name;
  }
}

TEST_F(RpcMcpTest, PassThroughIgnoresContentTypeAndContextSegment) {
  backend().on("echo", Reply::line(R"({"result":"e"})"));
  start();
  const std::string body = R"({"id":"q","method":"echo"})";
  struct Case {
    std::string_view target;
    Headers headers;
  };
  // The last target's segment decodes to "été". Neither the segment, the query nor the content
  // type changes the line that the backend receives.
  const Case cases[] = {
      {"/rpc", {}},
      {"/rpc", {{"Content-Type", "text/plain"}}},
      {"/rpc", {{"Content-Type", "application/json"}}},
      {"/rpc/db0", {}},
      {"/rpc/%C3%A9t%C3%A9?x=1", {{"Content-Type", "application/x-www-form-urlencoded"}}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    HttpResponse response = post_rpc(body, c.target, c.headers);
    EXPECT_EQ(response.status, 200) << c.target;
    EXPECT_EQ(response.header("content-type"), "application/json") << c.target;
    EXPECT_EQ(response.body, "{\"result\":\"e\"}\n") << c.target;
    const std::vector<std::string> lines = calls();
    ASSERT_EQ(lines.size(), ++seen) << c.target;
    EXPECT_EQ(lines.back(), body) << c.target;
  }
}

TEST_F(RpcMcpTest, PassThroughFailuresAre502Envelopes) {
  start();
  // The bytes 0xff and 0xfe never occur in UTF-8. Replies must be valid UTF-8 although request
  // bodies need not be, so this reply becomes a 502 whose id is null and not 77.
  backend().otherwise(Reply::raw("{\"id\":1,\"text\":\"\xff\xfe\"}\n"));
  for (std::string_view target : {"/rpc", "/rpc/x"}) {
    HttpResponse response = post_rpc(R"({"id":77,"method":"m"})", target);
    EXPECT_EQ(response.status, 502) << target;
    EXPECT_EQ(response.header("content-type"), "application/json") << target;
    EXPECT_EQ(response.body, backend_error_envelope("stream did not contain valid UTF-8"))
        << target;
  }

  // This comes last because the cases above need a backend that answers.
  make_backend_unreachable();
  HttpResponse response = post_rpc(R"({"id":77,"method":"m"})");
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(response.body, backend_error_envelope(UNREACHABLE));
}

TEST_F(RpcMcpTest, PassThroughBodyLimit) {
  start();
  backend().otherwise(Reply::line("{}"));
  // The limit counts the client's bytes. The line feed added for the backend makes the forwarded
  // data 2097153 bytes long, and the request still passes.
  const std::string largest(BODY_LIMIT, 'x');
  HttpResponse response = post_rpc(largest);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{}\n");
  std::vector<std::string> lines = calls();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.back().size(), BODY_LIMIT);
  EXPECT_EQ(lines.back(), largest);

  for (std::string_view target : {"/rpc", "/rpc/ctx"}) {
    response = post_rpc(largest + "x", target);
    EXPECT_EQ(response.status, 413) << target;
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(response.body, "Failed to buffer the request body: length limit exceeded") << target;
  }
  // The count is still 1, so the oversized bodies were refused without a call to the backend.
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(RpcMcpTest, ContextSegmentMustDecodeToUtf8) {
  start();
  // The byte FF cannot start a character, C3 lacks its one continuation byte, and E2 82 is two
  // bytes of a three-byte character. Both routes decode the segment and refuse it before the
  // backend is called.
  for (std::string_view target : {"/rpc/%FF", "/rpc/a%C3", "/mcp/%FF", "/mcp/%E2%82"}) {
    HttpResponse response = request(ui(), "POST", target, {{"Content-Type", "application/json"}},
                                    R"({"id":1,"method":"tools/list"})");
    EXPECT_EQ(response.status, 400) << target;
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8") << target;
    EXPECT_EQ(response.body, "Invalid URL: Invalid UTF-8 in `context`") << target;
  }
  EXPECT_TRUE(calls().empty());
}

// ---------------------------------------------------------------------------
// MCP bridge

std::string error_envelope(std::string_view id, int code, std::string_view message) {
  // `id` is JSON text, so a string id brings its own quotes, as in R"("a")". The message is
  // inserted as given, so a caller whose message contains quotes has to pass them already escaped.
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + std::string(message) +
         R"("},"id":)" + std::string(id) + R"(,"jsonrpc":"2.0"})";
}

// A tools/call answer; `text` is given as a JSON string literal, quotes included.
std::string call_result(std::string_view id, std::string_view text, bool is_error) {
  // The result is itself JSON text inside a JSON string. A backend result of "ok" therefore
  // arrives here as "\"ok\"", with the inner quotes escaped.
  return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
         std::string(text) + R"(,"type":"text"}],"isError":)" + (is_error ? "true" : "false") +
         "}}";
}

std::string list_result(std::string_view id, std::string_view tools) {
  return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{"tools":)" +
         std::string(tools) + "}}";
}

std::string call_line(std::string_view method, std::string_view params) {
  // The bridge numbers its own backend requests, with id 1 whatever id the client sent. The line
  // feed is left out because calls() returns lines without it.
  return R"({"id":1,"jsonrpc":"2.0","method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

TEST_F(RpcMcpTest, McpProtocolErrorsAndIds) {
  start();
  struct Case {
    std::string_view body;
    std::string answer;
  };
  // This is the answer whenever params.name is not a non-empty string, including when params
  // itself is absent or not an object.
  const std::string missing = error_envelope("1", -32602, "Missing tool name");
  // A body that is not an object has neither id nor method, so the id is null and the method name
  // in the message is empty; a method that is not a string also counts as empty. An id of any JSON
  // kind comes back, but object keys are sorted at each level: {"z":…,"a":null} returns as
  // {"a":null,"z":…}. Of two "method" members the last counts. Names match exactly, so a capital
  // letter or a closing blank makes them unknown.
  const Case cases[] = {
      {"[]", error_envelope("null", -32601, "Unknown MCP method: ")},
      {R"([{"id":1,"method":"tools/list"}])",
       error_envelope("null", -32601, "Unknown MCP method: ")},
      {R"("tools/list")", error_envelope("null", -32601, "Unknown MCP method: ")},
      {"42", error_envelope("null", -32601, "Unknown MCP method: ")},
      {R"({"jsonrpc":"2.0","id":1,"method":"Tools/List"})",
       error_envelope("1", -32601, "Unknown MCP method: Tools/List")},
      {R"({"id":1,"method":"tools/list "})",
       error_envelope("1", -32601, "Unknown MCP method: tools/list ")},
      {R"({"id":"a","method":"initialize","params":{}})",
       error_envelope(R"("a")", -32601, "Unknown MCP method: initialize")},
      {R"({"method":"notifications/initialized"})",
       error_envelope("null", -32601, "Unknown MCP method: notifications/initialized")},
      {R"({"id":null,"method":"ping"})",
       error_envelope("null", -32601, "Unknown MCP method: ping")},
      {R"({"id":{"z":[1,{"y":2,"x":1}],"a":null},"method":"ping"})",
       error_envelope(R"({"a":null,"z":[1,{"x":1,"y":2}]})", -32601, "Unknown MCP method: ping")},
      {R"({"id":[1,"x",true],"method":7})",
       error_envelope(R"([1,"x",true])", -32601, "Unknown MCP method: ")},
      {R"({"id":-3,"method":null})", error_envelope("-3", -32601, "Unknown MCP method: ")},
      {R"({"id":2.5})", error_envelope("2.5", -32601, "Unknown MCP method: ")},
      {R"({"id":1,"method":"tools/list","method":"nope"})",
       error_envelope("1", -32601, "Unknown MCP method: nope")},
      {R"({"id":1,"method":"caf\u00e9 \"q\""})",
       error_envelope("1", -32601, "Unknown MCP method: caf\xc3\xa9 \\\"q\\\"")},
      {R"({"id":1,"method":"tools/call"})", missing},
      {R"({"id":1,"method":"tools/call","params":"redis.info"})", missing},
      {R"({"id":1,"method":"tools/call","params":["redis.info"]})", missing},
      {R"({"id":1,"method":"tools/call","params":{}})", missing},
      {R"({"id":1,"method":"tools/call","params":{"name":""}})", missing},
      {R"({"id":1,"method":"tools/call","params":{"name":5}})", missing},
      {R"({"id":1,"method":"tools/call","params":{"name":null,"arguments":{}}})", missing},
      {R"({"id":1,"method":"tools/call","params":{"name":["redis.info"]}})", missing},
      {R"({"id":1,"method":"tools/call","params":{"arguments":{"name":"redis.info"}}})", missing},
  };
  for (const Case& c : cases) {
    HttpResponse response = post_mcp(c.body);
    EXPECT_EQ(response.status, 200) << c.body;
    EXPECT_EQ(response.header("content-type"), "application/json") << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
  }
  // All these requests are answered by the bridge alone, without a call to the backend.
  EXPECT_TRUE(calls().empty());
}

TEST_F(RpcMcpTest, McpToolsCallForwardsArgumentsAndShowsTheResult) {
  // This reply has neither result nor error; the bridge treats the missing result as null and
  // shows the text "null".
  backend().on("t.null", Reply::line(R"({"id":1,"jsonrpc":"2.0"})"));
  backend().on("t.ok", Reply::result("ok"));
  backend().on("t.obj", Reply::line(R"({"result":{"b":[1,{},[],"x\n"],"a":{"k":null},"c":1.5}})"));
  backend().on("t.scalar", Reply::result(-7));
  // An error reply from the backend is shown as an ordinary result with isError true and the
  // message as its text, not as a JSON-RPC error.
  backend().on("t.fail", Reply::error("ERR \"bad\" thing"));
  backend().on("rpc.discover", Reply::result(true));
  start();
  struct Case {
    std::string_view body;
    std::string line;    // the backend request line
    std::string answer;  // the answer body
  };
  // Missing arguments are sent as {}, but an explicit null stays null, and other values pass
  // through with object keys sorted. Results are printed with sorted keys and an indent of two,
  // then escaped as a string. In t.obj the line feed of "x\n" is escaped once by the printing and
  // again by the outer string, which gives \\n. In the last case the name keeps its leading blank
  // and so is not found, and the second JSON value behind the request is ignored.
  const Case cases[] = {
      {R"({"id":1,"method":"tools/call","params":{"name":"t.null"}})", call_line("t.null", "{}"),
       call_result("1", R"("null")", false)},
      {R"({"id":"s","method":"tools/call","params":{"name":"t.ok","arguments":null}})",
       call_line("t.ok", "null"), call_result(R"("s")", R"("\"ok\"")", false)},
      {R"({"jsonrpc":"1.0","id":3,"method":"tools/call","params":{"name":"t.obj",
          "arguments":["a",2]}})",
       call_line("t.obj", R"(["a",2])"),
       call_result("3",
                   R"("{\n  \"a\": {\n    \"k\": null\n  },\n  \"b\": [\n    1,\n    {},\n)"
                   R"(    [],\n    \"x\\n\"\n  ],\n  \"c\": 1.5\n}")",
                   false)},
      {R"({"method":"tools/call",
          "params":{"name":"t.scalar","arguments":{"z":1,"a":{"c":2,"b":3}}}})",
       call_line("t.scalar", R"({"a":{"b":3,"c":2},"z":1})"),
       call_result("null", R"("-7")", false)},
      {R"({"id":4,"method":"tools/call","params":{"name":"t.fail","arguments":"x"}})",
       call_line("t.fail", R"("x")"), call_result("4", R"("ERR \"bad\" thing")", true)},
      {R"({"id":5,"method":"tools/call","params":{"name":"no.such","arguments":7}})",
       call_line("no.such", "7"), call_result("5", R"("Method not found")", true)},
      {R"({"id":6,"method":"tools/call","params":{"name":"rpc.discover"}})",
       call_line("rpc.discover", "{}"), call_result("6", R"("true")", false)},
      {R"({"id":7,"method":"tools/call","params":{"name":" t.ok"}} {"id":8})",
       call_line(" t.ok", "{}"), call_result("7", R"("Method not found")", true)},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    HttpResponse response = post_mcp(c.body);
    EXPECT_EQ(response.status, 200) << c.body;
    EXPECT_EQ(response.header("content-type"), "application/json") << c.body;
    EXPECT_EQ(response.body, c.answer) << c.body;
    const std::vector<std::string> lines = calls();
    ASSERT_EQ(lines.size(), ++seen) << c.body;
    EXPECT_EQ(lines.back(), c.line) << c.body;
  }
}

TEST_F(RpcMcpTest, McpToolsListDescribesDiscoveredMethods) {
  start();
  struct Case {
    std::string name;
    Reply discovery;
    std::string tools;
  };
  // In the first case "summary" wins over "description", a parameter without a schema becomes a
  // string, and only the parameter marked required is listed as such. The method named 5 is
  // dropped, and params that are not an array give no properties. The other cases lack a usable
  // methods array and give an empty list, not an error. In the last one the braces build the
  // object {"name":"x"}, as nlohmann/json turns a list of string-keyed pairs into an object.
  const Case cases[] = {
      {"methods",
       Reply::line(R"({"result":{"methods":[)"
                   R"({"name":"redis.exec","summary":"Run a command","description":"long",)"
                   R"("params":[{"name":"command","required":true},)"
                   R"({"name":"db","schema":{"type":"integer"}}]},{"name":5},)"
                   R"({"name":"redis.info","description":"Server info","params":{}}],)"
                   R"("openrpc":"1.2.6"}})"),
       R"([{"description":"Run a command","inputSchema":{"properties":{"command":{"type":)"
       R"("string"},"db":{"type":"integer"}},"required":["command"],"type":"object"},)"
       R"("name":"redis.exec"},{"description":"Server info","inputSchema":{"properties":{},)"
       R"("required":[],"type":"object"},"name":"redis.info"}])"},
      {"result not an object", Reply::result(nlohmann::json::array({1, 2})), "[]"},
      {"no result", Reply::line(R"({"id":1})"), "[]"},
      {"no methods", Reply::result(nlohmann::json::object()), "[]"},
      {"methods not an array", Reply::result({{"methods", {{"name", "x"}}}}), "[]"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    backend().on("rpc.discover", c.discovery);
    // The context segment changes from case to case (/mcp/0, /mcp/1 and so on) and the client
    // sends a cursor, yet the line checked below is the same each time.
    HttpResponse response =
        post_mcp(R"({"id":"l","jsonrpc":"2.0","method":"tools/list","params":{"cursor":"c"}})",
                 "/mcp/" + std::to_string(seen));
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(response.header("content-type"), "application/json") << c.name;
    EXPECT_EQ(response.body, list_result(R"("l")", c.tools)) << c.name;
    const std::vector<std::string> lines = calls();
    // The count rises with each listing, so the methods are discovered afresh every time and not
    // remembered.
    ASSERT_EQ(lines.size(), ++seen) << c.name;
    EXPECT_EQ(lines.back(), call_line("rpc.discover", "{}")) << c.name;
  }

  // A failed discovery becomes a JSON-RPC error with code -32000, while a failed tools/call is a
  // result marked isError.
  backend().on("rpc.discover", Reply::error("discovery is off"));
  HttpResponse response = post_mcp(R"({"id":9,"method":"tools/list"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, error_envelope("9", -32000, "Backend error: discovery is off"));

  // The first value ends at column 2 and the second starts at column 4, the position named in the
  // error. Backend replies are held to a single value, although the client's own request may have
  // more behind it.
  backend().on("rpc.discover", Reply::line("{} {}"));
  response = post_mcp(R"({"id":9,"method":"tools/list"})");
  EXPECT_EQ(response.body,
            error_envelope("9", -32000, "Backend error: trailing characters at line 1 column 4"));
}

TEST_F(RpcMcpTest, McpWithoutBackend) {
  start();
  // The backend must still be there for start-up, so it is taken away only now.
  make_backend_unreachable();
  HttpResponse response = post_mcp(R"({"id":1,"method":"tools/list"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body,
            error_envelope("1", -32000, "Backend error: " + std::string(UNREACHABLE)));

  // The same connection failure takes two forms: tools/list gives an error envelope, and
  // tools/call gives a result with isError true. The HTTP status is 200 both times, where /rpc
  // would answer 502.
  response = post_mcp(R"({"id":2,"method":"tools/call","params":{"name":"redis.info"}})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, call_result("2", "\"" + std::string(UNREACHABLE) + "\"", true));
}

TEST_F(RpcMcpTest, McpRequestReading) {
  start();
  // An unknown method is answered without the backend, so the cases test only how the request is
  // read, and calls() can stay empty to the end.
  const std::string unknown = error_envelope("1", -32601, "Unknown MCP method: x");
  struct Case {
    std::string_view content_type;  // "" = no header
    int status;
    std::string body;
  };
  // The media type is compared without regard to case, parameters such as charset are ignored, and
  // a "+json" suffix is accepted. Anything else, or no header at all, is refused with 415.
  const Case cases[] = {
      {"application/json", 200, unknown},
      {"application/vnd.api+json", 200, unknown},
      {"APPLICATION/JSON; charset=utf-8", 200, unknown},
      {"text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {"", 415, "Expected request with `Content-Type: application/json`"},
  };
  for (const Case& c : cases) {
    Headers headers;
    if (!c.content_type.empty()) headers.emplace_back("Content-Type", std::string(c.content_type));
    HttpResponse response = request(ui(), "POST", "/mcp/x", headers, R"({"id":1,"method":"x"})");
    EXPECT_EQ(response.status, c.status) << c.content_type;
    EXPECT_EQ(response.body, c.body) << c.content_type;
  }

  // The body limit: padding after the first value is read but not examined.
  std::string largest = R"({"id":1,"method":"x"})";
  // Blanks bring the body to exactly 2097152 bytes without changing the JSON value in it.
  largest.resize(BODY_LIMIT, ' ');
  HttpResponse response = post_mcp(largest);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, unknown);
  // One more blank makes 2097153 bytes: the size alone leads to the refusal, as the JSON value is
  // the same.
  response = post_mcp(largest + " ");
  EXPECT_EQ(response.status, 413);
  EXPECT_EQ(response.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace quarn::test
