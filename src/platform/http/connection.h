// The HTTP/1 server side of one connection: reads request heads with our limits,
// hands each request (its body still unread) to the service, writes the responses
// in order, and ends when the peer closes or an error ends it. No time-outs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/message.h"

namespace quarn::http {

using Service = std::function<boost::asio::awaitable<Response>(Request&)>;

inline constexpr std::size_t MAX_HEAD_BYTES = 417792;  // 8192 + 100 * 4096
inline constexpr std::size_t MAX_HEADER_FIELDS = 100;
inline constexpr std::size_t MAX_TARGET_BYTES = 65534;

// Yields the description of the error that ended the connection, or none when it
// ended normally. `service` must outlive the call.
boost::asio::awaitable<std::optional<std::string>> serve_connection(
    boost::asio::local::stream_protocol::socket socket, const Service& service);

}  // namespace quarn::http
