/*
 * Both route handlers end in proxy_raw_rpc: the context route checks its path segment and
 * delegates to the plain one, which reads the body and passes it on with the configured socket
 * path. A rejected segment or body is answered before any backend exchange starts.
 */
#include "web/raw_proxy.h"

#include <utility>

#include "platform/json/writer.h"
#include "platform/router/readers.h"
#include "web/backend/line_exchange.h"
#include "web/jsonrpc_envelope.h"

namespace quarn::web {

boost::asio::awaitable<http::Response> proxy_raw_rpc(std::string socket_path, std::string body) {
  // The backend reads one line per connection, so the request must end in a line feed.
  if (body.empty() || body.back() != '\n') body.push_back('\n');
  backend::LineResult reply = co_await backend::exchange_line(socket_path, std::move(body));
  if (reply.error) {
    // The body is never parsed on this path, so the caller's request id is not known and the
    // envelope carries null instead.
    nlohmann::json envelope =
        jsonrpc_error(nullptr, JSONRPC_BACKEND_ERROR, "Backend error: " + *reply.error);
    co_return http::json_response(502, json::write_compact(envelope));
  }
  // The reply is not inspected either: a JSON-RPC error object from the backend also goes out with
  // status 200.
  co_return http::json_response(200, std::move(reply.line));
}

boost::asio::awaitable<http::Response> rpc_proxy(const AppState& state, http::Request& request) {
  router::Read<std::string> body = co_await router::read_body_bytes(request);
  if (!body.value) co_return std::move(body.rejection);
  co_return co_await proxy_raw_rpc(state.openrpc_socket, std::move(*body.value));
}

boost::asio::awaitable<http::Response> rpc_proxy_with_context(const AppState& state,
                                                              http::Request& request,
                                                              const router::Params& params) {
  // The segment selects nothing; it only has to be readable.
  router::Read<std::string> context = router::read_path_segment(params, "context");
  if (!context.value) co_return std::move(context.rejection);
  co_return co_await rpc_proxy(state, request);
}

}  // namespace quarn::web
