// The JSON-RPC 2.0 envelopes that the system writes to its own clients (the MCP bridge and
// the raw pass-through's failure answer) and the error codes it uses in them. Pure
// functions over JSON values; objects come out with their members in byte order of keys.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quarn::web {

inline constexpr std::int32_t JSONRPC_METHOD_NOT_FOUND = -32601;
inline constexpr std::int32_t JSONRPC_INVALID_PARAMS = -32602;
// A failed backend exchange: "Backend error: " and the backend client's error text.
inline constexpr std::int32_t JSONRPC_BACKEND_ERROR = -32000;

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
nlohmann::json jsonrpc_error(const nlohmann::json& id, std::int32_t code, std::string_view message);

// {"id":id,"jsonrpc":"2.0","result":result}
nlohmann::json jsonrpc_result(nlohmann::json id, nlohmann::json result);

}  // namespace quarn::web
