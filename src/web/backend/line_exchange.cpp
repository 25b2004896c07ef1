#include "web/backend/line_exchange.h"

#include <sys/un.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>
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
  stream_protocol::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failure(std::string(CONNECT_FAILED) + error_text(ec));

  // The write side stays open: the backend answers without waiting for the end of stream.
  co_await asio::async_write(socket, asio::buffer(request_bytes),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failure(error_text(ec));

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
    if (newline != std::string_view::npos) {
      line.append(chunk.substr(0, newline + 1));
      break;
    }
    line.append(chunk);
  }
  if (!sys::valid_utf8(line)) co_return failure("stream did not contain valid UTF-8");

  LineResult result;
  result.line = std::move(line);
  co_return result;
}

}  // namespace quarn::backend
