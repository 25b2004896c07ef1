/*
 * Acts as an HTTP/1.1 client over a Unix socket and turns the received bytes into responses. A
 * connection collects what arrives in one buffer; read_response() parses that buffer from its
 * start, reads more while the result is incomplete, and removes only the bytes of the response it
 * returns, so the next call finds what follows. The end of the stream is remembered and passed to
 * the parser, because it can complete a body of undeclared length. The free function request()
 * uses these steps for a single exchange on its own connection.
 */
#include "support/http_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

namespace quarn::test {
namespace {

using Clock = std::chrono::steady_clock;

// The casts matter because std::tolower is undefined for negative values other than EOF, which a
// plain char above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Finds the needle at any offset without regard to word bounds: "gzip, Chunked" contains
// "chunked", and so does "xchunked".
bool icontains(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (iequals(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline in the past becomes 0, which makes poll() return at once; a negative value would
  // make it wait without limit. The upper bound keeps the cast within int.
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000000));
}

// Incomplete means the same parse may succeed with more bytes; malformed is final, as further
// bytes cannot repair the input.
enum class Parse { incomplete, complete, malformed };

// Decodes a chunked body starting at `pos`; on success `pos` is just past the last CRLF.
Parse parse_chunked(std::string_view data, size_t& pos, std::string& body) {
  // Each round takes one chunk, such as "5\r\nhello\r\n", and leaves pos at the next size line. A
  // zero size ends the loop.
  for (;;) {
    size_t line_end = data.find("\r\n", pos);
    if (line_end == std::string_view::npos) return Parse::incomplete;
    std::string_view size_text = data.substr(pos, line_end - pos);
    // Cuts off a chunk extension, so "1a;x=y" is read as "1a".
    size_text = trim_ows(size_text.substr(0, size_text.find(';')));
    // Fifteen hex digits are at most 60 bits, so with a 64-bit size_t neither the accumulation nor
    // the sums with pos below can wrap.
    if (size_text.empty() || size_text.size() > 15) return Parse::malformed;
    size_t size = 0;
    for (char c : size_text) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return Parse::malformed;
      // For "1a" the value goes from 1 to 1 * 16 + 10 = 26.
      size = size * 16 +
             static_cast<size_t>(std::isdigit(static_cast<unsigned char>(c))
                                     ? c - '0'
                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    pos = line_end + 2;
    if (size == 0) break;
    // The 2 is for the CRLF that follows the data. Bodies of earlier chunks may already be in the
    // output when this returns; parse_response() starts each attempt with a fresh response, so
    // they are not doubled.
    if (data.size() < pos + size + 2) return Parse::incomplete;
    if (data.substr(pos + size, 2) != "\r\n") return Parse::malformed;
    body.append(data.substr(pos, size));
    pos += size + 2;
  }
  // Trailer fields, if any, up to the empty line; they are not kept.
  for (;;) {
    size_t line_end = data.find("\r\n", pos);
    if (line_end == std::string_view::npos) return Parse::incomplete;
    // After "0\r\n" an immediate "\r\n" is already the empty line, so a body without trailers ends
    // in the first round.
    bool empty = line_end == pos;
    pos = line_end + 2;
    if (empty) return Parse::complete;
  }
}

// Parses one response from the start of `data`. `at_eof`: no more bytes will come, which
// completes a body framed by the end of the connection.
Parse parse_response(std::string_view data, bool head_request, bool at_eof, HttpResponse& response,
                     size_t& consumed) {
  size_t head_end = data.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return Parse::incomplete;
  // Keeps the CRLF of the last header line, so every search for a line end within the head
  // succeeds.
  std::string_view head = data.substr(0, head_end + 2);

  size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // The offsets assume an eight-character version: in "HTTP/1.1 200 OK" the space is at 8, the
  // code at 9 to 11, a second space at 12 and the reason from 13. A line that ends after the code
  // is accepted with an empty reason.
  if (status_line.substr(0, 5) != "HTTP/" || status_line.size() < 12 || status_line[8] != ' ')
    return Parse::malformed;
  std::string_view code = status_line.substr(9, 3);
  if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Parse::malformed;
  if (status_line.size() > 12 && status_line[12] != ' ') return Parse::malformed;
  response = HttpResponse{};
  response.status = std::stoi(std::string(code));
  response.reason = std::string(status_line.size() > 13 ? status_line.substr(13) : "");

  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    // A colon at the start would mean an empty name. The name is stored untrimmed, so a space
    // before the colon stays part of it and later lookups miss it.
    if (colon == std::string_view::npos || colon == 0) return Parse::malformed;
    response.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(trim_ows(line.substr(colon + 1))));
  }

  size_t body_start = head_end + 4;
  int status = response.status;
  // These responses end with the head whatever their headers say. A HEAD response may announce a
  // Content-Length for a body that never comes, and waiting for it would run into the timeout.
  if (head_request || (status >= 100 && status < 200) || status == 204 || status == 304) {
    consumed = body_start;
    return Parse::complete;
  }
  bool chunked = false;
  for (const auto& [name, value] : response.headers) {
    if (iequals(name, "transfer-encoding") && icontains(value, "chunked")) chunked = true;
  }
  // Checked before Content-Length, so chunked framing wins when a response carries both.
  if (chunked) {
    size_t body_pos = body_start;
    Parse result = parse_chunked(data, body_pos, response.body);
    if (result == Parse::complete) consumed = body_pos;
    return result;
  }
  if (response.header_count("content-length") > 0) {
    std::string text = response.header("content-length");
    // The digit limit keeps std::stoull in range and the sum with body_start from wrapping. If the
    // header is repeated, only its first value is used.
    if (text.empty() || text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Parse::malformed;
    size_t length = std::stoull(text);
    if (data.size() < body_start + length) return Parse::incomplete;
    response.body = std::string(data.substr(body_start, length));
    consumed = body_start + length;
    return Parse::complete;
  }
  // With no declared length the body runs to the end of the connection, so even an empty one is
  // complete only after the close.
  if (!at_eof) return Parse::incomplete;
  response.body = std::string(data.substr(body_start));
  consumed = data.size();
  return Parse::complete;
}

}  // namespace

// Returns the first match. An absent header and an empty one both give "", so header_count() is
// needed to tell them apart.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return "";
}

size_t HttpResponse::header_count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                           [&](const auto& h) { return iequals(h.first, name); }));
}

HttpConnection::HttpConnection(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "socket path too long to connect to: " << socket_path;
    return;
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  // Allows for a server that is still starting: connect() gives ENOENT until the socket file
  // exists and ECONNREFUSED until something listens there. Other errors, apart from EAGAIN and
  // EINTR, end the attempts at once.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  int error = 0;
  for (;;) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      error = errno;
      break;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
    error = errno;
    ::close(fd_);
    // Each attempt uses a new socket. Resetting the member also keeps the destructor from closing
    // a stale descriptor number if this was the last attempt.
    fd_ = -1;
    bool retry = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
    if (!retry || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "cannot connect to " << socket_path << ": " << std::strerror(error);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::send(std::string_view bytes) {
  if (fd_ < 0) return false;
  // The limit is on standstill, not on the whole transfer: it is renewed whenever some bytes are
  // taken, so a slow but steady peer can take longer than ten seconds.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    // The socket itself is blocking, so MSG_DONTWAIT is what lets a full send buffer reach the
    // timed poll() below.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      deadline = Clock::now() + std::chrono::seconds(10);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd_, POLLOUT, 0};
      int ready = ::poll(&pfd, 1, milliseconds_until(deadline));
      if (ready == 0) {
        ADD_FAILURE() << "the peer took no bytes for ten seconds (" << bytes.size() << " unsent)";
        return false;
      }
      continue;
    }
    return false;  // EPIPE, ECONNRESET: the peer is gone
  }
  return true;
}

void HttpConnection::shutdown_write() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

HttpConnection::ReadResult HttpConnection::read_more(Clock::time_point deadline) {
  // A connection that was never made reads as closed, so callers need no separate check for it.
  if (fd_ < 0 || closed_) return ReadResult::closed;
  char chunk[65536];
  for (;;) {
    // Reading comes before waiting, so bytes that have already arrived are returned even when the
    // deadline has passed.
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return ReadResult::data;
    }
    if (n == 0) {
      closed_ = true;
      return ReadResult::closed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      closed_ = true;  // ECONNRESET and the like: nothing more will come
      return ReadResult::closed;
    }
    pollfd pfd{fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, milliseconds_until(deadline));
    if (ready == 0) return ReadResult::timeout;
  }
}

std::optional<HttpResponse> HttpConnection::read_response(bool head_request,
                                                          std::chrono::milliseconds timeout) {
  // One deadline covers the whole response, so a peer that trickles bytes cannot extend it. On a
  // timeout the partial bytes stay in the buffer and a later call continues with them.
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    HttpResponse response;
    size_t consumed = 0;
    // Parsing comes before reading, so a second response that arrived along with the first is
    // returned without touching the socket.
    Parse result = parse_response(buffer_, head_request, closed_, response, consumed);
    if (result == Parse::complete) {
      buffer_.erase(0, consumed);
      return response;
    }
    if (result == Parse::malformed) {
      ADD_FAILURE() << "malformed HTTP response: "
                    << testing::PrintToString(buffer_.substr(0, 2000));
      return std::nullopt;
    }
    // After the close the parse above has had its last chance (a body framed by the close).
    if (closed_) return std::nullopt;
    if (read_more(deadline) == ReadResult::timeout) return std::nullopt;
  }
}

bool HttpConnection::peer_closed(std::chrono::milliseconds timeout) {
  // Unread bytes count as not closed, even if the end of the stream has been seen behind them.
  if (!buffer_.empty()) return false;
  if (closed_) return true;
  // Data that arrives during the wait gives false and stays buffered for the next read. A timeout
  // also gives false, while a connection reset counts as a close.
  return read_more(Clock::now() + timeout) == ReadResult::closed && buffer_.empty();
}

std::string HttpConnection::read_all_until_close(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // A timeout ends the loop just as a close does, and the result does not show which it was. Bytes
  // left over from earlier reads come first in it.
  while (read_more(deadline) == ReadResult::data) {
  }
  std::string all = std::move(buffer_);
  // A moved-from string has an unspecified value, so it is emptied before the buffer is used
  // again.
  buffer_.clear();
  return all;
}

HttpResponse request(const std::string& socket_path, std::string_view method,
                     std::string_view target,
                     std::vector<std::pair<std::string, std::string>> headers,
                     std::string_view body) {
  auto has = [&](std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
  };
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  if (!has("host")) text += "Host: x\r\n";
  for (const auto& [name, value] : headers) text.append(name).append(": ").append(value) += "\r\n";
  // A POST without a body still gets "Content-Length: 0". With a Transfer-Encoding from the caller
  // the body is sent as given, so it must already be encoded.
  if ((!body.empty() || method == "POST") && !has("content-length") && !has("transfer-encoding"))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!has("connection")) text += "Connection: close\r\n";
  text += "\r\n";
  text.append(body);

  HttpConnection connection(socket_path);
  if (!connection.connected()) return HttpResponse{};
  // The result is not checked, because a peer may answer and close before taking the whole
  // request; that answer can still be read below.
  connection.send(text);
  for (;;) {
    std::optional<HttpResponse> response = connection.read_response(method == "HEAD");
    if (!response) {
      ADD_FAILURE() << "no response to " << method << " " << target;
      return HttpResponse{};
    }
    // Interim 1xx responses are skipped: after a 100 the loop goes on to the final response, and
    // each read has a timeout of its own.
    if (response->status >= 200 || response->status < 100) return *response;
  }
}

}  // namespace quarn::test
