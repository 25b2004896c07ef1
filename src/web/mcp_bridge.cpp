#include "web/mcp_bridge.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "platform/json/member.h"
#include "platform/json/writer.h"
#include "platform/router/json_body.h"
#include "platform/router/readers.h"
#include "web/backend/results.h"
#include "web/backend/rpc_client.h"
#include "web/jsonrpc_envelope.h"
#include "web/mcp_tools.h"

namespace quarn::web {

namespace {

using nlohmann::json;

// The backend's methods as tools; a document without a `methods` array lists none.
boost::asio::awaitable<json> tools_list(const std::string& socket_path, json id) {
  backend::RpcResult discovered =
      co_await backend::rpc_call(socket_path, "rpc.discover", json::object());
  if (discovered.error)
    co_return jsonrpc_error(id, JSONRPC_BACKEND_ERROR, "Backend error: " + *discovered.error);

  json tools = json::array();
  if (const json* methods = backend::discovery_methods(discovered.value)) {
    for (const json& method : *methods) {
      if (std::optional<json> tool = method_to_tool(method)) tools.push_back(std::move(*tool));
    }
  }
  json result = json::object();
  result["tools"] = std::move(tools);
  co_return jsonrpc_result(std::move(id), std::move(result));
}

// One backend call named by the tool; its failure is a tool result, not a protocol error.
boost::asio::awaitable<json> tools_call(const std::string& socket_path, json id, json* params) {
  std::string name;
  json arguments = json::object();
  if (params && params->is_object()) {
    if (json* value = quarn::json::member(*params, "name"); value && value->is_string())
      name = value->get<std::string>();
    if (json* value = quarn::json::member(*params, "arguments")) arguments = std::move(*value);
  }
  if (name.empty()) co_return jsonrpc_error(id, JSONRPC_INVALID_PARAMS, "Missing tool name");

  backend::RpcResult called = co_await backend::rpc_call(socket_path, name, std::move(arguments));
  const bool failed = called.error.has_value();
  json content = json::object();
  content["text"] = failed ? std::move(*called.error) : quarn::json::write_pretty(called.value);
  content["type"] = "text";
  json result = json::object();
  result["content"] = json::array({std::move(content)});
  result["isError"] = failed;
  co_return jsonrpc_result(std::move(id), std::move(result));
}

}  // namespace

boost::asio::awaitable<http::Response> mcp_bridge(const AppState& state, http::Request& request,
                                                  const router::Params& params) {
  // The segment selects nothing; it only has to be readable.
  router::Read<std::string> context = router::read_path_segment(params, "context");
  if (!context.value) co_return std::move(context.rejection);
  router::Read<json> body = co_await router::read_json_value(request);
  if (!body.value) co_return std::move(body.rejection);

  json id = nullptr;
  if (json* value = quarn::json::member(*body.value, "id")) id = std::move(*value);
  std::string method;
  if (json* value = quarn::json::member(*body.value, "method"); value && value->is_string())
    method = value->get<std::string>();

  json envelope;
  if (method == "tools/list") {
    envelope = co_await tools_list(state.openrpc_socket, std::move(id));
  } else if (method == "tools/call") {
    envelope = co_await tools_call(state.openrpc_socket, std::move(id),
                                   quarn::json::member(*body.value, "params"));
  } else {
    envelope = jsonrpc_error(id, JSONRPC_METHOD_NOT_FOUND, "Unknown MCP method: " + method);
  }
  co_return http::json_response(200, quarn::json::write_compact(envelope));
}

}  // namespace quarn::web
