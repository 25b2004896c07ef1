/*
 * Ties the router to the connections: a shared host carries one callback that passes requests to
 * it and another that logs errors.
 */
#include "main/connection_host.h"

#include "platform/log/log.h"
#include "platform/router/router.h"

namespace quarn::shell {

namespace {

void log_connection_error(const std::string& error) { log::error("Connection error: " + error); }

}  // namespace

std::shared_ptr<http::ConnectionHost> connection_host(
    std::shared_ptr<const router::Router> router) {
  auto host = std::make_shared<http::ConnectionHost>();
  // The closure owns the moved pointer, so the router outlives the caller's reference; it must not
  // be null.
  host->service = [router = std::move(router)](http::Request& request) {  // handle_request
    return (*router)(request);
  };
  host->on_error = log_connection_error;
  return host;
}

}  // namespace quarn::shell
