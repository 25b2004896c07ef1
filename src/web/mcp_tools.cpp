#include "web/mcp_tools.h"

#include "platform/json/member.h"

namespace quarn::web {

using json::member;

std::optional<std::pair<std::string, nlohmann::json>> param_to_property(
    const nlohmann::json& param) {
  const nlohmann::json* name = member(param, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const nlohmann::json* schema = member(param, "schema");
  return std::pair<std::string, nlohmann::json>(
      name->get<std::string>(), schema ? *schema : nlohmann::json{{"type", "string"}});
}

std::optional<nlohmann::json> required_param_name(const nlohmann::json& param) {
  const nlohmann::json* required = member(param, "required");
  if (!required || !required->is_boolean() || !required->get<bool>()) return std::nullopt;
  const nlohmann::json* name = member(param, "name");
  if (!name) return std::nullopt;
  return *name;
}

std::optional<nlohmann::json> method_to_tool(const nlohmann::json& method) {
  const nlohmann::json* name = member(method, "name");
  if (!name || !name->is_string()) return std::nullopt;

  // `summary` wins whenever it is present, even when it is not text.
  const nlohmann::json* text = member(method, "summary");
  if (!text) text = member(method, "description");
  std::string description = text && text->is_string() ? text->get<std::string>() : std::string();

  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  if (const nlohmann::json* params = member(method, "params"); params && params->is_array()) {
    for (const nlohmann::json& param : *params) {
      // A later entry with the same name replaces the earlier one's schema.
      if (auto property = param_to_property(param))
        properties[property->first] = std::move(property->second);
      if (auto required_name = required_param_name(param))
        required.push_back(std::move(*required_name));
    }
  }

  nlohmann::json input_schema = nlohmann::json::object();
  input_schema["properties"] = std::move(properties);
  input_schema["required"] = std::move(required);
  input_schema["type"] = "object";

  nlohmann::json tool = nlohmann::json::object();
  tool["description"] = std::move(description);
  tool["inputSchema"] = std::move(input_schema);
  tool["name"] = *name;
  return tool;
}

}  // namespace quarn::web
