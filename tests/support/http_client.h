// A raw HTTP/1.1 client over a Unix socket for black-box tests: it sends bytes exactly as given
// and reads responses back with their status, headers (in order, duplicates kept, names as
// received) and body bytes. One HttpConnection belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::test {

struct HttpResponse {
  int status = 0;  // 0 when no response could be read
  std::string reason = {};
  std::vector<std::pair<std::string, std::string>> headers = {};  // in order, names as received
  std::string body = {};  // chunked bodies are decoded; chunk framing is dropped
  // The first value of the header `name` (compared case-insensitively); "" if there is none.
  std::string header(std::string_view name) const;
  size_t header_count(std::string_view name) const;
};

class HttpConnection {
 public:
  // Connects, retrying for up to two seconds while the socket is missing or refuses; a connection
  // that cannot be made fails the test, and every later call then fails quietly.
  explicit HttpConnection(const std::string& socket_path);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Writes raw bytes; false when the peer stopped taking them (closed, reset). The test fails when
  // the peer takes nothing for ten seconds.
  bool send(std::string_view bytes);
  void shutdown_write();

  // Reads one response: framed by content-length, chunked transfer coding or, failing both, the
  // end of the connection. 1xx, 204 and 304 responses, and any response when `head_request`, have
  // no body. An interim response ("100 Continue") is returned on its own; call again for the final
  // one. Returns std::nullopt if the peer closed (or time ran out) before a complete response.
  std::optional<HttpResponse> read_response(
      bool head_request = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // True when the peer closed the connection (end of file or reset) with no further byte; false
  // when bytes arrive (they stay buffered) or time runs out first.
  bool peer_closed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Every byte not yet consumed, up to the close of the connection or the end of the time.
  std::string read_all_until_close(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  enum class ReadResult { data, closed, timeout };
  // Appends what the socket has to buffer_, waiting until `deadline` for something to arrive.
  ReadResult read_more(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;  // bytes received and not yet consumed
  bool closed_ = false;
};

// One request on a new connection: "METHOD target HTTP/1.1", "Host: x" (unless `headers` has a
// host), `headers` in order, content-length when the body is non-empty or the method is POST
// (unless `headers` frame the body themselves), "Connection: close" (unless `headers` have a
// connection header), then the body. Interim 1xx responses are skipped; the final response is
// returned (status 0, after a test failure, when none arrives).
HttpResponse request(const std::string& socket_path, std::string_view method,
                     std::string_view target,
                     std::vector<std::pair<std::string, std::string>> headers = {},
                     std::string_view body = "");

}  // namespace quarn::test
