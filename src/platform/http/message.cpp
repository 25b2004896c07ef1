/*
 * Builds responses and answers questions about header text and request targets. The typed response
 * builders share one helper that sets the status, one content-type header and the moved-in body,
 * while header lookup rests on the case-blind comparison. The text checks and the path work on
 * views and copy nothing.
 */
#include "platform/http/message.h"

#include <utility>

namespace quarn::http {

namespace {

Response with_type(unsigned status, std::string_view type, std::string body) {
  Response response;
  response.status = status;
  response.headers.push_back({"content-type", std::string(type)});
  response.body = std::move(body);
  return response;
}

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Only A to Z are folded, so bytes from 0x80 up must match exactly.
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

bool is_visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (ascii_iequals(header.name, name)) return &header.value;
  }
  return nullptr;
}

// The result is a view into `target`, or a constant "/", so it must not outlive the request or a
// change of `target`.
std::string_view Request::path() const {
  std::string_view path = target;
  // Absolute form: skip "scheme://authority".
  if (!path.empty() && path.front() != '/') {
    if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
      std::size_t start = path.find_first_of("/?", scheme_end + 3);
      path = start == std::string_view::npos ? std::string_view("/") : path.substr(start);
      if (path.front() == '?') return "/";
    }
  }
  return path.substr(0, path.find('?'));
}

Response empty_response(unsigned status) {
  Response response;
  response.status = status;
  return response;
}

Response text_response(unsigned status, std::string body) {
  return with_type(status, "text/plain; charset=utf-8", std::move(body));
}

Response json_response(unsigned status, std::string body) {
  return with_type(status, "application/json", std::move(body));
}

Response html_response(unsigned status, std::string body) {
  return with_type(status, "text/html; charset=utf-8", std::move(body));
}

}  // namespace quarn::http
