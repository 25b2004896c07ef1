/*
 * Writes the head of an HTTP/1.1 response into the caller's string in two passes over the same
 * parts. The first pass adds up the length of each part; the second copies the parts into space
 * made by a single resize. Both passes must test the same conditions and agree on the length of
 * each literal, because the copying does not check where the string ends.
 */
#include "platform/http/response_head.h"

#include <charconv>
#include <cstring>

namespace quarn::http {


// These responses end at the blank line, so append_response_head leaves out content-length for
// them whatever size it is given.
bool status_has_no_body(unsigned status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// An unlisted status gives an empty phrase; the status line still keeps the space after the code.
std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

void append_response_head(std::string& out, const Response& response, std::size_t content_length,
                          ConnectionHeader connection, std::string_view date) {
  // The exact size first, so the head is written with one allocation at most.
  char status[12], length[24];
  char* status_end = std::to_chars(status, status + sizeof status, response.status).ptr;
  char* length_end = std::to_chars(length, length + sizeof length, content_length).ptr;
  std::string_view reason = reason_phrase(response.status);
  bool has_date = false;
  // 9 is "HTTP/1.1 ", then come the space, the line's CRLF and the closing blank line: a 404
  // without headers starts at 9 + 3 + 1 + 9 + 2 + 2 = 26.
  std::size_t size = 9 + (status_end - status) + 1 + reason.size() + 2 + 2;
  for (const Header& header : response.headers) {
    size += header.name.size() + 2 + header.value.size() + 2;
    has_date = has_date || ascii_iequals(header.name, "date");
  }
  bool framed = !status_has_no_body(response.status);
  // 16 is the length of "content-length: "; below, 24 and 19 cover whole connection lines with
  // their CRLF, and 6 is "date: ". Changing a literal means changing its number.
  if (framed) size += 16 + (length_end - length) + 2;
  if (connection == ConnectionHeader::keep_alive) size += 24;
  if (connection == ConnectionHeader::close) size += 19;
  if (!has_date) size += 6 + date.size() + 2;

  std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  put("HTTP/1.1 ");
  put({status, static_cast<std::size_t>(status_end - status)});
  put(" ");
  put(reason);
  put("\r\n");
  for (const Header& header : response.headers) {
    put(header.name);
    put(": ");
    put(header.value);
    put("\r\n");
  }
  if (framed) {
    put("content-length: ");
    put({length, static_cast<std::size_t>(length_end - length)});
    put("\r\n");
  }
  if (connection == ConnectionHeader::keep_alive) put("connection: keep-alive\r\n");
  if (connection == ConnectionHeader::close) put("connection: close\r\n");
  if (!has_date) {
    put("date: ");
    put(date);
    put("\r\n");
  }
  put("\r\n");
}

}  // namespace quarn::http
