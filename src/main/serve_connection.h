// Serving one accepted connection through the shared router: the connection lives
// on its worker until the peer closes or an error ends it, which is logged.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <memory>

#include "platform/http/connection.h"

namespace quarn::router {
class Router;
}

namespace quarn::shell {

// What every connection shares: `handle_request`, the per-request service over the
// router (it holds one reference to the router), and the logging of connection errors.
std::shared_ptr<http::ConnectionHost> connection_host(std::shared_ptr<const router::Router> router);

// Starts serving `stream` on its executor and returns at once.
void serve_connection_task(boost::asio::local::stream_protocol::socket stream,
                           std::shared_ptr<http::ConnectionHost> host);

}  // namespace quarn::shell
