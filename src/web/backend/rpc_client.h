// The backend client: one newline-delimited JSON-RPC 2.0 call per connection to the
// backend's management socket. Calls share nothing and may run concurrently from
// any thread; abandoning a call closes its connection at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::backend {

// The reply's `result` (null when absent), or the call's error text.
struct RpcResult {
  nlohmann::json value;
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

// The caller keeps `socket_path` and `method` alive until the call completes.
boost::asio::awaitable<RpcResult> rpc_call(std::string_view socket_path, std::string_view method,
                                           nlohmann::json params);

}  // namespace quarn::backend
