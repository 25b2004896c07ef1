/*
 * Wraps the shared router as an HTTP service and passes accepted sockets, with that service and an
 * error logger, to the HTTP layer.
 */
#include "main/serve_connection.h"

#include "platform/log/log.h"
#include "platform/router/router.h"

namespace quarn::shell {

namespace {

void log_connection_error(const std::string& error) { log::error("Connection error: " + error); }

}  // namespace

std::shared_ptr<const http::Service> handle_request(std::shared_ptr<const router::Router> router) {
  // The closure owns a reference to the router, keeping it alive as long as the service.
  return std::make_shared<const http::Service>(
      [router = std::move(router)](http::Request& request) { return (*router)(request); });
}

void serve_connection_task(boost::asio::local::stream_protocol::socket stream,
                           std::shared_ptr<const http::Service> service) {
  http::serve_connection(std::move(stream), std::move(service), log_connection_error);
}

}  // namespace quarn::shell
