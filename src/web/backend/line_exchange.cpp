#include "web/backend/line_exchange.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/sys/sys_error.h"
#include "platform/sys/utf8.h"

namespace quarn::backend {

namespace {

namespace asio = boost::asio;
using asio::local::stream_protocol;

constexpr std::string_view CONNECT_FAILED = "Cannot connect to openrpc socket: ";
constexpr std::size_t READ_BUFFER_SIZE = 8192;
// A socket address holds at most 107 path bytes and the terminating zero byte.
constexpr std::size_t SUN_PATH_SIZE = sizeof(sockaddr_un::sun_path);

std::string error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category())
    return sys::SysError::from_errno(ec.value()).text();
  return ec.message();
}

// The connection to the backend. Its descriptor is made non-blocking and close-on-exec
// when it is created, so Asio need not switch it with an ioctl before its first
// operation, and it is its only descriptor, so closing it needs no epoll_ctl.
class BackendSocket : public stream_protocol::socket {
 public:
  using stream_protocol::socket::socket;

  // Creates the socket and connects it. True when connected; false with `ec` set on
  // failure, or with `ec` clear when the connection must be waited for.
  bool open_connected(const stream_protocol::endpoint& endpoint, boost::system::error_code& ec) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ec.assign(errno, boost::system::system_category());
      return false;
    }
    assign(stream_protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return false;
    }
    // What Asio records for a socket it opened itself and then switched to non-blocking.
    auto& state = impl_.get_implementation().state_;
    state &= ~asio::detail::socket_ops::possible_dup;
    state |= asio::detail::socket_ops::internal_non_blocking;
    if (::connect(fd, static_cast<const sockaddr*>(endpoint.data()), endpoint.size()) == 0)
      return true;
    const int code = errno;
    if (code == EAGAIN || code == EINPROGRESS || code == EINTR) return false;
    ec.assign(code, boost::system::system_category());
    return false;
  }
};

// A long line grows straight from 1 MiB to 64 MiB of capacity (and doubles from
// there). The C library maps blocks that large on demand, so only the bytes written
// count, and gives them back whole when freed; the mid-sized blocks of a plain
// doubling would instead raise its threshold for mapping when freed, so that what the
// reply is parsed into next stays in the heap, resident, after use.
constexpr std::size_t LARGE_LINE = 1 << 20;
constexpr std::size_t LARGE_LINE_CAPACITY = 64 << 20;

void grow_for(std::string& line, std::size_t more) {
  if (line.size() + more <= line.capacity() || line.capacity() < LARGE_LINE) return;
  line.reserve(std::max(2 * line.capacity(), std::max(LARGE_LINE_CAPACITY, line.size() + more)));
}

LineResult failure(std::string text) {
  LineResult result;
  result.error = std::move(text);
  return result;
}

}  // namespace

asio::awaitable<LineResult> exchange_line(std::string_view socket_path, std::string request_bytes) {
  if (socket_path.size() >= SUN_PATH_SIZE) {
    const sys::SysError too_long =
        sys::SysError::custom("InvalidInput", "path must be shorter than SUN_LEN");
    co_return failure(std::string(CONNECT_FAILED) + too_long.text());
  }

  // An empty path becomes an address without a name, which the system refuses itself.
  const stream_protocol::endpoint endpoint(socket_path);
  BackendSocket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  if (!socket.open_connected(endpoint, ec)) {
    // Not connected yet (the backend's queue of connections is full): the reactor waits.
    if (!ec) co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return failure(std::string(CONNECT_FAILED) + error_text(ec));
  }

  // The write side stays open: the backend answers without waiting for the end of stream.
  // The line nearly always fits the socket's buffer at once; the rest goes through the
  // reactor.
  const ssize_t sent =
      ::send(socket.native_handle(), request_bytes.data(), request_bytes.size(), MSG_NOSIGNAL);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    co_return failure(sys::SysError::from_errno(errno).text());
  const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  if (done < request_bytes.size()) {
    co_await asio::async_write(
        socket, asio::buffer(request_bytes.data() + done, request_bytes.size() - done),
        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return failure(error_text(ec));
  }

  // One line, through a fixed buffer; what follows the first line feed is never looked at.
  std::string line;
  const auto buffer = std::make_unique_for_overwrite<char[]>(READ_BUFFER_SIZE);
  for (;;) {
    const std::size_t n =
        co_await socket.async_read_some(asio::buffer(buffer.get(), READ_BUFFER_SIZE),
                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) break;
    if (ec) co_return failure(error_text(ec));
    const std::string_view chunk(buffer.get(), n);
    const std::size_t newline = chunk.find('\n');
    const std::string_view part =
        newline == std::string_view::npos ? chunk : chunk.substr(0, newline + 1);
    grow_for(line, part.size());
    line.append(part);
    if (newline != std::string_view::npos) break;
  }
  if (!sys::valid_utf8(line)) co_return failure("stream did not contain valid UTF-8");

  LineResult result;
  result.line = std::move(line);
  co_return result;
}

}  // namespace quarn::backend
