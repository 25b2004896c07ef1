// HTTP request and response values shared by the connection driver, the router and
// the handlers. Plain types only: no Beast in here, so handlers compile quickly.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// Equality of two texts without regard to ASCII case (header names, tokens).
bool ascii_iequals(std::string_view a, std::string_view b);

// A value that can stand in a header: no control character but TAB, and no DEL
// (bytes from 0x80 up are allowed).
bool is_valid_header_value(std::string_view value);
// A value made only of TAB and visible ASCII (space to "~"): the values that the
// cookie and content-type readers accept.
bool is_visible_ascii(std::string_view value);

// The first header with this name, compared without regard to ASCII case; or null.
const std::string* find_header(const Headers& headers, std::string_view name);

struct BodyRead {
  enum class Status { ok, too_large, failed };
  Status status = Status::ok;
  std::string bytes;  // the whole body, when ok
  std::string error;  // the transport's description, when failed
};

// The still unread body of a request. Reading it sends "100 Continue" first when
// the request asked for it. A body is read at most once.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual boost::asio::awaitable<BodyRead> read_all(std::size_t limit) = 0;
};

struct Request {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 or 11
  Headers headers;
  BodySource* body = nullptr;  // never null when a request reaches the router

  // The target's path: up to "?", and for an absolute-form target the part after
  // the authority ("/y" for "http://x/y").
  std::string_view path() const;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;
  std::string_view static_body;  // a constant body, sent instead of `body` when set

  std::string_view body_view() const {
    return static_body.data() ? static_body : std::string_view(body);
  }
};

Response empty_response(unsigned status);
Response text_response(unsigned status, std::string body);  // text/plain; charset=utf-8
Response json_response(unsigned status, std::string body);  // application/json
Response html_response(unsigned status, std::string body);  // text/html; charset=utf-8

}  // namespace quarn::http
