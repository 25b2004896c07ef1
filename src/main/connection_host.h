// What every accepted connection is served with: `handle_request`, the per-request
// service over the shared router, and the logging of the error that ends a connection.
// Built once by the server; shared by all connections, read-only.
#pragma once

#include <memory>

#include "platform/http/connection.h"

namespace quarn::router {
class Router;
}

namespace quarn::shell {

// The service holds one reference to the router; a connection error is logged as
// "Connection error: " and its description.
std::shared_ptr<http::ConnectionHost> connection_host(std::shared_ptr<const router::Router> router);

}  // namespace quarn::shell
