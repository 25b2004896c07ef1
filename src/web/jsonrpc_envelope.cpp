#include "web/jsonrpc_envelope.h"

#include <string>
#include <utility>

namespace quarn::web {

nlohmann::json jsonrpc_error(const nlohmann::json& id, std::int32_t code,
                             std::string_view message) {
  nlohmann::json error = nlohmann::json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  nlohmann::json envelope = nlohmann::json::object();
  envelope["error"] = std::move(error);
  envelope["id"] = id;
  envelope["jsonrpc"] = "2.0";
  return envelope;
}

nlohmann::json jsonrpc_result(nlohmann::json id, nlohmann::json result) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["id"] = std::move(id);
  envelope["jsonrpc"] = "2.0";
  envelope["result"] = std::move(result);
  return envelope;
}

}  // namespace quarn::web
