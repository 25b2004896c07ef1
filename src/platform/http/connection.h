// The HTTP/1 server side of one connection: reads request heads with our limits,
// hands each request (its body still unread) to the service, writes the responses
// in order, and ends when the peer closes or an error ends it. No time-outs.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/message.h"

namespace quarn::http {

using Service = std::function<boost::asio::awaitable<Response>(Request&)>;

inline constexpr std::size_t MAX_HEAD_BYTES = 417792;  // 8192 + 100 * 4096
inline constexpr std::size_t MAX_HEADER_FIELDS = 100;
inline constexpr std::size_t MAX_TARGET_BYTES = 65534;

// Called with the description of the error that ended a connection (not called
// when it ends normally).
using ConnectionEnd = void (*)(const std::string& error);

// What the connections of one server share: the service, the error report, and the
// count of open connections. Up to PARK_THRESHOLD open connections, an idle one
// waits inside its serving coroutine, which costs least per request; above it, an
// idle one gives the coroutine up and holds only its socket and a pending wait.
struct ConnectionHost {
  Service service;
  ConnectionEnd on_error = nullptr;
  std::atomic<std::size_t> open_connections{0};
};
inline constexpr std::size_t PARK_THRESHOLD = 64;

// A socket bound to its worker's io_context, as an accept into that context yields
// it: smaller than one with a polymorphic executor, as is every operation on it.
using ConnectionSocket = boost::asio::basic_stream_socket<boost::asio::local::stream_protocol,
                                                          boost::asio::io_context::executor_type>;

// Serves the connection until the peer closes or an error ends it; returns at once.
void serve_connection(ConnectionSocket socket, std::shared_ptr<ConnectionHost> host);

}  // namespace quarn::http
