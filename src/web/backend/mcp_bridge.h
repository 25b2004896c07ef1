// The MCP bridge: one JSON-RPC 2.0 request per HTTP request, serving "tools/list"
// (the backend's advertised methods as tools) and "tools/call" (one backend call by
// tool name). Holds nothing between requests; requests are independent.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/http/message.h"
#include "platform/router/router.h"
#include "web/app_state.h"

namespace quarn::backend {

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
nlohmann::json jsonrpc_error(const nlohmann::json& id, std::int32_t code, std::string_view message);

// POST /mcp/{context}: every request that gets past the readers is answered 200 with a
// compact JSON-RPC envelope, backend failures included.
boost::asio::awaitable<http::Response> mcp_bridge(const web::AppState& state,
                                                  http::Request& request,
                                                  const router::Params& params);

}  // namespace quarn::backend
