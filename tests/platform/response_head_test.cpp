/*
 * Checks the bytes of a response head, from the status line to the blank line that ends it. The
 * body length, the connection choice and the date are passed in beside the response, so the result
 * does not depend on a clock.
 */
#include "platform/http/response_head.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

constexpr std::string_view DATE = "Wed, 01 Jan 2025 00:00:00 GMT";

TEST(ResponseHead, FramingDateAndConnection) {
  struct Case {
    Response response;
    std::size_t length;
    ConnectionHeader connection;
    std::string expected;
  } cases[] = {
      {json_response(200, "{}"), 2, ConnectionHeader::none,
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 2\r\n"
       "date: Wed, 01 Jan 2025 00:00:00 GMT\r\n\r\n"},
      {empty_response(304), 0, ConnectionHeader::keep_alive,
       "HTTP/1.1 304 Not Modified\r\nconnection: keep-alive\r\n"
       "date: Wed, 01 Jan 2025 00:00:00 GMT\r\n\r\n"},
      {Response{431, {}, "", {}}, 0, ConnectionHeader::close,
       "HTTP/1.1 431 Request Header Fields Too Large\r\ncontent-length: 0\r\n"
       "connection: close\r\ndate: Wed, 01 Jan 2025 00:00:00 GMT\r\n\r\n"},
      // A date the handler set is kept and not repeated.
      {Response{303, {{"set-cookie", "a=b"}, {"Date", "x"}}, "", {}}, 0, ConnectionHeader::none,
       "HTTP/1.1 303 See Other\r\nset-cookie: a=b\r\nDate: x\r\ncontent-length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The head is appended, so each case needs an empty string. With length 0 the 431 states a
    // content-length of 0, while the 304 states none.
    std::string out;
    append_response_head(out, c.response, c.length, c.connection, DATE);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace quarn::http
