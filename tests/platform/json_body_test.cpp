/*
 * Checks how a request body becomes JSON: the content type is judged first, then the body is read,
 * then its first value is parsed. Each stage that fails gives its own rejection: 415 for the type,
 * 413 for a body over the limit, 400 for bad JSON. A fake body counts its reads, which shows where
 * the process stopped.
 */
#include "platform/router/json_body.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <utility>

namespace quarn::router {
namespace {

TEST(JsonContentType, MediaTypes) {
  struct Case {
    std::string value;
    bool json;
  };
  // The type must be application, and the subtype json or something ending in +json with a name
  // before the plus, in either letter case. Parameters need the form name=value with closed
  // quotes, though a lone semicolon at the end passes. Bytes outside ASCII and DEL make the whole
  // value invalid.
  const Case cases[] = {
      {"application/json", true},
      {"APPLICATION/JSON; charset=utf-8", true},
      {"application/json;charset=utf-8", true},
      {"application/json; charset=\"utf-8\"", true},
      {"application/json;", true},
      {"application/vnd.api+json", true},
      {"application/merge-patch+JSON", true},
      {"application/a+b+json", true},
      {"text/plain", false},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/+json", false},
      {"application/", false},
      {"application", false},
      {"/json", false},
      {"application/json charset=utf-8", false},
      {"application/json; charset", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json; charset=utf-8\xC3\xA9", false},
      {"application/json\x7F", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_json_content_type({{"Content-Type", c.value}}), c.json) << c.value;
  }
  EXPECT_FALSE(is_json_content_type({}));
  // A JSON type in a later header line does not make up for a first line that names another type.
  EXPECT_FALSE(
      is_json_content_type({{"content-type", "text/plain"}, {"Content-Type", "application/json"}}));
}

TEST(JsonBody, FirstValueAndRejections) {
  JsonParse<nlohmann::json> first = parse_json_value(R"( {"method":"tools/list"} {"x":1} )");
  ASSERT_TRUE(first.value);
  EXPECT_EQ((*first.value)["method"], "tools/list");

  struct Case {
    std::string body;
    std::string text;
  };
  std::string deep_path;  // every enclosing element: [0][0]...[0]
  // The last case opens 128 arrays. The 128th bracket, at column 128, breaks the limit while 127
  // arrays enclose it, each at its element 0, hence 127 rounds here.
  for (int i = 0; i < 127; ++i) deep_path += "[0]";
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"a":[1,x]})", "a[1]: expected value at line 1 column 9"},
      {R"({"":{"a" 1}})", ": expected `:` at line 1 column 10"},
      {std::string(128, '['), deep_path + ": recursion limit exceeded at line 1 column 128"},
  };
  for (const Case& c : cases) {
    JsonParse<nlohmann::json> parse = parse_json_value(c.body);
    ASSERT_FALSE(parse.value) << c.body;
    EXPECT_EQ(parse.rejection.status, 400u);
    EXPECT_EQ(parse.rejection.text, "Failed to parse the request body as JSON: " + c.text);
  }
}

// A body that records whether it was read.
class FakeBody : public http::BodySource {
 public:
  explicit FakeBody(http::BodyRead read) : read_(std::move(read)) {}
  boost::asio::awaitable<http::BodyRead> read_all(std::size_t) override {
    // Counts when the coroutine starts to run, not when read_all() is called, because an awaitable
    // starts suspended. The limit argument is ignored: the constructor's result is returned as it
    // is, and copied, so the body can be read again.
    ++reads;
    co_return read_;
  }
  int reads = 0;

 private:
  http::BodyRead read_;
};

Read<nlohmann::json> read_value_of(http::Request& request) {
  boost::asio::io_context io;
  std::optional<Read<nlohmann::json>> out;
  // Nothing is read until io.run(), which returns once the coroutine has finished and the handler
  // has filled out.
  boost::asio::co_spawn(
      io, read_json_value(request),
      [&](std::exception_ptr, Read<nlohmann::json> read) { out = std::move(read); });
  io.run();
  return std::move(*out);
}

TEST(JsonBody, ContentTypeIsCheckedBeforeTheBodyIsRead) {
  FakeBody body({http::BodyRead::Status::ok, "[1]", ""});
  http::Request request;
  // The request holds a bare pointer, so the body must outlive each read made through it.
  request.body = &body;

  request.headers = {{"Content-Type", "text/plain"}};
  Read<nlohmann::json> refused = read_value_of(request);
  EXPECT_FALSE(refused.value);
  EXPECT_EQ(refused.rejection.status, 415u);
  EXPECT_EQ(refused.rejection.body, "Expected request with `Content-Type: application/json`");
  EXPECT_EQ(body.reads, 0);

  request.headers = {{"Content-Type", "application/json"}};
  Read<nlohmann::json> read = read_value_of(request);
  ASSERT_TRUE(read.value);
  EXPECT_EQ(*read.value, nlohmann::json::array({1}));
  EXPECT_EQ(body.reads, 1);

  FakeBody too_large({http::BodyRead::Status::too_large, "", ""});
  request.body = &too_large;
  Read<nlohmann::json> large = read_value_of(request);
  EXPECT_EQ(large.rejection.status, 413u);
  EXPECT_EQ(large.rejection.body, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace
}  // namespace quarn::router
