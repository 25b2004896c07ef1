#include "main/serve_connection.h"

#include "platform/http/connection.h"
#include "platform/log/log.h"
#include "platform/router/router.h"

namespace quarn::shell {

boost::asio::awaitable<void> serve_connection_task(
    boost::asio::local::stream_protocol::socket stream,
    std::shared_ptr<const router::Router> router) {
  const router::Router& routes = *router;
  http::Service handle_request = [&routes](http::Request& request) { return routes(request); };
  std::optional<std::string> error = co_await http::serve_connection(std::move(stream), handle_request);
  if (error) log::error("Connection error: " + *error);
}

}  // namespace quarn::shell
