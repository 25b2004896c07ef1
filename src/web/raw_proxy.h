// The raw JSON-RPC pass-through: a request body goes to the backend as received (with
// a closing line feed added when it lacks one) and the backend's first reply line comes
// back untouched. Each request uses its own backend connection; nothing is shared.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "platform/http/message.h"
#include "platform/router/router.h"
#include "web/app_state.h"

namespace quarn::web {

// 200 application/json with the reply line as read (possibly empty), or 502 with a
// JSON-RPC error envelope (code -32000, id null) carrying "Backend error: " + the text.
boost::asio::awaitable<http::Response> proxy_raw_rpc(std::string socket_path, std::string body);

// POST /rpc: the body as raw bytes, whatever its content type.
boost::asio::awaitable<http::Response> rpc_proxy(const AppState& state, http::Request& request);

// POST /rpc/{context}: the segment must decode to UTF-8 but is otherwise unused.
boost::asio::awaitable<http::Response> rpc_proxy_with_context(const AppState& state,
                                                              http::Request& request,
                                                              const router::Params& params);

}  // namespace quarn::web
