// Tool descriptions for the MCP bridge, made from the backend's discovery document
// (the result of `rpc.discover`). Pure functions over JSON values: entries without
// the shape they need are dropped quietly; nothing fails and nothing is shared.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace quarn::web {

// One method entry → one tool: {"description","inputSchema","name"}. Nothing when the
// entry is not an object or its `name` is not text.
std::optional<nlohmann::json> method_to_tool(const nlohmann::json& method);

// One parameter entry → (name, schema). Nothing when the entry is not an object or its
// `name` is not text. The schema is `schema` as it stands (null included), else
// {"type":"string"}.
std::optional<std::pair<std::string, nlohmann::json>> param_to_property(
    const nlohmann::json& param);

// One parameter entry whose `required` is exactly true → its `name`, whatever its type.
// Nothing when the entry is not an object, not required, or has no `name`.
std::optional<nlohmann::json> required_param_name(const nlohmann::json& param);

}  // namespace quarn::web
