// Looking up one member of a JSON value that may not be an object at all: the readers of
// backend results and of MCP requests treat a missing member and a non-object alike.
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

namespace quarn::json {

// The member `key` of `value`, or null when `value` is not an object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The same for a value whose member the caller may move out.
inline nlohmann::json* member(nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace quarn::json
