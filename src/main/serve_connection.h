// The task that serves one accepted connection through the shared router and logs
// the error that ended it, if any.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <memory>

namespace quarn::router {
class Router;
}

namespace quarn::shell {

boost::asio::awaitable<void> serve_connection_task(
    boost::asio::local::stream_protocol::socket stream,
    std::shared_ptr<const router::Router> router);

}  // namespace quarn::shell
