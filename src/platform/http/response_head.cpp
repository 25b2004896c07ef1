#include "platform/http/response_head.h"

#include <charconv>

namespace quarn::http {


bool status_has_no_body(unsigned status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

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
  char number[24];
  out += "HTTP/1.1 ";
  auto [end, ec] = std::to_chars(number, number + sizeof number, response.status);
  out.append(number, end);
  out += ' ';
  out += reason_phrase(response.status);
  out += "\r\n";
  bool has_date = false;
  for (const Header& header : response.headers) {
    out += header.name;
    out += ": ";
    out += header.value;
    out += "\r\n";
    has_date = has_date || ascii_iequals(header.name, "date");
  }
  if (!status_has_no_body(response.status)) {
    out += "content-length: ";
    auto [length_end, length_ec] = std::to_chars(number, number + sizeof number, content_length);
    out.append(number, length_end);
    out += "\r\n";
  }
  if (connection == ConnectionHeader::keep_alive) out += "connection: keep-alive\r\n";
  if (connection == ConnectionHeader::close) out += "connection: close\r\n";
  if (!has_date) {
    out += "date: ";
    out += date;
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace quarn::http
