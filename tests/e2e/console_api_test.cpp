// Black-box tests of the command console (POST /api/command) and the JSON API
// (/api/info, /api/databases, /api/perf/batch, /api/perf/batch-native): what the
// backend receives, and what the client gets back, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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

constexpr std::string_view FORM_TYPE = "application/x-www-form-urlencoded";
// The text has no quote, ampersand or angle bracket, so it reads the same inside the HTML card and
// inside a JSON string, and tests of both kinds can share it.
constexpr std::string_view UNREACHABLE =
    "Cannot connect to openrpc socket: No such file or directory (os error 2)";

// The card as the client must see it, written out line by line here so that the
// test does not share a single byte of layout with the program. `command` and
// `result` are given already escaped.
std::string expected_card(bool failed, std::string_view ms, std::string_view command,
                          std::string_view result) {
  // The colour word goes into three classes of the card (header background, border and heading
  // text), so a wrong outcome shows up as a difference in several places at once.
  const std::string colour = failed ? "danger" : "success";
  const std::string icon = failed ? "exclamation-circle" : "check-circle";
  const std::string label = failed ? "Error" : "OK";
  // clang-format off
  return "<div class=\"card result-item\">\n"
         "            <div class=\"card-header bg-" + colour + " bg-opacity-10 border-" + colour +
         "\">\n"
         "                <h6 class=\"mb-0 text-" + colour + "\">\n"
         "                    <i class=\"bi bi-" + icon + " me-2\"></i>" + label + "\n"
         "                    <span class=\"float-end badge bg-secondary\">" + std::string(ms) +
         "ms</span>\n"
         "                </h6>\n"
         "            </div>\n"
         "            <div class=\"card-body\">\n"
         "                <small class=\"text-muted d-block\">Command</small>\n"
         "                <code class=\"font-monospace text-primary\">" + std::string(command) +
         "</code>\n"
         "                <hr class=\"my-2\">\n"
         "                <small class=\"text-muted d-block\">Result</small>\n"
         "                <pre class=\"mb-0\">" + std::string(result) + "</pre>\n"
         "            </div>\n"
         "        </div>";
  // clang-format on
}

// Pastes `result_json` into the reply untouched, so a case controls its exact spelling: spacing,
// key order, `1e2` or a number beyond 64 bits reach the program as written instead of being
// normalised by a JSON library on the way.
std::string result_line(std::string_view result_json) {
  return "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + std::string(result_json) + "}";
}

// The program with login off; see OpenServerTest.
class ConsoleApiTest : public OpenServerTest {
 protected:
  // The body is handed on as given, so callers write the percent escapes and plus signs
  // themselves.
  HttpResponse post_form(std::string_view body) {
    return request(ui(), "POST", "/api/command", {{"Content-Type", std::string(FORM_TYPE)}}, body);
  }

  // Fits only requests with the right content type; the tests that vary or omit that header call
  // request() directly.
  HttpResponse post_json(std::string_view target, std::string_view body) {
    return request(ui(), "POST", target, {{"Content-Type", "application/json"}}, body);
  }
};

// ---------------------------------------------------------------------------
// Command console

TEST_F(ConsoleApiTest, CommandIsDecodedTrimmedAndSentAsRedisExec) {
  // The scripted result has no `elapsed_ms`, which is why the cards below expect a badge of 0.
  backend().on("redis.exec", Reply::result({{"display", "done"}}));
  start();
  struct Case {
    std::string_view body;
    std::string_view params;  // the exact params bytes of the request line
    std::string_view card_command;
  };
  // Decoding comes before trimming: `+PING%20` becomes " PING " and then "PING". Only the ends are
  // trimmed, so the line feed inside "MULTI\nEXEC" survives. Empty pairs and unknown names are
  // skipped, and names are case-sensitive, so `Command=no` does not count as a second `command`. A
  // bare `command` without an equals sign is a present field with an empty value, and an empty
  // command is still sent.
  const Case cases[] = {
      {"command=+PING%20", R"({"command":"PING"})", "PING"},
      {"command=", R"({"command":""})", ""},
      {"command=%09%0D%0A+GET+k+%0A", R"({"command":"GET k"})", "GET k"},
      // U+2003 EM SPACE and U+3000 IDEOGRAPHIC SPACE are Unicode white space.
      {"command=%E2%80%83SET+a+b%E3%80%80", R"({"command":"SET a b"})", "SET a b"},
      {"command=MULTI%0AEXEC", R"({"command":"MULTI\nEXEC"})", "MULTI\nEXEC"},
      {"x=1&&command=ECHO+%22a%22&Command=no", R"({"command":"ECHO \"a\""})", "ECHO &quot;a&quot;"},
      {"command", R"({"command":""})", ""},
  };
  // calls() keeps growing over the loop and holds nothing from the start-up, so after case n it
  // must hold exactly n lines; a command sent twice or not at all breaks the count.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    HttpResponse response = post_form(c.body);
    EXPECT_EQ(response.status, 200) << c.body;
    EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.body, expected_card(false, "0", c.card_command, "done")) << c.body;
    const std::vector<std::string> lines = calls();
    // ASSERT and not EXPECT, because back() on an empty vector is undefined and a wrong count
    // would throw off the cases that follow.
    ASSERT_EQ(lines.size(), ++seen) << c.body;
    // Compared as bytes, which also pins the id of 1, the sorted keys and the absence of spaces.
    EXPECT_EQ(lines.back(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"redis.exec\",\"params\":" +
                                std::string(c.params) + "}")
        << c.body;
  }
}

// The card turns red for an error reply, for a reply that cannot be read, or for a result object
// whose `error` is the boolean true. The result text is `display` if that is a string, and
// otherwise "OK", even on a red card.
TEST_F(ConsoleApiTest, CardShowsTheOutcome) {
  start();
  struct Case {
    std::string name;
    Reply reply;
    bool failed;
    std::string ms;
    std::string result;  // escaped, as the card shows it
  };
  // Three groups: well-formed result objects, results of an unexpected shape, and replies that
  // carry no usable result. `{"error":true,"elapsed_ms":5}` gives a red card with badge 5 and the
  // text "OK". The string "ERR it says failed" is not inspected, so its card stays green. In `{}
  // {}` the first object ends at column 2 and the second begins at column 4, which is the column
  // the message names.
  const Case cases[] = {
      {"success", Reply::line(result_line(R"({"display":"PONG","elapsed_ms":3,"error":false})")),
       false, "3", "PONG"},
      {"backend-reported error",
       Reply::line(result_line(R"({"display":"ERR unknown command 'FOO'","error":true})")), true,
       "0", "ERR unknown command 'FOO'"},
      {"error without display", Reply::line(result_line(R"({"error":true,"elapsed_ms":5})")), true,
       "5", "OK"},
      {"multi-line display",
       Reply::line(result_line(R"({"display":"1) \"a\"\n2) <b>&","elapsed_ms":1})")), false, "1",
       "1) &quot;a&quot;\n2) &lt;b&gt;&amp;"},
      {"string result", Reply::line(result_line(R"("ERR it says failed")")), false, "0", "OK"},
      {"array result", Reply::line(result_line(R"([{"display":"x","error":true}])")), false, "0",
       "OK"},
      {"no result", Reply::line(R"({"id":1,"jsonrpc":"2.0"})"), false, "0", "OK"},
      {"members of other types",
       Reply::line(result_line(R"({"display":7,"error":"true","elapsed_ms":"7"})")), false, "0",
       "OK"},
      {"error as number", Reply::line(result_line(R"({"error":1})")), false, "0", "OK"},
      {"error reply", Reply::error("ERR wrong number of arguments"), true, "0",
       "ERR wrong number of arguments"},
      {"unreadable reply", Reply::line("{} {}"), true, "0",
       "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    // Registering the method again replaces the reply of the previous round; a reply otherwise
    // stays in force for later calls, as the tests that register it once rely on.
    backend().on("redis.exec", c.reply);
    HttpResponse response = post_form("command=PING");
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8") << c.name;
    EXPECT_EQ(response.body, expected_card(c.failed, c.ms, "PING", c.result)) << c.name;
  }
}

// Anything but an integer from 0 to 2^64-1 is shown as 0, and the rest of the card is unaffected.
TEST_F(ConsoleApiTest, ElapsedMillisecondsMustBeAnUnsignedInteger) {
  start();
  struct Case {
    std::string_view elapsed_json;
    std::string_view badge;
  };
  // 18446744073709551615 is the largest 64-bit value and is shown in full; one more gives 0, so
  // the number neither wraps nor sticks at the maximum. `3.0` and `1e2` have whole values but are
  // written as floating-point numbers, which is enough to make them 0.
  const Case cases[] = {
      {"0", "0"},
      {"42", "42"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "0"},
      {"2.5", "0"},
      {"3.0", "0"},
      {"1e2", "0"},
      {"-1", "0"},
      {"\"7\"", "0"},
      {"null", "0"},
  };
  for (const Case& c : cases) {
    // Built as text because the spelling of the number is what is being tested.
    backend().on("redis.exec", Reply::line(result_line("{\"display\":\"PONG\",\"elapsed_ms\":" +
                                                       std::string(c.elapsed_json) + "}")));
    HttpResponse response = post_form("command=PING");
    EXPECT_EQ(response.body, expected_card(false, c.badge, "PING", "PONG")) << c.elapsed_json;
  }
}

TEST_F(ConsoleApiTest, CommandIsEscapedInTheCard) {
  backend().on("redis.exec", Reply::result({{"display", "OK"}}));
  start();
  // SET k "<a>" 'x' &amp;
  HttpResponse response = post_form("command=SET+k+%22%3Ca%3E%22+%27x%27+%26amp%3B");
  // The form decodes to a command that already contains `&amp;`. Its ampersand is escaped like any
  // other, giving `&amp;amp;`, so the browser shows what the user typed. Apostrophes stay as they
  // are.
  EXPECT_EQ(response.body,
            expected_card(false, "0", "SET k &quot;&lt;a&gt;&quot; 'x' &amp;amp;", "OK"));
  ASSERT_EQ(calls().size(), 1u);
  // HTML escaping belongs to the card alone: the backend gets the decoded command, with only the
  // quotes escaped as JSON requires.
  EXPECT_EQ(
      calls()[0],
      R"({"id":1,"jsonrpc":"2.0","method":"redis.exec","params":{"command":"SET k \"<a>\" 'x' &amp;"}})");
}

TEST_F(ConsoleApiTest, UnreachableBackendGivesTheFailedCard) {
  start();
  // Done after start(), so the program is already serving and the failure comes from the
  // connection attempt made for this command.
  make_backend_unreachable();
  HttpResponse response = post_form("command=+INFO+");
  // A backend failure is reported inside the card; the HTTP status stays 200.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(response.body, expected_card(true, "0", "INFO", UNREACHABLE));
}

TEST_F(ConsoleApiTest, FormRejectionsNeverReachTheBackend) {
  start();
  struct Case {
    std::string name;
    Headers headers;
    std::string body;
    int status;
    std::string text;
  };
  const std::string wrong_type =
      "Form requests must have `Content-Type: application/x-www-form-urlencoded`";
  // A rejected form gets 415 for its content type or 422 for its fields. The type is compared with
  // case, and a missing header counts as a wrong one. An empty body lacks the field and is
  // refused, unlike `command=`, which sends an empty command. A repeated field is an error;
  // neither the first nor the last value wins.
  const Case cases[] = {
      {"json body",
       {{"Content-Type", "application/json"}},
       R"({"command":"PING"})",
       415,
       wrong_type},
      {"no content type", {}, "command=PING", 415, wrong_type},
      {"type in other case",
       {{"Content-Type", "Application/X-WWW-Form-Urlencoded"}},
       "command=PING",
       415,
       wrong_type},
      {"empty body",
       {{"Content-Type", std::string(FORM_TYPE)}},
       "",
       422,
       "Failed to deserialize form body: missing field `command`"},
      {"name in other case",
       {{"Content-Type", std::string(FORM_TYPE)}},
       "Command=PING",
       422,
       "Failed to deserialize form body: missing field `command`"},
      {"duplicate",
       {{"Content-Type", std::string(FORM_TYPE)}},
       "command=GET+a&command=GET+b",
       422,
       "Failed to deserialize form body: duplicate field `command`"},
  };
  for (const Case& c : cases) {
    // post_form() would add the form type, which is the very thing some of these cases leave out
    // or change.
    HttpResponse response = request(ui(), "POST", "/api/command", c.headers, c.body);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8") << c.name;
    EXPECT_EQ(response.body, c.text) << c.name;
  }
  // One check covers the whole table. It has to stay ahead of the accepted request below, which
  // does add a call.
  EXPECT_TRUE(calls().empty());

  // A charset parameter after the form type is accepted.
  backend().on("redis.exec", Reply::result({{"display", "PONG"}}));
  HttpResponse response =
      request(ui(), "POST", "/api/command",
              {{"Content-Type", std::string(FORM_TYPE) + "; charset=utf-8"}}, "command=PING");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, expected_card(false, "0", "PING", "PONG"));
}

// ---------------------------------------------------------------------------
// JSON API

struct ApiCall {
  std::string name;
  std::string http_method;
  std::string target;
  std::string body;  // sent as application/json for POST
  // Also the key under which the tests script the reply for this endpoint.
  std::string backend_method;
};

// ApiErrorObjects pairs its expected bodies with these entries by position, so a new or moved
// entry needs the same change there. The POST bodies are valid, so the calls get past the record
// readers and reach the backend.
const ApiCall API_CALLS[] = {
    {"info", "GET", "/api/info", "", "redis.info"},
    {"databases", "GET", "/api/databases", "", "redis.database_list"},
    {"batch", "POST", "/api/perf/batch", R"({"commands":["PING"]})", "perf.batch"},
    {"batch-native", "POST", "/api/perf/batch-native", R"({"count":1,"batch_size":1})",
     "perf.batch_native"},
};

HttpResponse send_api_call(const std::string& socket, const ApiCall& call) {
  // Anything other than "GET" falls through to a POST.
  if (call.http_method == "GET") return request(socket, "GET", call.target);
  return request(socket, "POST", call.target, {{"Content-Type", "application/json"}}, call.body);
}

TEST_F(ConsoleApiTest, ApiSendsItsMethodAndParams) {
  // A bare `true` is enough of an answer, since this test is about the request lines.
  for (const ApiCall& call : API_CALLS) backend().on(call.backend_method, Reply::result(true));
  start();
  struct Case {
    std::string target;
    std::string body;  // "" for GET
    std::string request_line;
  };
  const Case cases[] = {
      {"/api/info", "", R"({"id":1,"jsonrpc":"2.0","method":"redis.info","params":{}})"},
      {"/api/databases", "",
       R"({"id":1,"jsonrpc":"2.0","method":"redis.database_list","params":{}})"},
      {"/api/perf/batch", R"({"commands":["PING","SET a \"b\"","",  "\u00e9"]})",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"perf.batch\",\"params\":{\"commands\":"
       "[\"PING\",\"SET a \\\"b\\\"\",\"\",\"\xC3\xA9\"]}}"},
      {"/api/perf/batch", R"({"commands":[]})",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch","params":{"commands":[]}})"},
      {"/api/perf/batch", R"([["GET k"]])",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch","params":{"commands":["GET k"]}})"},
      {"/api/perf/batch", R"({"extra":{"deep":[1,{"x":null}]},"commands":["INFO"]})",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch","params":{"commands":["INFO"]}})"},
      {"/api/perf/batch-native", R"({"count":10,"batch_size":2})",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch_native","params":{"batch_size":2,"count":10}})"},
      {"/api/perf/batch-native", "[10,2]",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch_native","params":{"batch_size":2,"count":10}})"},
      {"/api/perf/batch-native", R"({"count":0,"batch_size":18446744073709551615} trailing)",
       R"({"id":1,"jsonrpc":"2.0","method":"perf.batch_native","params":{"batch_size":18446744073709551615,"count":0}})"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    // An empty body selects GET, so a POST with an empty body cannot be put in this table;
    // RecordRejectionsReachTheClient has that case.
    HttpResponse response =
        c.body.empty() ? request(ui(), "GET", c.target) : post_json(c.target, c.body);
    EXPECT_EQ(response.status, 200) << c.target << " " << c.body;
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.body, "true");
    const std::vector<std::string> lines = calls();
    ASSERT_EQ(lines.size(), ++seen) << c.target << " " << c.body;
    EXPECT_EQ(lines.back(), c.request_line);
  }
}

TEST_F(ConsoleApiTest, ApiAnswersTheResultCompactAndSorted) {
  start();
  struct Case {
    std::string name;
    std::string reply_line;
    std::string body;
  };
  const Case cases[] = {
      {"key order", result_line(R"({"z":1,"a":2})"), R"({"a":2,"z":1})"},
      {"nested", result_line(R"( { "b" : [ {"y":true,"x":"\u00e9\n"} ], "a" : null } )"),
       "{\"a\":null,\"b\":[{\"x\":\"\xC3\xA9\\n\",\"y\":true}]}"},
      {"missing result", R"({"id":1,"jsonrpc":"2.0"})", "null"},
      {"result null", result_line("null"), "null"},
      {"scalar result", result_line(R"("text")"), R"("text")"},
  };
  for (const Case& c : cases) {
    for (const ApiCall& call : API_CALLS)
      backend().on(call.backend_method, Reply::line(c.reply_line));
    for (const ApiCall& call : API_CALLS) {
      HttpResponse response = send_api_call(ui(), call);
      EXPECT_EQ(response.status, 200) << c.name << " " << call.name;
      EXPECT_EQ(response.header("content-type"), "application/json") << c.name << " " << call.name;
      // The four endpoints share one expected body, because each returns the bare result without
      // the envelope or any wrapping of its own.
      EXPECT_EQ(response.body, c.body) << c.name << " " << call.name;
    }
  }
}

TEST_F(ConsoleApiTest, ApiErrorObjects) {
  backend().on("redis.info", Reply::error("ERR info \"failed\""));
  // An `error` member that is present but null still makes the reply an error; it has no message
  // to pass on, hence the fixed text, and the result of 1 is dropped.
  backend().on("perf.batch", Reply::line(R"({"error":null,"result":1})"));
  start();
  EXPECT_EQ(request(ui(), "GET", "/api/info").body,
            R"({"error":"ERR info \"failed\"","status":"error"})");
  EXPECT_EQ(post_json("/api/perf/batch", R"({"commands":[]})").body,
            R"({"error":"Unknown RPC error"})");

  make_backend_unreachable();
  const std::string e = std::string(UNREACHABLE);
  // In the order of API_CALLS, and as long, since the loop below takes its bound from that table
  // and would read past the end of a shorter one. The shapes differ: info adds a status, databases
  // adds an empty list, and the two batch endpoints give the error alone.
  const std::string expected[] = {
      R"({"error":")" + e + R"(","status":"error"})",
      R"({"databases":[],"error":")" + e + R"("})",
      R"({"error":")" + e + R"("})",
      R"({"error":")" + e + R"("})",
  };
  for (std::size_t i = 0; i < std::size(API_CALLS); ++i) {
    HttpResponse response = send_api_call(ui(), API_CALLS[i]);
    // As with the console, the failure is in the body and not in the status.
    EXPECT_EQ(response.status, 200) << API_CALLS[i].name;
    EXPECT_EQ(response.header("content-type"), "application/json") << API_CALLS[i].name;
    EXPECT_EQ(response.body, expected[i]) << API_CALLS[i].name;
  }
}

// The record readers' rejections come through with their status and text, and
// the backend is never called for them.
TEST_F(ConsoleApiTest, RecordRejectionsReachTheClient) {
  start();
  struct Case {
    std::string target;
    Headers headers;
    std::string body;
    int status;
    std::string text;  // the whole body, or a part of it when `whole` is false
    // True pins the complete message; false is for cases that check only the telling part of it.
    bool whole;
  };
  const Headers json = {{"Content-Type", "application/json"}};
  // Broken or empty JSON gives 400, and readable JSON of the wrong shape gives 422. Arrays fall on
  // both sides: `[10]` is too short and gives 422, while `[10,2,3]` has an element left over and
  // gives 400. For `{}` the missing field is noticed at the closing brace, hence column 2. The two
  // 415 cases carry valid bodies, so only the content type can be the reason.
  const Case cases[] = {
      {"/api/perf/batch", json, "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `commands` at "
       "line 1 column 2",
       true},
      {"/api/perf/batch", json, R"({"commands":["a"],"commands":["b"]})", 422,
       "duplicate field `commands`", false},
      {"/api/perf/batch", json, "null", 422, "struct PerfBatchRequest", false},
      {"/api/perf/batch-native", json, R"({"count":5})", 422, "missing field `batch_size`", false},
      {"/api/perf/batch-native", json, "[10]", 422,
       "invalid length 1, expected struct PerfBatchNativeRequest with 2 elements", false},
      {"/api/perf/batch-native", json, "[10,2,3]", 400,
       "Failed to parse the request body as JSON: ", false},
      {"/api/perf/batch-native", json, R"({"count":-1,"batch_size":1})", 422,
       "Failed to deserialize the JSON body into the target type: count: ", false},
      {"/api/perf/batch", json, "", 400, "Failed to parse the request body as JSON: ", false},
      {"/api/perf/batch",
       {{"Content-Type", "text/plain"}},
       R"({"commands":[]})",
       415,
       "Expected request with `Content-Type: application/json`",
       true},
      {"/api/perf/batch-native",
       {},
       R"({"count":1,"batch_size":1})",
       415,
       "Expected request with `Content-Type: application/json`",
       true},
  };
  for (const Case& c : cases) {
    HttpResponse response = request(ui(), "POST", c.target, c.headers, c.body);
    EXPECT_EQ(response.status, c.status) << c.target << " " << c.body;
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8") << c.body;
    if (c.whole)
      EXPECT_EQ(response.body, c.text) << c.body;
    else
      EXPECT_NE(response.body.find(c.text), std::string::npos) << c.body << ": " << response.body;
  }
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace quarn::test
