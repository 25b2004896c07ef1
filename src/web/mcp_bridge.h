// The MCP bridge: one JSON-RPC 2.0 request per HTTP request, serving "tools/list"
// (the backend's advertised methods as tools) and "tools/call" (one backend call by
// tool name). Holds nothing between requests; requests are independent.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/message.h"
#include "platform/router/router.h"
#include "web/app_state.h"

namespace quarn::web {

// POST /mcp/{context}: every request that gets past the readers is answered 200 with a
// compact JSON-RPC envelope, backend failures included.
boost::asio::awaitable<http::Response> mcp_bridge(const AppState& state, http::Request& request,
                                                  const router::Params& params);

}  // namespace quarn::web
