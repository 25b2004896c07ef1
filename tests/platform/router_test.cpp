/*
 * Drives a Router and the request readers end to end without a socket. Each table row becomes a
 * Request whose body comes from a FixedBody, the router runs as a coroutine on a private
 * io_context, and the finished Response is compared with the row. The handlers built here echo
 * what they were given, so a response body shows which handler ran and with what input.
 */
#include "platform/router/router.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "platform/router/readers.h"

namespace quarn::router {
namespace {

using boost::asio::awaitable;

// Stands in for a network body by holding all bytes in memory. A body of exactly limit bytes is
// accepted; one more yields too_large and leaves read.bytes unassigned, so a caller must look at
// status first.
class FixedBody final : public http::BodySource {
 public:
  explicit FixedBody(std::string bytes) : bytes_(std::move(bytes)) {}
  awaitable<http::BodyRead> read_all(std::size_t limit) override {
    http::BodyRead read;
    if (bytes_.size() > limit)
      read.status = http::BodyRead::Status::too_large;
    else
      read.bytes = bytes_;
    co_return read;
  }

 private:
  std::string bytes_;
};

Response run(const Router& router, std::string method, std::string target,
             http::Headers headers = {}, std::string body = "") {
  boost::asio::io_context io;
  FixedBody source(std::move(body));
  Request request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.headers = std::move(headers);
  // The request keeps a bare pointer to source, which works because io.run() lets the coroutine
  // finish before either local is destroyed.
  request.body = &source;
  auto future = boost::asio::co_spawn(io, router(request), boost::asio::use_future);
  io.run();
  return future.get();
}

Handler answer(std::string text) {
  // A coroutine lambda's captures live in the closure object, not in the coroutine frame, so the
  // router holding this handler must outlive the call.
  return [text](Request&, const Params& params) -> awaitable<Response> {
    std::string body = text;
    // The context parameter is appended only when the route supplied one: "/rpc" answers "rpc" and
    // "/rpc/db0" answers "rpc:db0".
    if (auto context = params.get("context"); !context.empty()) body += ":" + std::string(context);
    co_return http::text_response(200, body);
  };
}

std::string header(const Response& response, std::string_view name) {
  const std::string* value = http::find_header(response.headers, name);
  return value ? *value : "<none>";
}

// A public group and a guarded group, joined the way the application joins them.
Router make_router() {
  RouteGroup guarded;
  guarded.get("/", answer("index"))
      .post("/rpc", answer("rpc"))
      .post("/rpc/{context}", answer("rpc"))
      .layer([](Request& r, const Next& next) -> awaitable<Response> {
        // Answering here without calling next ends the request, which is why GET /rpc without the
        // header gives 401 rather than the 405 that its method would earn.
        if (!http::find_header(r.headers, "x-pass")) co_return http::empty_response(401);
        co_return co_await next(r);
      });
  RouteGroup open;
  open.get("/health", answer("health"))
      .get("/login", answer("login-page"))
      .post("/login", answer("login-submit"))
      .nest_service("/assets", [](Request&, std::string_view rest) -> awaitable<Response> {
        co_return http::text_response(200, "asset[" + std::string(rest) + "]");
      });
  // The guard still covers unmatched paths after the merge: "/health/" gives 401 without the
  // header and 404 with it, while PUT /login on the open side gives 405 with no header at all.
  open.merge(std::move(guarded));
  return Router(std::move(open));
}

TEST(Router, DispatchTable) {
  Router router = make_router();
  struct Case {
    std::string method, target;
    bool pass;
    unsigned status;
    std::string body, allow;
  } cases[] = {
      {"GET", "/health", false, 200, "health", "<none>"},
      {"HEAD", "/health", false, 200, "health", "<none>"},
      {"GET", "/health?x=1", false, 200, "health", "<none>"},
      {"GET", "/health/", false, 401, "", "<none>"},
      {"GET", "/health/", true, 404, "", "<none>"},
      {"PUT", "/login", false, 405, "", "GET,HEAD,POST"},
      {"POST", "/login", false, 200, "login-submit", "<none>"},
      {"GET", "/rpc", false, 401, "", "<none>"},
      {"GET", "/rpc", true, 405, "", "POST"},
      {"POST", "/", true, 405, "", "GET,HEAD"},
      {"POST", "/rpc/db0", true, 200, "rpc:db0", "<none>"},
      {"POST", "/rpc/", true, 404, "", "<none>"},
      {"POST", "/rpc/a/b", true, 404, "", "<none>"},
      {"POST", "/RPC", true, 404, "", "<none>"},
      {"GET", "/assets", false, 200, "asset[]", "<none>"},
      {"GET", "/assets/app.css", false, 200, "asset[/app.css]", "<none>"},
      {"GET", "/assetsx", true, 404, "", "<none>"},
      {"GET", "http://host/health", false, 200, "health", "<none>"},
  };
  for (const Case& c : cases) {
    http::Headers headers;
    // Sent as X-Pass while the guard asks for x-pass, so the header lookup has to ignore case.
    if (c.pass) headers.push_back({"X-Pass", "1"});
    Response response = run(router, c.method, c.target, headers);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(header(response, "allow"), c.allow) << c.method << " " << c.target;
  }
}

Handler form_echo(std::string field) {
  return [field](Request& r, const Params&) -> awaitable<Response> {
    auto read = co_await read_form_field(r, field);
    if (!read.value) co_return std::move(read.rejection);
    co_return http::text_response(200, "[" + *read.value + "]");
  };
}

// The first row traces the decoding: in "command=+PING%20" both "+" and "%20" become spaces,
// giving "[ PING ]". A malformed escape such as %zz stays literal, and the invalid byte %FF turns
// into U+FFFD.
TEST(Readers, FormField) {
  RouteGroup group;
  group.post("/f", form_echo("command"));
  Router router(std::move(group));
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    std::string type, body;
    unsigned status;
    std::string answer;
  } cases[] = {
      {form, "command=+PING%20", 200, "[ PING ]"},
      {form + "; charset=utf-8", "a=1&&command=x%zz&b", 200, "[x%zz]"},
      {form, "command", 200, "[]"},
      {form, "command=%FF", 200, "[\xEF\xBF\xBD]"},
      {form, "Command=x", 422, "Failed to deserialize form body: missing field `command`"},
      {form, "command=a&command=a", 422,
       "Failed to deserialize form body: duplicate field `command`"},
      {"application/json", "command=x", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {"APPLICATION/X-WWW-FORM-URLENCODED", "command=x", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {"", "command=x", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {form, std::string(BODY_LIMIT + 1, 'a'), 413,
       "Failed to buffer the request body: length limit exceeded"},
  };
  for (const Case& c : cases) {
    http::Headers headers;
    if (!c.type.empty()) headers.push_back({"Content-Type", c.type});
    Response response = run(router, "POST", "/f", headers, c.body);
    EXPECT_EQ(response.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(response.body, c.answer) << c.body.substr(0, 40);
  }
}

TEST(Readers, PathSegmentDecoding) {
  Params params;
  params.add("context", "db%200");
  EXPECT_EQ(*read_path_segment(params, "context").value, "db 0");
  Params bad;
  // Unlike a form value, where %FF is replaced by U+FFFD, a path segment with invalid UTF-8 is
  // rejected with 400.
  bad.add("context", "%FF");
  auto read = read_path_segment(bad, "context");
  ASSERT_FALSE(read.value);
  EXPECT_EQ(read.rejection.status, 400u);
  EXPECT_EQ(read.rejection.body, "Invalid URL: Invalid UTF-8 in `context`");
}

}  // namespace
}  // namespace quarn::router
