#include "web/backend/rpc_client.h"

#include <utility>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sys/utf8.h"
#include "web/backend/line_exchange.h"

namespace quarn::backend {

namespace {

constexpr std::string_view UNKNOWN_ERROR = "Unknown RPC error";

// {"id":1,"jsonrpc":"2.0","method":...,"params":...} and a line feed: the members in byte
// order of their keys, compact.
std::string request_line(std::string_view method, const nlohmann::json& params) {
  std::string line = R"({"id":1,"jsonrpc":"2.0","method":)";
  json::append_string(line, method);
  line += R"(,"params":)";
  json::append_compact(line, params);
  line += "}\n";
  return line;
}

// A reply with an `error` member fails, whatever its value; otherwise its `result` (null
// when absent, also for a reply that is not an object) is the call's value.
RpcResult interpret(nlohmann::json reply) {
  RpcResult result;
  if (!reply.is_object()) return result;
  if (auto error = reply.find("error"); error != reply.end()) {
    std::string text(UNKNOWN_ERROR);
    if (error->is_object()) {
      if (auto message = error->find("message"); message != error->end() && message->is_string()) {
        text = message->get<std::string>();
      }
    }
    result.error = std::move(text);
    return result;
  }
  if (auto value = reply.find("result"); value != reply.end()) result.value = std::move(*value);
  return result;
}

}  // namespace

boost::asio::awaitable<RpcResult> rpc_call(std::string_view socket_path, std::string_view method,
                                           nlohmann::json params) {
  LineResult reply = co_await exchange_line(socket_path, request_line(method, params));
  RpcResult result;
  if (reply.error) {
    result.error = std::move(reply.error);
    co_return result;
  }
  json::ReadResult read = json::read_value(sys::trim_unicode_whitespace(reply.line));
  if (!read) {
    result.error = read.error().text();
    co_return result;
  }
  co_return interpret(std::move(*read));
}

}  // namespace quarn::backend
