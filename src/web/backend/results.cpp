/*
 * Checks each member's JSON type before reading it, so an ill-typed member leads to the fallback
 * instead of an exception from the JSON library.
 */
#include "web/backend/results.h"

#include "platform/json/member.h"

namespace quarn::backend {

using json::member;

bool auth_not_required(const nlohmann::json& health_result) {
  const nlohmann::json* value = member(health_result, "auth_required");
  return value != nullptr && value->is_boolean() && !value->get<bool>();
}

bool secret_valid(const nlohmann::json& validate_result) {
  const nlohmann::json* value = member(validate_result, "valid");
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

ExecResult read_exec_result(const nlohmann::json& exec_result) {
  ExecResult exec;
  exec.display = "OK";
  // The view refers to the string inside the result; a temporary copy would leave it dangling.
  if (const nlohmann::json* display = member(exec_result, "display");
      display && display->is_string())
    exec.display = display->get_ref<const std::string&>();
  if (const nlohmann::json* error = member(exec_result, "error"); error && error->is_boolean())
    exec.error = error->get<bool>();
  // Unsigned storage is tested first because is_number_integer also accepts it: 2^64-1 read as
  // int64_t would become -1 and be dropped.
  if (const nlohmann::json* elapsed = member(exec_result, "elapsed_ms")) {
    // Integers only: 2.5, 3.0, -1 and "7" all count as missing.
    if (elapsed->is_number_unsigned()) {
      exec.elapsed_ms = elapsed->get<std::uint64_t>();
    } else if (elapsed->is_number_integer() && elapsed->get<std::int64_t>() >= 0) {
      // Reached by non-negative values stored as signed, such as a json built from the int 7.
      exec.elapsed_ms = static_cast<std::uint64_t>(elapsed->get<std::int64_t>());
    }
  }
  return exec;
}

const nlohmann::json* discovery_methods(const nlohmann::json& discover_result) {
  const nlohmann::json* methods = member(discover_result, "methods");
  // An empty array is returned as itself, not as null.
  return methods != nullptr && methods->is_array() ? methods : nullptr;
}

}  // namespace quarn::backend
